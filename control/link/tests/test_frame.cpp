// The command frame codec: texts into frames, the readers and the helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "AppConfig.h"
#include "LinkTestUtil.h"
#include "MicProtocol.h"
#include "QmcFrame.h"

using namespace linktest;

namespace {

// Checks the codec between comma-separated command texts and 62-byte frames in both directions,
// then the byte and text helpers. Texts go through EncodeTextCommand or MakeTextCommandFrame, and
// the result is compared with a frame that CommandFrame builds or with single header fields. The
// FrameRead tests go the other way: they load hand-written bytes, or encode a text first, and call
// the getters. The client id and the sequence counter live outside any one frame object and carry
// over between tests, so this fixture sets both before each test that uses it.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_appConfig.clientId = kClientId;
    // The tests that compare whole frames expect 100 in their first one; change the number here
    // and there together.
    QmcFrame::SetNextSequence(100);
  }
};

// A row holds only what the text decides. CommandFrame supplies the rest of the expected frame
// from the code, these bytes and the sequence number.
struct EncodeCase {
  const char* text;
  uint16_t code;
  const char* args;  // argument bytes from byte 6; the rest is zero
};

// Every row must be a text the encoder accepts, since the loop stops at a refusal. Example:
// "1000,3,ABCDEFGHIJ,0" gives 00 03 for the register, 41 to 48 for the text cut to eight
// characters and 00 for the value, 11 bytes in all; a second triple starts at the twelfth. In
// "21ff,80,3" the code ends before "ff" and becomes 0021, so 80 is read as a decimal 4-byte
// number, 00 00 00 50, and not as the unit 80 that 21FF would take.
const EncodeCase kEncodeCases[] = {
    // Status page request: one 4-byte number.
    {"0200,2", 0x0200, "00 00 00 02"},
    {"0200", 0x0200, ""},
    // 1800 takes 2-byte register numbers; other 18xx codes 4 bytes.
    {"1800,1,2", 0x1800, "00 01 00 02"},
    {"1800,98,100,99", 0x1800, "00 62 00 64 00 63"},
    {"1810,1", 0x1810, "00 00 00 01"},
    // 5010 takes 4-byte numbers, the rest of the 50xx group 2 bytes.
    {"5010,1,2", 0x5010, "00 00 00 01 00 00 00 02"},
    {"5000,192,168,0,1", 0x5000, "00 C0 00 A8 00 00 00 01"},
    {"5024,ABC", 0x5024, "41 42 43 00 00 00 00 00 00 00 00 00 00"},
    {"5024,ABCDEFGHIJKLMNOP", 0x5024, "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 00"},
    // Text registers: register, 8 characters, value; the template starts again.
    {"1000,3,ABCDEFGHIJ,0", 0x1000, "00 03 41 42 43 44 45 46 47 48 00"},
    {"1000,3,ABCDEFGHIJ,0,4,XY,1", 0x1000, "00 03 41 42 43 44 45 46 47 48 00 00 04 58 59 00 00 00 00 00 00 01"},
    {"1000,100,NAME,0,99,,0", 0x1000, "00 64 4E 41 4D 45 00 00 00 00 00 00 63 00 00 00 00 00 00 00 00 00"},
    // Mode names: one text of 14 bytes; further arguments have no position.
    {"4201,Brightfield 10x long", 0x4201, "42 72 69 67 68 74 66 69 65 6C 64 20 31 30"},
    {"4201,ABC,5", 0x4201, "41 42 43"},
    {"4A05,1", 0x4A05, ""},
    {"4A15,1,2", 0x4A15, "01 00 00 00 02"},
    {"4101,128,1,137,0", 0x4101, "80 01 89 00"},
    // A 1-byte field keeps the low 8 bits; negatives are two's complement.
    {"4101,300,1", 0x4101, "2C 01"},
    {"0204,-1", 0x0204, "FF FF FF FF"},
    {"1800,-2", 0x1800, "FF FE"},
    {"4211,128,-1", 0x4211, "80 FF FF FF FF"},
    {"17FF,A8,5,3,AC,5,3", 0x17FF, "A8 00 00 00 05 00 00 00 03 AC 00 00 00 05 00 00 00 03"},
    {"17FF,A0,-5,12", 0x17FF, "A0 FF FF FF FB 00 00 00 0C"},
    {"21FF,80,3", 0x21FF, "80 00 00 00 03"},
    {"21FF,B5,1050,E1,100", 0x21FF, "B5 00 00 04 1A E1 00 00 00 64"},
    {"20FF,C8", 0x20FF, "C8"},
    // Letters and signs inside numbers.
    {"0204,x5", 0x0204, "00 00 00 05"},
    {"0204,12-", 0x0204, "FF FF FF F4"},
    {"0204,+-5", 0x0204, "00 00 00 00"},
    {"0204, -12a", 0x0204, "FF FF FF F4"},
    // An empty number argument reads on into the next one.
    {"0210,,7", 0x0210, "00 00 00 07 00 00 00 07"},
    // Lower-case hexadecimal digits are not digits: "d180" is code 0180, a
    // lower-case "ff" ends the code and a lower-case unit reads its digits only.
    {"d180,1", 0x0180, "00 00 00 01"},
    {"21ff,80,3", 0x0021, "00 00 00 50 00 00 00 03"},
    {"21FF,a8,5", 0x21FF, "08 00 00 00 05"},
    // Position names: number, 30-character text, 10-character text.
    {"1108,2,EX470/40:DM495:EM525/50,GFP", 0x1108,
     "00 00 00 02 45 58 34 37 30 2F 34 30 3A 44 4D 34 39 35 3A 45 4D 35 32 35 2F 35 30 00 00 00 00 00 00 00 47 46 50"},
    {"1134,455,505,590,625", 0x1134, "00 00 01 C7 00 00 01 F9 00 00 02 4E 00 00 02 71"},
    // Objective texts fill the argument area to the last byte.
    {"1100,2,PFL10100,100,300,1,PlanFluor,16.0,T,Dry,1", 0x1100,
     "00 00 00 02 50 46 4C 31 30 31 30 30 00 64 01 2C 00 01 50 6C 61 6E 46 6C 75 6F 72 00 00 00 00 00 "
     "31 36 2E 30 54 00 00 00 44 72 79 00 00 01"},
    {"1138,2,0,15,Ph1,10x,N1,DP10,,,2,20x", 0x1138,
     "00 00 00 02 00 00 0F 50 68 31 00 00 00 00 31 30 78 00 4E 31 44 50 31 30 00 00 00 00 00 00 00 00 00 00 02 32 30 78"},
};

