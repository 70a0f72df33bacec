#pragma once

// The headless host's controls for tests: inject input as a user would make it, run the loop to
// idle, and look at what the windows show. Time is virtual: timers fire only when time is
// advanced (AdvanceTime) or when a loop waits with nothing else to do, in which case the host
// jumps to the next timer. A loop that waits with no timer and no scheduled action ends
// (GetMessage answers false with WM_NULL), so a test never hangs.
//
// Input goes where real input would: mouse events to the window under the mouse (or the capture),
// keys to the focus window of the active top-level window. Positions are screen coordinates.

#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Types.h"

namespace gui::headless {

// Mouse. Buttons: 1 left, 2 right, 3 middle. Two presses of the same button within the double
// click time and a few pixels give a double click.
void MoveMouse(Point screen);
void PressButton(int button);
void ReleaseButton(int button);
// Moves to the point (client coordinates of the window), presses and releases.
void Click(Handle window, Point client, int button = 1);
void DoubleClick(Handle window, Point client, int button = 1);
// Turns the wheel by this distance (WHEEL_DELTA per notch; negative towards the user).
void Wheel(int delta);

// Keyboard. PressKey queues WM_KEYDOWN (WM_SYSKEYDOWN with Alt) for a virtual key and, when the
// key types a character on a US layout with the current modifiers (letters, digits, space,
// punctuation, Enter 13, Tab 9, Backspace 8, Escape 27, Ctrl+letter 1..26), the WM_CHAR that
// follows it. Modifier keys (VK_SHIFT, VK_CONTROL, VK_MENU) change the shift state.
void PressKey(int vk);
void ReleaseKey(int vk);
void TapKey(int vk);  // press and release
// Characters as an input method commits them (UTF-8 in, ANSI characters out, "?" for those the
// code page lacks): one WM_CHAR each, no key messages.
void TypeText(std::string_view utf8);

// A window manager's close button on a top-level window.
void RequestClose(Handle topLevel);
// The window manager activating (or deactivating) a top-level window.
void Activate(Handle topLevel);

// Dispatches everything queued, generates paint, and repeats until nothing is pending. Time does
// not advance.
void RunUntilIdle();
// Advances the virtual clock, firing the timers that come due on the way (and running to idle).
void AdvanceTime(unsigned ms);
unsigned long long Now();  // virtual milliseconds since the host started
// Runs `action` the next time a loop would wait with nothing pending (before timers are
// considered); actions run in the order they were scheduled, one per wait.
void WhenIdle(std::function<void()> action);

// The window as it shows on the screen: a top-level window with its frame and its children, a
// child window clipped to itself. Paints what is pending first.
Bitmap Render(Handle window);
// Render written as a PNG file; false when the file cannot be written.
bool RenderToPng(Handle window, const std::string& pathUtf8);

}  // namespace gui::headless
