// A host program of its own on the body the test's program is connected to:
// it loads the driver library, opens the simulated body beside the program,
// sends each command given as a raw packet and prints the body's answer.
//
//   ka7_body_host LIBRARY [--hold | --hold-locked] COMMAND...
//
// With --hold it prints "open" once the body is open and keeps it open until
// its standard input ends, then sends the commands: while it holds the body,
// the server (and the simulated body in it) stays up across a restart of the
// program, as a microscope stays on. --hold-locked holds it locked as well
// (SET_KA7_BUSY 1), as another host at work on the body does: "open" comes
// once the lock is set; the lock goes with the host.
//
// COMMAND is the command code in hexadecimal, optionally followed by ":" and
// its parameters, 32-bit decimal numbers separated by ",": "1A00" asks the
// rotation type, "1320:0" sets the filter shutters' initial state to closed.
// Each answer is one line on standard output: the code as given, the answer's
// kind byte (byte 1) in hexadecimal and the twelve 32-bit values of its bytes
// 6 to 53. "EPI" reads the epi LED channel as the library gives it
// (MIC_DataGet), "EPI:N" selects channel N as a host's data set does
// (MIC_DataSet); their line has the kind A0 (E0: the library's result is not
// 0, as the second value) and the channel then read as the first value.
// "LED:C,S" switches epi LED channel C on (S 1) or off (S 0) by a data set
// (MIC_DataSet) that leaves the channel selected as it found it; its line has
// the kind A0 (E0 when the library's result, the first value, is not 0).
// "LEDS" reads the epi LED channels as the library gives them (MIC_DataGet):
// kind A0 (E0 when the library's result is not 0), the result, the selected
// channel, the four switches and the four steps.
// "XY" reads the stage's X and Y positions as the library gives them
// (MIC_DataGet): kind A0 (E0 when the library's result, the first value, is
// not 0), the result, X and Y (0.1 um).
// "LAMP" reads the dia lamp as the library gives it (MIC_DataGet), "LAMP:S"
// sets its switch S (0 or 1) and "LAMP:S,L" its switch and level L (the
// body's units) first (MIC_DataSet); their line has the kind A0 (E0 when a
// library's result, the first value, is not 0), the result, the switch and
// the level read.
// "OBJ" prints the six objectives as the library gives them to a host
// (MIC_MetadataGet), one line each: "OBJ", the position and the record's
// fields in its order, separated by tabs (see PrintObjectives).
// "OBJSET:P,FIELD,VALUE" writes the objectives back (MIC_MetadataSet) with
// one field of position P changed: CODE (up to 8 characters), MAG or NA (a
// decimal number); its line has the kind A0 (E0 when the library's result,
// the first value, is not 0).
// Exit code 0 when every command went through and was answered; otherwise the
// number of the failed step, with a line on standard error.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Ka7_Mic_Driver.h"
#include "ToolUsage.h"

