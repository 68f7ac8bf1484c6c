// Command families against a recording text layer: the texts each named command
// sends, what it makes of the answers, its range and pointer checks.
#include "BodyBusyCommands.h"
#include "CommandTextLayer.h"
#include "KnobCommands.h"
#include "LanCommands.h"
#include "ModePresetCommands.h"
#include "TextLayerSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace ka7::driver;
using namespace ka7::driver::testkit;

namespace {

// Answers queries from a table of records and records every text sent.
class RecordingBody : public ICommandTextLayer {
 public:
  // Keyed by the whole text asked, items included, so a query for one element needs an entry such
  // as "6900,3". A code without an entry is answered with an empty record, not with an error.
  std::map<std::string, std::vector<int32_t>> answers;
  // How much of a text the key must match depends on the call: GetValues and GetText look up the
  // whole query, SetValues the code without its values, SendText the first four characters.
  // "4A13,168,0" therefore fails one query, while "4101" fails a set whatever its items.
  std::map<std::string, int> failures;  // query or set code -> its error
  // Both lists take a text before its failure is looked up, so a refused send still counts as
  // sent. Busy writes land in sent too, as "busy,2".
  std::vector<std::string> sent, asked;
  int controllerType = 11;
  bool device = true;
  int32_t busyFlag = 0;
  bool busyOther = false;
  int saves = 0;

  int GetValues(const char* code, int count, int32_t* values) override {
    asked.push_back(code);
    // Zeroing comes before the failure check, so a failed query leaves zeros and not what the
    // caller's array held before.
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    CopyAnswer(answers[code], count, values);
    return 0;
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    const std::string text = SetText(code, count, values);
    sent.push_back(text);
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    return 0;
  }
  int SendText(const char* text) override {
    sent.push_back(text);
    // A text sent whole carries its items after the code, so "4101,128,0" is cut to "4101" before
    // the lookup.
    const std::string code = std::string(text).substr(0, 4);
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    return 0;
  }
  int GetText(const char* text, std::u16string* answer) override {
    asked.push_back(text);
    if (auto f = failures.find(text); f != failures.end()) return f->second;
    *answer = textAnswer;
    return 0;
  }
  std::u16string textAnswer;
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
  // The comma operator counts the save and then returns 0, so saving succeeds whenever it is
  // called and the tests can count how often.
  int SaveBodyData() override { return ++saves, 0; }
};

using Texts = std::vector<std::string>;

}  // namespace

// Enable and speed commands change one value of a record: they read it, replace that value and
// send the whole record back. With the Z record {0, 5, 2, 7}, enable 1 becomes 3 in the first
// place and gives "0210,3,5,2,7", and speed 4 goes in the third and gives "0210,0,5,4,7". A value
// out of range must return -4 with nothing sent.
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
    // Records are read under the 0A codes and written under the 02 ones. The values within a
    // record differ from each other, so one put in the wrong place shows in the sent text.
    body.answers = {{"0A10", {0, 5, 2, 7}}, {"0A18", {0, 1, 9}}, {"0A1C", {1, 3, 4}}};
    EXPECT_EQ(RunKnobCommand(body, c.id, c.input.data(), static_cast<int>(c.input.size()), nullptr), c.result) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
}

// The single-value commands pick their value out of the same records: Z speed is the third value
// of 0A10, X and Y speed the second of 0A18 and 0A1C. The Z enable state 3 is reported to the host
// as 1, and the Y setting gives two of its record's three values.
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
    // There is no entry for 0A2C, the fast-range query, so the X and Y speeds here have to come
    // from their records.
    body.answers = {{"0A10", {3, 5, 2, 7}}, {"0A18", {0, 1, 9}}, {"0A1C", {1, 3, 4}}, {"0A3C", {6}},
                    {"0A34", {8}},         {"0A38", {9}},        {"0A40", {10}},       {"0A28", {11}}};
    // Four is the longest answer in the table. The -99 fill makes a value the command failed to
    // write differ from the expected one.
    std::vector<int32_t> out(4, -99);
    EXPECT_EQ(RunKnobCommand(body, c.id, nullptr, 0, out.data()), c.result) << c.what;
    out.resize(c.output.size());
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_TRUE(body.sent.empty()) << c.what;
  }
}

