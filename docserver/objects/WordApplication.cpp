// Application and Documents.
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"

namespace zn::docserver {
namespace {

class Application final : public AutomationObject {
 public:
  explicit Application(std::function<void()> onQuit)
      : state_(std::make_shared<ApplicationState>(std::move(onQuit))) {}

 protected:
  enum : DISPID { kVisible = 1, kDocuments, kActiveDocument, kSelection, kQuit };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 5> kMembers = {{
        {u"Visible", kVisible, kGet | kPut},
        {u"Documents", kDocuments, kGet | kMethod},
        {u"ActiveDocument", kActiveDocument, kGet | kMethod},
        {u"Selection", kSelection, kGet | kMethod},
        {u"Quit", kQuit, kMethod},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind kind, const DispArgs& args, Variant* result) override {
    state_->CheckRunning();
    switch (id) {
      case kVisible:
        // The server has no window yet; the setting is kept for the client.
        if (kind == CallKind::Put) {
          state_->visible = PutBool(args);
        } else {
          ReturnBool(result, state_->visible);
        }
        return;
      case kDocuments:
        ReturnObject(result, NewDocuments(state_));
        return;
      case kActiveDocument:
        ReturnObject(result, NewDocument(state_, state_->Active()));
        return;
      case kSelection:
        ReturnObject(result, NewSelection(state_));
        return;
      case kQuit:
        state_->Quit();
        return;
      default:
        return;
    }
  }

 private:
  ApplicationRef state_;
};

class Documents final : public AutomationObject {
 public:
  explicit Documents(ApplicationRef state) : state_(std::move(state)) {}

 protected:
  enum : DISPID { kOpen = 1, kCount };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 2> kMembers = {{
        {u"Open", kOpen, kMethod},
        {u"Count", kCount, kGet},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    state_->CheckRunning();
    if (id == kCount) {
      ReturnInt(result, static_cast<std::int32_t>(state_->Count()));
      return;
    }
    // Further arguments (conversion, read-only and so on) change nothing
    // for an RTF document held in memory.
    DocumentRef opened = state_->Open(FileNameArg(args, 0, "FileName"));
    ReturnObject(result, NewDocument(state_, std::move(opened)));
  }

 private:
  ApplicationRef state_;
};

}  // namespace

automation::IDispatch* NewApplication(std::function<void()> onQuit) {
  return new Application(std::move(onQuit));
}

automation::IDispatch* NewDocuments(ApplicationRef application) {
  return new Documents(std::move(application));
}

}  // namespace zn::docserver
