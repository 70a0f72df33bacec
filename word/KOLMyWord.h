#pragma once

// The word-processor library: short, fixed sequences of late-bound automation
// calls on the object model of "Word.Application", over one process-wide
// application object. Every operation reports with its result whether the
// whole sequence went through; nothing is shown and nothing is logged.

#include <cstdint>

#include "core/AnsiString.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

// An automation value owned by its holder: cleared, and the object it holds
// released, when it is overwritten and when the holder goes away.
class TOleVariant {
 public:
  TOleVariant() = default;
  TOleVariant(const TOleVariant&) = delete;
  TOleVariant& operator=(const TOleVariant&) = delete;
  ~TOleVariant() { Clear(); }

  void Clear() { zn::automation::VariantClear(&value_); }
  // Takes over one reference to `object`, releasing what was held before.
  void Assign(zn::automation::IDispatch* object);
  // Where a call leaves its result; empties the value first.
  zn::automation::Variant* Receive();
  const zn::automation::Variant& Value() const { return value_; }
  // For passing the value itself by reference.
  zn::automation::Variant* Ref() { return &value_; }
  // The object held, or nullptr when the value is empty or holds none.
  zn::automation::IDispatch* Dispatch() const;

 private:
  zn::automation::Variant value_;
};

// Word's application object, or empty. Written only by CreateWordApp;
// released without asking Word to quit when the process ends.
extern TOleVariant WordApp;

bool CreateWordApp();
bool SetWordVisible(bool Visible);
bool OpenDoc(const AnsiString& FileName);
bool SaveDocAs(const AnsiString& FileName);
bool CloseActiveDoc();
bool QuitWord();
bool SelectionToStart();
bool FindForward(const AnsiString& Text);
bool ReplaceNext(const AnsiString& Marker, const AnsiString& Text);
bool PreviewDoc();
bool PrintDoc(std::int32_t Copies);
bool SetCellText(std::int32_t Table, std::int32_t Row, std::int32_t Column, const AnsiString& Text);
bool SelectionInTable();
bool GetSelectionCell(std::int32_t& Column, std::int32_t& Row);
bool InsertRowBefore(std::int32_t Table, std::int32_t Row);