TEST(MicFamilyKnobs, FastRangeFailedReadsAndMissingPointers) {
  RecordingBody body;
  // The X record alone would give speed 2, so a result of 3 can only come from the fast range.
  body.answers = {{"0A2C", {1}}, {"0A18", {1, 2, 0}}};
  int32_t out = 0;
  EXPECT_EQ(RunKnobCommand(body, 210, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 3);  // the fast range wins over the record
  // No Y record is set up: the one 0A2C answer decides the speed of both axes.
  EXPECT_EQ(RunKnobCommand(body, 212, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 3);

  // A failed read of the Z record: enable reported 0 with the read's error; an update sends nothing.
  body.failures["0A10"] = -10;
  // A value other than 0 beforehand proves that the failing command writes its output.
  out = 7;
  EXPECT_EQ(RunKnobCommand(body, 188, nullptr, 0, &out), -10);
  EXPECT_EQ(out, 0);
  const int32_t on = 1;
  body.sent.clear();
  // The update needs the record's other three values, so without the read there is nothing it
  // could send; the read's error is what the host gets.
  EXPECT_EQ(RunKnobCommand(body, 187, &on, 1, nullptr), -10);
  EXPECT_TRUE(body.sent.empty());

  // A failed fast-range read falls back to the record and its result.
  body.failures = {{"0A2C", -10}, {"0A18", -9}};
  // The fast-range error -10 is dropped, and the -9 of the record's read is what comes back.
  EXPECT_EQ(RunKnobCommand(body, 210, nullptr, 0, &out), -9);

  EXPECT_EQ(RunKnobCommand(body, 187, nullptr, 0, nullptr), -6);
  EXPECT_EQ(RunKnobCommand(body, 193, &on, 1, nullptr), -6);  // four values needed
  EXPECT_EQ(RunKnobCommand(body, 188, nullptr, 0, nullptr), -6);
  // Ids 213 to 216 lie inside the span but must not be claimed as knob commands.
  for (int id = 187; id <= 218; ++id) EXPECT_EQ(IsKnobCommand(id), id <= 212 || id >= 217) << id;
}

// The range check comes before the body check: busy 4 gives -4 even on type 13, where a valid
// value gives -9. Reading the data set lock returns 1 for a lock held by another client and also
// on type 14. The buzzer's 2 travels as 3, and a 3 read back becomes 2, since 3 AND 0xFE is 2.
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
    // The flag is set for every case, so the 0 expected on type 13 shows that the command does not
    // pass the flag on there.
    body.busyFlag = 3;
    body.answers = {{"0A04", {3}}};
    // Stays -99 where the command must leave the output alone, as the set commands and the refused
    // ones do.
    int32_t out = -99;
    EXPECT_EQ(RunBodyBusyCommand(body, c.id, &c.input, &out), c.result) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
    // Of these commands only the buzzer's set (290) stores the body data, once per call.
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
  // The save must follow a successful send; a refused buzzer text stores nothing.
  EXPECT_EQ(body.saves, 0);
  body.failures.clear();
  body.device = false;  // the link went while the command ran
  // The failure table is empty again, so the -9 comes from the missing device and not from the
  // send.
  EXPECT_EQ(RunBodyBusyCommand(body, 290, &two, nullptr), -9);
  EXPECT_EQ(RunBodyBusyCommand(body, 287, nullptr, nullptr), -6);
  EXPECT_EQ(RunBodyBusyCommand(body, 289, nullptr, nullptr), -6);
}

namespace {

// The input points into the vector, so the vector must outlive it and must not grow meanwhile. The
// non-const reference keeps temporaries from being passed.
FamilyInput Ints(std::vector<int32_t>& v) {
  FamilyInput in;
  in.ints = v.data();
  in.count = static_cast<int>(v.size());
  return in;
}

FamilyInput FamilyText(const std::u16string& t) {
  FamilyInput in;
  in.text = t;
  in.hasText = true;
  return in;
}

}  // namespace

// The preset number, 1 to 8, becomes the last digit of the code: run preset 3 is "4003", the
// address list of preset 8 is "4218". In a list the first value is the preset and item/value pairs
// follow until an item of 0, so 172 is not sent. A name arrives as number, comma, name; a further
// comma is refused, as commas separate the parts of the sent text.
TEST(MicFamilyModePresets, ListsNamesAndRanges) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> ints;
    std::u16string text;
    int result;
    Texts sent;
  } cases[] = {
      {"run preset 3", 249, {3}, u"", 0, {"4003"}},
      {"run preset 9", 249, {9}, u"", -4, {}},
      {"run preset 0", 249, {0}, u"", -4, {}},
      {"enable list ends at item 0", 251, {2, 128, 3, 160, 1, 0, 0, 172, 5}, u"", 0, {"4102,128,3,160,1"}},
      {"address list", 255, {8, 168, 100, 0, 0}, u"", 0, {"4218,168,100"}},
      {"name", 253, {}, u"4,Brightfield", 0, {"4204,Brightfield"}},
      {"name cut at its blank", 253, {}, u"4,Dark field", 0, {"4204,Dark"}},
      {"name with a comma", 253, {}, u"4,a,b", -4, {}},
      {"name with a control character", 253, {}, u"4,a\x01" u"b", -4, {}},
      {"name of preset 9", 253, {}, u"9,Name", -4, {}},
      {"name without a number", 253, {}, u"Name", -4, {}},
  };
  for (Case& c : cases) {
    RecordingBody body;
    // An empty text in the table means that the case passes its integers instead.
    const FamilyInput in = c.text.empty() ? Ints(c.ints) : FamilyText(c.text);
    EXPECT_EQ(RunModePresetCommand(body, c.id, in, nullptr, 0, 0), c.result) << c.what;
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
}

