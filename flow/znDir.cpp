/*
 * Asks for the program folder anew on each read, ignoring the index.
 */
#include "flow/znDir.h"

#include "platform/os/ProgramPath.h"

void TZNDir::Value(TData& value, std::uint16_t) {
  MakeString(value, AnsiString(os::ProgramFolderAnsi()));
}
