// A small local server for the transport tests: every member exercises one
// thing the wire has to carry (by-reference values, named arguments, object
// references, exceptions) or one way a server can misbehave (dying, stalling,
// throwing, answering what cannot travel).
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/automation/Automation.h"
#include "platform/automation/LocalServer.h"

namespace {

using namespace zn::automation;

// Ids run from 1 upwards, which keeps them clear of DISPID_VALUE (0) and the negative standard
// ids. A new member needs an enumerator here, a row in kMembers so that its name resolves, and a
// case in Invoke.
enum Member : DISPID {
  kEcho = 1,
  kPid,
  kTag,
  kNewChild,
  kAppend,
  kIncrement,
  kToggle,
  kReplace,
  kMakeChild,
  kDescribe,
  kTagOf,
  kQuit,
  kFail,
  kDie,
  kStall,
  kThrow,
  kLiveObjects,
  kExports,
  kBadResult,
  kPause,
  kHelper,
  kResolved,
};

// One row of a name table. The view refers to a string literal, so rows can be constexpr and never
// dangle.
struct Name {
  std::u16string_view text;
  DISPID id;
};

// Only names listed here can be resolved. An id without a row still works for a caller that passes
// the number straight to Invoke.
constexpr std::array kMembers{
    Name{u"Echo", kEcho},
    Name{u"Pid", kPid},
    Name{u"Tag", kTag},
    Name{u"NewChild", kNewChild},
    Name{u"Append", kAppend},
    Name{u"Increment", kIncrement},
    Name{u"Toggle", kToggle},
    Name{u"Replace", kReplace},
    Name{u"MakeChild", kMakeChild},
    Name{u"Describe", kDescribe},
    Name{u"TagOf", kTagOf},
    Name{u"Quit", kQuit},
    Name{u"Fail", kFail},
    Name{u"Die", kDie},
    Name{u"Stall", kStall},
    Name{u"Throw", kThrow},
    Name{u"LiveObjects", kLiveObjects},
    Name{u"Exports", kExports},
    Name{u"BadResult", kBadResult},
    Name{u"Pause", kPause},
    Name{u"Helper", kHelper},
    Name{u"Resolved", kResolved},
};
// Argument ids are a number space of their own: 1 is Left here and kEcho among the members.
// Describe looks the arguments up by the literals 1 and 2, so both places must change together.
constexpr std::array kArgumentNames{Name{u"Left", 1}, Name{u"Right", 2}};

// Linear search in which the first match wins. NamesEqual ignores case, so "echo" finds kEcho.
template <std::size_t N>
DISPID Find(const std::array<Name, N>& names, const OLECHAR* name) {
  for (const Name& entry : names) {
    if (NamesEqual(entry.text, name)) return entry.id;
  }
  return DISPID_UNKNOWN;
}

// Borrowed from the owner in main and set before Publish and Run, which is why Invoke uses it
// without a null check.
LocalServer* server = nullptr;
// GetIDsOfNames calls that reached this server.
std::int32_t resolved = 0;

// std::to_string yields only ASCII digits and perhaps a minus sign, so widening char by char gives
// valid UTF-16.
std::u16string Decimal(std::int32_t value) {
  std::u16string text;
  for (char c : std::to_string(value)) text.push_back(static_cast<char16_t>(c));
  return text;
}

// The served object, used for the root and for every child. Its own state is the tag; the server
// pointer and the lookup counter are shared by all objects in the process.
class TestObject final : public DispatchObject {
 public:
  explicit TestObject(std::u16string tag) : tag_(std::move(tag)) {}

  // Every object of the class resolves names alike.
  std::uint32_t ClassIdentity() const override { return 7; }

