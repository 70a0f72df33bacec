// Open plus SaveAs of a 10 MB document through the real server process, with
// the server's peak resident memory against the document size.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"

namespace {

using namespace zn::automation;

// mkdtemp replaces the six X characters in place, hence the writable buffer. The result is empty
// if the folder cannot be created.
std::string Scratch() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zn-bench-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string BigDocument() {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251\\uc1\\deff0{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}\n";
  // Checks the size before each paragraph, so the text ends slightly above 10 MB. After every 200
  // paragraphs comes a two-column table of 50 rows.
  for (int i = 0; rtf.size() < (10u << 20); ++i) {
    rtf +=
        "\\pard\\plain \\ql \\sa200\\f0\\fs22\\lang1049 {\\insrsid1118475 \\'d1\\'f7\\'b8\\'f2 " +
        std::to_string(i) +
        "}{\\b\\insrsid2232323 ###\\'cc\\'c0\\'d0\\'ca\\'c5\\'d0&}{\\insrsid1118475 \\par }\n";
    if (i % 200 == 199) {
      for (int r = 0; r < 50; ++r) {
        rtf +=
            "\\trowd \\irow" + std::to_string(r) +
            "\\trgaph108\\clbrdrt\\brdrs\\brdrw10 \\cellx3000\\clbrdrt\\brdrs\\brdrw10 \\cellx6000"
            "\\pard\\plain \\intbl\\f0 {\\insrsid1 \\'c1\\'f3\\'ec\\'e0\\'e3\\'e0\\cell "
            "}{\\insrsid1 150\\cell }"
            "{\\trowd \\irow" +
            std::to_string(r) + "\\cellx3000\\cellx6000\\row }\n";
      }
    }
  }
  return rtf + "}";
}

// Peak resident set of the process running `exe`, in bytes; 0 if none runs.
std::size_t PeakResidentOf(const std::string& exe) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  std::size_t peak = 0;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string base = std::string("/proc/") + entry->d_name;
    char target[4096];
    const ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the length it returns bounds the string. Entries without a
    // readable exe link, such as plain files in /proc, give no length and are skipped.
    if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != exe) continue;
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
      // The kernel states this figure in kB, and stoul stops at the unit: "VmHWM: 20480 kB" gives
      // 20480 * 1024 = 20 971 520 bytes.
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stoul(line.substr(6)) * 1024;
    }
  }
  ::closedir(proc);
  return peak;
}

// The argument refers to the local string, which therefore lives until Invoke has returned.
// Clearing the result gives back any object the method returned, such as a document from Open.
HRESULT CallWithString(IDispatch* object, const char16_t* member, const std::string& utf8) {
  DISPID id = DISPID_UNKNOWN;
  const OLECHAR* names[] = {member};
  if (Failed(object->GetIDsOfNames(names, 1, &id))) return E_FAIL;
  BSTR text = Utf8ToBstr(utf8);
  Variant argument = MakeBstrRef(&text);
  DispParams params;
  params.rgvarg = &argument;
  params.cArgs = 1;
  Variant result;
  const HRESULT hr = object->Invoke(id, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  SysFreeString(text);
  return hr;
}

HRESULT CallMethod(IDispatch* object, const char16_t* member) {
  DISPID id = DISPID_UNKNOWN;
  const OLECHAR* names[] = {member};
  if (Failed(object->GetIDsOfNames(names, 1, &id))) return E_FAIL;
  DispParams none;
  return object->Invoke(id, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

// The caller owns the reference returned and must release it. Null stands for a failed call or a
// result that is not an object.
IDispatch* GetObject(IDispatch* object, const char16_t* member) {
  DISPID id = DISPID_UNKNOWN;
  const OLECHAR* names[] = {member};
  if (Failed(object->GetIDsOfNames(names, 1, &id))) return nullptr;
  DispParams none;
  Variant result;
  if (Failed(object->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr,
                            nullptr))) {
    return nullptr;
  }
  return result.vt == VT_DISPATCH ? result.pdispVal : nullptr;
}

void BM_ServerOpenAndSaveAs10MB(benchmark::State& state) {
  const std::string folder = Scratch();
  // A copy at a path of its own lets PeakResidentOf tell this server from another one running on
  // the machine.
  const std::string server = folder + "/zn_docserver";
  {
    // The block closes the output before the server starts; Linux refuses to execute a file that
    // is still open for writing.
    std::ifstream in(ZN_DOCSERVER_EXE, std::ios::binary);
    std::ofstream out(server, std::ios::binary);
    out << in.rdbuf();
  }
  ::chmod(server.c_str(), 0755);
  ::mkdir((folder + "/config").c_str(), 0700);
  ::mkdir((folder + "/config/znflow").c_str(), 0700);
  // Maps the class name to the copied server. The file and XDG_CONFIG_HOME must be in place before
  // the class is looked up below.
  std::ofstream(folder + "/config/znflow/classes.reg")
      << "Word.Application local " << server << "\n";
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  const std::string document = BigDocument();
  zn::rtf::Document::FromBytes(document).SaveAs(folder + "/in.rtf");

  OleInitialize(nullptr);
  CLSID clsid;
  IDispatch* app = nullptr;
  if (Failed(CLSIDFromProgID(u"Word.Application", &clsid)) ||
      Failed(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &app))) {
    state.SkipWithError("the document server could not be started");
    return;
  }
  for (auto _ : state) {
    IDispatch* documents = GetObject(app, u"Documents");
    const bool opened = Succeeded(CallWithString(documents, u"Open", folder + "/in.rtf"));
    documents->Release();
    IDispatch* active = opened ? GetObject(app, u"ActiveDocument") : nullptr;
    // Close ends the iteration so that opened documents do not pile up in the server and raise its
    // peak.
    if (!active || Failed(CallWithString(active, u"SaveAs", folder + "/out.rtf")) ||
        Failed(CallMethod(active, u"Close"))) {
      state.SkipWithError("a call to the document server failed");
      if (active) active->Release();
      break;
    }
    active->Release();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  // Must come before the application is released, while the server process still has its entry in
  // /proc.
  state.counters["server_peak_rss_x_document"] =
      static_cast<double>(PeakResidentOf(server)) / static_cast<double>(document.size());
  app->Release();
  OleUninitialize();
  // Files go first and then the folders from the innermost out, since rmdir removes only empty
  // ones.
  for (const char* name : {"/in.rtf", "/out.rtf", "/zn_docserver", "/config/znflow/classes.reg"}) {
    ::unlink((folder + name).c_str());
  }
  ::rmdir((folder + "/config/znflow").c_str());
  ::rmdir((folder + "/config").c_str());
  ::rmdir(folder.c_str());
}
// The work happens in another process, whose CPU time this one's clock does not see, so wall time
// is used.
BENCHMARK(BM_ServerOpenAndSaveAs10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
