// Selection and Find, both acting on the active document at the time of
// each call, as the word processor's own do.
#include <algorithm>
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"

namespace zn::docserver {
namespace {

// WdInformation codes the server answers.
constexpr std::int32_t kWithInTable = 12;
constexpr std::int32_t kStartOfRangeRowNumber = 13;
constexpr std::int32_t kStartOfRangeColumnNumber = 16;

// The selection itself is kept in the rtf::Document, not here. Two Selection objects therefore
// move the same start and end, and an object kept by the client works on another document as soon
// as that one becomes active.
class Selection final : public AutomationObject {
 public:
  explicit Selection(ApplicationRef application)
      : AutomationObject(application->guard), application_(std::move(application)) {}

 protected:
  enum : DISPID { kStart = 1, kEnd, kFind, kDelete, kInsertAfter, kInformation, kText };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 7> kMembers = {{
        {u"Start", kStart, kGet | kPut},
        {u"End", kEnd, kGet | kPut},
        {u"Find", kFind, kGet | kMethod},
        {u"Delete", kDelete, kMethod},
        {u"InsertAfter", kInsertAfter, kMethod},
        {u"Information", kInformation, kGet | kMethod},
        {u"Text", kText, kGet},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind kind, const DispArgs& args, Variant* result) override {
    // Handled before Active(), which throws when no document is open: a client may fetch Find and
    // set it up first. The other members get their running check from Active(), so this branch has
    // to make its own.
    if (id == kFind) {
      application_->CheckRunning();
      ReturnObject(result, NewFind(application_));
      return;
    }
    // The DocumentRef from Active() is gone after this line. The reference stays valid because the
    // state's list still owns the document.
    rtf::Document& document = application_->Active()->Content();
    switch (id) {
      case kStart:
        if (kind == CallKind::Put) {
          document.SetSelectionStart(PutInt(args));
        } else {
          ReturnInt(result, document.SelectionStart());
        }
        return;
      case kEnd:
        if (kind == CallKind::Put) {
          document.SetSelectionEnd(PutInt(args));
        } else {
          ReturnInt(result, document.SelectionEnd());
        }
        return;
      case kDelete:
        document.DeleteSelection();
        return;
      case kInsertAfter:
        document.InsertAfterSelection(StringArg(args, 0, "Text"));
        return;
      case kInformation:
        ReturnInformation(document, IntArg(args, 0, "Type"), result);
        return;
      case kText: {
        const std::u16string text = document.Text();
        // Both ends are cut to the text's length, as substr throws for a start beyond it. With 10
        // characters, start 4 and end 25 give the six characters from 4 on; start 12 becomes 10
        // and gives an empty text.
        const auto start =
            std::min(static_cast<std::size_t>(document.SelectionStart()), text.size());
        const auto end = std::min(static_cast<std::size_t>(document.SelectionEnd()), text.size());
        // The subtraction is unsigned: with start 7 and end 3 it would wrap to a huge length and
        // return the rest of the text, so an end not after the start gives length 0.
        ReturnString(result,
                     std::u16string_view(text).substr(start, end > start ? end - start : 0));
        return;
      }
      default:
        return;
    }
  }

 private:
  // Row and column are passed on as SelectionPlace reports them, without looking at inTable; a
  // client that needs to know asks for code 12 first. Other codes throw instead of leaving the
  // result unset.
  static void ReturnInformation(const rtf::Document& document, std::int32_t code, Variant* result) {
    const rtf::TablePlace place = document.SelectionPlace();
    switch (code) {
      case kWithInTable:
        ReturnBool(result, place.inTable);
        return;
      case kStartOfRangeRowNumber:
        ReturnInt(result, place.row);
        return;
      case kStartOfRangeColumnNumber:
        ReturnInt(result, place.column);
        return;
      default:
        throw AutomationError("The information " + std::to_string(code) + " is not available.",
                              automation::E_INVALIDARG);
    }
  }

  ApplicationRef application_;
};

// Keeps its settings in the ApplicationState because Selection.Find makes a new object at each
// access. A client that sets Selection.Find.Text and then calls Selection.Find.Execute uses two
// Find objects, and the second must see the first one's text.
class Find final : public AutomationObject {
 public:
  explicit Find(ApplicationRef application)
      : AutomationObject(application->guard), application_(std::move(application)) {}

 protected:
  enum : DISPID { kForward = 1, kText, kExecute };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 3> kMembers = {{
        {u"Forward", kForward, kGet | kPut},
        {u"Text", kText, kGet | kPut},
        {u"Execute", kExecute, kGet | kMethod},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind kind, const DispArgs& args, Variant* result) override {
    // Text and Forward need only a running application; an open document is first asked for in
    // Execute.
    application_->CheckRunning();
    switch (id) {
      case kForward:
        if (kind == CallKind::Put) {
          application_->findForward = PutBool(args);
        } else {
          ReturnBool(result, application_->findForward);
        }
        return;
      case kText:
        if (kind == CallKind::Put) {
          application_->findText = PutString(args);
        } else {
          ReturnString(result, application_->findText);
        }
        return;
      case kExecute:
        Execute(args, result);
        return;
      default:
        return;
    }
  }

 private:
  void Execute(const DispArgs& args, Variant* result) {
    if (args.PositionalCount() > 1) {
      throw AutomationError("Execute takes at most the text to find.",
                            automation::DISP_E_BADPARAMCOUNT);
    }
    // The text is stored before the direction and the document are checked, so it remains as Text
    // even when Execute then throws. Without an argument the text last stored is searched for.
    if (args.PositionalCount() == 1) application_->findText = StringArg(args, 0, "FindText");
    // Forward accepts false when it is put; the refusal comes only here, when a search is really
    // asked for.
    if (!application_->findForward) {
      throw AutomationError("Searching backwards is not available in this document server.");
    }
    rtf::Document& document = application_->Active()->Content();
    ReturnBool(result, document.Find(application_->findText));
  }

  ApplicationRef application_;
};

}  // namespace

automation::IDispatch* NewSelection(ApplicationRef application) {
  return new Selection(std::move(application));
}

automation::IDispatch* NewFind(ApplicationRef application) {
  return new Find(std::move(application));
}

}  // namespace zn::docserver