TEST_F(FrameTest, TextsEncodeToTheirFrames) {
  // Mirrors the shared counter: each accepted text takes exactly one number, so the n-th row,
  // counted from zero, is expected to carry 100 + n.
  uint16_t sequence = 100;
  for (const EncodeCase& c : kEncodeCases) {
    QmcFrame frame;
    // A refused text takes no number. Going on after one would shift the expected sequence and
    // make every later row fail too, hence ASSERT.
    ASSERT_TRUE(frame.EncodeTextCommand(c.text)) << c.text;
    uint8_t wire[qmc::kWireSize];
    frame.CopyOut(wire, qmc::kWireSize);
    EXPECT_EQ(HexText(Wire(wire)), HexText(CommandFrame(c.code, c.args, sequence))) << c.text;
    ++sequence;
  }
}

TEST_F(FrameTest, SequenceRunsFromOneAndWrapsAfter32767) {
  QmcFrame frame;
  // Starts two numbers before the wrap, so four encodings cross it: 32766, 32767, 1, 2.
  QmcFrame::SetNextSequence(32766);
  ASSERT_TRUE(frame.EncodeTextCommand("0200,2"));
  EXPECT_EQ(frame.GetSequence(), 32766);
  ASSERT_TRUE(frame.EncodeTextCommand("0200,2"));
  EXPECT_EQ(frame.GetSequence(), 32767);
  ASSERT_TRUE(frame.EncodeTextCommand("0200,2"));
  EXPECT_EQ(frame.GetSequence(), 1);
  ASSERT_TRUE(frame.EncodeTextCommand("0200,2"));
  EXPECT_EQ(frame.GetSequence(), 2);
  // Out-of-range starts are taken as 1; 0 never appears.
  QmcFrame::SetNextSequence(0);
  EXPECT_EQ(QmcFrame::PeekSequence(), 1);
}

