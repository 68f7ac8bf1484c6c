// Command families against a recording text layer: the texts each named command
// sends, what it makes of the answers, its range and pointer checks.
#include "BodyBusyCommands.h"
#include "CommandTextLayer.h"
#include "KnobCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ka7::driver;

namespace {

// Answers queries from a table of records and records every text sent.
class RecordingBody : public ICommandTextLayer {
 public:
  std::map<std::string, std::vector<int32_t>> answers;
  std::map<std::string, int> failures;  // query or set code -> its error
  std::vector<std::string> sent, asked;
  int controllerType = 11;
  bool device = true;
  int32_t busyFlag = 0;
  bool busyOther = false;
  int saves = 0;

  int GetValues(const char* code, int count, int32_t* values) override {
    asked.push_back(code);
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    const auto& a = answers[code];
    for (int i = 0; i < count && i < static_cast<int>(a.size()); ++i) values[i] = a[i];
    return 0;
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    std::string text = code;
    for (int i = 0; i < count; ++i) text += "," + std::to_string(values[i]);
    sent.push_back(text);
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    return 0;
  }
  int ControllerType() override { return controllerType; }
  bool HasDevice() override { return device; }
  int SetBusy(int value) override {
    sent.push_back("busy," + std::to_string(value));
    busyFlag = value;
    return 0;
  }
  int ReadBusy(int32_t* value) override {
    *value = busyFlag;
    return 0;
  }
  bool BusyOwnedByOther() override { return busyOther; }
  int SaveBodyData() override { return ++saves, 0; }
};

using Texts = std::vector<std::string>;

}  // namespace

TEST(MicFamilyKnobs, SetCommandsSendTheirTexts) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> input;
    int result;
    Texts sent;
  } cases[] = {
      {"Z enable on keeps the other values", 187, {1}, 0, {"0210,3,5,2,7"}},
      {"Z enable off", 187, {0}, 0, {"0210,0,5,2,7"}},
      {"Z enable 2 is out of range", 187, {2}, -4, {}},
      {"Z enable negative is out of range", 187, {-1}, -4, {}},
      {"X enable", 189, {1}, 0, {"0218,1,1,9"}},
      {"Y enable, three values", 191, {0}, 0, {"021C,0,3,4"}},
      {"Z setting", 193, {1, 2, 3, 4}, 0, {"0210,1,2,3,4"}},
      {"Z run mode", 195, {2}, 0, {"023C,2"}},
      {"X setting", 197, {1, 2, 3}, 0, {"0218,1,2,3"}},
      {"Y setting, two values", 199, {1, 2}, 0, {"021C,1,2"}},
      {"X direction", 201, {1}, 0, {"0234,1"}},
      {"Y direction", 202, {0}, 0, {"0238,0"}},
      {"XY run mode", 205, {1}, 0, {"0240,1"}},
      {"Z speed", 207, {4}, 0, {"0210,0,5,4,7"}},
      {"Z speed 0 out of range", 207, {0}, -4, {}},
      {"Z speed 5 out of range", 207, {5}, -4, {}},
      {"X speed 2: normal range, then the record", 209, {2}, 0, {"022C,0", "0218,0,2,9"}},
      {"X speed 3: the fast range only", 209, {3}, 0, {"022C,1"}},
      {"X speed 0: the normal range only", 209, {0}, 0, {"022C,0"}},
      {"X speed 4 out of range", 209, {4}, -4, {}},
      {"Y speed 1", 211, {1}, 0, {"022C,0", "021C,1,1,4"}},
      {"Y speed 0 out of range", 211, {0}, -4, {}},
      {"interlock", 217, {1}, 0, {"0228,1"}},
      {"interlock 2 out of range", 217, {2}, -4, {}},
  };
  for (const Case& c : cases) {
    RecordingBody body;
    body.answers = {{"0A10", {0, 5, 2, 7}}, {"0A18", {0, 1, 9}}, {"0A1C", {1, 3, 4}}};
    EXPECT_EQ(RunKnobCommand(body, c.id, c.input.data(), static_cast<int>(c.input.size()), nullptr), c.result) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
}

TEST(MicFamilyKnobs, GetCommandsReadTheirRecords) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> output;
    int result;
  } cases[] = {
      {"Z enabled is 3 on the body", 188, {1}, 0},
      {"X enabled", 190, {0}, 0},
      {"Y enabled", 192, {1}, 0},
      {"Z setting", 194, {3, 5, 2, 7}, 0},
      {"Z run mode", 196, {6}, 0},
      {"X setting", 198, {0, 1, 9}, 0},
      {"Y setting", 200, {1, 3}, 0},
      {"X direction", 203, {8}, 0},
      {"Y direction", 204, {9}, 0},
      {"XY run mode", 206, {10}, 0},
      {"Z speed", 208, {2}, 0},
      {"X speed from the record", 210, {1}, 0},
      {"Y speed from the record", 212, {3}, 0},
      {"interlock", 218, {11}, 0},
  };
  for (const Case& c : cases) {
    RecordingBody body;
    body.answers = {{"0A10", {3, 5, 2, 7}}, {"0A18", {0, 1, 9}}, {"0A1C", {1, 3, 4}}, {"0A3C", {6}},
                    {"0A34", {8}},         {"0A38", {9}},        {"0A40", {10}},       {"0A28", {11}}};
    std::vector<int32_t> out(4, -99);
    EXPECT_EQ(RunKnobCommand(body, c.id, nullptr, 0, out.data()), c.result) << c.what;
    out.resize(c.output.size());
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_TRUE(body.sent.empty()) << c.what;
  }
}

