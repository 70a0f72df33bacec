#pragma once

// A headless toolkit for one test: started before it, stopped (every window destroyed) after.

#include <gtest/gtest.h>

#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"

namespace gui::test {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(StartHost(HostKind::Headless), HostStart::kStarted); }
  void TearDown() override { StopHost(); }
};

}  // namespace gui::test