TEST_F(FrameTest, HeaderCarriesMarkerClientIdAndZeros) {
  QmcFrame frame;
  ASSERT_TRUE(frame.EncodeTextCommand("0C00,1"));
  const uint8_t* b = frame.Data();
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(frame.GetCode(), 0x0C00);
  // The client id sits big-endian in bytes 52 to 55, directly behind the argument area. Arguments
  // running past byte 51 would overwrite it.
  EXPECT_EQ(qmc::GetBE32(b + 52), kClientId);
  for (int i = 56; i < 60; ++i) EXPECT_EQ(b[i], 0) << i;
}

// Arguments that would pass byte 51 are refused as a whole: no frame, no
// sequence number, a log line that names only the code.
TEST_F(FrameTest, ArgumentsBeyondTheAreaAreRefused) {
  struct Case {
    const char* text;
    bool fits;
  };
  // The area runs from byte 6 to byte 51, 46 bytes. Eleven 4-byte numbers take 44, and a twelfth
  // would need 48; 23 numbers of 2 bytes fill it exactly. The limit is on encoded bytes, not on
  // the count of arguments or the length of the text.
  const Case cases[] = {
      {"0200,1,2,3,4,5,6,7,8,9,10,11", true},         // 44 bytes
      {"0200,1,2,3,4,5,6,7,8,9,10,11,12", false},     // 48 bytes
      {"1800,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23", true},  // 46
      {"1800,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24", false},
      {"1000,1,A,0,2,B,0,3,C,0,4,D,0,5", true},       // four triples and a register: 46 bytes
      {"1000,1,A,0,2,B,0,3,C,0,4,D,0,5,E", false},    // its text would pass the end
      {"4101,1,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11,12,12,13,13,14,14,15,15,16,16,17,17,18,18,19,19,20,20,"
       "21,21,22,22,23,23",
       true},  // 23 byte pairs: 46 bytes
      {"4101,1,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11,12,12,13,13,14,14,15,15,16,16,17,17,18,18,19,19,20,20,"
       "21,21,22,22,23,23,24",
       false},
      {"4A05,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", true},  // no positions: ignored
  };
  for (const Case& c : cases) {
    LogCapture log;
    QmcFrame frame;
    // Dirties the buffer first, so that the zeros expected after a refusal prove the encoder
    // cleared it and are not just left from construction.
    frame.Data()[0] = 0x55;
    const uint16_t before = QmcFrame::PeekSequence();
    // Accepts must agree with the encoder and leave no trace. The checks below cover both calls
    // together: the counter moves by one at most, and a refusal logs one line, not two.
    EXPECT_EQ(QmcFrame::Accepts(c.text), c.fits) << c.text;
    EXPECT_EQ(frame.EncodeTextCommand(c.text), c.fits) << c.text;
    if (c.fits) {
      EXPECT_EQ(QmcFrame::PeekSequence(), before == 32767 ? 1 : before + 1);
      EXPECT_TRUE(log.lines.isEmpty());
      continue;
    }
    EXPECT_EQ(QmcFrame::PeekSequence(), before) << c.text;
    for (int i = 0; i < qmc::kFrameSize; ++i) ASSERT_EQ(frame.Data()[i], 0) << c.text;
    // ASSERT, because the next line indexes the first log entry.
    ASSERT_EQ(log.lines.size(), 1) << c.text;
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("refused"))) << log.lines[0].toStdString();
  }
}

TEST_F(FrameTest, OverlongTextsAreRefused) {
  LogCapture log;
  QmcFrame frame;
  std::string text = "4A05,";
  // Pads to exactly kMaxText characters, the longest text accepted. 4A05 gives its arguments no
  // position, so the area limit cannot interfere and only the length decides.
  text.resize(qmc::kMaxText, '1');
  EXPECT_TRUE(frame.EncodeTextCommand(text.c_str()));
  text += '1';
  EXPECT_FALSE(frame.EncodeTextCommand(text.c_str()));
  EXPECT_FALSE(frame.EncodeTextCommand(nullptr));
  // One line for the overlong text and one for the null pointer; the accepted text adds none.
  EXPECT_EQ(log.lines.size(), 2);
}

TEST_F(FrameTest, RefusalLogDoesNotShowTheText) {
  LogCapture log;
  QmcFrame frame;
  // The records take 11 bytes each, so four fill 44 and the fifth has room for its register but
  // not its text. The refusal thus comes well after "secret" was in reach, and the log must still
  // not show it.
  EXPECT_FALSE(frame.EncodeTextCommand("1000,98,secret,0,1,A,0,2,B,0,3,C,0,4,D,0"));
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].contains(QStringLiteral("1000")));
  EXPECT_FALSE(log.lines[0].contains(QStringLiteral("secret")));
}

