// The focus search's sample file lies in the shared data folder: any contents
// read by the search's load over Z bounds of the input, then the readings the
// search answers, one more than were loaded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FileOps.h"
#include "Folders.h"
#include "FuzzBody.h"
#include "SampleBody.h"
#include "SimLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  ka7::sim::CKa7SimMain* body = fuzzbody::Body();
  static const std::string path = [] {
    const std::string p = ka7::sim::SampleFilePath();
    if (p.empty() || !ka7::platform::MakeDirs(p.substr(0, p.rfind('/')))) __builtin_trap();
    return p;
  }();
  if (!ka7::platform::WriteFileAtomic(path, data + 8, size - 8)) __builtin_trap();
  int32_t bounds[2];
  std::memcpy(bounds, data, sizeof bounds);
  ka7::sim::CKa7SimData& s = body->Store;
  s.ControllerType = 11;
  for (int which = 0; which < 2; ++which) {
    s.SetLive(ka7::sim::lv::st::ZStage_Target, bounds[which]);
    fuzzbody::Command(0xD340, which);
  }
  fuzzbody::Command(0xD350);
  for (int n = 0; n < 4; ++n) fuzzbody::Command(0xD342);
  return 0;
}
