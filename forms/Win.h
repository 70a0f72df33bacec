#pragma once

// The base of every component that owns a window control: the settings common
// to all of them, applied to the control the derived class creates; the
// control's keyboard, mouse, focus and resize notifications turned into
// outputs; the hint shown by the process's one balloon tooltip; and the
// control destroyed with the component unless the toolkit got there first.

#include <cstdint>

#include "core/Share.h"
#include "platform/gui/Control.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Types.h"

// A colour: 0x00BBGGRR, or 0xFF000000 plus a system colour index.
using TColor = std::uint32_t;

inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clMenu = 0xFF000004;

struct TFontRec {
  AnsiString Name;
  std::uint8_t Size = 0;   // points
  std::uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  TColor Color = 0;
  std::uint8_t Charset = 0;  // 1 is the default character set
};

TFontRec MakeFontRec(const AnsiString& name, std::uint8_t size, std::uint8_t style,
                     std::uint8_t charset, TColor color);

// Font height in pixels (negative: character height) for a size in points at
// the screen's vertical resolution, which is read once per process.
int PointsToHeight(int size);
int PointsToHeightAtDpi(int size, int dpi);

// The last press, move, release or wheel event as the control reported it.
struct TMouseWords {
  std::uint32_t Button = 0;    // 0 none, 1 left, 2 right, 3 middle
  std::uint32_t Shift = 0;     // key-state word; the wheel distance in the high 16 bits
  std::uint32_t Position = 0;  // X low, Y high
};

class TZNWin : public TObj {
 public:
  explicit TZNWin(gui::Control* parent);
  ~TZNWin() override;

  // Creates nothing itself: a derived class creates its control, stores it in
  // Control and then calls this, once, after the scheme wrote the settings.
  virtual void Init();

  bool Destroyed() const { return destroyed_; }
  const TMouseWords& LastMouseEvent() const { return lastMouse_; }

  gui::Control* Parent;             // not owned
  gui::Control* Control = nullptr;  // owned; null once the toolkit has destroyed it

  // Settings.
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;  // 0 keeps the control's own size
  std::int32_t Height = 0;
  std::uint8_t Align = 0;     // 0 none, 1 left, 2 top, 3 right, 4 bottom, 5 client
  std::int32_t TabOrder = 0;  // > 0 that place, 0 default order, < 0 no tab stop
  TColor Color = 0;
  std::uint8_t Ctl3D = 2;  // 0 sunken client edge, 1 single border, 2 the control's own
  AnsiString Hint;
  TFontRec Font;
  bool ParentFont = false;
  bool Transparent = false;
  bool Visible = true;
  bool Enabled = true;
  gui::CursorHandle Cursor = 0;
  bool MouseCapture = false;
  bool Flat = false;
  bool KeysToParentFirst = true;

  // Outputs.
  TLink onKeyDown;     // Integer: virtual-key code
  TLink onKeyUp;       // Integer: virtual-key code
  TLink onChar;        // String of the one character
  TLink onMouseDown;   // Integer: 0 left, 1 right, 2 middle
  TLink onMouseMove;   // Integer: the one button held, or -1
  TLink onMouseUp;     // Integer: 0 left, 1 right, 2 middle
  TLink onMouseWheel;  // Integer: key-state word / 65536
  TLink onSetFocus;
  TLink onKillFocus;
  TLink onDblClick;  // Integer: 0 left, 1 right, 2 middle
  TLink onResize;

 protected:
  // A derived class may set the key to 0 to swallow it, or set KeyReplacement
  // to replace the key (or the character) the control goes on with.
  virtual void KeyDown(int& key, unsigned shift);
  virtual void KeyUp(int& key, unsigned shift);
  virtual void KeyChar(char ch);
  virtual void MouseDown(const gui::MouseEvent& event);
  virtual void MouseMove(const gui::MouseEvent& event);
  virtual void MouseUp(const gui::MouseEvent& event);
  virtual void MouseWheel(const gui::MouseEvent& event);
  // Answers whether the message was handled; `result` is then the answer.
  virtual bool HandleMessage(gui::Message& msg, gui::LResult& result);
  virtual void ControlDestroyed();
  virtual void Resized();

  // -1 while no replacement is asked for. Reset before each key event; 0 after
  // a key swallowed in KeyDown, which also swallows the character it types.
  std::int32_t KeyReplacement = -1;

 private:
  void ApplyCtl3D();
  void ApplyFont();
  void ApplyTabOrder();
  void InstallHandlers();
  void RecordMouse(const gui::MouseEvent& event);
  void OnKeyDown(int& key, unsigned shift);
  void OnKeyUp(int& key, unsigned shift);
  void OnChar(char& ch, unsigned shift);
  void OnDoubleClick(const gui::MouseEvent& event);
  // Drops every handler that leads into this component, before it destroys
  // the control itself.
  void DetachHandlers();

  bool destroyed_ = false;
  gui::Control::MessageHandler previousHandler_;
  TMouseWords lastMouse_;
};
