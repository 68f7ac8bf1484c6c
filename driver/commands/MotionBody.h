#pragma once
// What the focus-holding, stage and Z families need of the open body beyond
// command texts: data sets, moving flags, ranges, the focus-holding wait. The
// dispatcher gives them the real body; tests give a scripted one.
#include "CommandTextLayer.h"
#include "Ka7_Mic_Driver.h"

#include <cstdint>

namespace ka7::driver {

class CMicDeviceBase;
class CMicDeviceIf;

// Bounds the families take from the metadata cache.
struct MotionRanges {
  int32_t xMin = -570000, xMax = 570000, yMin = -375000, yMax = 375000;
  int32_t zMax = 1000000, lampMax = 2100, collarMax = 0;
  // Logical ranges (lower, upper).
  int32_t xLog[2] = {-570000, 570000}, yLog[2] = {-375000, 375000}, zLog[2] = {0, 1000000};
  bool haveZLog = false;
};

// Byte offsets of the ranges in MIC_METADATA.
inline constexpr size_t kMetaXRange = 9240, kMetaYRange = 9248, kMetaZRange = 9256, kMetaLampRange = 9408,
                        kMetaCollarRange = 9504, kMetaXRangeLog = 9552, kMetaYRangeLog = 9560, kMetaZRangeLog = 9568;
MotionRanges RangesFromMetadata(const MIC_METADATA& m);

class IMotionBody : public ICommandTextLayer {
 public:
  // A command text sent without waiting for its answer.
  virtual int SendOverlap(const char* text) = 0;
  virtual double FirmwareVersion() = 0;
  // One data set of the request's usage mask; returns when the body has finished.
  virtual int RunDataSet(const MIC_DATA& request) = 0;
  virtual int ReadFromStatus(uint64_t mask, MIC_DATA* out) = 0;
  virtual void MovingFlags(bool refresh, int* x, int* y, int* z) = 0;
  virtual MotionRanges Ranges() = 0;
  virtual int DiaLampKind() = 0;
  virtual int WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) = 0;
  virtual int WaitForDevice() = 0;
  // The three Z-keep values of the body's shared block (zeros without one).
  virtual void ZKeepValues(int32_t out[3]) = 0;
  virtual int ZDriveKeep(int32_t a, int32_t b, int32_t c) = 0;
  virtual int EscapedFromZ() = 0;
  // The open body is the simulated one (device 0 on the server).
  virtual bool SimulatedBody() = 0;
  // The body is being closed: its status no longer arrives.
  virtual bool Closing() = 0;
};

// The real body: texts through `text`, the rest through the device object.
class DeviceMotionBody : public IMotionBody {
 public:
  DeviceMotionBody(ICommandTextLayer& text, CMicDeviceBase& base, CMicDeviceIf& device)
      : text_(text), base_(base), device_(device) {}
  int GetValues(const char* code, int count, int32_t* values) override { return text_.GetValues(code, count, values); }
  int SetValues(const char* code, int count, const int32_t* values) override {
    return text_.SetValues(code, count, values);
  }
  int SendText(const char* text) override { return text_.SendText(text); }
  int GetText(const char* text, std::u16string* answer) override { return text_.GetText(text, answer); }
  int ControllerType() override { return text_.ControllerType(); }
  bool HasDevice() override { return text_.HasDevice(); }
  int SetBusy(int value) override { return text_.SetBusy(value); }
  int ReadBusy(int32_t* value) override { return text_.ReadBusy(value); }
  bool BusyOwnedByOther() override { return text_.BusyOwnedByOther(); }
  int SaveBodyData() override { return text_.SaveBodyData(); }

  int SendOverlap(const char* text) override;
  double FirmwareVersion() override;
  int RunDataSet(const MIC_DATA& request) override;
  int ReadFromStatus(uint64_t mask, MIC_DATA* out) override;
  void MovingFlags(bool refresh, int* x, int* y, int* z) override;
  MotionRanges Ranges() override;
  int DiaLampKind() override;
  int WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t* z, int32_t* zlkSwitch) override;
  int WaitForDevice() override;
  void ZKeepValues(int32_t out[3]) override;
  int ZDriveKeep(int32_t a, int32_t b, int32_t c) override;
  int EscapedFromZ() override;
  bool SimulatedBody() override;
  bool Closing() override;

 private:
  ICommandTextLayer& text_;
  CMicDeviceBase& base_;
  CMicDeviceIf& device_;
};

}  // namespace ka7::driver