TEST(MicFamilyModePresets, QueriesClearAndLimits) {
  RecordingBody body;
  // The query names each item with a 0 in its value's place, so the 7 and 9 of the host's input
  // are not sent to the body.
  body.answers["4905,128,0,136,0"] = {128, 7, 136, 9};
  std::vector<int32_t> query = {5, 128, 7, 136, 9, 0, 0};
  // 45 values hold the preset number and 22 pairs: 1 + 2 * 22.
  int32_t out[45] = {};
  EXPECT_EQ(RunModePresetCommand(body, 252, Ints(query), out, 45, 0), 0);
  EXPECT_EQ(body.asked, Texts{"4905,128,0,136,0"});
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[4], 9);

  // The address query keeps the output's first value and reports the read's failure.
  body.failures["4A13,168,0"] = -10;
  std::vector<int32_t> address = {3, 168, 1, 0};
  out[0] = 77;
  EXPECT_EQ(RunModePresetCommand(body, 256, Ints(address), out, 45, 0), -10);
  EXPECT_EQ(out[0], 77);

  // At most 22 pairs go into an enable list.
  std::vector<int32_t> many = {1};
  // Items 100 to 129 are offered; the 22nd is 121, so 122 is the first that must be missing.
  for (int k = 0; k < 30; ++k) many.insert(many.end(), {100 + k, 1});
  body.sent.clear();
  EXPECT_EQ(RunModePresetCommand(body, 251, Ints(many), nullptr, 0, 0), 0);
  // Asserted, not expected, because the next lines index into the list.
  ASSERT_EQ(body.sent.size(), 1u);
  EXPECT_NE(body.sent[0].find(",121,1"), std::string::npos);
  EXPECT_EQ(body.sent[0].find(",122,1"), std::string::npos);

  // Clearing sends two lists of 20 items; the second only after the first was taken.
  body.sent.clear();
  std::vector<int32_t> one = {1};
  EXPECT_EQ(RunModePresetCommand(body, 250, Ints(one), nullptr, 0, 0), 0);
  ASSERT_EQ(body.sent.size(), 2u);
  // rfind with position 0 finds a match only at the start, which makes this a prefix test.
  EXPECT_EQ(body.sent[0].rfind("4101,128,0,136,0,", 0), 0u);
  EXPECT_EQ(body.sent[1].rfind("4101,193,0,136,0,", 0), 0u);
  body.sent.clear();
  body.failures["4101"] = -10;
  EXPECT_EQ(RunModePresetCommand(body, 250, Ints(one), nullptr, 0, 0), -10);
  // The recorder lists the refused text as well, so one entry means the first list was tried and
  // the second was not.
  EXPECT_EQ(body.sent.size(), 1u);

  // The name query copies the reply with its terminator, as far as the buffer reaches.
  body.textAnswer = u"Brightfield";
  char16_t name[8];
  EXPECT_EQ(RunModePresetCommand(body, 254, FamilyText(u"4"), name, 0, 8), 0);
  // Eight characters of room take seven of the name and the terminator.
  EXPECT_EQ(std::u16string(name), u"Brightf");
  EXPECT_EQ(body.asked.back(), "4A04");

  EXPECT_EQ(RunModePresetCommand(body, 249, FamilyInput{}, nullptr, 0, 0), -6);
  EXPECT_EQ(RunModePresetCommand(body, 252, Ints(query), nullptr, 0, 0), -6);
}

// The element asked for becomes part of the query text, so input 3 of command 301 is answered by
// the entry "6900,3". The eight-value commands check the count before use: too few inputs or too
// little output room gives -6.
TEST(MicFamilyObservation, InterlocksAndElements) {
  RecordingBody body;
  body.answers = {{"6800", {1}}, {"6900,3", {1, 0, 1, 0, 1, 0, 1, 0}}, {"6A00,2", {8, 7, 6, 5, 4, 3, 2, 1}}};
  std::vector<int32_t> one = {1}, eight = {1, 2, 3, 4, 5, 6, 7, 8}, three = {3}, two = {2};
  EXPECT_EQ(RunObservationCommand(body, 294, Ints(one), nullptr, 0), 0);
  EXPECT_EQ(RunObservationCommand(body, 296, Ints(one), nullptr, 0), 0);
  EXPECT_EQ(RunObservationCommand(body, 298, Ints(one), nullptr, 0), 0);
  EXPECT_EQ(RunObservationCommand(body, 300, Ints(eight), nullptr, 0), 0);
  EXPECT_EQ(RunObservationCommand(body, 302, Ints(eight), nullptr, 0), 0);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(body.sent, (Texts{"6000,1", "6004,1", "600C,1", "6100,1,2,3,4,5,6,7,8", "6200,1,2,3,4,5,6,7,8"}));
  int32_t out[8] = {};
  EXPECT_EQ(RunObservationCommand(body, 295, FamilyInput{}, out, 1), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(RunObservationCommand(body, 301, Ints(three), out, 8), 0);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(RunObservationCommand(body, 303, Ints(two), out, 8), 0);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[7], 1);
  EXPECT_EQ(RunObservationCommand(body, 300, Ints(one), nullptr, 0), -6);  // eight values needed
  EXPECT_EQ(RunObservationCommand(body, 301, Ints(three), out, 1), -6);    // room for eight needed
}

