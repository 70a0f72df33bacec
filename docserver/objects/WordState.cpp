#include "docserver/objects/WordState.h"

#include <algorithm>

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
  document->Content();
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
  document->Discard();
}

void ApplicationState::Quit() {
  CheckRunning();
  for (const DocumentRef& document : documents_) document->Discard();
  documents_.clear();
  quit_ = true;
  if (onQuit_) onQuit_();
}

rtf::Document& OpenDocument::Content() {
  if (!document_) throw AutomationError("The document has been closed.");
  return *document_;
}

}  // namespace zn::docserver
