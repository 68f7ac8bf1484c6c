// Pieces of the scripted bodies the command tests put behind the text layer.
#pragma once

#include "CommandTextLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ka7::driver::testkit {

// A set command's text as the body receives it: "CODE,v1,v2,...".
inline std::string SetText(const char* code, int count, const int32_t* values) {
  std::string text = code;
  for (int i = 0; i < count; ++i) text += "," + std::to_string(values[i]);
  return text;
}

// `count` values of a scripted answer; those the answer does not give read 0.
inline void CopyAnswer(const std::vector<int32_t>& answer, int count, int32_t* values) {
  for (int i = 0; i < count; ++i) values[i] = 0;
  for (int i = 0; i < count && i < static_cast<int>(answer.size()); ++i) values[i] = answer[i];
}

// The part of a body a test does not script: a Ka7 body that is there, never
// busy, and saves its data without fault.
template <class Layer = ICommandTextLayer>
class SteadyBody : public Layer {
 public:
  int ControllerType() override { return 11; }
  bool HasDevice() override { return true; }
  int SetBusy(int) override { return 0; }
  int ReadBusy(int32_t* v) override { return *v = 0, 0; }
  bool BusyOwnedByOther() override { return false; }
  int SaveBodyData() override { return 0; }
};

}  // namespace ka7::driver::testkit
