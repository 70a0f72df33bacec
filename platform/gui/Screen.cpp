/*
 * Answers questions about the screen, pointer and keyboard. The screen size comes from the host,
 * the cursor and key states come from the shared toolkit state, and the remaining metrics are
 * fixed numbers, so layouts based on them do not vary with the desktop.
 */
#include "platform/gui/Screen.h"

#include "platform/gui/HostBackend.h"
#include "platform/gui/Keys.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {
constexpr int kLogicalDpi = 96;
}

int ScreenLogPixelsX() {
  return kLogicalDpi;
}

int ScreenLogPixelsY() {
  return kLogicalDpi;
}

Size ScreenSize() {
  detail::HostBackend* host = detail::Host();
  // Without a host a fixed size is answered, so callers never get an empty screen here.
  return host ? host->ScreenSize() : Size{1280, 1024};
}

Point GetCursorPos() {
  return detail::S().cursor;
}

short GetKeyState(int vk) {
  // The mask keeps the index within 0 to 255. A negative value means the key is down, which is why
  // callers test for < 0.
  return detail::S().keys[vk & 0xFF];
}
short GetAsyncKeyState(int vk) {
  return detail::S().asyncKeys[vk & 0xFF];
}

unsigned GetShiftState() {
  unsigned state = 0;
  if (GetKeyState(VK_SHIFT) < 0) state |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) state |= MK_CONTROL;
  if (GetKeyState(VK_MENU) < 0) state |= MK_ALT;
  return state;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return ScreenSize().cx;
    case SM_CYSCREEN:
      return ScreenSize().cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYSMCAPTION:
      return 15;
    // Unlisted metrics answer 0.
    default:
      return 0;
  }
}

unsigned GetDoubleClickTime() {
  return 500;
}

}  // namespace gui
