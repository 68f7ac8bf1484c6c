/*
 * Builds command text for the microscope body or the simulation server, sends it through the
 * device object held in device_, and turns the outcome into a driver result. The integer forms of
 * the set command only format text and end in SetCommand, and the wide query ends in the narrow
 * one. Set commands go out with flag 0 or, for the overlapped forms, flag 1, and WaitForDevice is
 * a separate call. Server calls take another route through ServerText, which relies on its callers
 * having checked device_.
 */
#include "MicDeviceBase.h"

#include "DevicePacket.h"
#include "LastError.h"
#include "Logger.h"
#include "NumericUtils.h"
#include "OrvelDevice.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ka7::driver {
namespace {

constexpr int kDeviceNull = MIC_RESULT_UNAVAILABLE;
// Raw device code, passed through MapDeviceError before a caller gets it.
constexpr int kBadResponse = static_cast<int>(MIP_ERROR_BADRESPONSE);

// Used for trace lines only; the device receives the unredacted text.
std::string Shown(const std::string& text) { return link::RedactCommandText(text); }

}  // namespace

int CMicDeviceBase::NoDevice(const char* scope) {
  log::Logger().Printf(-1, "%s: Device is null. [Err.%d]", scope, kDeviceNull);
  return kDeviceNull;
}

// The answer is filled even when the query fails, so the result decides whether it means anything.
int CMicDeviceBase::GetCommand(const char16_t* command, std::u16string* answer) {
  const std::string text = log::Narrow(command);
  log::TraceScope scope("CMicDeviceBase::GetCommand", ": Cmd='%s'", Shown(text).c_str());
  if (!device_) return NoDevice("CMicDeviceBase::GetCommand");
  if (!command || !answer) return LX_ERR_POINTER;
  std::string reply;
  const int r = device_->GetStringData(text.c_str(), &reply);
  // 511 characters plus a terminator fill a 512-character buffer.
  if (reply.size() > 511) reply.resize(511);
  *answer = Widen(reply);
  return MapDeviceError(r);
}

// The whole reply must supply count integers; a parse result of 2 when 3 were asked for gives the
// mapped bad-response code.
int CMicDeviceBase::GetCommandValues(const char* command, int count, int32_t* values) {
  const std::string text = command ? command : "";
  log::TraceScope scope("CMicDeviceBase::GetCommand", ": Cmd='%s'", Shown(text).c_str());
  if (count <= 0) {
    scope.Print(": [%s], iParams=0, end:iResult=LX_ERR_INVALIDARG", Shown(text).c_str());
    return LX_ERR_INVALIDARG;
  }
  if (!values) {
    scope.Print(": [%s], iParams=0, end:iResult=LX_ERR_POINTER", Shown(text).c_str());
    return LX_ERR_POINTER;
  }
  // Zeroed before the device and command checks, so those failures leave zeros, not old values.
  for (int i = 0; i < count; ++i) values[i] = 0;
  if (!device_) return NoDevice("CMicDeviceBase::GetCommand");
  if (!command) return LX_ERR_POINTER;
  std::string reply;
  const int r = device_->GetStringData(command, &reply);
  if (r != 0) return MapDeviceError(r);
  if (ParseCsvIntegers(reply, values, count) < count) return MapDeviceError(kBadResponse);
  return 0;
}

int CMicDeviceBase::GetCommandValuesW(const char16_t* command, int count, int32_t* values) {
  const std::string text = log::Narrow(command);
  // Null is passed on as null, since an empty string would get past the null check there.
  return GetCommandValues(command ? text.c_str() : nullptr, count, values);
}

int CMicDeviceBase::SetCommand(const char* command) {
  log::TraceScope scope("CMicDeviceBase::SetCommand", ": Cmd='%s'", Shown(command ? command : "").c_str());
  if (!device_) return NoDevice("CMicDeviceBase::SetCommand");
  return MapDeviceError(device_->SendStringData(command, 0));
}

// Command "3604" with a = 2 is sent as "3604,2"; text beyond 511 characters is cut off.
int CMicDeviceBase::SetCommandInt(const char* command, int a) {
  char text[512];
  std::snprintf(text, sizeof text, "%s,%d", command ? command : "", a);
  return SetCommand(text);
}

