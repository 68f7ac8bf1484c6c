#pragma once
// Helpers for the toolkit tests: a scoped UI scale and start mode.
#include "SkinEnv.h"

class ScopedUiScale {
 public:
  explicit ScopedUiScale(float scale) : saved_(UiScale) { UiScale = scale; }
  ~ScopedUiScale() { UiScale = saved_; }

 private:
  float saved_;
};

class ScopedExecType {
 public:
  explicit ScopedExecType(int32_t type) : saved_(ExecType) { ExecType = type; }
  ~ScopedExecType() { ExecType = saved_; }

 private:
  int32_t saved_;
};
