#pragma once
// The text-command layer over the open body: send a command text and wait for
// its answer, send without waiting, ask a question and split the answer into
// integers, wait until the body is idle; every failure below becomes one of the
// driver's integer results. Also the readers of the server's optics name files.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ka7::driver {

class COrvelDevice;

inline constexpr int LX_ERR_INVALIDARG = MIC_RESULT_OUT_OF_RANGE;
inline constexpr int LX_ERR_POINTER = MIC_RESULT_MISSING_PARAM;

// A lower layer's code to a driver result.
int MapDeviceError(int64_t code);
// Splits at commas (at most 128 fields) and converts fields 0..count-1; returns
// how many were converted. The values are zeroed first.
int ParseCsvIntegers(const std::string& text, int32_t* values, int count);

struct OpticsNameRecord {
  char16_t name[30];
  char16_t code[10];
};
static_assert(sizeof(OpticsNameRecord) == 80);

// Field n between the n-th and the next comma; nothing when there are fewer commas.
bool ExtractCsvField(const std::u16string& text, int n, std::u16string* out);
int CountTextFileLines(const std::string& path);
int ReadTextFileRecord(const std::string& path, int n, OpticsNameRecord* out);
bool IsSameOpticsRecord(const OpticsNameRecord& a, const OpticsNameRecord& b);
void TrimOpticsRecord(OpticsNameRecord* out, const OpticsNameRecord& in);

std::u16string Widen(const std::string& utf8);
// At most `bytes` bytes of a UTF-8 text, cut between characters, never inside one.
std::string CutUtf8(const std::string& utf8, size_t bytes);

// The files the optics tables are read from hold a few hundred short lines.
inline constexpr int64_t kMaxTextFileBytes = 4 * 1024 * 1024;

// The dedicated commands' dispatcher, as its log lines name it.
inline constexpr const char* kDedicatedDispatcher = "CMicDedicatedCmd::MIC_DedicatedCommand";
// The lines of a text file (split at LF), each cut to `width` bytes; false when
// it cannot be read or is larger than kMaxTextFileBytes (logged).
bool ReadTextLines(const std::string& path, size_t width, std::vector<std::string>* lines);

class CMicDeviceBase {
 public:
  explicit CMicDeviceBase(COrvelDevice* device = nullptr) : device_(device) {}
  void SetDevice(COrvelDevice* device) { device_ = device; }
  COrvelDevice* device() const { return device_; }

  int GetCommand(const char16_t* command, std::u16string* answer);
  int GetCommandValues(const char* command, int count, int32_t* values);
  int GetCommandValuesW(const char16_t* command, int count, int32_t* values);
  int SetCommand(const char* command);
  int SetCommandInt(const char* command, int a);
  int SetCommandInt2(const char* command, int a, int b);
  int SetCommandInt3(const char* command, int a, int b, int c);
  int SetCommandList(const char* command, int count, const int32_t* values);
  int SetCommand_Overlap(const char* command);
  int SetAfCommand_Overlap(int a, int b);
  int WaitForDevice();
  int ShowSimulationWindow(int show);
  int GetOpticalFilePath(int number, std::string* path);

 private:
  int NoDevice(const char* scope);
  int ServerText(const char* scope, const char* text, std::string* answer);

  COrvelDevice* device_;
};

}  // namespace ka7::driver
