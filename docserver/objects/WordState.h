// What the document server's automation objects share: the open documents
// in the order they were opened (the last one is active), the application's
// settings and the search settings every Find object refers to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docserver/rtf/RtfDocument.h"

namespace zn::docserver {

class OpenDocument {
 public:
  OpenDocument(rtf::Document document, std::string path)
      : document_(std::move(document)), path_(std::move(path)) {}

  // Throws AutomationError once the document has been closed.
  rtf::Document& Content();
  const std::string& path() const { return path_; }
  bool closed() const { return !document_.has_value(); }
  void Discard() { document_.reset(); }

 private:
  std::optional<rtf::Document> document_;
  std::string path_;  // as opened, UTF-8
};

using DocumentRef = std::shared_ptr<OpenDocument>;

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
  std::size_t Count() const { return documents_.size(); }

  bool visible = false;
  std::u16string findText;
  bool findForward = true;

 private:
  std::vector<DocumentRef> documents_;
  std::function<void()> onQuit_;
  bool quit_ = false;
};

using ApplicationRef = std::shared_ptr<ApplicationState>;

}  // namespace zn::docserver
