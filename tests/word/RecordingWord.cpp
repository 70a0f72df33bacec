/*
 * Builds a tree of fake automation objects that log each name lookup and Invoke and then answer
 * it. An object knows only its path, such as "Word.Selection.Find"; the log, call counter,
 * interned names and current selection sit in one state shared by the objects of an application. A
 * call is logged first, then passes Gate, which may refuse it, and only then takes effect. The
 * installation points the class registry at a factory for the root object and undoes this on
 * destruction.
 */
#include "tests/word/RecordingWord.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace word_test {
namespace {

using namespace zn::automation;

// The fixed order of the checks makes the text independent of how the caller combined the bits:
// DISPATCH_METHOD with DISPATCH_PROPERTYGET always gives "method|get".
std::string Kinds(std::uint16_t flags) {
  std::string text;
  const auto add = [&](std::uint16_t bit, const char* name) {
    if ((flags & bit) == 0) return;
    if (!text.empty()) text += '|';
    text += name;
  };
  add(DISPATCH_METHOD, "method");
  add(DISPATCH_PROPERTYGET, "get");
  add(DISPATCH_PROPERTYPUT, "put");
  return text;
}

class RecObject;

// Declared ahead because RecObject describes its arguments, while DescribePlain needs the complete
// RecObject to read a path.
std::string Describe(const Variant& value);

std::string DescribePlain(const Variant& value);

class RecObject final : public DispatchObject {
 public:
  RecObject(std::shared_ptr<RecordingState> state, std::string path)
      : state_(std::move(state)), path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // One lookup is one log line and one counted call, however many names it carries: a member with
  // a named argument gives "? Printout Copies".
  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override {
    std::string line = "?";
    for (std::uint32_t i = 0; i < count; ++i) line += " " + Utf16ToUtf8(names[i]);
    state_->log.push_back(line);
    if (HRESULT hr = Gate(); Failed(hr)) return hr;
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = Intern(names[i]);
    return S_OK;
  }

  HRESULT Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                 ExcepInfo* exception, std::uint32_t*) override {
    const std::u16string name = NameOf(member);
    state_->log.push_back(Line(name, flags, *params, result != nullptr));
    if (HRESULT hr = Gate(); Failed(hr)) {
      // Only the injected failure fills in exception details; a call after Quit returns its plain
      // error code.
      return hr == DISP_E_EXCEPTION ? RaiseException(exception, u"Fake Word", u"injected failure")
                                    : hr;
    }
    return Answer(name, *params, result);
  }

 private:
  HRESULT Gate() {
    // Refused calls after Quit are still logged but no longer counted.
    if (state_->quit) return RPC_S_SERVER_UNAVAILABLE;
    // The counter is raised before the comparison, so the first call is number 1 and a failCall of
    // 0 never matches.
    return ++state_->calls == state_->failCall ? DISP_E_EXCEPTION : S_OK;
  }

