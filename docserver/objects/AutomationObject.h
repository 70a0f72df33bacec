// Base of the document server's automation objects: members looked up by
// name without regard to case, invoke kinds checked, arguments read through
// their by-reference forms, and every failure turned into an error with a
// message in the exception information. Nothing a client sends can make an
// object throw past Invoke.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/automation/Dispatch.h"

namespace zn::docserver {

using automation::DispArgs;
using automation::DISPID;
using automation::HRESULT;
using automation::IDispatch;
using automation::Variant;

// A failure a member reports to its caller; `what()` is the message (UTF-8).
class AutomationError : public std::runtime_error {
 public:
  explicit AutomationError(const std::string& message, HRESULT code = automation::E_FAIL)
      : std::runtime_error(message), code_(code) {}
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

enum MemberKind : std::uint8_t { kGet = 1, kPut = 2, kMethod = 4 };

struct Member {
  std::u16string_view name;
  DISPID id;
  std::uint8_t kinds;
  // Named arguments the member knows, with the ids they resolve to.
  std::span<const std::pair<std::u16string_view, DISPID>> namedArguments = {};
};

enum class CallKind : std::uint8_t { Get, Put, Method };

// Serialises the calls into one application's objects with everything else
// that reads its documents (the window's thread), and tells an observer once
// a call that may have changed something has been answered.
class CallGuard {
 public:
  std::mutex& mutex() { return mutex_; }
  // Set before the first call; runs on the calling thread, without the mutex.
  void Observe(std::function<void()> observer) { observer_ = std::move(observer); }
  void Answered() const {
    if (observer_) observer_();
  }

  // Lets go of the mutex a call holds for a while, for a call that waits on
  // a thread that needs it (showing the window); taken again at the end.
  class Unlocked {
   public:
    explicit Unlocked(CallGuard& guard) : guard_(guard) { guard_.mutex_.unlock(); }
    ~Unlocked() { guard_.mutex_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

   private:
    CallGuard& guard_;
  };

 private:
  std::mutex mutex_;
  std::function<void()> observer_;
};

class AutomationObject : public automation::DispatchObject {
 public:
  explicit AutomationObject(CallGuard& guard) : guard_(guard) {}

  HRESULT GetIDsOfNames(const automation::OLECHAR* const* names, std::uint32_t count,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, std::uint16_t flags, automation::DispParams* params,
                 Variant* result, automation::ExcepInfo* exception,
                 std::uint32_t* argError) override;
  // Names resolve through the member table alone, so objects sharing a
  // table share an identity.
  std::uint32_t ClassIdentity() const override;

 protected:
  virtual std::span<const Member> Members() const = 0;
  // Runs the member; throws AutomationError (or the engine's errors) on failure.
  virtual void Call(DISPID id, CallKind kind, const DispArgs& args, Variant* result) = 0;

  // Argument readers: `index` counts positional arguments from 0; the value
  // of a property put is read with PutValue.
  static std::u16string StringArg(const DispArgs& args, std::uint32_t index, std::string_view name);
  static std::int32_t IntArg(const DispArgs& args, std::uint32_t index, std::string_view name);
  // A file name as a text, in UTF-8; a NUL character in it is refused, since the file system
  // would see only the name up to it.
  static std::string FileNameArg(const DispArgs& args, std::uint32_t index, std::string_view name);
  static std::u16string PutString(const DispArgs& args);
  // The same text without a copy: a view of the caller's string, valid for
  // the call, or of `storage` when the value had to be converted.
  static std::u16string_view PutText(const DispArgs& args, std::u16string& storage);
  static std::int32_t PutInt(const DispArgs& args);
  static bool PutBool(const DispArgs& args);

  // Result writers; `result` may be null when the caller asks for none.
  static void ReturnObject(Variant* result, IDispatch* object);  // takes the reference
  static void ReturnInt(Variant* result, std::int32_t value);
  static void ReturnBool(Variant* result, bool value);
  static void ReturnString(Variant* result, std::u16string_view value);

  CallGuard& guard() { return guard_; }

 private:
  HRESULT InvokeLocked(const Member& member, std::uint16_t flags, automation::DispParams* params,
                       Variant* result, automation::ExcepInfo* exception, std::uint32_t* argError);

  CallGuard& guard_;
};

// The child object a parent handed out last, handed out again while the
// parent is asked for the same one: the objects below an application hold
// only what they address and look everything up at each call, so one serves
// every caller, and a chain of calls made over and over does not make and
// free an object at every step. Holds one reference until it is replaced or
// the parent goes.
class ChildSlot {
 public:
  ChildSlot() = default;
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;
  ~ChildSlot() {
    if (object_) object_->Release();
  }

  // The object kept for `key`, else one `make` makes (with its one
  // reference), kept from now on; with a reference for the caller.
  template <class Make>
  IDispatch* Get(std::uintptr_t key, Make&& make) {
    if (!object_ || key_ != key) {
      IDispatch* made = make();
      if (object_) object_->Release();
      object_ = made;
      key_ = key;
    }
    object_->AddRef();
    return object_;
  }

 private:
  IDispatch* object_ = nullptr;
  std::uintptr_t key_ = 0;
};

std::string ToUtf8(std::u16string_view text);

}  // namespace zn::docserver
