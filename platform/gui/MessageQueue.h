#pragma once

// The message queue: one per process. Posted messages are queued; sent messages are direct calls
// of the window procedure. When the queue is empty the toolkit generates the pending timer and
// paint messages; when nothing at all is pending, GetMessage blocks in the host (zero CPU).

#include "platform/gui/Types.h"

namespace gui {

struct Message {
  Handle hwnd = 0;  // 0 for a message to the thread (WM_QUIT)
  unsigned message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

// Calls the window's procedure at once and answers its result; 0 when h is no window.
LResult SendMessage(Handle h, unsigned msg, WParam wp = 0, LParam lp = 0);
// Queues a message; false when h is neither 0 nor a window. Messages for a window that is
// destroyed before they are taken are dropped.
bool PostMessage(Handle h, unsigned msg, WParam wp = 0, LParam lp = 0);
// Queues WM_QUIT; every loop ends when it takes it (a nested loop passes it on outwards).
void PostQuitMessage(int exitCode);

// Waits for the next message. Answers false for WM_QUIT (msg.wParam holds the exit code), and
// also when the host can never deliver another message (the headless host with nothing
// scheduled), in which case msg.message is WM_NULL.
bool GetMessage(Message& msg);
// The next message without waiting; false when there is none. Generates paint and timer messages
// as GetMessage does.
bool PeekMessage(Message& msg);
// Delivers a message to its window. Keyboard messages first pass keyboard navigation
// (Navigation.h); input messages for a disabled window are dropped.
LResult DispatchMessage(const Message& msg);

// Runs a nested loop for a modal window: shows and activates it, disables every other enabled
// top-level window of the process, and dispatches messages until EndModalLoop is called for it,
// it is destroyed, or WM_QUIT arrives (which is posted again for the outer loop). Re-enables the
// windows it disabled and answers the result given to EndModalLoop (IDCANCEL otherwise).
int RunModalLoop(Handle window);
void EndModalLoop(Handle window, int result);
bool IsInModalLoop(Handle window);

}  // namespace gui