int CMicDeviceBase::SetCommandInt2(const char* command, int a, int b) {
  char text[512];
  std::snprintf(text, sizeof text, "%s,%d,%d", command ? command : "", a, b);
  return SetCommand(text);
}

int CMicDeviceBase::SetCommandInt3(const char* command, int a, int b, int c) {
  char text[512];
  std::snprintf(text, sizeof text, "%s,%d,%d,%d", command ? command : "", a, b, c);
  return SetCommand(text);
}

// Grows a string instead of using a fixed buffer, so long lists are not cut; null values or a
// count of 0 sends the bare command.
int CMicDeviceBase::SetCommandList(const char* command, int count, const int32_t* values) {
  std::string text = command ? command : "";
  for (int i = 0; values && i < count; ++i) text += "," + std::to_string(values[i]);
  return SetCommand(text.c_str());
}

int CMicDeviceBase::SetCommand_Overlap(const char* command) {
  log::TraceScope scope("CMicDeviceBase::SetCommand_Overlap", ": Cmd='%s'", Shown(command ? command : "").c_str());
  if (!device_) return NoDevice("CMicDeviceBase::SetCommand_Overlap");
  return MapDeviceError(device_->SendStringData(command, 1));
}

int CMicDeviceBase::SetAfCommand_Overlap(int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, "%s,%d,%d", "3604", a, b);
  return SetCommand_Overlap(text);
}

int CMicDeviceBase::WaitForDevice() {
  // The -1 is only logged; the wait below takes no timeout argument.
  log::TraceScope scope("CMicDeviceBase::WaitForDevice", ": TimeOut=%dms", -1);
  if (!device_) return NoDevice("CMicDeviceBase::WaitForDevice");
  return MapDeviceError(device_->WaitForDevice());
}

// Dereferences device_ unchecked, so call it only after a null test. On failure the answer stays
// untouched.
int CMicDeviceBase::ServerText(const char* scope, const char* text, std::string* answer) {
  auto& L = log::Logger();
  L.Printf(5, "COrvelDevice::GetStringDataText: %s", text);
  // Zero-filled, so it reads as an empty string if nothing is written.
  char reply[512] = {};
  if (!device_->SendServerCommand(text, reply, sizeof reply, kNoTimeout)) {
    L.Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_BADRESPONSE<End>", text, platform::GetLastError(),
             device_->clientRow.load());
    // The platform error goes to the log alone; callers get the same mapped code for each failed
    // send.
    return MapDeviceError(kBadResponse);
  }
  L.Printf(5, "COrvelDevice::GetStringDataText: -->'%s'", reply);
  if (answer) *answer = reply;
  return 0;
}

int CMicDeviceBase::ShowSimulationWindow(int show) {
  log::TraceScope scope("CMicDeviceBase::ShowSimulationWindow");
  if (!device_) return NoDevice("CMicDeviceBase::ShowSimulationWindow");
  // No parent window: the null handle written as the server reads its arguments,
  // in decimal ("%p" would give "(nil)" here, which the server takes for part of the name).
  char text[64];
  // Any non-zero show becomes 1, so 5 sends "ShowWindow(0,1)".
  std::snprintf(text, sizeof text, "ShowWindow(%d,%d)", 0, show ? 1 : 0);
  return ServerText("CMicDeviceBase::ShowSimulationWindow", text, nullptr);
}

int CMicDeviceBase::GetOpticalFilePath(int number, std::string* path) {
  log::TraceScope scope("CMicDeviceBase::GetOpticalFilePath");
  // Cleared first, so a failed call leaves an empty path.
  if (path) path->clear();
  if (!device_) return NoDevice("CMicDeviceBase::GetOpticalFilePath");
  char text[64];
  std::snprintf(text, sizeof text, "GetOpticalFilePath(%d)", number);
  std::string answer;
  const int r = ServerText("CMicDeviceBase::GetOpticalFilePath", text, &answer);
  if (r == 0 && path) *path = answer.substr(0, 511);
  return r;
}

}  // namespace ka7::driver