TEST_F(FrameTest, TextCommandFrameIsBoundedTo511Bytes) {
  LogCapture log;
  MicProtocol protocol;
  Queue queue;
  std::string text = "4A05,";
  // 511 counts the whole text, including "4A05,". One character more makes the call return 0,
  // meaning no frame was written; a null queue does the same.
  text.resize(511, 'x');
  EXPECT_EQ(protocol.MakeTextCommandFrame(QString::fromStdString(text), queue.bytes.data()), 1);
  EXPECT_EQ(queue.Frame(0).GetCode(), 0x4A05);
  text += 'x';
  EXPECT_EQ(protocol.MakeTextCommandFrame(QString::fromStdString(text), queue.bytes.data()), 0);
  EXPECT_EQ(protocol.MakeTextCommandFrame(QStringLiteral("0200,2"), nullptr), 0);
  EXPECT_TRUE(log.Contains(QStringLiteral("refused")));
}

TEST_F(FrameTest, TextCommandFrameWritesOneSlot) {
  MicProtocol protocol;
  Queue queue;
  EXPECT_EQ(protocol.MakeTextCommandFrame(QStringLiteral("0200,2"), queue.bytes.data()), 1);
  EXPECT_EQ(HexText(Wire(queue.Slot(0))), HexText(CommandFrame(0x0200, "00 00 00 02", 100)));
  EXPECT_EQ(queue.Slot(1)[0], 0xEE);  // the next slot is untouched
  // SendFrame keeps the frame just encoded, so its sequence number matches the one in the slot.
  EXPECT_EQ(protocol.SendFrame.GetSequence(), 100);
}

