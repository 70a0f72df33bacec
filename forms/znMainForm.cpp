/*
 * Runs a form window from construction to close, and the program around it. RunProgram starts the
 * toolkit, has the scheme built and calls Start, whose start-up calls fire onStart and show the
 * window before the message loop runs. The first show applies the window state and loads the
 * remembered position; closing saves it. A form that creates the application object owns it, and
 * its close ends the program, while other forms are hidden or leave their modal state. Init must
 * run before the first show, since it picks the position routine.
 */
#include "forms/znMainForm.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Font.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/os/ProfileFile.h"
#include "platform/os/ProgramPath.h"
#include "platform/os/Registry.h"

namespace {

constexpr std::string_view kIniMarker = ".ini\\";

// The frame bits a border style owns, and what each style sets of them.
constexpr unsigned kFrameStyleMask = 0x00C70000;
constexpr unsigned kFrameExStyleMask = 0x181;
struct FrameKind {
  unsigned style;
  unsigned exStyle;
};
constexpr std::array<FrameKind, 8> kFrameKinds = {{
    {0, 0},           // no frame, no caption
    {0x00C20000, 0},  // fixed, caption and minimise box
    {0x00C70000, 0},  // sizeable, caption, minimise and maximise boxes
    {0x00C00000, gui::WS_EX_WINDOWEDGE},
    {0x00C00000, gui::WS_EX_TOOLWINDOW},
    {0x00C40000, gui::WS_EX_TOOLWINDOW},
    {0, gui::WS_EX_DLGMODALFRAME},
    {0x00040000, 0},
}};

// One remembered coordinate of the window: its outer position or size.
enum class Coord { Left, Top, Width, Height };

int CurrentCoord(const gui::Control& control, Coord coord) {
  switch (coord) {
    case Coord::Left:
      return control.left();
    case Coord::Top:
      return control.top();
    case Coord::Width:
      return control.width();
    case Coord::Height:
      return control.height();
  }
  return 0;
}

void SetCoord(gui::Control& control, Coord coord, int value) {
  switch (coord) {
    case Coord::Left:
      control.SetLeft(value);
      break;
    case Coord::Top:
      control.SetTop(value);
      break;
    case Coord::Width:
      control.SetWidth(value);
      break;
    case Coord::Height:
      control.SetHeight(value);
      break;
  }
}

struct NamedCoord {
  std::string_view name;
  Coord coord;
};
// The two stores keep the values in different orders.
constexpr std::array<NamedCoord, 4> kRegistryOrder = {{{"Left", Coord::Left},
                                                       {"Top", Coord::Top},
                                                       {"Height", Coord::Height},
                                                       {"Width", Coord::Width}}};
constexpr std::array<NamedCoord, 4> kIniOrder = {{{"Left", Coord::Left},
                                                  {"Top", Coord::Top},
                                                  {"Width", Coord::Width},
                                                  {"Height", Coord::Height}}};

// Builds the number from the lowest byte up: 2C 01 00 00 gives 44 + 256 = 300, and four FF bytes
// give -1. The shifts are done unsigned, so a high top byte cannot overflow a signed int.
std::int32_t LittleEndianInt32(const std::array<std::byte, 4>& bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

}  // namespace

gui::Application* TZNMainForm::OwnedApplication() const {
  return OwnsApplication ? gui::Application::Instance() : nullptr;
}

// A form that finds no application creates one and becomes its main window; later forms find the
// instance and do not own it. onShow is set here, ahead of Init, and the queued start-up call is
// what later shows the form.
TZNMainForm::TZNMainForm(gui::Control* parent) : TZNWin(parent) {
  if (!gui::Application::Instance()) {
    gui::Application::Create("");
    OwnsApplication = true;
  }
  gui::Form* form = gui::Form::Create(Parent, "Form");
  Control = form;
  if (form) {
    form->SetVisible(false);
    gui::Font font;
    font.face = "MS Sans Serif";
    font.height = 11;
    form->SetFont(font);
    form->SetAlignMargin(0);
    form->onShow = [this](gui::Control&) { ShowHandler(); };
    if (OwnsApplication) gui::Application::Instance()->SetMainWindow(form->handle());
  }
  AddStartupCall(&TZNMainForm::StartupCall, this);
}

// Takes back calls still queued for this object; one left behind would run StartupCall on a
// deleted form. The base destructor then destroys the window.
TZNMainForm::~TZNMainForm() {
  WithdrawStartupCalls(this);
}

gui::Form* TZNMainForm::Form() const {
  // Control is the form window created by the constructor, or null once gone.
  return static_cast<gui::Form*>(Control);
}

// ---------------------------------------------------------------------------
// Setters

void TZNMainForm::SetCaption(const AnsiString& caption) {
  if (Control) Control->SetText(caption);
  if (gui::Application* app = OwnedApplication()) app->SetCaption(caption);
}

void TZNMainForm::SetBorderStyle(std::uint8_t borderStyle) {
  if (!Control || borderStyle >= kFrameKinds.size()) return;
  const FrameKind& kind = kFrameKinds[borderStyle];
  // Clears the former frame before setting the new one: going from style 2 to 7 removes
  // 0x00C70000, then sets 0x00040000. Bits outside the masks stay.
  Control->SetStyle((Control->style() & ~kFrameStyleMask) | kind.style);
  Control->SetExStyle((Control->exStyle() & ~kFrameExStyleMask) | kind.exStyle);
}

void TZNMainForm::SetIcon(gui::IconHandle icon) {
  if (gui::Application* app = OwnedApplication()) app->SetIcon(icon);
  if (gui::Form* form = Form()) form->SetIcon(icon);
}

void TZNMainForm::SetHideTaskbarButton(bool hide) {
  gui::Application* app = OwnedApplication();
  if (!app || !hide) return;
  gui::SetExStyle(app->handle(), gui::WS_EX_TOOLWINDOW | gui::WS_EX_DLGMODALFRAME);
}

// ---------------------------------------------------------------------------
// Initialisation and start

void TZNMainForm::Init() {
  // An empty key means nothing is remembered. The match is case-sensitive and needs the backslash:
  // "app.ini\Main" selects the INI file, while "app.ini" alone goes to the registry.
  if (PositionKey.empty())
    positionRoutine_ = nullptr;
  else if (PositionKey.view().find(kIniMarker) != std::string_view::npos)
    positionRoutine_ = &TZNMainForm::IniPosition;
  else
    positionRoutine_ = &TZNMainForm::RegistryPosition;

  // The window stays hidden until Start shows it.
  const bool visible = Visible;
  // TZNWin::Init ends by applying Visible, which would show the window here; the saved setting is
  // put back for StartupCall to use.
  Visible = false;
  TZNWin::Init();
  Visible = visible;

  gui::Form* form = Form();
  if (!form) return;
  form->onPaint = [this](gui::Control&, gui::Canvas& canvas) { PaintHandler(canvas); };
  form->SetAlphaBlend(AlphaBlend);
  // The base Init has applied Width and Height as outer sizes; with ClientSize they are set again
  // as the area inside the frame. Zero or less leaves that dimension alone.
  if (ClientSize) {
    if (Width > 0) form->SetClientWidth(Width);
    if (Height > 0) form->SetClientHeight(Height);
  }
}

void TZNMainForm::Start() {
  if (gui::Application* app = gui::Application::Instance()) app->SetVisible(Visible);
  StartDelivery();
  RunStartupCalls();
}

// onStart fires before the window is shown here. Control and Visible are read afterwards, because
// a receiver may have closed the form or changed the setting.
void TZNMainForm::StartupCall(void* object) {
  auto* self = static_cast<TZNMainForm*>(object);
  FireNull(self->onStart);
  if (self->Control) self->Control->SetVisible(self->Visible);
}

void TZNMainForm::ShowHandler() {
  // State and position are restored on the first show alone, so hiding and showing the form later
  // keeps it where the user moved it.
  if (!shownOnce_) {
    ApplyWindowState();
    CallPositionRoutine(false);
    shownOnce_ = true;
  }
  FireNull(onShow);
}

void TZNMainForm::ApplyWindowState() {
  gui::Form* form = Form();
  if (!form) return;
  if (WindowState == 1)
    form->SetWindowState(gui::WindowState::Minimized);
  else if (WindowState == 2)
    form->SetWindowState(gui::WindowState::Maximized);
}

// ---------------------------------------------------------------------------
// Messages

bool TZNMainForm::HandleMessage(gui::Message& msg, gui::LResult& result) {
  // Null unless this form owns the application, so other forms never move its window. Cases that
  // return directly bypass TZNWin::HandleMessage and with it the handler saved there.
  gui::Application* app = OwnedApplication();
  switch (msg.message) {
    case gui::WM_MOVE:
      if (app && Control)
        gui::SetWindowPos(app->handle(), gui::HWND_TOP, Control->left(), Control->top(), 0, 0,
                          gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
      FireNull(onMove);
      return false;
    case gui::WM_SIZE:
      if (app && Control) {
        const gui::Rect appRect = gui::GetWindowBounds(app->handle());
        gui::SetWindowPos(app->handle(), gui::HWND_TOP, 0, 0, Control->width(), appRect.Height(),
                          gui::SWP_NOMOVE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
      }
      return false;
    case gui::WM_ACTIVATE:
      FireNull(gui::LoWord(msg.wParam) > 0 ? onActivate : onDeactivate);
      return false;
    case gui::WM_CLOSE:
      result = 0;
      return CloseHandler(msg.wParam);
    default:
      return TZNWin::HandleMessage(msg, result);
  }
}

// Marker 0: the user or the system asks; 1: a parent form passes its close down.
// Answers true when the close is handled here and the default close must not run.
bool TZNMainForm::CloseHandler(gui::WParam marker) {
  // Asked before anything is closed, so a refusal leaves the child forms open too. A close passed
  // down with marker 1 does not read CancelClose, so a child form cannot hold up its parent.
  if (marker == 0 && ReadLinkInteger(CancelClose) != 0) return true;
  CloseChildForms();
  if (OwnsApplication) {
    FireNull(onClose);
    StopDelivery();
    // Saved while the window still exists; once it is destroyed Control is null and
    // CallPositionRoutine does nothing.
    CallPositionRoutine(true);
    return false;  // the default close destroys the window and so ends the loop
  }
  // A form that does not own the application keeps its window: a modal one ends with -1, any other
  // is hidden.
  if (gui::Form* form = Form()) {
    if (form->modal())
      form->EndModal(-1);
    else
      form->SetVisible(false);
  }
  CallPositionRoutine(true);
  return true;
}

void TZNMainForm::CloseChildForms() {
  if (!Control) return;
  // A form made inside this one is a top-level window it owns. Handles, not
  // Control pointers: a form that closes may be gone afterwards. The toolkit
  // hands out handles in creation order, which is the order of the children.
  const gui::Handle self = Control->handle();
  std::vector<gui::Handle> forms;
  for (gui::Handle h : gui::GetTopLevelWindows())
    if (gui::GetOwner(h) == self && gui::GetClassName(h) == gui::kFormClass) forms.push_back(h);
  for (gui::Control* child : Control->children())
    if (child->IsForm()) forms.push_back(child->handle());
  std::sort(forms.begin(), forms.end());
  // The 1 arrives as the marker in each form's CloseHandler, which in turn closes the forms inside
  // that one.
  for (gui::Handle form : forms) gui::SendMessage(form, gui::WM_CLOSE, 1, 0);
}

void TZNMainForm::MouseDown(const gui::MouseEvent& event) {
  if (DragByClient && Control) {
    // Capture is released first so that the window move can take over the mouse. SendMessage
    // returns once the command is handled, so onMouseDown fires after that.
    gui::ReleaseCapture();
    gui::SendMessage(Control->handle(), gui::WM_SYSCOMMAND, gui::SC_DRAGMOVE, 0);
  }
  TZNWin::MouseDown(event);
}

void TZNMainForm::PaintHandler(gui::Canvas& canvas) {
  if (!Background.empty()) canvas.DrawBitmap(Background, 0, 0);
  FireInteger(onPaint, static_cast<std::int32_t>(Control ? Control->handle() : 0));
}

// ---------------------------------------------------------------------------
// Remembered position

void TZNMainForm::CallPositionRoutine(bool save) {
  // Both routines dereference Control unchecked, so this guard is their precondition.
  if (positionRoutine_ && Control) (this->*positionRoutine_)(save);
}

void TZNMainForm::RegistryPosition(bool save) {
  const std::string key = "Software\\" + PositionKey.str();
  if (save) {
    auto opened = os::RegistryKey::CreateCurrentUser(key);
    if (!opened) return;
    for (const NamedCoord& c : kRegistryOrder)
      opened->SetInt32(c.name, CurrentCoord(*Control, c.coord));
    return;
  }
  // Loading opens the key without creating it. A missing key or value leaves the coordinate as it
  // is, since each one is applied only when its query succeeds.
  auto opened = os::RegistryKey::OpenCurrentUser(key, os::RegistryAccess::Read);
  if (!opened) return;
  for (const NamedCoord& c : kRegistryOrder) {
    std::array<std::byte, 4> buffer{};
    if (opened->QueryValueInto(c.name, buffer))
      SetCoord(*Control, c.coord, LittleEndianInt32(buffer));
  }
}

void TZNMainForm::IniPosition(bool save) {
  const std::string_view key = PositionKey.view();
  const std::size_t marker = key.find(kIniMarker);
  // With "app.ini\Main" the marker is at 3: the first 7 characters give the file "app.ini" in the
  // program's folder, and the section starts at 8, "Main".
  const std::string file = os::ProgramFolderAnsi() + std::string(key.substr(0, marker + 4));
  const std::string section(key.substr(marker + kIniMarker.size()));
  for (const NamedCoord& c : kIniOrder) {
    // On loading this is the default, so an entry absent from the file leaves that coordinate
    // unchanged.
    const int current = CurrentCoord(*Control, c.coord);
    if (save)
      os::ProfileWriteString(section, c.name, std::to_string(current), file);
    else
      SetCoord(*Control, c.coord, os::ProfileReadInt(section, c.name, current, file));
  }
}

// ---------------------------------------------------------------------------
// Program entry

int RunProgram(int argc, char** argv, TMainSchemeFactory construct, gui::HostKind host) {
  const std::string_view argument = argc > 1 && argv[1] ? argv[1] : "";
  // The toolkit paints with cairo alone. GTK's probe of the display's OpenGL
  // driver otherwise costs more than the rest of the start together (a user's
  // own setting is kept).
  if (host == gui::HostKind::Gtk) setenv("GDK_GL", "disable", 0);
  if (gui::StartHost(host) == gui::HostStart::kNoDisplay) {
    std::fprintf(stderr, "%s: cannot open a display; set DISPLAY or WAYLAND_DISPLAY\n",
                 argc > 0 && argv[0] ? argv[0] : "program");
    return 1;
  }
  if (argument == "/ih") {
    gui::MessageBox(0, Ansi("Сделано в Zinnor."), "Zinnor Info", gui::MB_OK);
    gui::StopHost();
    return 0;
  }
  TZNMainForm* mainForm = nullptr;
  // The returned object is the one to delete; mainForm is set through the reference, and if it
  // stays null no loop runs.
  TObj* scheme = construct(mainForm);
  if (mainForm) {
    mainForm->Start();
    if (gui::Application* app = gui::Application::Instance()) app->Run();
  }
  // The scheme goes before the host stops, since the destructors of windows still call into the
  // toolkit.
  delete scheme;
  gui::StopHost();
  return 0;
}
