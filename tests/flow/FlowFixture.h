#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Share.h"

// Delivery on for the duration of each test, as in a running program.
class Flow : public ::testing::Test {
 protected:
  void SetUp() override { StartDelivery(); }
  void TearDown() override { StopDelivery(); }
};

// Records every event that reaches its input, as text/type pairs.
struct Recorder : TObj {
  std::vector<std::string> seen;
  void doInput(TData& value, std::uint16_t) {
    seen.push_back(ToString(value).str() + ":" + std::string(TypeNames[value.Kind]));
  }
};

// A data source answering a fixed value.
struct Source : TObj {
  TData answer;
  int reads = 0;
  void Value(TData& value, std::uint16_t) {
    ++reads;
    value = answer;
  }
};

inline TData StringValue(const char* s) {
  TData v;
  MakeString(v, Ansi(s));
  return v;
}
