/*
 * Passes the event straight to PreviewDoc, ignoring whether it worked.
 */
#include "word/znPrintPreview.h"

#include "word/KOLMyWord.h"

void TZNPrintPreview::doPreview(TData&, std::uint16_t) {
  PreviewDoc();
}
