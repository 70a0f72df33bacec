// What the document server's automation objects share: the open documents
// in the order they were opened (the last one is active), the application's
// settings and the search settings every Find object refers to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docserver/objects/AutomationObject.h"
#include "docserver/rtf/RtfDocument.h"

namespace zn::docserver {

class OpenDocument {
 public:
  OpenDocument(rtf::Document document, std::string path)
      : document_(std::move(document)), path_(std::move(path)) {}

  // Throws AutomationError once the document has been closed.
  rtf::Document& Content();
  const std::string& path() const { return path_; }
  // The document was saved under `path`: from now on it is that file.
  void SavedAs(std::string path) { path_ = std::move(path); }
  bool closed() const { return !document_.has_value(); }
  void Discard() { document_.reset(); }
  // True when the document holds edits its file does not (or the file is gone).
  bool HasUnsavedChanges() const;

 private:
  std::optional<rtf::Document> document_;
  std::string path_;  // as opened, UTF-8
};

using DocumentRef = std::shared_ptr<OpenDocument>;

// What shows the application's documents to the user: the server's window.
// SetVisible and SetPreview wait for the window, which takes the guard's
// mutex to read the documents, so they are called with the mutex let go;
// the others return at once.
class DocumentsView {
 public:
  virtual ~DocumentsView() = default;
  // Both throw AutomationError when the window cannot be shown (no display).
  virtual void SetVisible(bool visible) = 0;
  // Preview of the active document; switching it on shows the window.
  virtual void SetPreview(bool preview) = 0;
  virtual bool Visible() const = 0;
  virtual bool InPreview() const = 0;
  // Tells the user, when the window is shown; does not wait for an answer.
  virtual void ShowMessage(const std::string& message) = 0;
  // The application quits: the window goes away without asking anything.
  virtual void Quit() = 0;
};

class ApplicationState {
 public:
  // `onQuit` ends the server's session; the process ends with it.
  explicit ApplicationState(std::function<void()> onQuit);

  // Both throw AutomationError when the application has quit.
  void CheckRunning() const;
  DocumentRef Active() const;

  DocumentRef Open(const std::string& path);
  // Discards unsaved changes; the document opened before it becomes active.
  void Close(const DocumentRef& document);
  void Quit();
  // The user closed the window: every document is dropped as it is and
  // every later call fails; the session is ended by whoever handles that.
  void CloseAll();
  std::size_t Count() const { return documents_.size(); }
  const std::vector<DocumentRef>& Documents() const { return documents_; }
  // Makes an open document the active one.
  void Activate(const DocumentRef& document);

  // The window, when the server has one (null in-process).
  void SetView(DocumentsView* view) { view_ = view; }
  DocumentsView* view() const { return view_; }

  CallGuard guard;
  bool visible = false;
  // The print system's id of the last job PrintOut handed over.
  int lastPrintJob = 0;
  std::u16string findText;
  bool findForward = true;

 private:
  std::vector<DocumentRef> documents_;
  std::function<void()> onQuit_;
  DocumentsView* view_ = nullptr;
  bool quit_ = false;
};

using ApplicationRef = std::shared_ptr<ApplicationState>;

}  // namespace zn::docserver
