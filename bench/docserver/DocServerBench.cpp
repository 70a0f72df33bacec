// Document engine figures: Open plus SaveAs of a 10 MB document (throughput
// and peak heap against the document size), and one cell write or row
// insertion in tables of 10 and 10 000 rows, which must cost the same.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "docserver/rtf/RtfDocument.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = liveBytes += size;
  std::size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void Free(void* pointer) {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  liveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

std::string Escaped(const char* utf8Cyrillic) {
  // Windows-1251 escapes for the Cyrillic letters of a UTF-8 string.
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8Cyrillic); *p;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    const unsigned code = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    p += 2;
    const unsigned byte = code == 0x401 ? 0xA8 : code == 0x451 ? 0xB8 : code - 0x410 + 0xC0;
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\'";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::string Header() {
  return "{\\rtf1\\ansi\\ansicpg1251\\uc1\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New "
         "Roman;}"
         "{\\f1\\fswiss\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
         "{\\*\\rsidtbl \\rsid1118475\\rsid2232323}\\paperw11906\\paperh16838\n";
}

std::string Row(int index) {
  std::string row =
      "\\trowd \\irow" + std::to_string(index) + "\\irowband" + std::to_string(index) +
      "\\ltrrow\\ts11\\trgaph108\\trleft-108\\trbrdrt\\brdrs\\brdrw10 \\trbrdrb\\brdrs\\brdrw10 ";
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
  for (int i = 0; rtf.size() < size; ++i) {
    rtf += Paragraph(i);
    if (i % 200 == 199) {
      for (int r = 0; r < 50; ++r) rtf += Row(r);
    }
  }
  return rtf + "}";
}

std::string TableDocument(int rows) {
  std::string rtf = Header() + Paragraph(0);
  for (int r = 0; r < rows; ++r) rtf += Row(r);
  return rtf + Paragraph(1) + "}";
}

std::string ScratchFile(const char* name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

void BM_OpenAndSaveAs10MB(benchmark::State& state) {
  const std::string source = ScratchFile("zn-bench-in.rtf");
  const std::string target = ScratchFile("zn-bench-out.rtf");
  std::size_t size = 0;
  {
    const std::string bytes = WordStyleDocument(10u << 20);
    size = bytes.size();
    zn::rtf::Document::FromBytes(bytes).SaveAs(source);
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes.load();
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
BENCHMARK(BM_OpenAndSaveAs10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CellWrite(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  zn::rtf::Document document = zn::rtf::Document::FromBytes(TableDocument(rows));
  const std::u16string text =
      u"\u0421\u0442\u043E\u043B \u043F\u0438\u0441\u044C\u043C\u0435\u043D\u043D\u044B\u0439";
  for (auto _ : state) document.SetCellText(0, static_cast<std::size_t>(rows / 2), 1, text);
}
BENCHMARK(BM_CellWrite)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_RowInsert(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  zn::rtf::Document document = zn::rtf::Document::FromBytes(TableDocument(rows));
  for (auto _ : state) document.InsertRowBefore(0, static_cast<std::size_t>(rows / 2));
}
BENCHMARK(BM_RowInsert)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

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
void operator delete(void* pointer, std::size_t) noexcept {
  Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Free(pointer);
}

BENCHMARK_MAIN();
