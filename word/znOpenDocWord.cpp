/*
 * Resolves the file name, then drops OpenDoc's success or failure.
 */
#include "word/znOpenDocWord.h"

#include "word/KOLMyWord.h"

void TZNOpenDocWord::doOpen(TData& value, std::uint16_t) {
  OpenDoc(ReadString(value, FileNameLink, FileName));
}
