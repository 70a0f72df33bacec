// The automation objects of the document server, each made with one
// reference for the caller. Application is the root the server publishes.
#pragma once

#include <functional>

#include "docserver/objects/WordState.h"
#include "platform/automation/Dispatch.h"

namespace zn::docserver {

automation::IDispatch* NewApplication(std::function<void()> onQuit);
// The server's own: the state is shared with its window.
automation::IDispatch* NewApplicationOf(ApplicationRef state);

automation::IDispatch* NewDocuments(ApplicationRef application);
automation::IDispatch* NewDocument(ApplicationRef application, DocumentRef document);
automation::IDispatch* NewSelection(ApplicationRef application);
automation::IDispatch* NewFind(ApplicationRef application);
automation::IDispatch* NewTables(ApplicationRef application, DocumentRef document);

// Switches the window to print preview of the active document or back;
// fails without an open document or without a window.
void SetPreview(ApplicationState& application, CallGuard& guard, bool preview);

}  // namespace zn::docserver