  // Returns the existing id for a known name, otherwise appends it. Entries are not removed, so
  // ids stay valid for the life of the state, and starting at 1 keeps them apart from the negative
  // DISPID_PROPERTYPUT.
  DISPID Intern(const OLECHAR* name) {
    auto& names = state_->names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (NamesEqual(names[i], name)) return static_cast<DISPID>(i + 1);
    }
    names.emplace_back(name);
    return static_cast<DISPID>(names.size());
  }

  std::u16string NameOf(DISPID id) const {
    if (id == DISPID_PROPERTYPUT) return u"<put>";
    const auto index = static_cast<std::size_t>(id - 1);
    // The check for id >= 1 must come first, as an id of 0 would turn into a huge index.
    return id >= 1 && index < state_->names.size() ? state_->names[index] : u"<unknown>";
  }

  std::string Line(const std::u16string& name, std::uint16_t flags, const DispParams& params,
                   bool wantsResult) const {
    std::string line = path_ + "." + Utf16ToUtf8(name) + " " + Kinds(flags) + " (";
    const DispArgs args(&params);
    bool first = true;
    // Named arguments occupy the first slots of rgvarg, in step with their ids, so one index
    // serves both arrays.
    for (std::uint32_t i = 0; i < params.cNamedArgs; ++i) {
      const DISPID id = params.rgdispidNamedArgs[i];
      line += (first ? "" : ", ") +
              (id == DISPID_PROPERTYPUT ? std::string("put") : Utf16ToUtf8(NameOf(id))) + "=" +
              Describe(params.rgvarg[i]);
      first = false;
    }
    for (std::uint32_t i = 0; i < args.PositionalCount(); ++i) {
      line += (first ? "" : ", ") + Describe(*args.Positional(i));
      first = false;
    }
    return line + ")" + (wantsResult ? " ->" : "");
  }

  // Quit and the search text are handled before the null check because they arrive without a
  // result pointer yet must change the state. Other calls without a result, such as a put of
  // Range.Text, just succeed.
  HRESULT Answer(const std::u16string& name, const DispParams& params, Variant* result) {
    const DispArgs args(&params);
    if (NamesEqual(name, u"Quit")) {
      state_->quit = true;
      return S_OK;
    }
    if (NamesEqual(name, u"Text") && NamesEqual(Leaf(), u"Find")) {
      std::u16string text;
      ArgString(args.Named(DISPID_PROPERTYPUT), &text);
      state_->findText = Utf16ToUtf8(text);
      return S_OK;
    }
    if (result == nullptr) return S_OK;
    if (NamesEqual(name, u"Execute")) {
      auto found = state_->markers.find(state_->findText);
      // Points into the markers map, so an entry must not be erased while selected. A failed
      // search clears the selection.
      state_->selected = found != state_->markers.end() ? &found->second : nullptr;
      *result = MakeBool(state_->selected != nullptr);
      return S_OK;
    }
    if (NamesEqual(name, u"Information")) {
      std::int32_t code = 0;
      ArgI4(args.Positional(0), &code);
      const FakeMarker* at = state_->selected;
      const bool inTable = at != nullptr && at->inTable;
      // Word answers wdWithInTable as a boolean and the positions as numbers.
      if (code == 12) *result = MakeBool(inTable);
      if (code == 16) *result = MakeI4(inTable ? at->column : -1);
      if (code == 13) *result = MakeI4(inTable ? at->row : -1);
      return S_OK;
    }
    // Any other member that wants a result yields a child object, named by its path. Item adds its
    // index, as in "Word.ActiveDocument.Tables.Item(1)", so the log tells elements apart.
    std::string child = path_ + "." + Utf16ToUtf8(name);
    if (NamesEqual(name, u"Item")) {
      std::int32_t index = 0;
      ArgI4(args.Positional(0), &index);
      child += "(" + std::to_string(index) + ")";
    }
    *result = MakeDispatch(new RecObject(state_, child));
    return S_OK;
  }

  // Tells Find.Text from Range.Text: "Word.Selection.Find" gives "Find", and a path without a dot
  // is returned whole.
  std::u16string Leaf() const {
    const auto dot = path_.rfind('.');
    return Utf8ToUtf16(dot == std::string::npos ? path_ : path_.substr(dot + 1));
  }

  std::shared_ptr<RecordingState> state_;
  std::string path_;
};

std::string DescribePlain(const Variant& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_I4:
      return "I4:" + std::to_string(value.lVal);
    case VT_BOOL:
      return "BOOL:" + std::to_string(value.boolVal);
    case VT_BSTR:
      return "BSTR:" + BstrToUtf8(value.bstrVal);
    case VT_DISPATCH: {
      // The cast yields null for a null pointer or a foreign object, which is then written as "?".
      const auto* object = dynamic_cast<const RecObject*>(value.pdispVal);
      return "DISPATCH:" + (object != nullptr ? object->Path() : std::string("?"));
    }
    default:
      return "VT" + std::to_string(value.vt);
  }
}

std::string Describe(const Variant& value) {
  if ((value.vt & VT_BYREF) == 0) return DescribePlain(value);
  if (value.vt == (VT_VARIANT | VT_BYREF)) return "VARIANT&(" + DescribePlain(*value.pvarVal) + ")";
  Variant view;
  Dereference(value, &view);
  const std::string plain = DescribePlain(view);
  const auto colon = plain.find(':');
  // Puts the ampersand between type and value, so "I4:2" becomes "I4&:2".
  return plain.substr(0, colon) + "&" + plain.substr(colon);
}

// The registry line and the factory registration must use the same name, or creation would not
// find the factory.
constexpr const char* kFactory = "fake-word";

}  // namespace

FakeWordInstallation::FakeWordInstallation() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zn-word-XXXXXX").string();
  // mkdtemp replaces the X characters in the pattern itself, so the pattern then holds the real
  // folder name.
  folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    previousConfig_ = config;
    hadConfig_ = true;
  }
  setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  std::filesystem::create_directories(folder_ + "/znflow");
  std::ofstream(folder_ + "/znflow/classes.reg") << "Word.Application inproc " << kFactory << "\n";
  // The factory captures this installation, so it must be revoked before the object goes away.
  RegisterClassFactory(kFactory, [this](IDispatch** object) {
    states_.push_back(std::make_shared<RecordingState>());
    last_ = new RecObject(states_.back(), "Word");
    *object = last_;
    return S_OK;
  });
}

FakeWordInstallation::~FakeWordInstallation() {
  RevokeClassFactory(kFactory);
  // The flag separates a variable that was unset from one that was set but empty.
  if (hadConfig_) {
    setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing from the
  // destructor.
  std::filesystem::remove_all(folder_, ignored);
}

void FakeWordInstallation::Uninstall() {
  RevokeClassFactory(kFactory);
}

}  // namespace word_test
