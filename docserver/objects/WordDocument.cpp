// Document: saving, closing, the print members and the tables.
#include <array>

#include "docserver/objects/AutomationObject.h"
#include "docserver/objects/WordObjects.h"
#include "docserver/output/PdfWriter.h"
#include "docserver/print/DocumentPrinting.h"

namespace zn::docserver {
namespace {

// The value of Close's SaveChanges that asks for the document to be saved.
constexpr std::int32_t kSaveChanges = -1;
// Copies is the eighth parameter of PrintOut; its named-argument id says so.
constexpr DISPID kCopiesArgument = 7;
constexpr std::array<std::pair<std::u16string_view, DISPID>, 1> kPrintOutArguments = {
    {{u"Copies", kCopiesArgument}}};
// SaveAs takes FileName first and FileFormat second, by position or by name.
constexpr DISPID kFileNameArgument = 0;
constexpr DISPID kFileFormatArgument = 1;
constexpr std::array<std::pair<std::u16string_view, DISPID>, 2> kSaveAsArguments = {
    {{u"FileName", kFileNameArgument}, {u"FileFormat", kFileFormatArgument}}};
// The word processor's numbers for the formats this server writes.
constexpr std::int32_t kFormatRtf = 6;
constexpr std::int32_t kFormatPdf = 17;

// An argument given by name or else at its position; nullptr when absent.
const Variant* NamedOrPositional(const DispArgs& args, DISPID id) {
  if (const Variant* named = args.Named(id)) return named;
  return args.Positional(static_cast<std::uint32_t>(id));
}

// RTF unless FileFormat asks for another format; an empty argument counts as
// none given.
std::int32_t FileFormatOf(const DispArgs& args) {
  const Variant* arg = NamedOrPositional(args, kFileFormatArgument);
  if (!arg || arg->vt == automation::VT_EMPTY) return kFormatRtf;
  std::int32_t format = 0;
  if (automation::Failed(automation::ArgI4(arg, &format)))
    throw AutomationError("The argument FileFormat must be a number.",
                          automation::DISP_E_TYPEMISMATCH);
  return format;
}

void SaveInFormat(const rtf::Document& content, const std::string& path, std::int32_t format) {
  switch (format) {
    case kFormatRtf:
      content.SaveAs(path);
      return;
    case kFormatPdf:
      output::WritePdf(content, path);
      return;
    default:
      throw AutomationError("The file format " + std::to_string(format) +
                            " cannot be written by this document server.");
  }
}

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
        {u"SaveAs", kSaveAs, kMethod, kSaveAsArguments},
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
        // The name decides nothing about the format: without FileFormat it is RTF. A PDF is an
        // export: the document keeps the name it has.
        std::string name = FileNameOf(args);
        const std::int32_t format = FileFormatOf(args);
        SaveInFormat(content, name, format);
        if (format == kFormatRtf) document_->SavedAs(std::move(name));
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
        ReturnObject(result, tables_.Get(0, [&] { return NewTables(application_, document_); }));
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

  // FileName by name or as the first argument, checked as every file name is.
  static std::string FileNameOf(const DispArgs& args) {
    const Variant* named = args.Named(kFileNameArgument);
    if (!named) return FileNameArg(args, 0, "FileName");
    std::u16string name;
    if (automation::Failed(automation::ArgString(named, &name)))
      throw AutomationError("The argument FileName must be a text.",
                            automation::DISP_E_TYPEMISMATCH);
    if (name.find(u'\0') != std::u16string::npos)
      throw AutomationError("The argument FileName holds a NUL character.",
                            automation::E_INVALIDARG);
    return ToUtf8(name);
  }

  ApplicationRef application_;
  DocumentRef document_;
  ChildSlot tables_;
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
