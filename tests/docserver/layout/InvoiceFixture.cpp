/*
 * Builds the filled invoice in memory: it loads the template, replaces the markers with fixed
 * values and writes a chosen number of generated goods rows into the first table, so equal row
 * counts give equal documents.
 */
#include "tests/docserver/layout/InvoiceFixture.h"

#include <string_view>
#include <vector>

#include "tests/docserver/DocTestSupport.h"

namespace zn::layouttest {
namespace {

constexpr std::string_view kMarkers[][2] = {
    {"###НОМЕР&", "123"},
    {"###АДРЕС_ПРОДАВЦА&", "г. Санкт-Петербург, ул. Кузнечная 5"},
    {"###ВСЕГО_К_ОПЛАТЕ&", "Одна тысяча сто пятьдесят два рубля 19 копеек"},
    {"###ИНН_ПРОДАВЦА&", "1234567890"},
    {"###ГРУЗООТПРАВИТЕЛЬ&", "ЗАО Сокол"},
    {"###Дата&", "12.03.2007"},
    {"###ПРОДАВЕЦ&", "ЗАО Сокол"},
    {"###ГРУЗОПОЛУЧАТЕЛЬ&", "ЗАО Селена"},
    {"###ДОКУМЕНТ&", "1"},
    {"###ДАТА_ДОКУМЕНТА&", "12.03.2007"},
    {"###ПОКУПАТЕЛЬ&", "ЗАО Селена"},
    {"###АДРЕС_ПОКУПАТЕЛЯ&", "г. Москва, ул. Комаровского 41"},
    {"###НАЛОГ_С_ПРОДАЖ&", "23"},
    {"###ИНН_ПОКУПАТЕЛЯ&", "0987654321"},
    {"###SS5&", "960,16"},
    {"###SS8&", "192,03"},
    {"###SS9&", "1152,19"},
};
constexpr std::size_t kColumns = 9;

}  // namespace

std::string InvoiceTemplatePath() {
  return std::string(ZN_TEMPLATES_DIR) + "/invoice_filler/sf.rtf";
}

rtf::Document FilledInvoice(std::size_t rows) {
  rtf::Document document = rtf::Document::Load(InvoiceTemplatePath());
  for (const auto& marker : kMarkers) {
    doctest::ReplaceFirst(document, doctest::U16(marker[0]), doctest::U16(marker[1]));
  }
  std::vector<std::vector<std::u16string>> grid;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::string n = std::to_string(row + 1);
    // Quantities run from 1 to 17 and start over, while name, price and sum carry the row's
    // number, which keeps all rows different. Row index 17 gives number 18, quantity 1, "18,50"
    // and "180,00".
    grid.push_back({doctest::U16("Товар номер " + n + " (поставка по договору)"),
                    doctest::U16("шт."), doctest::U16(std::to_string(row % 17 + 1)),
                    doctest::U16(n + ",50"), doctest::U16(n + "0,00")});
  }
  // Table 0 is the document's first; tables are counted from 0 here.
  doctest::FillTable(document, 0, grid, kColumns);
  return document;
}

}  // namespace zn::layouttest
