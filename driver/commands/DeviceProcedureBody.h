/*
 * Adapts the open device to IProcedureBody, so that a long procedure can run without knowing the
 * device classes. Data sets, status reads and device facts go to the device interface, while texts
 * and value queries go to the command base. The clock and the sleep sit behind the same interface,
 * so a procedure takes its time from the body too.
 */
#pragma once
// The open body as the long procedures see it: the device object's data sets and
// status cache, the command layer for texts, and the real clock.
#include "MicDeviceBase.h"
#include "MicDeviceIf.h"
#include "ProcedureBody.h"

namespace ka7::driver {

// Keeps references only and owns nothing: both objects must outlive this one.
class DeviceProcedureBody : public IProcedureBody {
 public:
  DeviceProcedureBody(CMicDeviceIf& device, CMicDeviceBase& base) : device_(device), base_(base) {}
  int DataSet(const MIC_DATA& request) override { return device_.ProcedureDataSet(request); }
  int ReadStatus(uint64_t mask, MIC_DATA* out) override { return device_.ReadFromStatus(mask, out); }
  int SendText(const std::string& text) override { return base_.SetCommand(text.c_str()); }
  int GetValues(const std::string& text, int count, int32_t* values) override {
    return base_.GetCommandValues(text.c_str(), count, values);
  }
  int GetText(const std::string& text, std::string* answer) override;
  uint64_t AccessoryMask() override { return device_.GetAccessoryMask(); }
  double FirmwareVersion() override { return device_.GetVersion(); }
  void PumpDefaultSpeeds(int* supply, int* absorb) override { device_.ProcedurePumpSpeeds(supply, absorb); }
  bool Metadata(MIC_METADATA* out) override { return device_.ProcedureMetadata(out); }
  int WaitForZlk(int ms, int32_t* status, int32_t* offset, int32_t* z, int32_t* sw) override;
  int SetBusy(int value) override;
  int ReadBusy(int32_t* value) override;
  bool BusyOwnedByOther() override;
  void Sleep(int ms) override;
  int64_t NowMs() override;

 private:
  CMicDeviceIf& device_;
  CMicDeviceBase& base_;
};

}  // namespace ka7::driver
