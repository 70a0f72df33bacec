/*
 * Keeps the list of open documents and decides when the application has ended. The last entry is
 * the active document, so opening, closing and activating work just by reordering the list.
 * Closing empties an OpenDocument without destroying it, so objects still holding it get an error
 * from Content(). CloseAll sets quit_, after which CheckRunning throws.
 */
#include "docserver/objects/WordState.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "docserver/objects/AutomationObject.h"

namespace zn::docserver {

ApplicationState::ApplicationState(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}

void ApplicationState::CheckRunning() const {
  if (quit_) throw AutomationError("The application has quit.", automation::RPC_E_DISCONNECTED);
}

DocumentRef ApplicationState::Active() const {
  CheckRunning();
  if (documents_.empty()) {
    throw AutomationError("This command is not available because no document is open.");
  }
  return documents_.back();
}

DocumentRef ApplicationState::Open(const std::string& path) {
  CheckRunning();
  auto opened = std::make_shared<OpenDocument>(rtf::Document::Load(path), path);
  documents_.push_back(opened);
  return opened;
}

void ApplicationState::Close(const DocumentRef& document) {
  // Called for its throw: a document closed before fails here, before the list is touched.
  document->Content();
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
  document->Discard();
}

void ApplicationState::Quit() {
  CheckRunning();
  // Comes first so that quit_ is set before the view and onQuit_ run; a second Quit then stops at
  // CheckRunning.
  CloseAll();
  if (view_) view_->Quit();
  if (onQuit_) onQuit_();
}

void ApplicationState::CloseAll() {
  for (const DocumentRef& document : documents_) document->Discard();
  documents_.clear();
  quit_ = true;
}

void ApplicationState::Activate(const DocumentRef& document) {
  const auto found = std::find(documents_.begin(), documents_.end(), document);
  if (found == documents_.end()) return;
  documents_.erase(found);
  documents_.push_back(document);
}

bool OpenDocument::HasUnsavedChanges() const {
  if (!document_ || !document_->Modified()) return false;
  // Modified() alone does not settle it: edits that leave the same bytes as the file count as
  // saved.
  std::ifstream file(path_, std::ios::binary);
  if (!file) return true;
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return saved != document_->Bytes();
}

rtf::Document& OpenDocument::Content() {
  if (!document_) throw AutomationError("The document has been closed.");
  return *document_;
}

}  // namespace zn::docserver