TEST(MicFamilyKnobs, FastRangeFailedReadsAndMissingPointers) {
  RecordingBody body;
  body.answers = {{"0A2C", {1}}, {"0A18", {1, 2, 0}}};
  int32_t out = 0;
  EXPECT_EQ(RunKnobCommand(body, 210, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 3);  // the fast range wins over the record
  EXPECT_EQ(RunKnobCommand(body, 212, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 3);

  // A failed read of the Z record: enable reported 0 with the read's error; an update sends nothing.
  body.failures["0A10"] = -10;
  out = 7;
  EXPECT_EQ(RunKnobCommand(body, 188, nullptr, 0, &out), -10);
  EXPECT_EQ(out, 0);
  const int32_t on = 1;
  body.sent.clear();
  EXPECT_EQ(RunKnobCommand(body, 187, &on, 1, nullptr), -10);
  EXPECT_TRUE(body.sent.empty());

  // A failed fast-range read falls back to the record and its result.
  body.failures = {{"0A2C", -10}, {"0A18", -9}};
  EXPECT_EQ(RunKnobCommand(body, 210, nullptr, 0, &out), -9);

  EXPECT_EQ(RunKnobCommand(body, 187, nullptr, 0, nullptr), -6);
  EXPECT_EQ(RunKnobCommand(body, 193, &on, 1, nullptr), -6);  // four values needed
  EXPECT_EQ(RunKnobCommand(body, 188, nullptr, 0, nullptr), -6);
  for (int id = 187; id <= 218; ++id) EXPECT_EQ(IsKnobCommand(id), id <= 212 || id >= 217) << id;
}

TEST(MicFamilyBodyBusy, BusyFlagAndBuzzer) {
  struct Case {
    const char* what;
    int controllerType;
    int id;
    int32_t input;
    bool other;
    int result;
    int32_t output;
    Texts sent;
  } cases[] = {
      {"busy set on the E body", 11, 287, 2, false, 0, -99, {"busy,2"}},
      {"busy on the A body", 13, 287, 1, false, -9, -99, {}},
      {"busy 4 on any body", 13, 287, 4, false, -4, -99, {}},
      {"busy 4 on the E body", 11, 287, 4, false, -4, -99, {}},
      {"busy -1 out of range", 11, 287, -1, false, -4, -99, {}},
      {"data sets locked by another client", 11, 288, 0, true, 0, 1, {}},
      {"data sets free on the E body", 11, 288, 0, false, 0, 0, {}},
      {"data sets of another body", 14, 288, 0, false, 0, 1, {}},
      {"busy read on the E body", 11, 289, 0, false, 0, 3, {}},
      {"busy read on another body", 13, 289, 0, false, 0, 0, {}},
      {"buzzer 2 is sent as 3", 11, 290, 2, false, 0, -99, {"0204,3"}},
      {"buzzer 1", 13, 290, 1, false, 0, -99, {"0204,1"}},
      {"buzzer 3 reads back as 2", 11, 291, 0, false, 0, 2, {}},
  };
  for (const Case& c : cases) {
    RecordingBody body;
    body.controllerType = c.controllerType;
    body.busyOther = c.other;
    body.busyFlag = 3;
    body.answers = {{"0A04", {3}}};
    int32_t out = -99;
    EXPECT_EQ(RunBodyBusyCommand(body, c.id, &c.input, &out), c.result) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
    EXPECT_EQ(body.saves, c.id == 290 ? 1 : 0) << c.what;
  }
  RecordingBody body;
  int32_t out = 0;
  body.answers = {{"0A04", {1}}};
  EXPECT_EQ(RunBodyBusyCommand(body, 291, nullptr, &out), 0);
  EXPECT_EQ(out, 1);  // 1 AND 0xFE is 0: the value itself
  body.failures["0204"] = -10;
  const int32_t two = 2;
  EXPECT_EQ(RunBodyBusyCommand(body, 290, &two, nullptr), -10);
  EXPECT_EQ(body.saves, 0);
  body.failures.clear();
  body.device = false;  // the link went while the command ran
  EXPECT_EQ(RunBodyBusyCommand(body, 290, &two, nullptr), -9);
  EXPECT_EQ(RunBodyBusyCommand(body, 287, nullptr, nullptr), -6);
  EXPECT_EQ(RunBodyBusyCommand(body, 289, nullptr, nullptr), -6);
}
