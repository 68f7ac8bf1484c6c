// The system, initialisation, I/O and TTL, and unit families against a recording
// text layer: the texts each command sends, what it makes of the answers, its
// range and pointer checks and the settings it keeps.
#include "InitUnitCommands.h"
#include "IoTtlCommands.h"
#include "LibraryAttach.h"
#include "MicDevice.h"
#include "ServerTestSupport.h"
#include "Folders.h"
#include "Ka7_Mic_Driver.h"
#include "MicDeviceBase.h"
#include "SoftRecipe.h"
#include "SystemCommands.h"
#include "UnitSettingsCommands.h"
#include "TextLayerSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "TempFolders.h"

using namespace ka7::driver;
using namespace ka7::driver::testkit;

namespace {

using Texts = std::vector<std::string>;

// Answers queries from a table and records every text sent, as the body would see them.
class UnitBody : public SteadyBody<> {
 public:
  // Keyed by the full query text, arguments included, so "0B10,3" and "0B10,5" can answer
  // differently. A text without an entry gets an empty vector from operator[].
  std::map<std::string, std::vector<int32_t>> answers;
  std::map<std::string, std::u16string> textAnswers;
  std::map<std::string, int> failures;  // a code or whole text -> its error
  // Three separate logs: texts that change something, texts that ask, and calls that carry no
  // command text. A test can then demand that a read sent nothing, or that a command answered from
  // cached data asked nothing.
  Texts sent, asked, events;
  int controllerType = 11;
  double version = 2.5;
  uint64_t accessories = 0;
  uint64_t errorMask = 0;
  int variant = 0;
  int ports[2] = {0, 0};
  int mounting[5] = {};
  int lampKind = -1;
  int ioWord = 0;
  uint8_t area[672] = {};
  // Kept on the heap and filled through SetMeta by byte offset. MetadataCache hands out a copy of
  // it.
  std::unique_ptr<MIC_METADATA> meta = std::make_unique<MIC_METADATA>();
  // The last record given to SetLogicalRange, held whole so a test can check both its usage mask
  // and its values.
  MIC_METADATA written{};
  int objectives = 0;
  int32_t recipeStatus = 0;
  // Entries 0 to 23 belong to the lines selected by the mask bits, entry 24 is the software delay.
  uint32_t delays[25] = {};
  int saves = 0, waits = 0;
  int waitResult = 0;
  std::map<int, std::string> opticsPaths;

  // Cleared as raw bytes because the tests address this record by offset: any position they have
  // not set then reads as 0.
  UnitBody() { std::memset(meta.get(), 0, sizeof *meta); }

  // The whole text is looked up before its first four characters, so an exact entry wins over one
  // for the code. With only "0108,3" in the table, "0108,2" passes and one of sixteen similar
  // commands fails. With "0310" in the table, every "0310,..." fails.
  int Failure(const std::string& text) {
    if (auto f = failures.find(text); f != failures.end()) return f->second;
    if (auto f = failures.find(text.substr(0, 4)); f != failures.end()) return f->second;
    return 0;
  }
  int GetValues(const char* code, int count, int32_t* values) override {
    asked.push_back(code);
    // Zeroed before the failure check, so a failing query hands back zeros and not the caller's
    // old contents. The switch test relies on this when it expects inverted zeros after a failed
    // read.
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (int r = Failure(code)) return r;
    CopyAnswer(answers[code], count, values);
    return 0;
  }
  // The text is logged before the failure is looked up, so a refused command still appears in
  // `sent`. Tests that expect an empty `sent` therefore prove that the command was stopped before
  // it reached the body.
  int SetValues(const char* code, int count, const int32_t* values) override {
    const std::string text = SetText(code, count, values);
    sent.push_back(text);
    return Failure(text);
  }
  int SendText(const char* text) override {
    sent.push_back(text);
    return Failure(text);
  }
  int GetText(const char* text, std::u16string* answer) override {
    asked.push_back(text);
    // Cleared ahead of the failure check: a failed query leaves an empty string, which the
    // identification test then expects to find in the host's output.
    answer->clear();
    if (int r = Failure(text)) return r;
    *answer = textAnswers[text];
    return 0;
  }
  int ControllerType() override { return controllerType; }
  int SaveBodyData() override {
    events.push_back("save");
    // The comma expression counts the save and still returns 0, so a save succeeds here whatever
    // else is set to fail.
    return ++saves, 0;
  }
  double FirmwareVersion() override { return version; }
  uint64_t AccessoryMask() override { return accessories; }
  uint64_t ErrorMask() override { return errorMask; }
  int BodyVariantWord() override {
    events.push_back("variant");
    return variant;
  }
  // Indexed from 0 without a range check; `ports` has two entries, so s must be 0 or 1.
  int ShutterPort(int s) override { return ports[s]; }
  int MountingValue(int u) override { return mounting[u]; }
  int DiaLampKind() override { return lampKind; }
  void CopyDeviceArea(uint8_t* out) override { std::memcpy(out, area, sizeof area); }
  int IoSignalWord() override { return ioWord; }
  int RequestStatusPage(int type) override {
    // The argument counts from 0 while the logged name counts from 1: type 1 is logged as "page2".
    events.push_back("page" + std::to_string(type + 1));
    return 0;
  }
  int WaitForDevice() override {
    events.push_back("wait");
    return ++waits, waitResult;
  }
  int SendTextOverlap(const char* text) override {
    // The prefix sets commands sent without waiting apart from those sent by SendText. The failure
    // lookup uses the bare text, so one entry covers both ways of sending.
    sent.push_back(std::string("overlap:") + text);
    return Failure(text);
  }
  int ShowSimulationWindow(int show) override {
    events.push_back("window" + std::to_string(show));
    return 0;
  }
  int ServerVersionText(std::string* text) override { return *text = "1.4.0", 0; }
  std::string LibraryVersionText() override { return "1.4.0"; }
  int CountCameras() override {
    // Logged so that a test can show that no camera search took place.
    events.push_back("discovery");
    return 2;
  }
  int MetadataCache(MIC_METADATA* out) override { return std::memcpy(out, meta.get(), sizeof *out), 0; }
  int SetLogicalRange(const MIC_METADATA& record) override {
    std::memcpy(&written, &record, sizeof written);
    events.push_back("range");
    return 0;
  }
  int ObjectiveCount() override { return objectives; }
  int CopyObjectives(uint8_t* out, int most) override {
    // Each 192-byte record is filled with one letter, 'a' for record 0 and 'c' for record 2,
    // starting over after 26, so a misplaced record shows. The caller must supply room for `most`
    // records.
    for (int i = 0; i < most; ++i) std::memset(out + 192 * i, 'a' + i % 26, 192);
    return most;
  }
  int OpticsListPath(int kind, std::string* path) override {
    *path = opticsPaths[kind];
    return 0;
  }
  int SoftwareTrigger(int32_t packed) override {
    events.push_back("trigger," + std::to_string(packed));
    return Failure("trigger");
  }
  int SetRecipeStatus(int value) override { return recipeStatus = value, 0; }
  int GetRecipeStatus(int32_t* value) override { return *value = recipeStatus, 0; }
  // As the engine keeps them: capped at 60000 ms; mask 0 or negative sets the software delay.
  int SetRecipeDelays(int64_t mask, uint64_t ms) override {
    // Capped before the narrowing to 32 bits. In the other order 0x100000010 would shrink to 16
    // and slip under the cap.
    const uint32_t d = ms > 60000 ? 60000 : static_cast<uint32_t>(ms);
    if (mask <= 0) delays[24] = d;
    // Mask 0 reaches all 24 lines; any other mask reaches the lines whose bits are set, so 0x100
    // changes entry 8 alone. A negative mask is read by its two's-complement bits: -1 sets every
    // line as well as the software delay.
    for (int i = 0; i < 24; ++i)
      if (mask == 0 || (static_cast<uint64_t>(mask) & (uint64_t{1} << i))) delays[i] = d;
    // The delay is logged as received, before the cap, so a test can tell whether the command
    // passed on all 64 bits.
    events.push_back("delays," + std::to_string(mask) + "," + std::to_string(ms));
    return 0;
  }
  int GetRecipeDelays(uint32_t* out) override { return std::memcpy(out, delays, sizeof delays), 0; }
  void RecipeIoEdge() override { events.push_back("edge"); }
  void SleepMs(int ms) override { events.push_back("sleep" + std::to_string(ms)); }

