// Document: saving, closing, the print members and the tables.
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"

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
      : application_(std::move(application)), document_(std::move(document)) {}

 protected:
  enum : DISPID { kSaveAs = 1, kClose, kPrintPreview, kPrintOut, kTables, kFullName };

  std::span<const Member> Members() const override {
    static constexpr std::array<Member, 6> kMembers = {{
        {u"SaveAs", kSaveAs, kMethod},
        {u"Close", kClose, kMethod},
        {u"PrintPreview", kPrintPreview, kMethod},
        {u"PrintOut", kPrintOut, kMethod, kPrintOutArguments},
        {u"Tables", kTables, kGet | kMethod},
        {u"FullName", kFullName, kGet},
    }};
    return kMembers;
  }

  void Call(DISPID id, CallKind, const DispArgs& args, Variant* result) override {
    application_->CheckRunning();
    rtf::Document& content = document_->Content();
    switch (id) {
      case kSaveAs:
        // The document is always written as RTF, whatever the name says.
        content.SaveAs(FileNameArg(args, 0, "FileName"));
        return;
      case kClose:
        if (args.PositionalCount() > 0 && IntArg(args, 0, "SaveChanges") == kSaveChanges) {
          content.SaveAs(document_->path());
        }
        application_->Close(document_);
        return;
      case kPrintPreview:
        throw AutomationError("Print preview is not available in this document server.");
      case kPrintOut:
        if (const Variant* copies = args.Named(kCopiesArgument)) {
          std::int32_t count = 0;
          if (automation::Failed(automation::ArgI4(copies, &count))) {
            throw AutomationError("The argument Copies must be a number.",
                                  automation::DISP_E_TYPEMISMATCH);
          }
        }
        throw AutomationError("Printing is not available in this document server.");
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
  ApplicationRef application_;
  DocumentRef document_;
};

}  // namespace

automation::IDispatch* NewDocument(ApplicationRef application, DocumentRef document) {
  return new Document(std::move(application), std::move(document));
}

}  // namespace zn::docserver
