/*
 * Resolves the file name first; SaveDocAs's result is not passed on.
 */
#include "word/znSaveDocWord.h"

#include "word/KOLMyWord.h"

void TZNSaveDocWord::doSave(TData& value, std::uint16_t) {
  SaveDocAs(ReadString(value, FileNameLink, FileName));
}
