// Document engine figures: Open plus SaveAs of a 10 MB document (throughput
// and peak heap against the document size), one cell write or row insertion
// in tables of 10 and 10 000 rows, which must cost the same, and the server's
// side of the invoice fill: the automation calls of the table filler made on
// the object model in this process, without a transport.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "docserver/objects/WordObjects.h"
#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"

namespace {

// Sum of the sizes requested through the replaced operator new and not yet deleted. The header
// that Allocate adds and memory taken directly with malloc are not in it.
std::atomic<std::size_t> liveBytes{0};
// Highest value of liveBytes since this was last set. A benchmark sets it to the current level
// first, so the difference afterwards is the peak of the measured code alone.
std::atomic<std::size_t> peakBytes{0};

// Puts the requested size in front of the block, because Free gets nothing but the pointer. The
// header is sizeof(std::max_align_t) long, not sizeof(std::size_t), so that the address handed out
// keeps malloc's alignment.
void* Allocate(std::size_t size) {
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  // The atomic addition yields the total as of this very allocation; a separate load could already
  // include the work of another thread.
  const std::size_t live = liveBytes += size;
  std::size_t peak = peakBytes.load();
  // A failed exchange reloads peak, so the loop ends once the value is stored or another thread
  // has stored one at least as high. With live 500 and peak 400, a rival's 600 makes the exchange
  // fail and the loop stop.
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void Free(void* pointer) {
  // Deleting null must do nothing, and stepping back from null to a header would give a bad
  // address.
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  liveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

// Takes ASCII and the two-byte letters А to я, Ё and ё; the arithmetic fits no other input. ASCII
// is copied unchanged, so braces and backslashes in the argument would act as RTF syntax.
std::string Escaped(const char* utf8Cyrillic) {
  // Windows-1251 escapes for the Cyrillic letters of a UTF-8 string.
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8Cyrillic); *p;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    // Joins the five low bits of the lead byte with six of the next. For Б, bytes D0 91, that is
    // 0x10 << 6 | 0x11 = 0x411, which becomes 0x411 - 0x410 + 0xC0 = 0xC1 and is written as \'c1.
    const unsigned code = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    p += 2;
    // Ё and ё lie outside the unbroken run U+0410 to U+044F that maps onto C0 to FF, so they need
    // values of their own.
    const unsigned byte = code == 0x401 ? 0xA8 : code == 0x451 ? 0xB8 : code - 0x410 + 0xC0;
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\'";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// Leaves the outermost group open; whoever builds on it must append the closing brace.
std::string Header() {
  return "{\\rtf1\\ansi\\ansicpg1251\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New "
         "Roman;}"
         "{\\f1\\fswiss\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
         "{\\*\\rsidtbl \\rsid1118475\\rsid2232323}\\paperw11906\\paperh16838\n";
}

// States the row definition twice, in full before the cells and in short form inside the group
// that ends with \row. Both copies carry the same index and cell edges and must stay in step.
std::string Row(int index) {
  std::string row =
      "\\trowd \\irow" + std::to_string(index) + "\\irowband" + std::to_string(index) +
      "\\ltrrow\\ts11\\trgaph108\\trleft-108\\trbrdrt\\brdrs\\brdrw10 \\trbrdrb\\brdrs\\brdrw10 ";
  // \cellx gives the right edge of a cell, not its width, so the values add up in steps of the
  // 3000 that \clwWidth names.
  for (int x : {3000, 6000, 9000}) {
    row +=
        "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 "
        "\\clbrdrr\\brdrs\\brdrw10 \\cltxlrtb\\clftsWidth3\\clwWidth3000\\cellx" +
        std::to_string(x);
  }
  row += "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\f0\\fs22\\lang1049 ";
  for (const char* cell : {"Бумага А4", "пачка", "150,00"}) {
    row += "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1118475 " + Escaped(cell) + "\\cell }";
  }
  row += "\\pard\\plain \\intbl{\\insrsid1118475 \\trowd \\irow" + std::to_string(index) +
         "\\cellx3000\\cellx6000\\cellx9000\\row }\n";
  return row;
}

// Splits the text into separately formatted groups, with the bold marker in one of its own. The
// index makes the paragraphs differ.
std::string Paragraph(int index) {
  return "\\pard\\plain \\ltrpar\\ql \\sa200\\f0\\fs22\\lang1049 {\\rtlch\\fcs1 \\af0 "
         "\\ltrch\\fcs0 "
         "\\insrsid1118475 " +
         Escaped("Счёт-фактура за поставку канцелярских товаров, строка ") + std::to_string(index) +
         "}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b\\insrsid2232323 ###" + Escaped("МАРКЕР") +
         "&}{\\insrsid1118475 \\par }\n";
}

// About `size` bytes of paragraphs with a table of 50 rows every 200 of them.
std::string WordStyleDocument(std::size_t size) {
  std::string rtf = Header();
  // The size is tested before a paragraph is added, so the result runs past the target by up to
  // one paragraph, 50 rows and the closing brace.
  for (int i = 0; rtf.size() < size; ++i) {
    rtf += Paragraph(i);
    // Holds for i = 199, 399 and so on. The paragraphs in between keep the runs of rows apart as
    // separate tables, and row numbers start again at 0 in each.
    if (i % 200 == 199) {
      for (int r = 0; r < 50; ++r) rtf += Row(r);
    }
  }
  return rtf + "}";
}

// The paragraphs on both sides leave a single table, which the callers address as table 0.
std::string TableDocument(int rows) {
  std::string rtf = Header() + Paragraph(0);
  for (int r = 0; r < rows; ++r) rtf += Row(r);
  return rtf + Paragraph(1) + "}";
}

// The process id keeps two runs at the same time from sharing a file. An empty TMPDIR counts as
// unset.
std::string ScratchFile(const char* name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

void BM_OpenAndSaveAs10MB(benchmark::State& state) {
  const std::string source = ScratchFile("zn-bench-in.rtf");
  const std::string target = ScratchFile("zn-bench-out.rtf");
  std::size_t size = 0;
  {
    // The inner block frees the generated string before the timed loop starts; its size is all
    // that is needed later.
    const std::string bytes = WordStyleDocument(10u << 20);
    size = bytes.size();
    zn::rtf::Document::FromBytes(bytes).SaveAs(source);
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes.load();
    // Without this reset the peak would still hold the level reached while the source was built.
    // If 5 MB are live here and the peak climbs to 30 MB, the iteration counts 25 MB.
    peakBytes = before;
    zn::rtf::Document document = zn::rtf::Document::Load(source);
    document.SaveAs(target);
    peak = std::max(peak, peakBytes.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["document_MB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peak_heap_x_document"] = static_cast<double>(peak) / static_cast<double>(size);
  ::unlink(source.c_str());
  ::unlink(target.c_str());
}
// Wall time includes waiting for the disk, which CPU time would leave out of the throughput.
BENCHMARK(BM_OpenAndSaveAs10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Row and table numbers of Document start at 0, unlike the automation indices further down, which
// start at 1. The middle row is 5 of 10 or 5000 of 10 000.
void BM_CellWrite(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  zn::rtf::Document document = zn::rtf::Document::FromBytes(TableDocument(rows));
  const std::u16string text =
      u"\u0421\u0442\u043E\u043B \u043F\u0438\u0441\u044C\u043C\u0435\u043D\u043D\u044B\u0439";
  for (auto _ : state) document.SetCellText(0, static_cast<std::size_t>(rows / 2), 1, text);
}
BENCHMARK(BM_CellWrite)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// One document takes the insertions of all iterations, so the argument is the table's length at
// the start of the loop.
void BM_RowInsert(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  zn::rtf::Document document = zn::rtf::Document::FromBytes(TableDocument(rows));
  for (auto _ : state) document.InsertRowBefore(0, static_cast<std::size_t>(rows / 2));
}
BENCHMARK(BM_RowInsert)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// ---- the fill's automation calls ----------------------------------------

using namespace zn::automation;

// Calls made the way the word-processor library makes them: every operation
// starts again from the application, names are resolved per call, strings
// and integers travel by reference, and the intermediate objects are
// released when the operation ends. Names are answered by a cache per class,
// as the client side of the automation layer answers them out of process;
// the server is asked only for a name its class has not been asked before.
class FillCalls {
 public:
  // The application is borrowed: no reference is taken or given back here, so it must outlive the
  // calls made through this object.
  explicit FillCalls(IDispatch* application)
      : application_(application), applicationClass_(application->ClassIdentity()) {}
  // Operation has normally emptied the list already; this covers steps that were left by an
  // exception.
  ~FillCalls() { ReleaseHeld(); }

  // Counts calls to the server's Invoke; name lookups are not included.
  std::size_t Calls() const { return calls_; }

  // The argument points at the local variable name, so the string may be freed only after
  // Operation has returned.
  bool OpenDoc(const std::string& path) {
    BSTR name = Utf8ToBstr(path);
    Variant argument = MakeBstrRef(&name);
    const bool done = Operation([&] {
      IDispatch* documents = Get(application_, u"Documents");
      return documents && Invoke(documents, u"Open", DISPATCH_METHOD, &argument, false, nullptr);
    });
    SysFreeString(name);
    return done;
  }

  bool SelectionToStart() {
    return Operation([&] { return PutZero(u"End") && PutZero(u"Start"); });
  }

  // Fetches Selection and Find anew for each of three steps, so it relies on Forward and Text set
  // through one Find object being in force for the next. A hit leaves the found text selected,
  // which ReplaceNext and GetSelectionCell build on. False means either a failed call or no match.
  bool FindForward(std::u16string_view text) {
    BSTR copy = SysAllocString(text);
    Variant argument = MakeBstrRef(&copy);
    Variant forward = MakeBool(true);
    Variant found;
    const bool done = Operation([&] {
      IDispatch* find = Get(Get(application_, u"Selection"), u"Find");
      if (!find || !Invoke(find, u"Forward", DISPATCH_PROPERTYPUT, &forward, true, nullptr))
        return false;
      find = Get(Get(application_, u"Selection"), u"Find");
      if (!find || !Invoke(find, u"Text", DISPATCH_PROPERTYPUT, &argument, true, nullptr))
        return false;
      find = Get(Get(application_, u"Selection"), u"Find");
      return find && Invoke(find, u"Execute", kGet, nullptr, false, &found);
    });
    SysFreeString(copy);
    // The answer is compared with VARIANT_FALSE because true is -1 in a VARIANT_BOOL, not 1.
    return done && found.vt == VT_BOOL && found.boolVal != VARIANT_FALSE;
  }

  // Information 16 and then 13, each on a selection of its own.
  bool GetSelectionCell(std::int32_t& column, std::int32_t& row) {
    return Operation([&] { return Information(16, column) && Information(13, row); });
  }

  // Deletes what FindForward selected and inserts at the place that is left. If the marker is not
  // found, the document stays as it was; if the insertion fails, the marker is already gone.
  bool ReplaceNext(std::u16string_view marker, std::u16string_view text) {
    if (!FindForward(marker)) return false;
    BSTR copy = SysAllocString(text);
    Variant argument = MakeBstrRef(&copy);
    const bool done = Operation([&] {
      IDispatch* selection = Get(application_, u"Selection");
      if (!selection || !Invoke(selection, u"Delete", DISPATCH_METHOD, nullptr, false, nullptr))
        return false;
      selection = Get(application_, u"Selection");
      return selection &&
             Invoke(selection, u"InsertAfter", DISPATCH_METHOD, &argument, false, nullptr);
    });
    SysFreeString(copy);
    return done;
  }

  // Makes nine calls: ActiveDocument, Tables, Item, Columns, Item, Cells, Item, Range and the put
  // of Text. The string stays the caller's. Get and Item pass null along, so one test at the end
  // covers the whole chain.
  bool SetCellText(std::int32_t table, std::int32_t row, std::int32_t column, BSTR* text) {
    Variant argument = MakeBstrRef(text);
    return Operation([&] {
      IDispatch* tables = Get(Get(application_, u"ActiveDocument"), u"Tables");
      IDispatch* cell =
          Item(Get(Item(Get(Item(tables, table), u"Columns"), column), u"Cells"), row);
      IDispatch* range = Get(cell, u"Range");
      return range && Invoke(range, u"Text", DISPATCH_PROPERTYPUT, &argument, true, nullptr);
    });
  }

  // Makes ten calls, as the path to Rows is walked twice: once to reach the row and once to reach
  // the collection that Add is called on. The row stays in held_ until the operation ends, so the
  // pointer in the argument is valid during Add.
  bool InsertRowBefore(std::int32_t table, std::int32_t row) {
    return Operation([&] {
      IDispatch* tables = Get(Get(application_, u"ActiveDocument"), u"Tables");
      IDispatch* before = Item(Get(Item(tables, table), u"Rows"), row);
      // Tested here because a null row would otherwise travel to the server as the argument of
      // Add.
      if (!before) return false;
      IDispatch* rows =
          Get(Item(Get(Get(application_, u"ActiveDocument"), u"Tables"), table), u"Rows");
      Variant object = MakeDispatch(before);
      Variant argument = MakeVariantRef(&object);
      return rows && Invoke(rows, u"Add", DISPATCH_METHOD, &argument, false, nullptr);
    });
  }

  bool SaveDocAs(const std::string& path) {
    BSTR name = Utf8ToBstr(path);
    Variant argument = MakeBstrRef(&name);
    const bool done = Operation([&] {
      IDispatch* document = Get(application_, u"ActiveDocument");
      return document && Invoke(document, u"SaveAs", DISPATCH_METHOD, &argument, false, nullptr);
    });
    SysFreeString(name);
    return done;
  }

 private:
  // With both flags set the server may answer whether the member is a method without arguments or
  // a property.
  static constexpr std::uint16_t kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

  // Keeps the pointer to the name, not a copy, so names must be string literals or live as long as
  // this object.
  struct KnownName {
    std::uint32_t classIdentity;
    const char16_t* name;
    DISPID id;
  };

  // Pointers obtained inside the steps are dead once this returns, whether the steps succeeded or
  // stopped early.
  template <class Steps>
  bool Operation(Steps&& steps) {
    const bool done = steps();
    ReleaseHeld();
    return done;
  }

  void ReleaseHeld() {
    // Goes backwards so that an object is released before the one it was obtained from.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) it->object->Release();
    held_.clear();
  }

  // The class an object reference came with: asked once, when the server
  // handed the object out, as the transport does.
  std::uint32_t ClassOf(IDispatch* object) const {
    // The application is not in held_, so an object not found there is taken for it. Callers may
    // therefore pass only application_ or something Take returned in the same operation.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (it->object == object) return it->classIdentity;
    }
    return applicationClass_;
  }

  DISPID Resolve(IDispatch* object, const char16_t* name) {
    const std::uint32_t identity = ClassOf(object);
    for (const KnownName& known : names_) {
      // Compares addresses, not characters. Should equal literals have different addresses, the
      // cost is one more lookup and a second entry; the id is the same.
      if (known.classIdentity == identity && known.name == name) return known.id;
    }
    DISPID id = DISPID_UNKNOWN;
    const OLECHAR* names[] = {name};
    // A failure is not stored, so the next use of the name asks the server again.
    if (Failed(object->GetIDsOfNames(names, 1, &id))) return DISPID_UNKNOWN;
    names_.push_back(KnownName{identity, name, id});
    return id;
  }

  bool Invoke(IDispatch* object, const char16_t* name, std::uint16_t flags, Variant* argument,
              bool isPutValue, Variant* result) {
    const DISPID id = Resolve(object, name);
    if (id == DISPID_UNKNOWN) return false;
    // Automation expects the new value of a property as a named argument with this id. For other
    // calls the count of named arguments is 0 and the pointer is ignored.
    DISPID named = DISPID_PROPERTYPUT;
    DispParams params{argument, &named, argument ? 1u : 0u, isPutValue ? 1u : 0u};
    ++calls_;
    return Succeeded(object->Invoke(id, flags, &params, result, nullptr, nullptr));
  }

  // A property get whose object is held until the operation ends.
  IDispatch* Get(IDispatch* object, const char16_t* name) { return Take(object, name, nullptr); }

  IDispatch* Item(IDispatch* collection, std::int32_t index) {
    Variant argument = MakeI4Ref(&index);
    return Take(collection, u"Item", &argument);
  }

  // Answers null for a null object, which lets callers nest Get and Item without tests in between.
  // The pointer returned belongs to held_, so callers must not release it.
  IDispatch* Take(IDispatch* object, const char16_t* name, Variant* argument) {
    if (!object) return nullptr;
    Variant result;
    const std::uint16_t flags = argument ? DISPATCH_METHOD : kGet;
    if (!Invoke(object, name, flags, argument, false, &result) || result.vt != VT_DISPATCH) {
      VariantClear(&result);
      return nullptr;
    }
    // The reference that came in the result passes to held_; clearing the variant here as well
    // would release it twice.
    held_.push_back(Held{result.pdispVal, result.pdispVal->ClassIdentity()});
    return result.pdispVal;
  }

  bool PutZero(const char16_t* name) {
    IDispatch* selection = Get(application_, u"Selection");
    Variant zero = MakeI4(0);
    return selection && Invoke(selection, name, DISPATCH_PROPERTYPUT, &zero, true, nullptr);
  }

  // An answer that is not a VT_I4 sets the value to 0 and counts as failure.
  bool Information(std::int32_t code, std::int32_t& value) {
    IDispatch* selection = Get(application_, u"Selection");
    Variant argument = MakeI4(code);
    Variant answer;
    if (!selection ||
        !Invoke(selection, u"Information", DISPATCH_PROPERTYGET, &argument, false, &answer)) {
      return false;
    }
    value = answer.vt == VT_I4 ? answer.lVal : 0;
    return answer.vt == VT_I4;
  }

  struct Held {
    IDispatch* object;
    std::uint32_t classIdentity;
  };

  IDispatch* application_;
  std::uint32_t applicationClass_;
  std::vector<Held> held_;
  std::vector<KnownName> names_;
  std::size_t calls_ = 0;
};

// Shared by the template, the goods texts and the fill, whose index arithmetic requires the same
// width everywhere.
constexpr int kFillColumns = 12;

// The invoice filler's template: seventeen marker paragraphs, then a table
// of a header row, the row of column markers and a totals row.
std::string InvoiceTemplate() {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}\n";
  // The closing & ends the number, so a search for marker 1 does not stop at markers 10 to 17.
  for (int m = 1; m <= 17; ++m) {
    rtf += "\\pard " + Escaped("Поле: ") + "###" + Escaped("ПОЛЕ") + std::to_string(m) + "&\\par\n";
  }
  std::string header, markers, totals;
  for (int c = 1; c <= kFillColumns; ++c) {
    header += "\\pard\\intbl " + Escaped("Графа ") + std::to_string(c) + "\\cell ";
    markers += "\\pard\\intbl ###M" + std::to_string(c) + "&\\cell ";
    totals += "\\pard\\intbl " + (c == 1 ? Escaped("Всего") : std::string()) + "\\cell ";
  }
  const auto row = [](const std::string& cells) {
    std::string definition = "\\trowd\\trgaph70";
    for (int c = 1; c <= kFillColumns; ++c)
      definition += "\\clbrdrt\\brdrs\\cellx" + std::to_string(c * 800);
    return definition + "\n" + cells + "\\row\n";
  };
  return rtf + row(header) + row(markers) + row(totals) + "\\pard\\par\n}\n";
}

// The goods table: five columns of text, seven empty ones.
std::vector<BSTR> GoodsTexts(int rows) {
  // Row after row, so the text for row r and column c is at r * kFillColumns + c: element 14 is
  // row 1, column 2, "Товар 1 / 2". The caller must free the strings.
  std::vector<BSTR> texts;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kFillColumns; ++c) {
      std::u16string text;
      if (c < 5) {
        // Letter by letter: a copy of the literal makes GCC 12's LTO warn
        // about a read past its end that cannot happen.
        for (char16_t ch : std::u16string_view(u"\u0422\u043E\u0432\u0430\u0440 ")) text += ch;
        for (char ch : std::to_string(r) + " / " + std::to_string(c)) text += char16_t(ch);
      }
      texts.push_back(SysAllocString(text));
    }
  }
  return texts;
}

// The server's side of one invoice fill: the template opened, its markers
// replaced, the column markers found, and `rows` goods rows written last row
// first, each row above the one written before. Answers false when a call
// fails.
bool FillInvoice(IDispatch* application, const std::string& templatePath, int rows,
                 std::vector<BSTR>& texts, std::size_t& calls) {
  FillCalls word(application);
  if (!word.OpenDoc(templatePath)) return false;
  for (int m = 1; m <= 17; ++m) {
    // The search runs forward from the selection, so it starts from the top for each marker.
    word.SelectionToStart();
    std::u16string marker = u"###\u041F\u041E\u041B\u0415";
    for (char ch : std::to_string(m) + "&") marker += char16_t(ch);
    if (!word.ReplaceNext(marker, u"\u0417\u0410\u041E \u0421\u043E\u043A\u043E\u043B"))
      return false;
  }
  // Holds the column each marker was found in, counted from 1 as Item expects. In this template
  // the markers stand in row 2, below the header, and the row of the first one serves for all.
  std::int32_t columns[kFillColumns] = {};
  std::int32_t markerRow = 0;
  for (int k = 1; k <= kFillColumns; ++k) {
    word.SelectionToStart();
    std::u16string marker = u"###M";
    for (char ch : std::to_string(k) + "&") marker += char16_t(ch);
    std::int32_t row = 0;
    if (!word.FindForward(marker) || !word.GetSelectionCell(columns[k - 1], row)) return false;
    if (k == 1) markerRow = row;
  }
  // The row number never changes, because each insertion puts the new empty row at markerRow and
  // pushes the written ones down. With 3 rows, goods 2, 1 and 0 are written in turn and end up in
  // the order 0, 1, 2.
  for (int j = 1; j <= rows; ++j) {
    const int g = rows - j;
    for (int k = 0; k < kFillColumns; ++k) {
      BSTR& text = texts[static_cast<std::size_t>(g * kFillColumns + k)];
      if (!word.SetCellText(1, markerRow, columns[k], &text)) return false;
    }
    // No insertion follows the last write, or an empty row would remain above the goods.
    if (j != rows && !word.InsertRowBefore(1, markerRow)) return false;
  }
  // Each goods row takes 12 * 9 calls, and each but the last 10 more. With 495 calls for opening
  // and markers, 1000 rows make 495 + 108 000 + 9990 = 118 485 when every call succeeds.
  calls = word.Calls();
  return true;
}

std::size_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

void BM_FillCalls(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string templatePath = ScratchFile("zn-bench-fill.rtf");
  const std::string outputPath = ScratchFile("zn-bench-filled.rtf");
  // The temporary stream is closed at the end of the statement, so the template is complete on
  // disk before it is opened.
  std::ofstream(templatePath, std::ios::binary) << InvoiceTemplate();
  std::vector<BSTR> texts = GoodsTexts(rows);
  std::size_t calls = 0;
  std::size_t kept = 0;
  std::size_t documentBytes = 0;
  for (auto _ : state) {
    IDispatch* application = zn::docserver::NewApplication(nullptr);
    // Taken after the application exists, so that kept measures what opening and filling the
    // document add.
    const std::size_t before = liveBytes.load();
    if (!FillInvoice(application, templatePath, rows, texts, calls)) {
      state.SkipWithError("a call of the fill failed");
      application->Release();
      break;
    }
    // Saving the result and releasing the application stay off the clock.
    state.PauseTiming();
    kept = liveBytes.load() - before;
    // A second caller object, so that the save does not enter the call count of the fill.
    FillCalls word(application);
    if (!word.SaveDocAs(outputPath)) state.SkipWithError("the filled document was not saved");
    documentBytes = FileSize(outputPath);
    application->Release();
    state.ResumeTiming();
  }
  for (BSTR text : texts) SysFreeString(text);
  ::unlink(templatePath.c_str());
  ::unlink(outputPath.c_str());
  using benchmark::Counter;
  state.counters["rows"] = rows;
  state.counters["calls"] = static_cast<double>(calls);
  // The two flags together give elapsed time divided by calls over all iterations, in seconds: 118
  // 485 calls in 0.5 s come to about 4.2e-6.
  state.counters["us_per_call"] =
      Counter(static_cast<double>(calls), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["us_per_row"] =
      Counter(rows, Counter::kIsIterationInvariantRate | Counter::kInvert);
  // What the filled document keeps on the heap against its own size.
  state.counters["kept_x_document"] =
      static_cast<double>(kept) / static_cast<double>(documentBytes ? documentBytes : 1);
}
BENCHMARK(BM_FillCalls)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Replaces the operator for the whole program, so the new and delete forms below must stay a
// matching set: Free reads a header that only Allocate writes.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* pointer) noexcept {
  Free(pointer);
}
void operator delete[](void* pointer) noexcept {
  Free(pointer);
}
// The size passed in is not needed, as the header already holds it.
void operator delete(void* pointer, std::size_t) noexcept {
  Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Free(pointer);
}

BENCHMARK_MAIN();
