/*
 * Routes events and reads to an inner scheme that either lives on in current_ or is built for one
 * call and destroyed after it. current_ decides which: doWork and Value use it when set and
 * otherwise build through creator_. instances_ lists what doClear, also run by the destructor, has
 * to destroy.
 */
#include "flow/znMultiElementEx.h"

TZNMultiElementEx::~TZNMultiElementEx() {
  doClear(EmptyData, 0);
}

void TZNMultiElementEx::SetCreator(TSchemeCreator creator) {
  creator_ = creator;
  if (Mode != 0 || !creator_) return;
  current_ = BuildInstance();
  instances_.push_back(current_);
}

TZNEditMultiEx* TZNMultiElementEx::BuildInstance() {
  // An instance built after the program has started runs its own start-up
  // calls at once; one built during construction leaves them to the start.
  const bool started = StartupDone();
  SetStartupDone(false);
  TZNEditMultiEx* instance = creator_(Parent);
  // Set before the start-up calls below run, so they can already reach this container.
  instance->Container = this;
  if (started) RunStartupCalls();
  return instance;
}

void TZNMultiElementEx::DestroyInstance(TZNEditMultiEx* instance) {
  delete instance->SchemeInstance;
}

void TZNMultiElementEx::doWork(TData& value, std::uint16_t index) {
  if (current_) {
    if (index < current_->onWork.size()) FireEvent(current_->onWork[index], value);
    return;
  }
  if (!creator_) return;
  TZNEditMultiEx* instance = BuildInstance();
  if (index < instance->onWork.size()) FireEvent(instance->onWork[index], value);
  DestroyInstance(instance);
}

void TZNMultiElementEx::Value(TData& value, std::uint16_t index) {
  auto readThrough = [&](TZNEditMultiEx* instance) {
    if (index < instance->Value.size())
      ReadRaw(value, instance->Value[index]);
    else
      value.Kind = dtBreak;
  };
  if (current_) {
    readThrough(current_);
    return;
  }
  if (!creator_) {
    value.Kind = dtBreak;
    return;
  }
  TZNEditMultiEx* instance = BuildInstance();
  readThrough(instance);
  // The value is read out before the instance it came from is destroyed.
  DestroyInstance(instance);
}

void TZNMultiElementEx::doClear(TData&, std::uint16_t) {
  for (TZNEditMultiEx* instance : instances_) DestroyInstance(instance);
  instances_.clear();
  // Without this, doWork and Value would go on using a deleted instance.
  current_ = nullptr;
}
