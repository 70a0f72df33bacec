/*
 * Closing comes first, while Word still runs; both results are ignored.
 */
#include "word/znCloseWord.h"

#include "word/KOLMyWord.h"

void TZNCloseWord::doClose(TData&, std::uint16_t) {
  if (!CloseAndQuit) return;
  CloseActiveDoc();
  QuitWord();
}
