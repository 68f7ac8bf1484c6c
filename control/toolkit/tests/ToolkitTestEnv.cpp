// The program sets the UI scale and the start mode at start-up; the toolkit
// tests start from the default start mode at scale 1.
#include "ToolkitTestEnv.h"

#include <gtest/gtest.h>

namespace {
class ToolkitDefaults : public ::testing::Environment {
 public:
  void SetUp() override {
    UiScale = 1.0f;
    ExecType = 1;
  }
};
const auto* const kDefaults = ::testing::AddGlobalTestEnvironment(new ToolkitDefaults);
}  // namespace