  // The offset counts bytes from the start of the record. Copying through memcpy avoids writing
  // through a pointer of an unrelated type.
  void SetMeta(size_t offset, int32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(meta.get()) + offset, &v, 4); }
};

// The host's record and output for one call.
struct Call {
  std::vector<uint8_t> in;
  // Filled with 0xEE so that an untouched byte can be told from a written 0. An int32 nobody wrote
  // reads as 0xEEEEEEEE.
  std::vector<uint8_t> out = std::vector<uint8_t>(1024, 0xEE);
  std::u16string text;
  // Each flag decides whether Io() hands over that pointer. Turning one off imitates a host that
  // passed null for it.
  bool hasIn = true, hasOut = true, hasText = false;

  // Packs the values as consecutive 4-byte integers. An empty list leaves `in` empty, which Io()
  // treats like no input at all.
  static Call Ints(std::vector<int32_t> v) {
    Call c;
    c.in.resize(v.size() * 4);
    if (!v.empty()) std::memcpy(c.in.data(), v.data(), c.in.size());
    return c;
  }
  // The result points into this object and owns nothing, so the Call must outlive the command. A
  // temporary as in Call().Io() is still good inside the call expression, since it lives to the
  // end of the full expression.
  HostIo Io() {
    HostIo io;
    if (hasIn && !in.empty()) {
      io.in = in.data();
      io.inBytes = in.size();
    }
    if (hasText) io.text = &text;
    if (hasOut) {
      io.out = out.data();
      io.outBytes = out.size();
    }
    return io;
  }
  // The index counts 4-byte values, not bytes: Out(2) reads bytes 8 to 11.
  int32_t Out(int i) const {
    int32_t v;
    std::memcpy(&v, out.data() + 4 * i, 4);
    return v;
  }
  // Reads 16-bit units up to the first zero unit, or to the end of the buffer. On an untouched
  // buffer it returns a long run of 0xEEEE units, so an expected empty text proves that a
  // terminator was written.
  std::u16string OutText() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      char16_t c;
      std::memcpy(&c, out.data() + i, 2);
      if (c == 0) break;
      s += c;
    }
    return s;
  }
};

// Takes the Call by reference because Io() points into it, which lets the test read the output
// afterwards. The simulator argument defaults to 0.
int RunSystem(UnitBody& body, UnitFamilyState& state, int id, Call& call, int simulator = 0) {
  return RunSystemCommand(body, state, id, call.Io(), simulator);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// System, identification and switches

TEST(MicFamilySystem, SimpleCommandsSendTheirTexts) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> input;
    int result;
    Texts sent;
    std::vector<int32_t> output;
  } cases[] = {
      {"filter shutter initial position", 153, {2}, 0, {"1320,2"}, {}},
      {"mosa sub initial position", 161, {1}, 0, {"1330,1"}, {}},
      {"light path initial position read", 154, {}, 0, {}, {7}},
      {"shuttle switch read with its number", 264, {3}, 0, {}, {3, 9}},
      {"shuttle switch set", 265, {1, 4}, 0, {"0324,1,4"}, {}},
      {"joystick switch", 271, {1}, 0, {"0308,1"}, {}},
      {"body switch read", 272, {2}, 0, {}, {2, 1}},
      {"body switch set", 273, {2, 0}, 0, {"0304,2,0"}, {}},
      {"joystick display mode", 343, {3}, 0, {"0330,3"}, {}},
      {"incubator mount: low four bits, never a NUL kind", 347, {0x35}, 0, {"1000,90,5, "}, {}},
      {"incubator read: the code is the second value", 348, {}, 0, {}, {4}},
  };
  // Each case gets a new body and state, so no log, kept switch or earlier setting can carry over
  // into the next one.
  for (const Case& c : cases) {
    UnitBody body;
    // The two-part keys show that the switch number goes into the query: input 3 must ask
    // "0B24,3". The "1800,90" answer holds three values, and command 348 must return the middle
    // one, 4.
    body.answers = {{"1B24", {7}}, {"0B24,3", {3, 9}}, {"0B04,2", {2, 1}}, {"1800,90", {90, 4, 0}}};
    UnitFamilyState state;
    Call call = Call::Ints(c.input);
    EXPECT_EQ(RunSystem(body, state, c.id, call), c.result) << c.what;
    // Read cases list no texts, so this also fails a read that sends something. For the incubator
    // mount, 0x35 keeps its low four bits, 5, and the kind that was not given goes out as a space.
    EXPECT_EQ(body.sent, c.sent) << c.what;
    // Checks just the values a case lists; whatever follows them in the output is not compared.
    for (size_t i = 0; i < c.output.size(); ++i) EXPECT_EQ(call.Out(static_cast<int>(i)), c.output[i]) << c.what;
  }
}

TEST(MicFamilySystem, IdentificationTexts) {
  struct Case {
    const char* what;
    int id;
    int part;
    int result;
    const char* asked;  // null: the body is not asked
    std::u16string text;
  } cases[] = {
      {"version of part 0", 3, 0, 0, "0800,5", u"V1.23"},
      {"part 1 reads as part 0", 3, 1, 0, "0800,5", u"V1.23"},
      {"checksum of part 7", 4, 7, 0, "0874,5", u"V1.23"},
      {"program name of part 8", 5, 8, 0, "0888,5", u"V1.23"},
      {"server program version", 3, 9, 0, nullptr, u"1.4.0"},
      {"library version", 3, 10, 0, nullptr, u"1.4.0"},
      {"controller version from its fourth character", 3, 11, 0, "E830", u"4.56"},
      {"server program name without the body", 5, 9, 0, nullptr, u"OrvelKa7S.exe"},
      {"library name", 5, 10, 0, nullptr, u"Ka7_Mic_Driver.dll"},
      {"checksum part 9 has no source: refused, empty text", 4, 9, -4, nullptr, u""},
      {"program name part 11: refused, empty text", 5, 11, -4, nullptr, u""},
  };
  for (const Case& c : cases) {
    UnitBody body;
    // Command 3 with part 11 asks "E830" and gets "E834.56". Dropping the first three characters
    // leaves "4.56".
    body.textAnswers = {{"0800,5", u"V1.23"}, {"0874,5", u"V1.23"}, {"0888,5", u"V1.23"}, {"E830", u"E834.56"}};
    UnitFamilyState state;
    // The second input value, 5, becomes the argument of the query, as in "0800,5". The cases that
    // expect no query show that it is unused for the server and library parts.
    Call call = Call::Ints({c.part, 5});
    EXPECT_EQ(RunSystem(body, state, c.id, call), c.result) << c.what;
    // For the refused cases this is more than a formality: the output starts as 0xEE bytes, so the
    // empty text must have been written although the command returned -4.
    EXPECT_EQ(call.OutText(), c.text) << c.what;
    // The comparison is on the whole log, so a second query, or one made for a part the server
    // answers by itself, also fails.
    EXPECT_EQ(body.asked, c.asked ? Texts{c.asked} : Texts{}) << c.what;
  }
}

TEST(MicFamilySystem, IdentificationEdges) {
  UnitBody body;
  UnitFamilyState state;
  // Part 12 of the version: refused, the output untouched.
  Call call = Call::Ints({12, 0});
  // Unlike checksum part 9, which is refused with an empty text, a part number beyond the table
  // must not touch the output. The 0xEE in the first byte shows this.
  EXPECT_EQ(RunSystem(body, state, 3, call), -4);
  EXPECT_EQ(call.out[0], 0xEE);
  // A failing body query still writes its (empty) text and reports the error.
  body.failures["0830,0"] = -10;
  call = Call::Ints({3, 0});
  EXPECT_EQ(RunSystem(body, state, 3, call), -10);
  EXPECT_EQ(call.OutText(), u"");
  // The first byte has turned from 0xEE to 0, so the terminator was stored in spite of the error.
  EXPECT_EQ(call.out[0], 0);
  // A reply longer than its field is cut and terminated: 9 characters of a version.
  body.textAnswers["0840,0"] = u"ABCDEFGHIJKLMNOP";
  call = Call::Ints({4, 0});
  EXPECT_EQ(RunSystem(body, state, 3, call), 0);
  // Nine characters and the terminator make ten 16-bit units. The 16-character reply loses
  // everything from "J" on.
  EXPECT_EQ(call.OutText(), u"ABCDEFGHI");
  // No input, no output.
  call.hasIn = false;
  EXPECT_EQ(RunSystem(body, state, 3, call), -6);
  call = Call::Ints({0, 0});
  call.hasOut = false;
  // A missing pointer gives -6, while an unacceptable value gives -4. The two stay distinct here
  // and in the other families.
  EXPECT_EQ(RunSystem(body, state, 3, call), -6);
}

