#pragma once

#include <cstdint>
#include <vector>

#include "core/Share.h"
#include "flow/SchemeParent.h"
#include "flow/znEditMultiEx.h"

// Holds an inner scheme and carries events and reads into and out of it.
// Mode 0 keeps one instance built when Creator is set; any other mode builds a
// fresh instance for every call and destroys it afterwards.
class TZNMultiElementEx : public TObj {
 public:
  explicit TZNMultiElementEx(TSchemeParent parent) : Parent(parent) {}
  ~TZNMultiElementEx() override;

  TSchemeParent Parent;
  std::uint8_t Mode = 0;    // set before Creator
  std::vector<TLink> Data;  // element 0 is Data1, read by the inner scheme

  void SetCreator(TSchemeCreator creator);

  void doWork(TData& value, std::uint16_t index);
  void Value(TData& value, std::uint16_t index);
  void doClear(TData& value, std::uint16_t index);

 private:
  TZNEditMultiEx* BuildInstance();
  static void DestroyInstance(TZNEditMultiEx* instance);

  TSchemeCreator creator_ = nullptr;
  std::vector<TZNEditMultiEx*> instances_;
  TZNEditMultiEx* current_ = nullptr;
};
