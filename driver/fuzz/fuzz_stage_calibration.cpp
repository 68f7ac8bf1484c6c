// The stage calibration files lie in the shared data folder: any bytes as the X
// file through the load of a first stage command (refused files kept aside, the
// built-in table used), then the run time of a move of every speed step over
// distances and body answers from the input. Every record in use is a
// plausible line, every run time within a day.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FileOps.h"
#include "FuzzFolder.h"
#include "StageSpeedCalibration.h"

using namespace ka7::driver;

namespace ka7::driver {
// Only the folder the calibration is given is used.
std::string GetSharedDataFolderA() { return fuzzfolder::Folder(); }
}  // namespace ka7::driver

namespace {

// Answers the ramp query with values of the input; nothing else is asked.
class FuzzBody : public IMotionBody {
 public:
  int32_t answer[7] = {};
  int GetValues(const char*, int count, int32_t* values) override {
    for (int i = 0; i < count; ++i) values[i] = i < 7 ? answer[i] : 0;
    return answer[0] == 1 ? -9 : 0;
  }
  int SetValues(const char*, int, const int32_t*) override { return 0; }
  int SendText(const char*) override { return 0; }
  int GetText(const char*, std::u16string*) override { return 0; }
  int ControllerType() override { return 1; }
  bool HasDevice() override { return true; }
  int SetBusy(int) override { return 0; }
  int ReadBusy(int32_t*) override { return 0; }
  bool BusyOwnedByOther() override { return false; }
  int SaveBodyData() override { return 0; }
  int SendOverlap(const char*) override { return 0; }
  double FirmwareVersion() override { return 1.3; }
  int RunDataSet(const MIC_DATA&) override { return 0; }
  int ReadFromStatus(uint64_t, MIC_DATA*) override { return 0; }
  void MovingFlags(bool, int* x, int* y, int* z) override {
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
  }
  MotionRanges Ranges() override { return {}; }
  int DiaLampKind() override { return 0; }
  int WaitForZLK(int, int32_t*, int32_t*, int32_t*, int32_t*) override { return 0; }
  int WaitForDevice() override { return 0; }
  void ZKeepValues(int32_t out[3]) override { out[0] = out[1] = out[2] = 0; }
  int ZDriveKeep(int32_t, int32_t, int32_t) override { return 0; }
  int EscapedFromZ() override { return 0; }
  bool SimulatedBody() override { return false; }
  bool Closing() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 7 * 4 + 8;
  if (size < kHead) return 0;
  FuzzBody body;
  std::memcpy(body.answer, data, sizeof body.answer);
  int32_t dx = 0, dy = 0;
  std::memcpy(&dx, data + 28, 4);
  std::memcpy(&dy, data + 32, 4);
  data += kHead;
  size -= kHead;

  StageSpeedCalibration calibration;
  calibration.SetFolder(fuzzfolder::Folder());
  const std::string file = calibration.FileName("XStg", false);
  ka7::platform::RemoveFile(file + ".damaged");
  fuzzfolder::Put("Ka7SdkCalib_XStg.dat", data, size);
  calibration.EnsureLoaded(false);
  if (!calibration.loaded()) __builtin_trap();
  for (int axis = 0; axis < 2; ++axis)
    for (const StageSpeedRecord& r : calibration.table(axis))
      if (!StageSpeedRecordPlausible(r)) __builtin_trap();
  // A refused file is kept aside and the built-in table written in its place.
  if (ka7::platform::FileExists(file + ".damaged")) {
    StageSpeedTable defaults{};
    LoadDefaultStageCalibration(101, &defaults);
    if (std::memcmp(&defaults, &calibration.table(0), sizeof defaults) != 0) __builtin_trap();
  }
  for (int step = 1; step <= kStageSpeedSteps; ++step) {
    int64_t tx = -1, ty = -1;
    calibration.ComputeMoveTimes(body, dx, step, dy, step, &tx, &ty);
    if (tx < 0 || ty < 0 || tx > 86400000 || ty > 86400000) __builtin_trap();
  }
  return 0;
}
