/*
 * Visibility is touched only after a successful start; failures go unreported.
 */
#include "word/znCreateWord.h"

#include "word/KOLMyWord.h"

void TZNCreateWord::doCreate(TData&, std::uint16_t) {
  if (CreateWordApp() && Visible) SetWordVisible(true);
}
