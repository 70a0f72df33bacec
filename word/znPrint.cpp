/*
 * Resolves the copy count for PrintDoc and ignores its result.
 */
#include "word/znPrint.h"

#include "word/KOLMyWord.h"

void TZNPrint::doPrint(TData& value, std::uint16_t) {
  PrintDoc(ReadInteger(value, CopiesLink, Copies));
}
