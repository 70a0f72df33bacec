// Document: saving, closing, the print members and the tables.
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"
#include "docserver/print/DocumentPrinting.h"

namespace zn::docserver {
namespace {

// The value of Close's SaveChanges that asks for the document to be saved.
constexpr std::int32_t kSaveChanges = -1;
// Copies is the eighth parameter of PrintOut; its named-argument id says so.
constexpr DISPID kCopiesArgument = 7;
constexpr std::array<std::pair<std::u16string_view, DISPID>, 1> kPrintOutArguments = {
    {{u"Copies", kCopiesArgument}}};

class Document final : public AutomationObject {
 public:
  Document(ApplicationRef application, DocumentRef document)
      : AutomationObject(application->guard),
        application_(std::move(application)),
        document_(std::move(document)) {}

 protected:
  enum : DISPID {
    kSaveAs = 1,
    kClose,
    kPrintPreview,
    kPrintOut,
    kTables,
    kFullName,
    kClosePrintPreview
  };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 7> kMembers = {{
        {u"SaveAs", kSaveAs, kMethod},
        {u"Close", kClose, kMethod},
        {u"PrintPreview", kPrintPreview, kMethod},
        {u"PrintOut", kPrintOut, kMethod, kPrintOutArguments},
        {u"Tables", kTables, kGet | kMethod},
        {u"FullName", kFullName, kGet},
        {u"ClosePrintPreview", kClosePrintPreview, kMethod},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    application_->CheckRunning();
    rtf::Document& content = document_->Content();
    switch (id) {
      case kSaveAs: {
        // The document is always written as RTF, whatever the name says.
        std::string name = FileNameArg(args, 0, "FileName");
        content.SaveAs(name);
        document_->SavedAs(std::move(name));
        return;
      }
      case kClose:
        if (args.PositionalCount() > 0 && IntArg(args, 0, "SaveChanges") == kSaveChanges) {
          content.SaveAs(document_->path());
        }
        application_->Close(document_);
        return;
      case kPrintPreview:
      case kClosePrintPreview:
        if (id == kPrintPreview) application_->Activate(document_);
        SetPreview(*application_, guard(), id == kPrintPreview);
        return;
      case kPrintOut:
        Print(content, CopiesOf(args));
        return;
      case kTables:
        ReturnObject(result, NewTables(application_, document_));
        return;
      case kFullName:
        ReturnString(result, automation::Utf8ToUtf16(document_->path()));
        return;
      default:
        return;
    }
  }

 private:
  // One copy unless the caller names a count.
  static std::int32_t CopiesOf(const DispArgs& args) {
    const Variant* copies = args.Named(kCopiesArgument);
    if (!copies) return 1;
    std::int32_t count = 0;
    if (automation::Failed(automation::ArgI4(copies, &count))) {
      throw AutomationError("The argument Copies must be a number.",
                            automation::DISP_E_TYPEMISMATCH);
    }
    return count;
  }

  // A failure reaches the client and, when the window is shown, the user.
  void Print(const rtf::Document& content, std::int32_t copies) {
    try {
      application_->lastPrintJob = print::PrintDocument(content, copies, document_->path());
    } catch (const print::PrintError& error) {
      if (DocumentsView* view = application_->view()) view->ShowMessage(error.what());
      throw AutomationError(error.what());
    }
  }

  ApplicationRef application_;
  DocumentRef document_;
};

}  // namespace

automation::IDispatch* NewDocument(ApplicationRef application, DocumentRef document) {
  return new Document(std::move(application), std::move(document));
}

void SetPreview(ApplicationState& application, CallGuard& guard, bool preview) {
  application.Active();
  DocumentsView* view = application.view();
  if (!view)
    throw AutomationError("Print preview needs the server's window, which this server lacks.");
  CallGuard::Unlocked waiting(guard);
  view->SetPreview(preview);
}

}  // namespace zn::docserver
