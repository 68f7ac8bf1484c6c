#include "MicDeviceBase.h"

#include "DevicePacket.h"
#include "LastError.h"
#include "Logger.h"
#include "NumericUtils.h"
#include "OrvelDevice.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace ka7::driver {
namespace {

constexpr int kDeviceNull = -9;
constexpr int kBadResponse = static_cast<int>(MIP_ERROR_BADRESPONSE);

std::string Shown(const std::string& text) { return link::RedactCommandText(text); }

template <typename S>
void CutTrailing(S& s) {
  while (!s.empty() && (s.back() == u' ' || s.back() < 16)) s.pop_back();
}

std::u16string Field(const char16_t* p, size_t n) {
  std::u16string s(p, n);
  const size_t z = s.find(u'\0');
  if (z != std::u16string::npos) s.resize(z);
  CutTrailing(s);
  return s;
}

// The non-empty lines of a text file, cut of trailing blanks and control characters.
bool NonEmptyLines(const std::string& path, std::vector<std::u16string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 511) line.resize(511);
    std::u16string w = Widen(line);
    CutTrailing(w);
    if (!w.empty()) lines->push_back(w);
  }
  return true;
}

}  // namespace

std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    else if (c >= 0x80) cp = '?';
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        cp = '?';
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

int MapDeviceError(int64_t code) {
  if (code == 0) return 0;
  if (code >= -99 && code <= -1) return static_cast<int>(code);
  const int e = static_cast<int>(code & 0xFFFF);
  if ((e >= 1201 && e <= 1203) || (e >= 1205 && e <= 1209) || (e >= 1214 && e <= 1217) || (e >= 1301 && e <= 1306))
    return -10;
  if (e == 1204 || e == 1213) return -1;
  if (e == 1210 || e == 1212) return -5;
  if (e == 1211) return -4;
  if (e == 1218) return -8;
  return -9;
}

int ParseCsvIntegers(const std::string& text, int32_t* values, int count) {
  if (!values || count <= 0) return 0;
  for (int i = 0; i < count; ++i) values[i] = 0;
  std::string copy = text.substr(0, 511);
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = copy.find(',', from);
    fields.push_back(copy.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos || fields.size() >= 128) break;
    from = comma + 1;
  }
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) >= fields.size()) return i;
    values[i] = static_cast<int32_t>(std::strtol(fields[static_cast<size_t>(i)].c_str(), nullptr, 10));
  }
  return count;
}

bool ExtractCsvField(const std::u16string& text, int n, std::u16string* out) {
  if (!out || n < 0 || n > 62) return false;
  size_t start = 0;
  for (int k = 0; k < n; ++k) {
    const size_t c = text.find(u',', start);
    if (c == std::u16string::npos) return false;
    start = c + 1;
  }
  const size_t end = text.find(u',', start);
  *out = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  return true;
}

int CountTextFileLines(const std::string& path) {
  std::vector<std::u16string> lines;
  return NonEmptyLines(path, &lines) ? static_cast<int>(lines.size()) : 0;
}

int ReadTextFileRecord(const std::string& path, int n, OpticsNameRecord* out) {
  if (!out) return -9;
  *out = OpticsNameRecord{};
  std::vector<std::u16string> lines;
  if (!NonEmptyLines(path, &lines)) return -9;
  if (n < 0 || static_cast<size_t>(n) >= lines.size()) return 0;
  std::u16string name, code;
  GetCsvField(name, lines[static_cast<size_t>(n)], 0, true);
  GetCsvField(code, lines[static_cast<size_t>(n)], 1, true);
  CutTrailing(name);
  CutTrailing(code);
  for (size_t i = 0; i < 30 && i < name.size(); ++i) out->name[i] = name[i];
  for (size_t i = 0; i < 10 && i < code.size(); ++i) out->code[i] = code[i];
  return 0;
}

bool IsSameOpticsRecord(const OpticsNameRecord& a, const OpticsNameRecord& b) {
  return Field(a.code, 10) == Field(b.code, 10) && Field(a.name, 30) == Field(b.name, 30);
}

void TrimOpticsRecord(OpticsNameRecord* out, const OpticsNameRecord& in) {
  *out = OpticsNameRecord{};
  const std::u16string name = Field(in.name, 30), code = Field(in.code, 10);
  name.copy(out->name, name.size());
  code.copy(out->code, code.size());
}

int CMicDeviceBase::NoDevice(const char* scope) {
  log::Logger().Printf(-1, "%s: Device is null. [Err.%d]", scope, kDeviceNull);
  return kDeviceNull;
}

int CMicDeviceBase::GetCommand(const char16_t* command, std::u16string* answer) {
  const std::string text = log::Narrow(command);
  log::TraceScope scope("CMicDeviceBase::GetCommand", ": Cmd='%s'", Shown(text).c_str());
  if (!device_) return NoDevice("CMicDeviceBase::GetCommand");
  if (!command || !answer) return LX_ERR_POINTER;
  std::string reply;
  const int r = device_->GetStringData(text.c_str(), &reply);
  if (reply.size() > 511) reply.resize(511);
  *answer = Widen(reply);
  return MapDeviceError(r);
}

int CMicDeviceBase::GetCommandValues(const char* command, int count, int32_t* values) {
  const std::string text = command ? command : "";
  log::TraceScope scope("CMicDeviceBase::GetCommand", ": Cmd='%s'", Shown(text).c_str());
  if (count <= 0) {
    scope.Print(": [%s], iParams=0, end:iResult=LX_ERR_INVALIDARG\n", Shown(text).c_str());
    return LX_ERR_INVALIDARG;
  }
  if (!values) {
    scope.Print(": [%s], iParams=0, end:iResult=LX_ERR_POINTER\n", Shown(text).c_str());
    return LX_ERR_POINTER;
  }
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
  return GetCommandValues(command ? text.c_str() : nullptr, count, values);
}

int CMicDeviceBase::SetCommand(const char* command) {
  log::TraceScope scope("CMicDeviceBase::SetCommand", ": Cmd='%s'", Shown(command ? command : "").c_str());
  if (!device_) return NoDevice("CMicDeviceBase::SetCommand");
  return MapDeviceError(device_->SendStringData(command, 0));
}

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
  log::TraceScope scope("CMicDeviceBase::WaitForDevice", ": TimeOut=%dms", -1);
  if (!device_) return NoDevice("CMicDeviceBase::WaitForDevice");
  return MapDeviceError(device_->WaitForDevice());
}

int CMicDeviceBase::ServerText(const char* scope, const char* text, std::string* answer) {
  auto& L = log::Logger();
  L.Printf(5, "COrvelDevice::GetStringDataText: %s", text);
  char reply[512] = {};
  if (!device_->SendServerCommand(text, reply, sizeof reply, kNoTimeout)) {
    L.Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_BADRESPONSE<End>", text, platform::GetLastError(),
             device_->clientRow.load());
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
  std::snprintf(text, sizeof text, "ShowWindow(%d,%d)", 0, show ? 1 : 0);
  return ServerText("CMicDeviceBase::ShowSimulationWindow", text, nullptr);
}

int CMicDeviceBase::GetOpticalFilePath(int number, std::string* path) {
  log::TraceScope scope("CMicDeviceBase::GetOpticalFilePath");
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