namespace {

const char kUsage[] =
    "Usage: ka7_body_host LIBRARY [--hold | --hold-locked] COMMAND...\n"
    "Opens the simulated body through the driver library LIBRARY (an absolute path) beside\n"
    "another host, sends each COMMAND (hexadecimal code, optionally \":\" and decimal 32-bit\n"
    "parameters separated by \",\") and prints per command a line: the command, the answer's\n"
    "kind byte in hexadecimal and the twelve 32-bit values of answer bytes 6 to 53.\n"
    "EPI reads the epi LED channel through MIC_DataGet, EPI:N selects channel N through\n"
    "MIC_DataSet; their line: kind A0 (E0 when the library's result, the second value,\n"
    "is not 0) and the channel read afterwards as the first value.\n"
    "LED:C,S switches epi LED channel C on (S 1) or off (S 0) through MIC_DataSet, leaving the\n"
    "channel selected as it was; its line: kind A0 (E0 when the library's result, the first\n"
    "value, is not 0).\n"
    "LEDS reads the epi LED channels through MIC_DataGet; its line: kind A0 (E0 when the\n"
    "library's result, the first value, is not 0), the selected channel, the four switches\n"
    "and the four steps.\n"
    "XY reads the stage's X and Y positions through MIC_DataGet; its line: kind A0 (E0 when the\n"
    "library's result, the first value, is not 0), X and Y in 0.1 um.\n"
    "LAMP reads the dia lamp through MIC_DataGet, LAMP:S sets its switch S and LAMP:S,L its switch\n"
    "and level L through MIC_DataSet first; their line: kind A0 (E0 when a library's result, the\n"
    "first value, is not 0), the switch and the level read.\n"
    "OBJ prints the six objectives of MIC_MetadataGet, one line each: OBJ, the position and\n"
    "the record's fields, separated by tabs.\n"
    "OBJSET:P,FIELD,VALUE writes them back through MIC_MetadataSet with one field of\n"
    "position P changed: CODE (up to 8 characters), MAG or NA; its line: kind A0 (E0 when\n"
    "the library's result, the first value, is not 0).\n"
    "--hold: prints \"open\" once the body is open and keeps it open until standard input\n"
    "ends; the commands go after that. --hold-locked: the same, with the body locked\n"
    "(SET_KA7_BUSY 1) from before \"open\" until the host ends.\n";

using FnOpen = int32_t (*)(int32_t, uint64_t*, uint32_t, char16_t*);
using FnClose = int32_t (*)();
using FnCommand = int32_t (*)(DedicatedCommandParam*, void*);
using FnList = int32_t (*)(int32_t*, uint32_t**);
using FnDataGet = int32_t (*)(MIC_DATA*);
using FnDataSet = int32_t (*)(MIC_DATA*, MIC_DATA*, bool);
using FnMetadataGet = int32_t (*)(MIC_METADATA*);
using FnMetadataSet = int32_t (*)(MIC_METADATA*);

// "OBJSET:P,FIELD,VALUE": an objective's field to change.
struct ObjectiveEdit {
  int position = 0;
  std::string field;
  std::string value;
};

bool ParseObjectiveEdit(const char* text, ObjectiveEdit* edit) {
  if (std::strncmp(text, "OBJSET:", 7) != 0) return false;
  const std::string rest = text + 7;
  const size_t a = rest.find(',');
  const size_t b = a == std::string::npos ? a : rest.find(',', a + 1);
  if (b == std::string::npos) return false;
  edit->position = std::atoi(rest.substr(0, a).c_str());
  edit->field = rest.substr(a + 1, b - a - 1);
  edit->value = rest.substr(b + 1);
  if (edit->position < 1 || edit->position > 6) return false;
  if (edit->field == "CODE") return edit->value.size() <= 8;
  return edit->field == "MAG" || edit->field == "NA";
}

// Position `edit.position` of the objective block changed as asked.
void ApplyObjectiveEdit(MIC_METADATA& m, const ObjectiveEdit& edit) {
  uint8_t* o = reinterpret_cast<uint8_t*>(&m) + 8 + 192 * (edit.position - 1);
  if (edit.field == "CODE") {
    char16_t code[8] = {};
    for (size_t i = 0; i < edit.value.size() && i < 8; ++i) code[i] = char16_t(uint8_t(edit.value[i]));
    std::memcpy(o, code, sizeof code);
    return;
  }
  const double v = std::strtod(edit.value.c_str(), nullptr);
  std::memcpy(o + (edit.field == "MAG" ? 16 : 24), &v, sizeof v);
}

// "LAMP" (switch -1), "LAMP:S" (level -1) or "LAMP:S,L": the dia lamp's
// switch and level to set.
struct LampSet {
  int lampSwitch = -1;
  int level = -1;
};

bool ParseLamp(const char* text, LampSet* lamp) {
  if (std::strcmp(text, "LAMP") == 0) return true;
  if (std::strncmp(text, "LAMP:", 5) != 0 || (text[5] != '0' && text[5] != '1')) return false;
  if (text[6] == '\0') {
    lamp->lampSwitch = text[5] - '0';
    return true;
  }
  if (text[6] != ',') return false;
  char* end = nullptr;
  const long level = std::strtol(text + 7, &end, 10);
  if (end == text + 7 || *end != '\0' || level < 0 || level > 100000) return false;
  lamp->lampSwitch = text[5] - '0';
  lamp->level = int(level);
  return true;
}

// "LED:C,S": channel and switch into *led (10 * C + S).
bool ParseLed(const char* text, int* led) {
  if (std::strncmp(text, "LED:", 4) != 0 || text[4] < '1' || text[4] > '4' || text[5] != ',' ||
      (text[6] != '0' && text[6] != '1') || text[7] != '\0')
    return false;
  *led = 10 * (text[4] - '0') + (text[6] - '0');
  return true;
}

// The epi LED pseudo-commands: "EPI" (-1 in *channel) or "EPI:N".
bool ParseEpi(const char* text, int* channel) {
  if (std::strcmp(text, "EPI") == 0) {
    *channel = -1;
    return true;
  }
  if (std::strncmp(text, "EPI:", 4) != 0 || text[4] < '1' || text[4] > '4' || text[5] != '\0') return false;
  *channel = text[4] - '0';
  return true;
}

// A text of `units` UTF-16 units at byte `at` of an objective record (ASCII only here).
std::string RecordText(const uint8_t* record, size_t at, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, record + at + 2 * i, sizeof c);
    if (c == 0) break;
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

template <typename T>
T RecordValue(const uint8_t* record, size_t at) {
  T v;
  std::memcpy(&v, record + at, sizeof v);
  return v;
}

// The six objective records (192 bytes each, from byte 8 of the metadata
// record): code, magnification, NA, ZLK status, series, working distance,
// lens feature, immersion, the count; collar flag, condition flags, phase
// ring, external phase ring, DIC type, prism, second DIC type, second prism,
// the integer after them, modulation-contrast text.
void PrintObjectives(const MIC_METADATA& m) {
  const auto* base = reinterpret_cast<const uint8_t*>(&m) + 8;
  for (int n = 1; n <= 6; ++n) {
    const uint8_t* o = base + 192 * (n - 1);
    std::printf("OBJ\t%d\t%s\t%g\t%g\t%d\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%s\n", n,
                RecordText(o, 0, 8).c_str(), RecordValue<double>(o, 16), RecordValue<double>(o, 24),
                RecordValue<int32_t>(o, 32), RecordText(o, 36, 14).c_str(), RecordText(o, 64, 4).c_str(),
                RecordText(o, 72, 4).c_str(), RecordText(o, 80, 4).c_str(), RecordValue<int32_t>(o, 100),
                RecordValue<int32_t>(o, 104), RecordValue<int32_t>(o, 108), RecordText(o, 112, 7).c_str(),
                RecordText(o, 126, 4).c_str(), RecordText(o, 134, 2).c_str(), RecordText(o, 138, 8).c_str(),
                RecordText(o, 154, 2).c_str(), RecordText(o, 158, 10).c_str(), RecordValue<int32_t>(o, 180),
                RecordText(o, 184, 3).c_str());
  }
}

int Fail(int step, const std::string& what) {
  std::fprintf(stderr, "step %d: %s\n", step, what.c_str());
  return step;
}

void SetName(DedicatedCommandParam& p, const char* name) {
  std::memset(&p, 0, sizeof p);
  for (size_t i = 0; name[i] && i < 255; ++i) p.command[i] = char16_t(name[i]);
}

void PutBE32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

int32_t GetBE32(const uint8_t* at) {
  return int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]));
}