TEST(FrameParse, Decimal) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Characters before the first digit are skipped, even a comma, so "a,5" is 5; after a digit a
  // comma ends the number. A minus after a digit still negates, so "1-2" is -12, while two signs
  // before any digit give 0. A digit that would overflow is dropped and not clamped: "2147483648"
  // yields 214748364.
  const Case cases[] = {
      {" -12a", -12},       {"+-5", 0},         {"a,5", 5},           {"12-", -12},
      {"1-2", -12},         {"--5", 0},         {"", 0},              {"abc", 0},
      {"2147483647", INT32_MAX},                {"2147483648", 214748364},
      {"-2147483647", -INT32_MAX},              {"000000000000000012", 1},  // 17 digits at most
      {"7,8", 7},           {"+42", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(qmc::ParseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(qmc::ParseDecimal(nullptr), 0);
}

TEST(FrameParse, Hex) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // Lower-case letters are skipped before the first digit and end the number after it: "d180" is
  // 0x180, "12ab" is 0x12. At most eight digits count, so the ninth in "10000000A" is left out.
  const Case cases[] = {
      {"d180", 0x180},         {"0200,2", 0x200},       {"21FF", 0x21FF},      {"12ab", 0x12},
      {"xyz", 0},              {"FFFFFFFFF", 0xFFFFFFFF}, {"10000000A", 0x10000000},
      {"E830,0", 0xE830},      {"  A8", 0xA8},
  };
  for (const Case& c : cases) EXPECT_EQ(qmc::ParseHex(c.text), c.value) << c.text;
  EXPECT_EQ(qmc::ParseHex(nullptr), 0u);
}

TEST(FrameRead, AnswerFields) {
  QmcFrame f;
  const std::vector<uint8_t> bytes = Hex(
      "01 A0 19 04 00 00 00 00 00 03 4F 50 45 4E 20 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "4F 50 45 4E 00 00 00 00 00 00 00 00 C0 A8 0A 17 12 34 56 78 7F FF");
  ASSERT_EQ(bytes.size(), 62u);
  f.Load(bytes.data());
  // The kind is the upper half of byte 1: A0 gives 10.
  EXPECT_EQ(f.GetKind(), 10);
  EXPECT_EQ(f.GetCode(), 0x1904);
  // An answer carries the client id in bytes 56 to 59, whereas a command has it at 52 to 55.
  EXPECT_EQ(f.GetClientId(), 0x12345678u);
  EXPECT_EQ(f.GetSequence(), 32767);
  // Argument indexes count in units of their own size from byte 6. Long 0 is bytes 6 to 9, and
  // word 1 is bytes 8 and 9, the low half of the same number.
  EXPECT_EQ(f.GetArgLong(0), 3u);
  EXPECT_EQ(f.GetArgWord(1), 3);
  // One byte more than the 30 and 10 characters, for the terminating zero.
  char text30[31];
  char text10[11];
  f.GetPositionName(text30, text10);
  EXPECT_STREQ(text30, "OPEN");
  EXPECT_STREQ(text10, "OPEN");
  // Indexes beyond the 62 bytes read nothing.
  EXPECT_EQ(f.GetArgLong(14), 0u);
  EXPECT_EQ(f.GetArgWord(28), 0);
  EXPECT_EQ(f.GetArgWord(-1), 0);
  uint8_t a = 0, b = 0;
  EXPECT_FALSE(f.GetBytePair(28, a, b));
  // The bound is the end of the frame, not of the argument area: pair 27 is bytes 60 and 61, which
  // also hold the sequence number. Pair 28 would start at byte 62.
  EXPECT_TRUE(f.GetBytePair(27, a, b));
  EXPECT_EQ(a, 0x7F);
  EXPECT_EQ(b, 0xFF);
}

TEST(FrameRead, NumberedNames) {
  QmcFrame f;
  // Records of 11 bytes: number, 8 characters, one unread byte.
  const std::vector<uint8_t> bytes =
      Hex("01 A0 58 00 00 00 "
          "00 00 41 42 20 20 20 20 20 20 FF "   // number 0
          "00 51 43 44 00 00 00 00 00 00 FF "   // 81
          "00 50 45 46 47 20 00 20 00 00 FF "   // 80, trailing blanks and NULs dropped
          "01 02 48 49 4A 4B 4C 4D 4E 4F FF");  // 258
  // Passes the real length, 50 bytes, as these records do not fill a whole frame.
  f.Load(bytes.data(), int(bytes.size()));
  uint16_t number = 0;
  uint8_t lead = 0;
  char text[9];
  // False does not mean the outputs are untouched: the number is still filled in for 0 and 81, and
  // the text too for 258. Callers must go by the result.
  EXPECT_FALSE(f.GetNumberedName(0, number, text, lead));
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(f.GetNumberedName(1, number, text, lead));
  EXPECT_EQ(number, 81);
  EXPECT_TRUE(f.GetNumberedName(2, number, text, lead));
  EXPECT_EQ(number, 80);
  EXPECT_STREQ(text, "EFG");
  EXPECT_FALSE(f.GetNumberedName(3, number, text, lead));
  // The lead is the high byte of the number: 01 02 gives lead 1 and number 258.
  EXPECT_EQ(lead, 1);
  EXPECT_STREQ(text, "HIJKLMNO");
  // Record 5 would start at byte 61, beyond the 50 bytes loaded.
  EXPECT_FALSE(f.GetNumberedName(5, number, text, lead));
}

TEST(FrameRead, ObjectiveRecordsRoundTripTheSetLayout) {
  g_appConfig.clientId = kClientId;
  QmcFrame f;
  // An answer carries the set command's layout; encode one and read it back.
  ASSERT_TRUE(f.EncodeTextCommand("1100,2,PFL10100,100,300,1,PlanFluor,16.0,T,Dry,1"));
  ObjectiveRecord o;
  // The offset counts from byte 6, so 4 skips the leading 4-byte number. The record takes the
  // remaining 42 bytes of the area; from offset 20 it would run past the end of the frame, so that
  // call is refused.
  ASSERT_TRUE(f.GetObjectiveRecord(4, o));
  EXPECT_STREQ(o.sPartCode, "PFL10100");
  EXPECT_EQ(o.uiMagnification10, 100);
  EXPECT_EQ(o.uiNA1000, 300);
  EXPECT_EQ(o.uiZlkStatus, 1);
  EXPECT_STREQ(o.sSeries, "PlanFluor");
  EXPECT_STREQ(o.sWD, "16.0");
  EXPECT_STREQ(o.sType, "T");
  EXPECT_STREQ(o.sImmersion, "Dry");
  EXPECT_EQ(o.uiKind, 1);
  EXPECT_FALSE(f.GetObjectiveRecord(20, o));

  // Unlike the 1138 row in the table, this text fills every field, so a getter reading a
  // neighbour's position would show up.
  ASSERT_TRUE(f.EncodeTextCommand("1138,2,1,15,Ph1,10x,N1,DP10,NR,DP10HR,2,20x"));
  ObjectiveExtra e;
  ASSERT_TRUE(f.GetObjectiveExtra(4, e));
  EXPECT_EQ(e.bCollar, 1);
  EXPECT_EQ(e.uiFlags, 15);
  EXPECT_STREQ(e.sPhaseRing, "Ph1");
  EXPECT_STREQ(e.sExPhase, "10x");
  EXPECT_STREQ(e.sDICType, "N1");
  EXPECT_STREQ(e.sDICPrism, "DP10");
  EXPECT_STREQ(e.sDICType2, "NR");
  EXPECT_STREQ(e.sDICPrism2, "DP10HR");
  EXPECT_EQ(e.bClass, 2);
  EXPECT_STREQ(e.sVrex, "20x");
}

TEST(FrameRead, TextAndRawBlock) {
  std::vector<uint8_t> bytes(62, 0);
  std::memcpy(&bytes[6], "V1.21  ", 7);
  QmcFrame f;
  f.Load(bytes.data());
  char text[8];
  f.GetText(7, text);
  EXPECT_STREQ(text, "V1.21");
  char all[qmc::kWireSize + 1];
  // The buffer holds a full wire frame and a terminator, so it is large enough whatever length is
  // asked for.
  f.GetText(500, all);  // at most the 56 argument bytes
  EXPECT_STREQ(all, "V1.21");

  // Each byte holds its own index, so the values in the block tell where it was taken from: bytes
  // 10 to 49.
  for (int i = 0; i < 62; ++i) bytes[size_t(i)] = uint8_t(i);
  f.Load(bytes.data());
  uint8_t block[40];
  f.GetRawBlock(block);
  EXPECT_EQ(block[0], 10);
  EXPECT_EQ(block[39], 49);
}

TEST(FrameHelpers, BytesAndTexts) {
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t b[4] = {1, 2, 9, 0};
  // The first difference decides: 3 is below 9, so the result is -1 although the fourth bytes
  // compare the other way.
  EXPECT_EQ(qmc::CompareBytes(a, b, 4), -1);
  EXPECT_EQ(qmc::CompareBytes(b, a, 4), 1);
  EXPECT_EQ(qmc::CompareBytes(a, b, 2), 0);
  // A null pointer or a zero length gives the same 0 as equal bytes, so a caller cannot tell them
  // apart by the result.
  EXPECT_EQ(qmc::CompareBytes(a, nullptr, 4), 0);
  EXPECT_EQ(qmc::CompareBytes(a, b, 0), 0);
  EXPECT_EQ(qmc::CopyBytes(nullptr, a, 4), nullptr);
  EXPECT_EQ(qmc::ZeroBytes(a, 4), a);
  EXPECT_EQ(a[3], 0);

  EXPECT_EQ(qmc::BoundedLength("0200,2"), 6);
  const std::string longText(2000, 'x');
  EXPECT_EQ(qmc::BoundedLength(longText.c_str()), qmc::kMaxText);
  char copy[8];
  // Five characters and the terminator, so the target needs one byte more than the count.
  EXPECT_STREQ(qmc::BoundedCopy(copy, "ABCDEFGHIJ", 5), "ABCDE");
  EXPECT_EQ(qmc::BoundedCopy(nullptr, "A", 1), nullptr);

  const char* text = "1800,98,100";
  // The result points into the searched text, and the start is an index from its beginning; a
  // negative start counts as 0.
  EXPECT_EQ(qmc::BoundedFind(text, ',', 0), text + 4);
  EXPECT_EQ(qmc::BoundedFind(text, ',', 5), text + 7);
  EXPECT_EQ(qmc::BoundedFind(text, ',', -3), text + 4);
  EXPECT_EQ(qmc::BoundedFind(text, ',', 8), nullptr);
  EXPECT_EQ(qmc::BoundedFind(text, ',', 40), nullptr);  // a start past the end finds nothing
  EXPECT_EQ(qmc::BoundedFind(longText.c_str(), ',', 0), nullptr);

  char trimmed[] = "OPEN  \0 ";
  // Works back from the given length over blanks and zeros alike, so the blank behind the embedded
  // zero does not stop it: 8 characters shrink to 4.
  EXPECT_EQ(qmc::TrimTrailingBlanks(trimmed, 8), 4);
  EXPECT_STREQ(trimmed, "OPEN");
  char blanks[] = "   ";
  EXPECT_EQ(qmc::TrimTrailingBlanks(blanks, -1), 0);
}

}  // namespace
