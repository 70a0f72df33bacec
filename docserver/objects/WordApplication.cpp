// Application and Documents.
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"

namespace zn::docserver {
namespace {

// Holds no documents or settings of its own: they live in the shared ApplicationState, so two
// Application objects made over one state answer alike.
class Application final : public AutomationObject {
 public:
  // The base is initialised before the members, so `state` is still set when its guard is read;
  // only then is it moved away.
  explicit Application(ApplicationRef state)
      : AutomationObject(state->guard), state_(std::move(state)) {}

 protected:
  enum : DISPID { kVisible = 1, kDocuments, kActiveDocument, kSelection, kQuit, kPrintPreview };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 6> kMembers = {{
        {u"Visible", kVisible, kGet | kPut},
        {u"Documents", kDocuments, kGet | kMethod},
        {u"ActiveDocument", kActiveDocument, kGet | kMethod},
        {u"Selection", kSelection, kGet | kMethod},
        {u"Quit", kQuit, kMethod},
        {u"PrintPreview", kPrintPreview, kGet | kPut},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind kind, const DispArgs& args, Variant* result) override {
    // After Quit even reading Visible fails, since the check comes before the switch.
    state_->CheckRunning();
    switch (id) {
      case kVisible:
        if (kind == CallKind::Put) {
          SetVisible(PutBool(args));
        } else {
          // With a window its own answer counts; the stored flag is used only without one.
          ReturnBool(result, state_->view() ? state_->view()->Visible() : state_->visible);
        }
        return;
      case kPrintPreview:
        if (kind == CallKind::Put) {
          SetPreview(*state_, guard(), PutBool(args));
        } else {
          // Without a window the answer is plainly false, while putting PrintPreview throws in
          // SetPreview.
          ReturnBool(result, state_->view() && state_->view()->InPreview());
        }
        return;
      case kDocuments:
        ReturnObject(result, NewDocuments(state_));
        return;
      case kActiveDocument: {
        DocumentRef active = state_->Active();
        // The key is read first because the lambda moves `active` out and leaves it null.
        const auto key = reinterpret_cast<std::uintptr_t>(active.get());
        ReturnObject(result, activeDocument_.Get(
                                 key, [&] { return NewDocument(state_, std::move(active)); }));
      }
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

  // In-process (no window) the setting is only kept for the client.
  void SetVisible(bool visible) {
    if (DocumentsView* view = state_->view()) {
      // The mutex is let go for this block only, so the flag below is written with it held again.
      // If the view throws, the flag keeps its old value.
      CallGuard::Unlocked waiting(guard());
      view->SetVisible(visible);
    }
    state_->visible = visible;
  }

 private:
  ApplicationRef state_;
  // Keeps the document it refers to: its key stays that document's.
  ChildSlot activeDocument_;
};

class Documents final : public AutomationObject {
 public:
  explicit Documents(ApplicationRef state)
      : AutomationObject(state->guard), state_(std::move(state)) {}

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
    // Count() makes no check itself: without this line it would answer 0 after Quit, when the list
    // has been cleared, instead of failing.
    state_->CheckRunning();
    if (id == kCount) {
      ReturnInt(result, static_cast<std::int32_t>(state_->Count()));
      return;
    }
    // Further arguments (conversion, read-only and so on) change nothing
    // for an RTF document held in memory.
    DocumentRef opened = state_->Open(FileNameArg(args, 0, "FileName"));
    // Open put the document last in the list, so it is now the active one. ActiveDocument will
    // refer to the same OpenDocument through a separate Document object.
    ReturnObject(result, NewDocument(state_, std::move(opened)));
  }

 private:
  ApplicationRef state_;
};

}  // namespace

// Starts with a fresh state that has no view, so Visible is merely remembered and print preview
// fails.
automation::IDispatch* NewApplication(std::function<void()> onQuit) {
  return new Application(std::make_shared<ApplicationState>(std::move(onQuit)));
}

automation::IDispatch* NewApplicationOf(ApplicationRef state) {
  return new Application(std::move(state));
}

automation::IDispatch* NewDocuments(ApplicationRef application) {
  return new Documents(std::move(application));
}

}  // namespace zn::docserver