  // The first name is the member and the rest are its argument names. The loop goes on after an
  // unknown name so that every id is filled in: Describe, Right, Foo gives 10, 2, DISPID_UNKNOWN
  // and the result DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override {
    ++resolved;
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
      ids[i] = i == 0 ? Find(kMembers, names[i]) : Find(kArgumentNames, names[i]);
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  // Dispatches on the id alone; only kTag also looks at the flags. Members that change a caller's
  // variable insist on the exact by-reference type, because a plain value would give them nowhere
  // to write.
  HRESULT Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                 ExcepInfo* exception, std::uint32_t* argError) override {
    const DispArgs args(params);
    switch (member) {
      case kEcho: {
        Variant view;
        if (args.Positional(0) == nullptr || !Dereference(*args.Positional(0), &view)) {
          return DISP_E_BADPARAMCOUNT;
        }
        return result != nullptr ? VariantCopy(result, &view) : S_OK;
      }
      case kPid:
        return Answer(result, MakeI4(static_cast<std::int32_t>(getpid())));
      case kTag:
        // One id serves both put and get. In a put the new value arrives as the named argument
        // DISPID_PROPERTYPUT, not as a positional one.
        if ((flags & DISPATCH_PROPERTYPUT) != 0)
          return ArgString(args.Named(DISPID_PROPERTYPUT), &tag_);
        return Answer(result, MakeBstr(SysAllocString(tag_)));
      case kNewChild: {
        std::u16string tag;
        if (HRESULT hr = ArgString(args.Positional(0), &tag); Failed(hr)) return hr;
        return Answer(result, MakeDispatch(new TestObject(tag)));
      }
      case kAppend:
        return AppendTo(args);
      case kIncrement: {
        Variant* n = args.Positional(0);
        if (n == nullptr || n->vt != (VT_I4 | VT_BYREF)) return DISP_E_TYPEMISMATCH;
        ++*n->plVal;
        return S_OK;
      }
      // VARIANT_TRUE is -1, so the flip compares with VARIANT_FALSE; a logical not would store 1.
      case kToggle: {
        Variant* b = args.Positional(0);
        if (b == nullptr || b->vt != (VT_BOOL | VT_BYREF)) return DISP_E_TYPEMISMATCH;
        *b->pboolVal = *b->pboolVal == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
      case kReplace: {
        Variant* slot = args.Positional(0);
        Variant view;
        if (slot == nullptr || slot->vt != (VT_VARIANT | VT_BYREF) ||
            args.Positional(1) == nullptr || !Dereference(*args.Positional(1), &view)) {
          return DISP_E_TYPEMISMATCH;
        }
        // VariantCopy releases what the slot held and gives it a copy of its own, so the caller's
        // second argument stays untouched.
        return VariantCopy(slot->pvarVal, &view);
      }
      case kMakeChild: {
        Variant* slot = args.Positional(0);
        std::u16string tag;
        if (slot == nullptr || slot->vt != (VT_DISPATCH | VT_BYREF)) return DISP_E_TYPEMISMATCH;
        // The tag is read before the old object is released, so a bad tag leaves the caller's
        // variable as it was. Afterwards the new object's first reference belongs to the caller.
        if (HRESULT hr = ArgString(args.Positional(1), &tag); Failed(hr)) return hr;
        ReleaseAndNull(slot->ppdispVal);
        *slot->ppdispVal = new TestObject(tag);
        return S_OK;
      }
      case kDescribe:
        return Answer(result, MakeBstr(SysAllocString(Describe(args))));
      case kTagOf:
        return TagOf(args, result, argError);
      case kQuit:
        server->RequestExit();
        return S_OK;
      case kFail:
        return RaiseException(exception, u"TestServer", u"Deliberate failure: " + tag_);
      case kDie:
        // Ends the process at once, without destructors or exit handlers. Invoke never returns, so
        // the call gets no answer.
        _exit(3);
      case kStall: {
        // Blocks until the client hangs up, as a server stuck in a call would.
        pollfd hangUp{server->Descriptor(), POLLRDHUP, 0};
        // Only the hang-up is asked for, so further input from the client does not end the wait. A
        // signal makes poll return -1, and the loop then waits again.
        while (poll(&hangUp, 1, -1) <= 0) {
        }
        return S_OK;
      }
      case kThrow:
        // Leaves Invoke as a C++ exception instead of an HRESULT, unlike kFail, which fills in the
        // ExcepInfo.
        throw std::runtime_error("deliberate");
      case kLiveObjects:
        return Answer(result, MakeI4(static_cast<std::int32_t>(DispatchObject::LiveCount())));
      case kExports:
        return Answer(result, MakeI4(static_cast<std::int32_t>(server->ExportedCount())));
      case kBadResult:
        if (result == nullptr) return S_OK;
        // The pointer leads to a field rather than a local, so it is still valid when the caller
        // looks at the result after Invoke has returned.
        result->vt = VT_I4 | VT_BYREF;
        result->plVal = &badStorage_;
        return S_OK;
      case kPause: {
        // Busy for a while without looking at the client, as a long call is.
        std::int32_t milliseconds = 0;
        if (HRESULT hr = ArgI4(args.Positional(0), &milliseconds); Failed(hr)) return hr;
        // With no descriptors poll is a plain sleep. The argument must not be negative, since poll
        // takes that as no time limit.
        poll(nullptr, 0, milliseconds);
        return S_OK;
      }
      case kHelper: {
        // A process the server started, in the server's process group.
        const pid_t helper = fork();
        if (helper == 0) {
          alarm(60);  // never outlives a test that went wrong
          // pause returns after a handled signal, hence the loop; the alarm's default action ends
          // the process.
          for (;;) pause();
        }
        return Answer(result, MakeI4(static_cast<std::int32_t>(helper)));
      }
      case kResolved:
        return Answer(result, MakeI4(resolved));
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // Takes ownership of the value. A caller that wants no result passes null, and the value is then
  // cleared so that its string or object does not leak.
  static HRESULT Answer(Variant* result, Variant value) {
    if (result != nullptr) {
      *result = value;
    } else {
      VariantClear(&value);
    }
    return S_OK;
  }

  // Appends in place to the caller's string. Both checks come before any change, so a failure
  // leaves that string as it was.
  static HRESULT AppendTo(const DispArgs& args) {
    Variant* text = args.Positional(0);
    std::u16string suffix;
    if (text == nullptr || text->vt != (VT_BSTR | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    if (HRESULT hr = ArgString(args.Positional(1), &suffix); Failed(hr)) return hr;
    std::u16string joined(BstrView(*text->pbstrVal));
    joined += suffix;
    // Freed only after the joined text is complete, because BstrView looked into this very string.
    SysFreeString(*text->pbstrVal);
    *text->pbstrVal = SysAllocString(joined);
    return S_OK;
  }

  // Reports how the arguments arrived. Two positional arguments and Right=5 give
  // "2|Left=-|Right=5"; a dash stands for an argument that is absent or not convertible to an
  // integer.
  static std::u16string Describe(const DispArgs& args) {
    std::u16string text = Decimal(static_cast<std::int32_t>(args.PositionalCount()));
    for (DISPID id : {1, 2}) {
      std::int32_t value = 0;
      text += id == 1 ? u"|Left=" : u"|Right=";
      text += Succeeded(ArgI4(args.Named(id), &value)) ? Decimal(value) : u"-";
    }
    return text;
  }

  // Asks another object for its tag through IDispatch, so the object need not live in this
  // process. The id kTag is passed without a name lookup, so the object must offer its tag under
  // that number.
  static HRESULT TagOf(const DispArgs& args, Variant* result, std::uint32_t* argError) {
    IDispatch* other = nullptr;
    if (HRESULT hr = ArgDispatch(args.Positional(0), &other); Failed(hr)) {
      // The error position counts in rgvarg order, last argument first, hence the translation. An
      // absent argument has no position to report.
      if (argError != nullptr && args.Positional(0) != nullptr) {
        *argError = args.RgvargIndex(args.Positional(0));
      }
      return hr;
    }
    DispParams none;
    const HRESULT hr = other->Invoke(kTag, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
    // ArgDispatch handed over a reference, which is given back whether or not the call succeeded.
    other->Release();
    return hr;
  }

  std::u16string tag_;
  std::int32_t badStorage_ = 7;
};

}  // namespace

int main(int argc, char** argv) {
  auto attached = LocalServer::Attach(argc, argv);
  if (!attached) return 2;
  server = attached.get();
  const char* mode = std::getenv("ZN_TEST_SERVER_MODE");
  // Leaves after attaching but before there is a root, so a client meets a server that starts and
  // then goes away.
  if (mode != nullptr && std::string(mode) == "exit-before-publish") return 0;
  auto* root = new TestObject(u"root");
  server->Publish(root);
  // Drops the creator's reference once the server has the root; releasing before Publish would
  // destroy the object first.
  root->Release();
  server->Run();
  return 0;
}
