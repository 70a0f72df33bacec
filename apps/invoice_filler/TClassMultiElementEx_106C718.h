#pragma once

#include <array>

#include "core/Share.h"
#include "flow/SchemeParent.h"
#include "flow/znEditMultiEx.h"
#include "flow/znHub.h"
#include "word/znPasteTextDoc.h"

// Replaces the invoice's seventeen markers, one after another.
class TClassMultiElementEx_106C718 : public TObj {
 public:
  explicit TClassMultiElementEx_106C718(TSchemeParent parent);
  ~TClassMultiElementEx_106C718() override;

  static TZNEditMultiEx* Create(TSchemeParent parent);

 private:
  static constexpr int kMarkers = 17;
  static constexpr int kMarkersBeforeHub = 14;

  TZNEditMultiEx* EditMultiEx1;
  // Rows 1 to 14 are created before the hub and rows 15 to 17 after it.
  std::array<TZNPasteTextDoc*, kMarkers> PasteTextDoc;
  TZNHub* Hub16;

 public:
  TZNEditMultiEx* Interface;
};