TEST(MicFamilySystem, UserCommandsCarryOnlyCommandText) {
  struct Case {
    const char* what;
    int id;
    std::u16string text;
    int result;
    Texts sent;
  } cases[] = {
      {"sent and waited for", 6, u"0204,3", 0, {"0204,3"}},
      {"sent without waiting", 7, u"23D4,100,1", 0, {"overlap:23D4,100,1"}},
      {"a control character would end the command", 6, u"0204,3\r0108,1", -4, {}},
      {"a NUL inside is refused too", 6, std::u16string(u"0204\0,1", 7), -4, {}},
      {"not ASCII", 6, u"0204,\u00e9", -4, {}},
      {"empty", 6, u"", -4, {}},
      {"longer than 511 bytes", 6, std::u16string(512, u'1'), -4, {}},
  };
  for (const Case& c : cases) {
    UnitBody body;
    UnitFamilyState state;
    Call call;
    // User commands take their text from the text pointer and not from the integer input, so the
    // flag must be on for each of these cases.
    call.hasText = true;
    call.text = c.text;
    EXPECT_EQ(RunSystem(body, state, c.id, call), c.result) << c.what;
    // An empty log for the refused texts shows that the check comes before sending. For
    // "0204,3\r0108,1" not even the part before the carriage return may go out.
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
  UnitBody body;
  UnitFamilyState state;
  body.textAnswers["0A04"] = u"0A04,3";
  Call call;
  call.hasText = true;
  call.text = u"0A04";
  EXPECT_EQ(RunSystem(body, state, 8, call), 0);
  EXPECT_EQ(call.OutText(), u"0A04,3");
  // "0A04,3" is six characters, 12 bytes, and the terminator takes bytes 12 and 13. Byte 14 is the
  // first that must stay untouched.
  EXPECT_EQ(call.out[14], 0xEE);  // nothing written past the terminator
  call.hasText = false;
  EXPECT_EQ(RunSystem(body, state, 8, call), -6);
}

TEST(MicFamilySystem, ProgrammableSwitchesKeepTheirTable) {
  UnitBody body;
  UnitFamilyState state;
  body.answers["0B10,3"] = {3, 7};
  Call call = Call::Ints({3});
  EXPECT_EQ(RunSystem(body, state, 266, call), 0);
  EXPECT_EQ(call.Out(0), 3);
  EXPECT_EQ(call.Out(1), 7);
  // Switches count from 1 and the table from 0, so switch 3 lives at index 2. Its mask bit is 1 <<
  // 2, or 0x4, set because the assignment 7 is not zero.
  EXPECT_EQ(state.switchAssignment[2], 7);
  EXPECT_EQ(state.switchMask, 0x4);
  EXPECT_EQ(state.switchSource, 0);
  call = Call::Ints({3, 0});
  EXPECT_EQ(RunSystem(body, state, 267, call), 0);
  EXPECT_EQ(body.sent, Texts{"0310,3,0"});
  // Assigning 0 clears the switch's bit again, and the source flag goes from 0 after the read to 1
  // after the write.
  EXPECT_EQ(state.switchMask, 0);
  EXPECT_EQ(state.switchSource, 1);
  // A refused write leaves the table as it was.
  body.failures["0310"] = -1;
  call = Call::Ints({5, 9});
  // The body's error comes back unchanged, and the table may be updated only after the body has
  // accepted the write. Index 4, switch 5, therefore keeps its 0.
  EXPECT_EQ(RunSystem(body, state, 267, call), -1);
  EXPECT_EQ(state.switchAssignment[4], 0);
}

TEST(MicFamilySystem, SwitchEnableFromTheBodyOrEmulated) {
  // Firmware 1.2 and later answer for themselves; the outputs are inverted.
  UnitBody body;
  UnitFamilyState state;
  // The body reports 1 for a disabled switch and the host expects 1 for an enabled one. The answer
  // 0,1,0,0,1,0,0,0 becomes 1,0,1,1,0,1,1,1, of which positions 0, 1, 4 and 7 are compared.
  body.answers["0B28"] = {0, 1, 0, 0, 1, 0, 0, 0};
  Call call;
  EXPECT_EQ(RunSystem(body, state, 268, call), 0);
  EXPECT_EQ((std::vector<int32_t>{call.Out(0), call.Out(1), call.Out(4), call.Out(7)}),
            (std::vector<int32_t>{1, 0, 0, 1}));
  call = Call::Ints({4, 0});
  EXPECT_EQ(RunSystem(body, state, 269, call), 0);
  // The inversion applies to writing as well: the host's 0 for switch 4 goes out as 1.
  EXPECT_EQ(body.sent, Texts{"0328,4,1"});

  // Firmware 1.1: a switch assigned 0 is disabled.
  UnitBody old;
  old.version = 1.1;
  // Older firmware has no enable query to rely on, so the state is worked out from the eight
  // assignments. Switch 3 is given 0 and the others 11 to 18, so only switch 3 counts as disabled.
  for (int n = 1; n <= 8; ++n) old.answers["0B10," + std::to_string(n)] = {n, n == 3 ? 0 : 10 + n};
  call = Call();
  EXPECT_EQ(RunSystem(old, state, 268, call), 0);
  EXPECT_EQ(call.Out(2), 0);
  EXPECT_EQ(call.Out(1), 1);
  // A read that fails stops the loop; the rest report enabled... of nothing read: inverted zeros.
  old.failures["0B10,5"] = -10;
  call = Call();
  EXPECT_EQ(RunSystem(old, state, 268, call), -10);
  EXPECT_EQ(call.Out(2), 0);
  // Switch 7 was not read after the failure at switch 5, so its disabled flag is still zero and
  // inverts to 1. The error is still returned, so the host can tell that the values are
  // incomplete.
  EXPECT_EQ(call.Out(6), 1);
  old.failures.clear();

  // Disabling switch 2 (assigned 5) writes 0; enabling writes 5 back; 9 is refused.
  old.answers["0B10,2"] = {2, 5};
  call = Call::Ints({2, 0});
  EXPECT_EQ(RunSystem(old, state, 269, call), 0);
  // The table now answers as the body would after the first disable. A second disable that saved
  // this 0 over the 5 would lose the assignment.
  old.answers["0B10,2"] = {2, 0};
  call = Call::Ints({2, 0});
  EXPECT_EQ(RunSystem(old, state, 269, call), 0);  // twice: the saved 5 stays
  call = Call::Ints({2, 1});
  EXPECT_EQ(RunSystem(old, state, 269, call), 0);
  // The last text is the proof: enabling writes back 5, the value from before the first disable,
  // although the body reported 0 in between.
  EXPECT_EQ(old.sent, (Texts{"0310,2,0", "0310,2,0", "0310,2,5"}));
  EXPECT_EQ(state.switchDisabled[1], 0);
  call = Call::Ints({9, 0});
  EXPECT_EQ(RunSystem(old, state, 269, call), -4);
}

TEST(MicFamilySystem, DisabledSwitchesComeBackAtClose) {
  UnitBody body;
  body.version = 1.1;
  UnitFamilyState state;
  body.answers["0B10,4"] = {4, 6};
  // Opening reads the assignments while they are still intact. The value 6 of switch 4 is kept at
  // index 3 before anything can disable it.
  SystemFamilyOpened(body, state);
  EXPECT_EQ(state.savedSwitch[3], 6);
  Call call = Call::Ints({4, 0});
  EXPECT_EQ(RunSystem(body, state, 269, call), 0);
  body.answers["0B10,4"] = {4, 0};
  // Emptied so that the next comparison sees only what closing sends, not the write that disabled
  // the switch.
  body.sent.clear();
  // Closing writes the saved assignment back for the switch still disabled. One text is expected,
  // so the other seven switches must not be written.
  SystemFamilyClosing(body, state);
  EXPECT_EQ(body.sent, Texts{"0310,4,6"});
  // A newer body is left alone.
  UnitBody newer;
  SystemFamilyOpened(newer, state);
  SystemFamilyClosing(newer, state);
  // The default version 2.5 has its own enable command, so neither opening nor closing may query
  // the assignments.
  EXPECT_TRUE(newer.asked.empty());
}

TEST(MicFamilySystem, CachedTypesAndLists) {
  UnitBody body;
  UnitFamilyState state;
  Call call;
  // Nosepiece type: 0 without the nosepiece whatever the range.
  body.SetMeta(9268, 7);
  EXPECT_EQ(RunSystem(body, state, 277, call), 0);
  EXPECT_EQ(call.Out(0), 0);
  // Bit 0x4 of the accessory mask marks the nosepiece as present. The cached value 7, ignored a
  // moment ago, now becomes the answer.
  body.accessories = 0x4;
  EXPECT_EQ(RunSystem(body, state, 277, call), 0);
  EXPECT_EQ(call.Out(0), 7);
  body.accessories = 0x4 | 0x1000000;
  EXPECT_EQ(RunSystem(body, state, 277, call), 0);
  // With bit 0x1000000 set as well, the type is 6 although the cached range still says 7: the
  // accessory bit takes precedence over the range.
  EXPECT_EQ(call.Out(0), 6);
  body.accessories = 0x4;
  body.variant = 0x1111;
  body.SetMeta(9268, 0);  // no range read yet: six positions
  EXPECT_EQ(RunSystem(body, state, 277, call), 0);
  EXPECT_EQ(call.Out(0), 5);
  // Focus-holding type by the variant word, 0 without the unit.
  struct {
    uint64_t acc;
    int word, type;
  } zlk[] = {{0, 0x1011, 0}, {0x200, 0x1011, 1}, {0x200, 0x1031, 2}, {0x200, 0x1111, 3}, {0x200, 0x2222, 0}};
  for (const auto& z : zlk) {
    body.accessories = z.acc;
    body.variant = z.word;
    // Emptied in each round, because the check below asks whether this one call requested
    // anything.
    body.events.clear();
    EXPECT_EQ(RunSystem(body, state, 278, call), 0);
    EXPECT_EQ(call.Out(0), z.type) << z.word;
    // Ties the two conditions together: with the unit there must be an event, without it none.
    // Even the row with the unknown word 0x2222, which gives type 0, has to ask first.
    EXPECT_EQ(body.events.empty(), z.acc == 0);  // no page-3 request without the unit
  }
  // Stage type and cameras of the simulated body from the cached area.
  body.area[481] = 0x2;
  body.area[572] = 0x40;
  EXPECT_EQ(RunSystem(body, state, 279, call), 0);
  EXPECT_EQ(call.Out(0), 1);
  body.events.clear();
  // The last argument marks a simulated body, whose camera count of 1 comes from the cached area.
  // With 0 the count of 2 comes from CountCameras.
  EXPECT_EQ(RunSystem(body, state, 275, call, 1), 0);
  EXPECT_EQ(call.Out(0), 1);
  EXPECT_TRUE(body.events.empty());  // no discovery on the simulated body
  EXPECT_EQ(RunSystem(body, state, 275, call, 0), 0);
  EXPECT_EQ(call.Out(0), 2);
  // Light-path name: the first ten characters, terminated.
  const char16_t name[] = u"Eyepiece100-Camera0";
  std::memcpy(reinterpret_cast<uint8_t*>(body.meta.get()) + 4744 + 80, name, sizeof name);
  call = Call::Ints({2});
  EXPECT_EQ(RunSystem(body, state, 276, call), 0);
  // "Eyepiece" has eight letters, so the tenth character is the first 0 of "100". The stored name
  // is longer than the field and has to be cut there.
  EXPECT_EQ(call.OutText(), u"Eyepiece10");
  call = Call::Ints({5});
  EXPECT_EQ(RunSystem(body, state, 276, call), -4);
  // Masks.
  body.accessories = 0x123456789ull;
  // Both masks have bits above the low 32 set, so a value passed through a 32-bit integer on the
  // way would not compare equal.
  body.errorMask = 0x8000000000000001ull;
  call = Call();
  EXPECT_EQ(RunSystem(body, state, 284, call), 0);
  uint64_t v;
  // The mask fills the first eight output bytes; it is copied out because the byte buffer gives no
  // promise of 64-bit alignment.
  std::memcpy(&v, call.out.data(), 8);
  EXPECT_EQ(v, 0x123456789ull);
  EXPECT_EQ(RunSystem(body, state, 285, call), 0);
  std::memcpy(&v, call.out.data(), 8);
  EXPECT_EQ(v, 0x8000000000000001ull);
}

TEST(MicFamilySystem, ObjectivesListStaysInItsBuffer) {
  UnitBody body;
  UnitFamilyState state;
  body.objectives = 3;
  Call call;
  EXPECT_EQ(RunSystem(body, state, 281, call), 0);
  EXPECT_EQ(call.Out(0), 3);
  EXPECT_EQ(RunSystem(body, state, 280, call), 0);
  // The command returns an address, not the records. It points into `state`, so it is good only
  // while the state lives and its vector is not reallocated.
  uint64_t address;
  std::memcpy(&address, call.out.data(), 8);
  const auto* records = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  // An ASSERT, because the lines below read through this pointer. It must be the state's own
  // buffer before it may be followed.
  ASSERT_EQ(records, state.objectivesList.data());
  // The buffer has its full size of 500 records of 192 bytes, 96000 bytes, even when the body has
  // only three objectives.
  EXPECT_EQ(state.objectivesList.size(), 500u * 192u);
  EXPECT_EQ(records[2 * 192], 'c');
  // The first byte past the three copied records is 0, so a reader does not meet leftovers there.
  EXPECT_EQ(records[3 * 192], 0);
  // More than the buffer holds: refused, nothing copied over its end.
  body.objectives = 501;
  EXPECT_EQ(RunSystem(body, state, 281, call), -9);
  // The count is set to 0 along with the error, so a host that ignores the -9 does not walk
  // through 501 records.
  EXPECT_EQ(call.Out(0), 0);
  EXPECT_EQ(RunSystem(body, state, 280, call), -9);
  EXPECT_EQ(state.objectivesList.size(), 500u * 192u);
  body.objectives = 500;
  // The limit is inclusive: 500 records fill the buffer exactly and are accepted.
  EXPECT_EQ(RunSystem(body, state, 280, call), 0);
}

TEST(MicFamilySystem, OpticsListFiles) {
  const std::string path = ::testing::TempDir() + "ka7_unit_family_list.txt";
  {
    // Binary mode keeps the \r\n line ends as written, so the reader has to deal with them itself
    // on every platform.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Two entries with a blank line between them, and spaces around the first comma. The expected
    // count of 2 shows that the blank line is not an entry.
    const char text[] = "Plan 10x , P10\r\n\r\nPlan 20x,P20\r\n";
    // The size is reduced by one so that the string's terminating NUL does not end up in the file.
    std::fwrite(text, 1, sizeof text - 1, f);
    std::fclose(f);
  }
  UnitBody body;
  body.opticsPaths[2] = path;
  UnitFamilyState state;
  Call call = Call::Ints({2});
  EXPECT_EQ(RunSystem(body, state, 283, call), 0);
  EXPECT_EQ(call.Out(0), 2);
  // List kind, then entry index from 0: entry 1 is "Plan 20x", since the blank line does not use
  // up an index.
  call = Call::Ints({2, 1});
  EXPECT_EQ(RunSystem(body, state, 282, call), 0);
  OpticsNameRecord rec;
  std::memcpy(&rec, call.out.data(), sizeof rec);
  EXPECT_EQ(std::u16string(rec.name), u"Plan 20x");
  EXPECT_EQ(std::u16string(rec.code), u"P20");
  // Kinds outside the accepted range are refused at both ends, 7 here and -1 below, with -4 and
  // not a file error.
  call = Call::Ints({7, 0});
  EXPECT_EQ(RunSystem(body, state, 282, call), -4);
  call = Call::Ints({-1});
  EXPECT_EQ(RunSystem(body, state, 283, call), -4);
  std::remove(path.c_str());
}

TEST(MicFamilySystem, SettingsOfTheDevice) {
  UnitBody body;
  UnitFamilyState state;
  struct {
    // Stored values stay within 0 to 1000: 5000 becomes 1000 and -3 becomes 0, while both ends and
    // their neighbours 1 and 999 pass unchanged.
    int32_t in, stored;
  } delays[] = {{5000, 1000}, {-3, 0}, {0, 0}, {1, 1}, {1000, 1000}, {999, 999}};
  for (const auto& d : delays) {
    Call call = Call::Ints({d.in});
    EXPECT_EQ(RunSystem(body, state, 332, call), 0);
    // A new Call for each read, so the output holds 0xEE bytes until command 331 writes it; an old
    // result cannot pass for a new one.
    Call read;
    EXPECT_EQ(RunSystem(body, state, 331, read), 0);
    EXPECT_EQ(read.Out(0), d.stored) << d.in;
  }
  Call call = Call::Ints({5});
  EXPECT_EQ(RunSystem(body, state, 274, call), 0);
  // The input was 5 and the kept value is 1, so the number itself is not stored.
  EXPECT_EQ(state.funcButtonEventType, 1);
  call = Call::Ints({4, 5, 6});
  EXPECT_EQ(RunSystem(body, state, 292, call), 0);
  Call read;
  EXPECT_EQ(RunSystem(body, state, 293, read), 0);
  EXPECT_EQ((std::vector<int32_t>{read.Out(0), read.Out(1), read.Out(2)}), (std::vector<int32_t>{4, 5, 6}));
  call = Call();
  call.in.resize(8);
  // 0.25 has an exact binary form, and the value is only stored and copied back, so an exact
  // comparison is right.
  const double notify = 0.25;
  std::memcpy(call.in.data(), &notify, 8);
  EXPECT_EQ(RunSystem(body, state, 330, call), 0);
  EXPECT_EQ(RunSystem(body, state, 329, read), 0);
  double back = 0;
  std::memcpy(&back, read.out.data(), 8);
  EXPECT_EQ(back, 0.25);
  // The simulator window: shown or hidden; any other value refused.
  call = Call::Ints({0, 1});
  EXPECT_EQ(RunSystem(body, state, 0, call), 0);
  call = Call::Ints({0, 2});
  EXPECT_EQ(RunSystem(body, state, 0, call), -4);
  // One event for two calls: the refused value 2 did not reach the window function.
  EXPECT_EQ(body.events, Texts{"window1"});
  // A command that needs an output refuses a missing one.
  call.hasOut = false;
  EXPECT_EQ(RunSystem(body, state, 331, call), -6);
}

// ---------------------------------------------------------------------------------------------
// Unit initialisation and data-set preparation

TEST(MicFamilyInitUnit, InitialisationSendsTheUnitsInOrder) {
  struct Case {
    const char* what;
    // Units are initialised only where both masks have the bit: a request of 0x5 on a body with
    // 0x4 leaves 0x4, hence the single text "D080".
    uint64_t mask, accessories;
    int port1, port2;
    Texts sent;
  } cases[] = {
      {"mask 0 with shutter 1 on port 2", 0, ~0ull, 2, 0, {"D0B0"}},
      {"XY stage", 0x2, ~0ull, 0, 0, {"D0A8", "D0AC"}},
      {"focus holding", 0x200, ~0ull, 0, 0, {"D0C8", "D0C9", "D0CA", "D0CB"}},
      {"a unit the body lacks", 0x1 | 0x4, 0x4, 0, 0, {"D080"}},
      {"table order, shutters between", 0x8000000 | 0x80000 | 0x1 | 0x100, ~0ull, 1, 3,
       {"D0A0", "D098", "D0B0", "D0B1", "D094", "D0C2"}},
  };
  for (const Case& c : cases) {
    UnitBody body;
    body.accessories = c.accessories;
    body.ports[0] = c.port1;
    body.ports[1] = c.port2;
    Call call;
    // The mask is a 64-bit value and takes eight input bytes, so Call::Ints does not fit here.
    call.in.resize(8);
    std::memcpy(call.in.data(), &c.mask, 8);
    EXPECT_EQ(RunInitUnitCommand(body, 304, call.Io()), 0) << c.what;
    // Order counts in this comparison. The unit table decides it, not the order in which the mask
    // bits were written in the case.
    EXPECT_EQ(body.sent, c.sent) << c.what;
    // One wait for the whole command, after which all units are done, and not one for each unit
    // sent.
    EXPECT_EQ(body.waits, 1) << c.what;
  }
}

TEST(MicFamilyInitUnit, FailuresAndTheFactoryReset) {
  UnitBody body;
  body.accessories = ~0ull;
  body.failures["D0A8"] = -10;
  Call call;
  const uint64_t mask = 0x2 | 0x4;
  call.in.resize(8);
  std::memcpy(call.in.data(), &mask, 8);
  // A failing unit does not stop the others; its error is the result.
  EXPECT_EQ(RunInitUnitCommand(body, 304, call.Io()), -10);
  EXPECT_EQ(body.sent, (Texts{"D0A8", "D0AC", "D080"}));
  // "D0A8" still fails with -10, so both errors occur in this call and the result shows which one
  // takes precedence.
  body.waitResult = -9;
  EXPECT_EQ(RunInitUnitCommand(body, 304, call.Io()), -9);  // the wait's error first
  call.hasIn = false;
  EXPECT_EQ(RunInitUnitCommand(body, 304, call.Io()), -6);

  // The factory reset: sixteen groups, and a failure reaches the host.
  UnitBody reset;
  // An empty Call carries no input, and the reset has to work without it.
  EXPECT_EQ(RunInitUnitCommand(reset, 305, Call().Io()), 0);
  // ASSERT, because front() and back() on an empty vector would be undefined.
  ASSERT_EQ(reset.sent.size(), 16u);
  EXPECT_EQ(reset.sent.front(), "0108,0");
  EXPECT_EQ(reset.sent.back(), "0108,15");
  reset.sent.clear();
  reset.failures["0108,3"] = -1;
  EXPECT_EQ(RunInitUnitCommand(reset, 305, Call().Io()), -1);
  // The fourth group fails and the twelve after it are still sent; the -1 is reported at the end.
  EXPECT_EQ(reset.sent.size(), 16u);
  reset.sent.clear();
  EXPECT_EQ(RunInitUnitCommand(reset, 306, Call().Io()), 0);
  EXPECT_EQ(reset.sent, Texts{"overlap:010C"});
}

TEST(MicFamilyDataSetPrepare, StatusAndDelays) {
  UnitBody body;
  Call call = Call::Ints({2});
  EXPECT_EQ(RunDataSetPrepareCommand(body, 308, call.Io()), 0);
  Call read;
  EXPECT_EQ(RunDataSetPrepareCommand(body, 307, read.Io()), 0);
  EXPECT_EQ(read.Out(0), 2);

  // Command 310 takes 16 input bytes: the signed mask in the first eight and the delay in
  // milliseconds in the last eight.
  auto setDelay = [&](int64_t mask, uint64_t delay) {
    Call c;
    c.in.resize(16);
    std::memcpy(c.in.data(), &mask, 8);
    std::memcpy(c.in.data() + 8, &delay, 8);
    return RunDataSetPrepareCommand(body, 310, c.Io());
  };
  // The body keeps 32-bit delays, but the host reads 25 values of 64 bits, 200 bytes in all. Each
  // one must be widened, not copied as a block.
  auto delays = [&] {
    Call c;
    EXPECT_EQ(RunDataSetPrepareCommand(body, 309, c.Io()), 0);
    std::vector<uint64_t> v(25);
    std::memcpy(v.data(), c.out.data(), 200);
    return v;
  };
  // The host's 64-bit delay reaches the engine whole (90000 is capped there, not wrapped here).
  EXPECT_EQ(setDelay(0, 90000), 0);
  EXPECT_EQ(body.events.back(), "delays,0,90000");
  EXPECT_EQ(delays(), std::vector<uint64_t>(25, 60000));
  EXPECT_EQ(setDelay(0x100, 250), 0);
  std::vector<uint64_t> expected(25, 60000);
  // 0x100 has only bit 8 set, so entry 8 changes and the software delay in entry 24 keeps its
  // 60000.
  expected[8] = 250;
  EXPECT_EQ(delays(), expected);
  EXPECT_EQ(setDelay(0, 0x100000010ull), 0);
  // 0x100000010 is 4294967312. Had the command cut it to 32 bits, the log would show 16.
  EXPECT_EQ(body.events.back(), "delays,0,4294967312");
  Call missing;
  missing.hasOut = false;
  EXPECT_EQ(RunDataSetPrepareCommand(body, 309, missing.Io()), -6);
  missing.hasIn = false;
  EXPECT_EQ(RunDataSetPrepareCommand(body, 310, missing.Io()), -6);
}

// The engine behind the commands: delays of 90000 ms become 60000 on all 25 lines.
TEST(MicFamilyDataSetPrepare, TheEngineCapsTheDelays) {
  // The engine's callbacks are stubs that do nothing or return zeros, as the test only uses its
  // delay table. It confirms on the real engine the cap that UnitBody copies.
  CMicSoftRecipe engine([](const MIC_DATA&, MIC_DATA*, bool) { return 0; }, [](uint32_t, MIC_DATA*) {},
                        [](int32_t c[24], int32_t* t) {
                          std::memset(c, 0, 24 * sizeof(int32_t));
                          *t = 0;
                        });
  engine.SetTriggerDelays(0, 90000);
  // Starts at zero, so a 60000 in any of the 25 entries must have been written by the engine.
  uint32_t out[25] = {};
  engine.TriggerDelays(out);
  for (uint32_t d : out) EXPECT_EQ(d, 60000u);
}

// ---------------------------------------------------------------------------------------------
// I/O box and TTL

TEST(MicFamilyIo, CommandsSendTheirTexts) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> input;
    int result;
    Texts sent;
  } cases[] = {
      {"extension box 0x4321 in four nibbles", 221, {0x4321}, 0, {"3304,1", "330C,2", "3308,3", "3310,4"}},
      {"control box: the first byte", 219, {0x1A5}, 0, {"3300,165"}},
      {"control waveform channel 8", 224, {8, 3, 4}, 0, {"3508,8,3,4"}},
      {"control waveform channel 9 refused", 224, {9, 3, 4}, -4, {}},
      {"extension waveform channel 16", 226, {16, 1, 2}, 0, {"350C,16,1,2"}},
      {"extension waveform channel 0 refused", 226, {0, 1, 2}, -4, {}},
      {"control wire", 227, {1, 5}, 0, {"3400,1,5"}},
      {"extension function button", 234, {12, 1}, 0, {"340C,12,1"}},
      {"control out type", 240, {3, 2}, 0, {"3500,3,2"}},
      {"extension out type 17 refused", 242, {17, 2}, -4, {}},
      {"edge", 236, {1}, 0, {"3410,1"}},
      {"out signal cut to 8 and 16 bits", 245, {0x1FF, 0x12345}, 0, {"3510,255,9029"}},
      {"out pulse: the first byte", 247, {0x102}, 0, {"3514,2"}},
  };
  for (const Case& c : cases) {
    UnitBody body;
    Call call = Call::Ints(c.input);
    EXPECT_EQ(RunIoCommand(body, c.id, call.Io()), c.result) << c.what;
    // The numbers trace as follows: 0x1A5 keeps the byte 0xA5, 165; 0x1FF keeps 255; 0x12345 keeps
    // 0x2345, 9029; and 0x102 keeps 2. The box word 0x4321 goes out lowest nibble first, and the
    // codes in that order are not ascending.
    EXPECT_EQ(body.sent, c.sent) << c.what;
  }
  // A refusal of the second nibble leaves the last two unsent.
  UnitBody body;
  body.failures["330C"] = -1;
  Call call = Call::Ints({0x4321});
  EXPECT_EQ(RunIoCommand(body, 221, call.Io()), -1);
  // The nibbles are separate commands, so a refusal in the middle leaves the box partly changed:
  // the first nibble has been taken and is not undone.
  EXPECT_EQ(body.sent, (Texts{"3304,1", "330C,2"}));
}

