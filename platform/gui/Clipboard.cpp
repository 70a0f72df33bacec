/*
 * Stores and fetches clipboard text in a process-wide string on the headless host, or through GTK
 * otherwise, where the text is converted from ANSI to UTF-8 and back.
 */
#include "platform/gui/Clipboard.h"

#include <gtk/gtk.h>

#include "platform/gui/Host.h"
#include "platform/os/CodePage.h"

namespace gui {

namespace {

std::string& MemoryClipboard() {
  static std::string text;
  return text;
}

GtkClipboard* DesktopClipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

bool SetClipboardText(std::string_view ansi) {
  if (!HostStarted()) return false;
  if (CurrentHost() == HostKind::Headless) {
    MemoryClipboard() = std::string(ansi);
    return true;
  }
  std::string utf8 = os::AnsiToUtf8(ansi);
  // GTK copies the text, so the local string may go.
  gtk_clipboard_set_text(DesktopClipboard(), utf8.data(), static_cast<gint>(utf8.size()));
  return true;
}

std::string GetClipboardText() {
  if (!HostStarted()) return {};
  if (CurrentHost() == HostKind::Headless) return MemoryClipboard();
  // Waits for the owner of the selection (another program, or this one) to answer.
  gchar* utf8 = gtk_clipboard_wait_for_text(DesktopClipboard());
  // Null when the owner offers no text.
  if (!utf8) return {};
  std::string ansi = os::Utf8ToAnsi(utf8);
  // The text from GTK is the caller's to free.
  g_free(utf8);
  return ansi;
}

}  // namespace gui
