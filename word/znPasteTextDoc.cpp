#include "word/znPasteTextDoc.h"

#include "word/KOLMyWord.h"

void TZNPasteTextDoc::doReplace(TData& value, std::uint16_t) {
  // Marker first: when both fall back on the incoming list, its first value
  // is the marker and the next one the text.
  const AnsiString marker = ReadString(value, MarkerLink, Marker);
  const AnsiString text = ReadString(value, TextLink, Text);
  SelectionToStart();
  ReplaceNext(marker, text);
}