TEST(MicFamilyIo, ReadsAndTheSoftwareTrigger) {
  UnitBody body;
  body.answers = {{"3B04", {1}}, {"3B0C", {2}}, {"3B08", {3}}, {"3B10", {4}}, {"3D0C,9", {9, 1, 2}}};
  Call call;
  EXPECT_EQ(RunIoCommand(body, 222, call.Io()), 0);
  // The four answers 1, 2, 3, 4 are joined lowest nibble first, the mirror image of the write: 1 +
  // (2 << 4) + (3 << 8) + (4 << 12).
  EXPECT_EQ(call.Out(0), 0x4321);
  body.failures["3B08"] = -10;
  EXPECT_EQ(RunIoCommand(body, 222, call.Io()), -10);
  // The third query fails, so the result holds only the two nibbles read before it, 0x21, together
  // with the error.
  EXPECT_EQ(call.Out(0), 0x21);
  call = Call::Ints({9});
  EXPECT_EQ(RunIoCommand(body, 223, call.Io()), -4);
  // The same channel 9 that the control box refused is valid on the extension box, which goes up
  // to 16.
  EXPECT_EQ(RunIoCommand(body, 225, call.Io()), 0);
  EXPECT_EQ(call.Out(2), 2);
  body.ioWord = 0x030201;
  EXPECT_EQ(RunIoCommand(body, 243, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 0x030201);
  // An edge read makes the recipe engine look again.
  EXPECT_EQ(RunIoCommand(body, 235, call.Io()), 0);
  EXPECT_EQ(body.events, Texts{"edge"});

  body.events.clear();
  call = Call::Ints({0x30201});
  EXPECT_EQ(RunIoCommand(body, 248, call.Io()), 0);
  // 0x30201 is 3 * 65536 + 2 * 256 + 1 = 197121; the packed word is passed on in one piece, not
  // split into its bytes.
  EXPECT_EQ(body.events, Texts{"trigger,197121"});
  body.failures["trigger"] = -9;
  EXPECT_EQ(RunIoCommand(body, 248, call.Io()), -9);
  call.hasIn = false;
  EXPECT_EQ(RunIoCommand(body, 248, call.Io()), -6);
}

TEST(MicFamilyTtl, FirstValuesAndRuns) {
  UnitBody body;
  UnitFamilyState state;
  // Nothing kept: "370A" with b twice.
  Call call = Call::Ints({6, 100});
  EXPECT_EQ(RunTtlCommand(body, state, 109, call.Io()), 0);
  // The first-value text has to go out before the run text. With no kept value, both fields of
  // "370A" carry the run's own 6.
  EXPECT_EQ(body.sent, (Texts{"370A,6,6", "370C,6,100"}));
  // Kept only once the body took them.
  body.sent.clear();
  body.failures["3709"] = -1;
  call = Call::Ints({1, 2, 3});
  EXPECT_EQ(RunTtlCommand(body, state, 122, call.Io()), -1);
  // The state is written only after the body accepts, so the refused 2 was not kept and a later
  // run does not rely on it.
  EXPECT_EQ(state.xFirst[0], 0);
  body.failures.clear();
  EXPECT_EQ(RunTtlCommand(body, state, 122, call.Io()), 0);
  EXPECT_EQ(state.xFirst[0], 2);
  EXPECT_EQ(state.xFirst[1], 3);
  body.sent.clear();
  call = Call::Ints({6, 100});
  EXPECT_EQ(RunTtlCommand(body, state, 109, call.Io()), 0);
  // The kept first value 2 is taken out of the run's 6: binary 110 without 010 leaves 100, so the
  // text carries 2 and 4.
  EXPECT_EQ(body.sent, (Texts{"370A,2,4", "370C,6,100"}));
  body.sent.clear();
  call = Call::Ints({2, 100});  // b holds only d's bits: the first value again
  EXPECT_EQ(RunTtlCommand(body, state, 109, call.Io()), 0);
  EXPECT_EQ(body.sent.front(), "370A,2,2");
  // The first-value read gives the kept values behind the body's.
  body.answers["3F09"] = {8};
  Call read;
  EXPECT_EQ(RunTtlCommand(body, state, 121, read.Io()), 0);
  // The body supplies only the leading 8. The 2 and 3 come from the driver's state, so they depend
  // on an earlier successful command 122.
  EXPECT_EQ((std::vector<int32_t>{read.Out(0), read.Out(1), read.Out(2)}), (std::vector<int32_t>{8, 2, 3}));
  // Y keeps its own.
  body.sent.clear();
  call = Call::Ints({5, 7});
  EXPECT_EQ(RunTtlCommand(body, state, 110, call.Io()), 0);
  // X still has its 2 and 3 kept at this point. Y sends 5 twice, so it does not look at the X
  // values.
  EXPECT_EQ(body.sent, (Texts{"3712,5,5", "3714,5,7"}));
}

TEST(MicFamilyTtl, ZByFirmware) {
  // One version on each side of the change at 1.86, to pin the boundary.
  for (double version : {1.85, 1.86}) {
    UnitBody body;
    body.version = version;
    UnitFamilyState state;
    body.answers["3F00"] = {4, 5};
    Call read;
    EXPECT_EQ(RunTtlCommand(body, state, 116, read.Io()), 0);
    // Below 1.86 the second output must not be written at all, not even with 0, which is why the
    // 0xEE pattern is expected there.
    EXPECT_EQ(read.Out(1), version >= 1.86 ? 5 : static_cast<int32_t>(0xEEEEEEEE)) << version;
    Call call = Call::Ints({1, 2});
    EXPECT_EQ(RunTtlCommand(body, state, 117, call.Io()), 0);
    EXPECT_EQ(body.sent, Texts{version >= 1.86 ? "3700,1,2" : "3700,1"});
  }
  UnitBody body;
  UnitFamilyState state;
  Call call = Call::Ints({3});
  EXPECT_EQ(RunTtlCommand(body, state, 117, call.Io()), -6);  // 1.86 and later need both values
  // Command 128 accepts the same single value on the same firmware, so the demand for two belongs
  // to command 117.
  EXPECT_EQ(RunTtlCommand(body, state, 128, call.Io()), 0);
  EXPECT_EQ(body.sent, Texts{"3702,3"});
}

// ---------------------------------------------------------------------------------------------
// Mounted units, LEDs and unit settings

TEST(MicFamilyUnitSettings, CommandsSendTheirTexts) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> input;
    int result;
    Texts sent;
    int saves;
  } cases[] = {
      {"XY soft limits (1, 0)", 25, {1, 0}, 0, {"1408,1", "140C,0"}, 0},
      {"XY soft limits (1, 2) refused", 25, {1, 2}, -4, {}, 0},
      {"XY soft limits negative refused", 25, {-1, 0}, -4, {}, 0},
      {"clear Z memory 3", 34, {3}, 0, {"1410,3,-999999"}, 0},
      {"clear XY memory 2", 35, {2}, 0, {"1414,2,-999999,0"}, 0},
      {"Z memory", 30, {1, 500}, 0, {"1410,1,500"}, 0},
      {"XY memory", 32, {1, 5, 6}, 0, {"1414,1,5,6"}, 0},
      {"nosepiece limits", 37, {2, 5}, 0, {"1200,2,5"}, 0},
      {"nosepiece rotation 2 on firmware 2.1", 39, {2}, -4, {}, 0},
      {"toggle positions", 41, {1, 2, 3}, 0, {"1400,1,2,3"}, 0},
      {"programmable function 245 refused", 73, {245, 1}, -4, {}, 0},
      {"programmable function 300 refused", 73, {300, 1}, -4, {}, 0},
      {"programmable function 0 refused", 73, {0, 1}, -4, {}, 0},
      {"programmable function -5 refused", 73, {-5, 1}, -4, {}, 0},
      {"programmable function 100 runs and saves", 73, {100, 2}, 0, {"23D4,100,2"}, 1},
      {"sensor set saves", 47, {1}, 0, {"0300,1"}, 1},
      {"turret 2 skip", 55, {0}, 0, {"1514,0"}, 1},
      {"shutter 1 port saves", 21, {2}, 0, {"1010,2"}, 1},
      {"front-panel LED", 214, {1}, 0, {"0208,1"}, 0},
      {"DIC LED mode", 216, {2}, 0, {"0230,2"}, 0},
      {"dia-lamp voltage", 145, {1, 120}, 0, {"121C,1,120"}, 0},
      {"turret 1 torque", 184, {1}, 0, {"1704,1"}, 0},
      {"turret 2 torque 2 refused", 186, {2}, -4, {}, 0},
      {"halogen 2 on firmware 2.0 refused", 19, {2}, -4, {}, 0},
  };
  for (const Case& c : cases) {
    UnitBody body;
    // Only the halogen case, command 19, needs firmware 2.0; the others run on 2.1, just under the
    // 2.2 that rotation 2 requires.
    body.version = c.id == 19 ? 2.0 : 2.1;
    Call call = Call::Ints(c.input);
    EXPECT_EQ(RunUnitSettingsCommand(body, c.id, call.Io()), c.result) << c.what;
    // For the limits (1, 2) nothing may be sent, not even the valid first value. Both values are
    // therefore checked before the first text goes out, which keeps X and Y from being half set.
    EXPECT_EQ(body.sent, c.sent) << c.what;
    // Some settings are followed by a save of the body data and others are not. A refused command
    // must not save, so its count is 0.
    EXPECT_EQ(body.saves, c.saves) << c.what;
  }
  // Firmware 2.2 takes rotation 2; a refused set is not saved.
  UnitBody body;
  body.version = 2.2;
  Call call = Call::Ints({2});
  EXPECT_EQ(RunUnitSettingsCommand(body, 39, call.Io()), 0);
  EXPECT_EQ(body.sent, Texts{"131C,2"});
  body.failures["1500"] = -1;
  EXPECT_EQ(RunUnitSettingsCommand(body, 43, call.Io()), -1);
  EXPECT_EQ(body.saves, 0);
  EXPECT_TRUE(IsRefusedProgrammableFunction(306));
  EXPECT_FALSE(IsRefusedProgrammableFunction(307));
  // Counts the refused numbers from 0 to 399, so an entry added or dropped changes the total even
  // if none of the single checks names it.
  int refused = 0;
  for (int f = 0; f < 400; ++f) refused += IsRefusedProgrammableFunction(f) ? 1 : 0;
  EXPECT_EQ(refused, 35);
}