TEST(MicFamilyLan, AddressesAndBoardNumber) {
  struct Case {
    int id;
    const char* code;
    int count;
  } reads[] = {{129, "5800", 4}, {130, "5810", 8}, {131, "5814", 1}, {132, "5804", 4},
               {133, "5808", 4}, {134, "5820", 6}, {136, "5828", 6}},
    writes[] = {{137, "5000", 4}, {138, "5010", 8}, {139, "5014", 1}, {140, "5004", 4},
                {141, "5008", 4}, {142, "5020", 6}};
  // Eight values serve every command, and a command must take only its own count of them: 137
  // sends "5000,192,168,0,10" and 139 just "5014,192".
  const std::vector<int32_t> values = {192, 168, 0, 10, 5, 6, 7, 8};
  for (const Case& c : reads) {
    RecordingBody body;
    body.answers[c.code] = values;
    int32_t out[8] = {};
    EXPECT_EQ(RunLanCommand(body, c.id, nullptr, 0, nullptr, out), 0) << c.id;
    EXPECT_EQ(body.asked, Texts{c.code}) << c.id;
    // Values past the command's count must still be the 0 they began with, although the body
    // offered eight.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], k < c.count ? values[k] : 0) << c.id << " " << k;
    EXPECT_EQ(RunLanCommand(body, c.id, nullptr, 0, nullptr, nullptr), -6) << c.id;
  }
  for (const Case& c : writes) {
    RecordingBody body;
    EXPECT_EQ(RunLanCommand(body, c.id, values.data(), 8, nullptr, nullptr), 0) << c.id;
    std::string expected = c.code;
    for (int k = 0; k < c.count; ++k) expected += "," + std::to_string(values[k]);
    EXPECT_EQ(body.sent, Texts{expected}) << c.id;
    // One value fewer than the command needs must be refused; for 139 that is a count of 0.
    EXPECT_EQ(RunLanCommand(body, c.id, values.data(), c.count - 1, nullptr, nullptr), -6) << c.id;
  }

  // The board number is text of at most 16 characters. A longer one is shortened and sent, while a
  // comma or a line break is refused with -4 and nothing goes out.
  struct Board {
    std::u16string text;
    int result;
    Texts sent;
  } boards[] = {
      {u"ABCDEFGHIJKLMNOP", 0, {"5024,ABCDEFGHIJKLMNOP"}},
      {u"ABCDEFGHIJKLMNOPQRS", 0, {"5024,ABCDEFGHIJKLMNOP"}},  // cut after 16
      {u"K7-0042", 0, {"5024,K7-0042"}},
      {u"K7,0042", -4, {}},
      {u"K7\n0042", -4, {}},
  };
  for (const Board& b : boards) {
    RecordingBody body;
    EXPECT_EQ(RunLanCommand(body, 143, nullptr, 0, &b.text, nullptr), b.result);
    EXPECT_EQ(body.sent, b.sent);
  }
  RecordingBody body;
  body.textAnswer = u"BOARD-1234567890-XYZ";
  char16_t field[16];
  // Filled with nonzero characters so that whatever the command leaves unwritten shows.
  std::memset(field, 0xFF, sizeof field);
  EXPECT_EQ(RunLanCommand(body, 135, nullptr, 0, nullptr, field), 0);
  // The 16 characters fill the field and leave no room for a terminator, so the string is built
  // with an explicit length.
  EXPECT_EQ(std::u16string(field, 16), u"BOARD-1234567890");
  body.textAnswer = u"B1";
  EXPECT_EQ(RunLanCommand(body, 135, nullptr, 0, nullptr, field), 0);
  EXPECT_EQ(std::u16string(field), u"B1");
  // The last place held the previous number's final '0' character, so a zero here shows that a
  // short number clears the rest of the field.
  EXPECT_EQ(field[15], 0);
  EXPECT_EQ(RunLanCommand(body, 143, nullptr, 0, nullptr, nullptr), -6);
}