// "CODE[:P1,P2,...]" into a packet; false when it is not one.
bool ParseCommand(const char* text, uint8_t packet[64]) {
  std::memset(packet, 0, 64);
  char* end = nullptr;
  const unsigned long code = std::strtoul(text, &end, 16);
  if (end == text || code > 0xFFFF || (*end != '\0' && *end != ':')) return false;
  packet[0] = 1;
  packet[2] = uint8_t(code >> 8);
  packet[3] = uint8_t(code);
  int at = 6;
  while (*end == ':' || *end == ',') {
    const char* from = end + 1;
    const long long v = std::strtoll(from, &end, 10);
    if (end == from || at > 50 || v < INT32_MIN || v > UINT32_MAX) return false;
    PutBE32(packet + at, uint32_t(v));
    at += 4;
  }
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  const bool locked = argc > 2 && std::strcmp(argv[2], "--hold-locked") == 0;
  const bool hold = locked || (argc > 2 && std::strcmp(argv[2], "--hold") == 0);
  const int first = hold ? 3 : 2;
  if (argc < (hold ? first : first + 1) || argv[1][0] != '/') return Ka7Usage(kUsage, stderr, 1);
  std::vector<std::vector<uint8_t>> packets;
  // per command: -2 a packet, -1 read the channel, 1..4 select it, -3 the objectives, -4 an objective's edit,
  // -5 the epi LED channels, -6 the stage's position, -7 the dia lamp, 10 * C + S an LED's switch
  std::vector<int> epi;
  std::vector<ObjectiveEdit> edits;
  std::vector<LampSet> lamps;
  for (int i = first; i < argc; ++i) {
    uint8_t packet[64] = {};
    ObjectiveEdit edit;
    LampSet lamp;
    int channel = std::strcmp(argv[i], "OBJ") == 0    ? -3
                  : std::strcmp(argv[i], "LEDS") == 0 ? -5
                  : std::strcmp(argv[i], "XY") == 0   ? -6
                  : ParseObjectiveEdit(argv[i], &edit) ? -4
                  : ParseLamp(argv[i], &lamp)          ? -7
                                                       : -2;
    if (channel == -2 && !ParseEpi(argv[i], &channel) && !ParseLed(argv[i], &channel) &&
        !ParseCommand(argv[i], packet))
      return Ka7Usage(kUsage, stderr, 1);
    packets.emplace_back(packet, packet + 64);
    epi.push_back(channel);
    edits.push_back(edit);
    lamps.push_back(lamp);
  }

  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) return Fail(2, std::string("dlopen: ") + dlerror());
  auto list = reinterpret_cast<FnList>(dlsym(lib, "MIC_GetDeviceList"));
  auto open = reinterpret_cast<FnOpen>(dlsym(lib, "MIC_SimulatorOpen"));
  auto close = reinterpret_cast<FnClose>(dlsym(lib, "MIC_Close"));
  auto command = reinterpret_cast<FnCommand>(dlsym(lib, "MIC_DedicatedCommand"));
  auto dataGet = reinterpret_cast<FnDataGet>(dlsym(lib, "MIC_DataGet"));
  auto dataSet = reinterpret_cast<FnDataSet>(dlsym(lib, "MIC_DataSet"));
  auto metadataGet = reinterpret_cast<FnMetadataGet>(dlsym(lib, "MIC_MetadataGet"));
  auto metadataSet = reinterpret_cast<FnMetadataSet>(dlsym(lib, "MIC_MetadataSet"));
  if (!list || !open || !close || !command || !dataGet || !dataSet || !metadataGet || !metadataSet)
    return Fail(3, "a MIC_ function is missing");

  int32_t count = 0;
  uint32_t* types = nullptr;
  if (list(&count, &types) != 0) return Fail(4, "no device list");
  uint64_t accessories = 0;
  char16_t message[64] = {};
  if (const int32_t r = open(0, &accessories, 64, message); r != 0)
    return Fail(5, "the simulated body does not open: " + std::to_string(r));
  if (locked) {
    DedicatedCommandParam in;
    SetName(in, "SET_KA7_BUSY");
    int32_t value = 1;
    in.param = uint64_t(uintptr_t(&value));
    if (const int32_t r = command(&in, nullptr); r != 0) return Fail(6, "the body is not locked: " + std::to_string(r));
  }
  if (hold) {
    std::printf("open\n");
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
  }

  int failed = 0;
  for (size_t i = 0; i < packets.size() && failed == 0; ++i) {
    if (epi[i] == -3) {
      MIC_METADATA m{};
      m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
      if (const int32_t r = metadataGet(&m); r != 0) {
        failed = Fail(7, "no objectives: " + std::to_string(r));
        break;
      }
      PrintObjectives(m);
      continue;
    }
    if (epi[i] >= 10) {
      const int c = epi[i] / 10;
      MIC_DATA want{}, done{};
      want.uiDataUsageMask = MIC_DATA_MASK_EPILED_SWITCH;
      want.iEPI_LEDUnit = c;
      want.iEPI_LEDSwitch[c - 1] = epi[i] % 10;
      const int32_t result = dataSet(&want, &done, false);
      std::printf("%s %02X %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, result);
      for (int k = 1; k < 12; ++k) std::printf(" 0");
      std::printf("\n");
      continue;
    }
    if (epi[i] == -7) {
      int32_t result = 0;
      if (lamps[i].lampSwitch >= 0) {
        MIC_DATA want{}, done{};
        want.uiDataUsageMask = MIC_DATA_MASK_DIALAMP_SWITCH | (lamps[i].level >= 0 ? MIC_DATA_MASK_DIALAMP_POS : 0);
        want.iDIA_LAMP_Switch = lamps[i].lampSwitch;
        want.iDIA_LAMP_Pos = std::max(0, lamps[i].level);
        result = dataSet(&want, &done, false);
      }
      MIC_DATA now{};
      now.uiDataUsageMask = MIC_DATA_MASK_DIALAMP_SWITCH | MIC_DATA_MASK_DIALAMP_POS;
      if (result == 0) result = dataGet(&now);
      std::printf("%s %02X %d %d %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, result, now.iDIA_LAMP_Switch,
                  now.iDIA_LAMP_Pos);
      for (int k = 3; k < 12; ++k) std::printf(" 0");
      std::printf("\n");
      continue;
    }
    if (epi[i] == -5) {
      MIC_DATA now{};
      now.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH;
      const int32_t result = dataGet(&now);
      std::printf("%s %02X %d %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, result, now.iEPI_LEDUnit);
      for (int k = 0; k < 4; ++k) std::printf(" %d", now.iEPI_LEDSwitch[k]);
      for (int k = 0; k < 4; ++k) std::printf(" %d", now.iEPI_LEDPos[k]);
      std::printf(" 0 0\n");
      continue;
    }
    if (epi[i] == -6) {
      MIC_DATA now{};
      now.uiDataUsageMask = MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION;
      const int32_t result = dataGet(&now);
      std::printf("%s %02X %d %d %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, result, now.iXPOSITION,
                  now.iYPOSITION);
      for (int k = 3; k < 12; ++k) std::printf(" 0");
      std::printf("\n");
      continue;
    }
    if (epi[i] == -4) {
      MIC_METADATA m{};
      m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
      if (const int32_t r = metadataGet(&m); r != 0) {
        failed = Fail(7, "no objectives: " + std::to_string(r));
        break;
      }
      ApplyObjectiveEdit(m, edits[i]);
      m.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES);
      const int32_t result = metadataSet(&m);
      std::printf("%s %02X %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, result);
      for (int k = 1; k < 12; ++k) std::printf(" 0");
      std::printf("\n");
      continue;
    }
    if (epi[i] != -2) {
      int32_t result = 0;
      if (epi[i] > 0) {
        MIC_DATA want{}, done{};
        want.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT;
        want.iEPI_LEDUnit = epi[i];
        result = dataSet(&want, &done, false);
      }
      MIC_DATA now{};
      now.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT;
      if (dataGet(&now) != 0) {
        failed = Fail(7, std::string("no epi LED channel: ") + argv[first + i]);
        break;
      }
      std::printf("%s %02X %d %d", argv[first + i], result == 0 ? 0xA0u : 0xE0u, now.iEPI_LEDUnit, result);
      for (int k = 2; k < 12; ++k) std::printf(" 0");
      std::printf("\n");
      continue;
    }
    DedicatedCommandParam in;
    uint8_t sent[64] = {}, answer[64] = {};
    SetName(in, "SEND_BINARY_DATA_TO_MIC");
    in.param = uint64_t(uintptr_t(packets[i].data()));
    if (command(&in, sent) != 0) {
      failed = Fail(6, std::string("not sent: ") + argv[first + i]);
      break;
    }
    SetName(in, "RECIVE_BINARY_DATA_FROM_MIC");
    in.param = uint64_t(uintptr_t(sent));
    if (command(&in, answer) != 0) {
      failed = Fail(7, std::string("no answer: ") + argv[first + i]);
      break;
    }
    std::printf("%s %02X", argv[first + i], unsigned(answer[1]));
    for (int at = 6; at < 54; at += 4) std::printf(" %d", GetBE32(answer + at));
    std::printf("\n");
  }
  std::fflush(stdout);
  close();
  dlclose(lib);
  return failed;
}