TEST(MicFamilyUnitSettings, MountingAndExchange) {
  UnitBody body;
  // Turret 2 alone has the value 3, so a result of 3 below can only come from it. Input 1
  // therefore selects the second unit, counting from 0.
  body.mounting[kMountTurret1] = 2;
  body.mounting[kMountTurret2] = 3;
  body.mounting[kMountMain1] = 1;
  body.mounting[kMountMain2] = 2;
  body.mounting[kMountSub] = 2;
  Call call = Call::Ints({1});
  EXPECT_EQ(RunUnitSettingsCommand(body, 9, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 3);
  call = Call::Ints({2});
  EXPECT_EQ(RunUnitSettingsCommand(body, 9, call.Io()), -4);
  EXPECT_EQ(RunUnitSettingsCommand(body, 13, call.Io()), -4);
  call = Call::Ints({1});
  EXPECT_EQ(RunUnitSettingsCommand(body, 13, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 2);
  EXPECT_EQ(call.Out(1), 1);
  EXPECT_EQ(RunUnitSettingsCommand(body, 14, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 1);
  EXPECT_EQ(call.Out(1), 0);
  // Halogen: kind -1 without the body, kind 1 from the body.
  EXPECT_EQ(RunUnitSettingsCommand(body, 18, call.Io()), 0);
  EXPECT_EQ(call.Out(0), -1);
  // With lamp kind -1 the command succeeds and returns the -1 itself, without a query the body
  // could not answer usefully.
  EXPECT_TRUE(body.asked.empty());
  body.lampKind = 1;
  body.answers["180C"] = {1};
  EXPECT_EQ(RunUnitSettingsCommand(body, 18, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 1);
  // Exchange: the command, 50 ms, page 2 whatever happened, then the save.
  body.version = 2.0;
  call = Call::Ints({1});
  EXPECT_EQ(RunUnitSettingsCommand(body, 19, call.Io()), 0);
  EXPECT_EQ(body.sent, Texts{"100C,1"});
  // Order matters here: the pause follows the command, then the status page is requested again,
  // and the save comes last.
  EXPECT_EQ(body.events, (Texts{"sleep50", "page2", "save"}));
  body.events.clear();
  body.failures["1004"] = -8;
  EXPECT_EQ(RunUnitSettingsCommand(body, 12, Call().Io()), -8);
  // The page is requested even after a failed exchange, so the cached state is refreshed, but the
  // save is left out.
  EXPECT_EQ(body.events, (Texts{"sleep50", "page2"}));
}

TEST(MicFamilyUnitSettings, SoftLimitReadsAndClears) {
  UnitBody body;
  body.answers = {{"1C08", {1}}, {"1C0C", {0}}};
  Call call;
  EXPECT_EQ(RunUnitSettingsCommand(body, 24, call.Io()), 0);
  EXPECT_EQ(call.Out(0), 1);
  body.failures["1C08"] = -10;
  body.failures["1C0C"] = -9;
  EXPECT_EQ(RunUnitSettingsCommand(body, 24, call.Io()), -9);  // the second read's error wins
  // Clearing the soft limits means setting them to the full travel, so the cached range is filled
  // in first: X, Y and Z as pairs of lower and upper end.
  body.SetMeta(9240, -570000);
  body.SetMeta(9244, 570000);
  body.SetMeta(9248, -375000);
  body.SetMeta(9252, 375000);
  body.SetMeta(9256, 0);
  body.SetMeta(9260, 1000000);
  // The XY clear sends no soft-limit text; it writes a metadata record, which UnitBody keeps in
  // `written`.
  EXPECT_EQ(RunUnitSettingsCommand(body, 28, call.Io()), 0);
  const auto* w = reinterpret_cast<const uint8_t*>(&body.written);
  int32_t v[4];
  std::memcpy(v, w + 9552, 16);
  // The usage mask says which fields of the record count. Only the X and Y bits may be set, so
  // that the Z limits are not changed along with them.
  EXPECT_EQ(body.written.uiMetaDataUsageMask,
            KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT) | KA7_USAGE_MASK(KA7_META_BIT_Y_SOFT_LIMIT));
  EXPECT_EQ((std::vector<int32_t>{v[0], v[1], v[2], v[3]}), (std::vector<int32_t>{-570000, 570000, -375000, 375000}));
  EXPECT_EQ(RunUnitSettingsCommand(body, 29, call.Io()), 0);
  // Z follows directly after the four XY values, 9552 + 16 = 9568. Only eight bytes are copied, so
  // v[2] and v[3] still hold the Y values.
  std::memcpy(v, w + 9568, 8);
  EXPECT_EQ(body.written.uiMetaDataUsageMask, KA7_USAGE_MASK(KA7_META_BIT_Z_SOFT_LIMIT));
  EXPECT_EQ(v[1], 1000000);
  call.hasOut = false;
  EXPECT_EQ(RunUnitSettingsCommand(body, 31, call.Io()), -6);
}

// ---------------------------------------------------------------------------------------------
// Pump speeds from the shared settings file

TEST(MicFamilySettingsFile, PumpSpeedsStayInTheirRanges) {
  const ka7test::TempFolder made("k7pws");
  ASSERT_TRUE(made.valid());
  const std::string& dir = made.path();
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied into a string because a later setenv may invalidate the pointer from getenv. After
  // this, `old` only tells whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // Asked for only after the variable has been changed, so that the folder is looked up under the
  // temporary directory and not in the user's own data.
  const std::string folder = GetSharedDataFolderA();
  ka7::platform::MakeDirs(folder);
  struct {
    const char* supply;
    const char* absorb;
    int pwss, pwsa;
  } cases[] = {
      {nullptr, nullptr, 2, 20}, {"10", "60", 10, 60}, {"0", "0", 1, 1},
      {"26", "76", 25, 75},      {"-4", "999999", 1, 75}, {"25", "1", 25, 1},
  };
  for (const auto& c : cases) {
    // Removed in every round, so the first case really runs without a file and gets the defaults 2
    // and 20.
    std::remove(SdkSettings::File().c_str());
    if (c.supply) {
      FILE* f = std::fopen(SdkSettings::File().c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "[PWS]\nPWSS_Speed=%s\nPWSA_Speed=%s\n", c.supply, c.absorb);
      std::fclose(f);
    }
    // Supply stays within 1 to 25 and absorb within 1 to 75: 26 becomes 25, 999999 becomes 75, 0
    // and -4 become 1. The file changes between rounds, so a value cached from an earlier read
    // would fail here.
    EXPECT_EQ(SdkSettings::PwssSpeed(), c.pwss) << (c.supply ? c.supply : "none");
    EXPECT_EQ(SdkSettings::PwsaSpeed(), c.pwsa) << (c.absorb ? c.absorb : "none");
  }
  // Puts the environment back for the tests that follow: the old value if there was one, otherwise
  // no variable at all, which is not the same as an empty one.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

// ---------------------------------------------------------------------------------------------
// Every name of these families is served

TEST(MicFamilyCoverage, EveryIdOfTheFamiliesIsServed) {
  // Single numbers first; the blocks are added below with both ends included. Together they make
  // the 163 checked at the end, so a new command needs its number here and a new total.
  std::vector<int> ids = {0, 73, 144, 145, 292, 293, 342, 343, 347, 348};
  auto range = [&](int a, int b) {
    for (int i = a; i <= b; ++i) ids.push_back(i);
  };
  range(3, 8);
  range(9, 16);
  range(18, 26);
  range(28, 55);
  range(109, 128);
  range(152, 161);
  range(183, 186);
  range(213, 216);
  range(219, 248);
  range(264, 286);
  range(304, 310);
  range(329, 332);
  int families = 0;
  for (int id : ids) {
    // Exactly one family may claim a number. 0 would leave the command unserved, and 2 would make
    // the outcome depend on the order in which families are asked.
    const int owners = (IsSystemCommand(id) ? 1 : 0) + (IsInitUnitCommand(id) ? 1 : 0) +
                       (IsDataSetPrepareCommand(id) ? 1 : 0) + (IsIoCommand(id) ? 1 : 0) + (IsTtlCommand(id) ? 1 : 0) +
                       (IsUnitSettingsCommand(id) ? 1 : 0);
    EXPECT_EQ(owners, 1) << id;
    UnitBody body;
    body.version = 2.5;
    UnitFamilyState state;
    // Four ones and a text give every command some input, whichever form it reads, without
    // tailoring the call to each one.
    Call call = Call::Ints({1, 1, 1, 1});
    call.hasText = true;
    call.text = u"0A04";
    int r;
    if (IsSystemCommand(id)) r = RunSystemCommand(body, state, id, call.Io(), 0);
    else if (IsInitUnitCommand(id)) r = RunInitUnitCommand(body, id, call.Io());
    else if (IsDataSetPrepareCommand(id)) r = RunDataSetPrepareCommand(body, id, call.Io());
    else if (IsIoCommand(id)) r = RunIoCommand(body, id, call.Io());
    else if (IsTtlCommand(id)) r = RunTtlCommand(body, state, id, call.Io());
    else r = RunUnitSettingsCommand(body, id, call.Io());
    // Only -5 counts as not served. Other errors are acceptable, since the ones passed in need not
    // be valid values for each command.
    EXPECT_NE(r, -5) << id;
    ++families;
  }
  EXPECT_EQ(families, 163);
  // Neighbours that belong elsewhere.
  for (int id : {1, 2, 17, 27, 56, 108, 129, 187, 249, 287, 303, 311})
    EXPECT_FALSE(IsSystemCommand(id) || IsInitUnitCommand(id) || IsDataSetPrepareCommand(id) || IsIoCommand(id) ||
                 IsTtlCommand(id) || IsUnitSettingsCommand(id))
        << id;
}

// ---------------------------------------------------------------------------------------------
// What the device object offers these families

namespace {
class MicDeviceUnits : public ka7::testing::LinkTest {};
}  // namespace

TEST_F(MicDeviceUnits, TextsLayoutAndTheDataSetHandOver) {
  auto dev = std::make_unique<CMicDevice>();
  CMicDeviceIf& ifc = *dev;
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(ifc.GetUnitText(i), nullptr) << i;
    if (i > 0) {
      // The seven texts lie one after another at a fixed distance of 260 elements, so their
      // layout, and not just their presence, is part of what is checked.
      EXPECT_EQ(ifc.GetUnitText(i) - ifc.GetUnitText(i - 1), 260);
    }
  }
  // An index just outside either end gives null and no neighbouring memory.
  EXPECT_EQ(ifc.GetUnitText(7), nullptr);
  EXPECT_EQ(ifc.GetUnitText(-1), nullptr);
  EXPECT_EQ(ifc.GetDiaLampLayout(), 0);  // no lamp known before a body is open
  EXPECT_EQ(ifc.GetDiaLampKind(), -1);

  RecipeHandOver& h = dev->recipe().handOver;
  ifc.SignalDataSetDone();
  // Wait(0) does not block; it only reports whether the signal is there. It also has to use the
  // signal up, or the second Wait below could not return false.
  EXPECT_TRUE(h.dataSetDone.Wait(0));
  // With the mode word at 1 the same call must not raise the event, so the hand-over depends on
  // the mode and not on the call alone.
  h.modeWord = 1;
  ifc.SignalDataSetDone();
  EXPECT_FALSE(h.dataSetDone.Wait(0));
  // Without a body the families' commands are refused before they run.
  DedicatedCommandParam in{};
  const char16_t name[] = u"GET_DIALAMP_SWITCH_DELAYTIME";
  // sizeof includes the terminating zero unit, so the command name arrives complete.
  std::memcpy(in.command, name, sizeof name);
  int32_t out = 0;
  EXPECT_EQ(dev->MIC_DedicatedCommand(&in, &out), -9);
}
