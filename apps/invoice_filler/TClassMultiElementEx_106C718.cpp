/*
 * Replaces a fixed list of markers in the open document with fixed texts. One work event enters
 * through EditMultiEx1 and Hub16 passes it to one PasteTextDoc element per table row, so the table
 * alone decides what is replaced and in which order. The document must already be open when the
 * event arrives; the invoice form sees to that by the order of its own hub.
 */
#include "apps/invoice_filler/TClassMultiElementEx_106C718.h"

namespace {
// The leading ### and closing & belong to the search text, which keeps "###ДОКУМЕНТ&" from
// matching inside "###ДАТА_ДОКУМЕНТА&".
struct MarkerText {
  const char* marker;
  const char* text;
};

// In the order the marker hub replaces them; the texts are used exactly as
// written, leading apostrophes and the space in "192, 03" included.
constexpr MarkerText kMarkerTexts[] = {
    {"###НОМЕР&", "123"},
    {"###АДРЕС_ПРОДАВЦА&", "г. Санкт-Петербург, ул. Кузнечная 5"},
    {"###ВСЕГО_К_ОПЛАТЕ&", "'Одна тысяча сто пятьдесят два рубля 19 копеек"},
    {"###ИНН_ПРОДАВЦА&", "'1234567890"},
    {"###ГРУЗООТПРАВИТЕЛЬ&", "ЗАО Сокол"},
    {"###Дата&", "12.03.2007"},
    {"###ПРОДАВЕЦ&", "ЗАО Сокол"},
    {"###ГРУЗОПОЛУЧАТЕЛЬ&", "ЗАО Селена"},
    {"###ДОКУМЕНТ&", "1"},
    {"###ДАТА_ДОКУМЕНТА&", "12.03.2007"},
    {"###ПОКУПАТЕЛЬ&", "ЗАО Селена"},
    {"###АДРЕС_ПОКУПАТЕЛЯ&", "г. Москва, ул. Комаровского 41"},
    {"###НАЛОГ_С_ПРОДАЖ&", "23"},
    {"###ИНН_ПОКУПАТЕЛЯ&", "'0987654321"},
    {"###SS5&", "960,16"},
    {"###SS8&", "192, 03"},
    {"###SS9&", "1152,19"},
};

TZNPasteTextDoc* NewMarker(const MarkerText& row) {
  auto* marker = new TZNPasteTextDoc;
  marker->Marker = Ansi(row.marker);
  marker->Text = Ansi(row.text);
  return marker;
}
}  // namespace

TClassMultiElementEx_106C718::TClassMultiElementEx_106C718(TSchemeParent) {
  // A row added to the table without raising kMarkers stops the build here, instead of leaving a
  // marker that is not replaced.
  static_assert(std::size(kMarkerTexts) == kMarkers);
  EditMultiEx1 = new TZNEditMultiEx;
  EditMultiEx1->onWork.resize(1);
  for (int k = 0; k < kMarkersBeforeHub; ++k) PasteTextDoc[k] = NewMarker(kMarkerTexts[k]);
  Hub16 = new TZNHub;
  Hub16->SetOutCount(kMarkers);
  for (int k = kMarkersBeforeHub; k < kMarkers; ++k) PasteTextDoc[k] = NewMarker(kMarkerTexts[k]);

  EditMultiEx1->onWork[0] = MakeLink<&TZNHub::doEvent>(0, Hub16);
  // Output k serves table row k: output 0 puts "123" for "###НОМЕР&", output 14 puts "960,16" for
  // "###SS5&".
  for (int k = 0; k < kMarkers; ++k)
    Hub16->onEvent[k] = MakeLink<&TZNPasteTextDoc::doReplace>(0, PasteTextDoc[k]);

  Interface = EditMultiEx1;
  EditMultiEx1->SchemeInstance = this;
}

// Mirrors the constructor: elements 16 to 14, the hub, elements 13 to 0, then EditMultiEx1.
TClassMultiElementEx_106C718::~TClassMultiElementEx_106C718() {
  for (int k = kMarkers - 1; k >= kMarkersBeforeHub; --k) delete PasteTextDoc[k];
  delete Hub16;
  for (int k = kMarkersBeforeHub - 1; k >= 0; --k) delete PasteTextDoc[k];
  delete EditMultiEx1;
}

TZNEditMultiEx* TClassMultiElementEx_106C718::Create(TSchemeParent parent) {
  return (new TClassMultiElementEx_106C718(parent))->Interface;
}
