/*
 * Exercises the text and number helpers from SimUtil.h: decimal and hex conversion, big-endian
 * access, hashes, splitting and searching, text buffers and the program data folder. Each test
 * calls the helpers directly with small inputs, and tables of cases stand where one rule has
 * several edges. Most expectations pin behaviour at the limits, such as empty or null text, a
 * buffer that is too small or an index past the end. Within a test the order matters where one
 * buffer is reused, because later checks start from what earlier calls left in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimUtil.h"

using namespace ka7::simsetup;

// A minus sign between digits does not end the number but turns it negative, so "12-3" gives -123,
// while "+-5" gives 0.
TEST(SimUtilNumbers, DecToInt) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"abc-42x", -42}, {"+-5", 0}, {"  007", 7}, {"", 0}, {"12-3", -123}, {"x99y", 99}, {"2147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(DecToInt(c.text), c.value) << c.text;
  EXPECT_EQ(DecToInt(nullptr), 0);
}

// Only upper-case digits count: "1a" stops after the 1, and "zz1A" skips to 0x1A, which is 26.
// Digits after the eighth are dropped.
TEST(SimUtilNumbers, HexToUInt) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"zz1A", 26u}, {"1a", 1u}, {"FFFFFFFF", 4294967295u}, {"123456789", 0x12345678u}, {"", 0u}, {"xyz", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToUInt(c.text), c.value) << c.text;
  EXPECT_EQ(HexTextToInt("0x7F"), 0u);  // "0" then lower-case x ends the number
}

TEST(SimUtilNumbers, HexToBytesByteAndWide) {
  // The limit 64 passed below is a highest index, so up to 65 bytes may be written; 70 leaves room
  // for them.
  uint8_t out[70] = {};
  ASSERT_EQ(HexToBytes("01,0A,FF", out, 64, ','), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x01, 0x0A, 0xFF}));
  // With a zero separator the digits are taken in pairs, and a lone last digit becomes a byte of
  // its own: "ABC" gives AB and 0C.
  ASSERT_EQ(HexToBytes(u"ABC", out, 64, u'\0'), 2);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x0C);
  ASSERT_EQ(HexToBytes(u"A,B", out, 64, u','), 2);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(HexToBytes("", out, 64, ','), 0);
  // The highest index bounds what is written: n + 1 bytes.
  EXPECT_EQ(HexToBytes("0102030405", out, 2, 0), 3);
}

TEST(SimUtilNumbers, BytesToHexGroups) {
  const uint8_t bytes[] = {0x01, 0xAB, 0x00, 0x10};
  const struct {
    int first, second;
    const char* text;
  } cases[] = {{2, 0, "01AB,0010"}, {1, 3, "01,AB00,10"}, {0, 0, "01AB0010"}};
  // The two numbers are byte counts from the start, not group lengths: 1 and 3 put commas after
  // the first and third bytes, and 0 puts none.
  for (const auto& c : cases) {
    char out[16];
    char* end = BytesToHex(bytes, 4, out, 16, c.first, c.second);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(end, out + std::strlen(c.text));
  }
  char small[5];
  EXPECT_NE(BytesToHex(bytes, 4, small, 5, 0, 0), nullptr);
  EXPECT_STREQ(small, "01");  // count cut to half the size minus one
  EXPECT_EQ(BytesToHex(bytes, 4, small, 0, 0, 0), nullptr);
}

TEST(SimUtilNumbers, BigEndianAndHashes) {
  uint8_t b[4];
  WriteU32BE(b, 0x01020304u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(ReadU32BE(b), 0x01020304);
  WriteU32BE(b, 0xFFFFFFFEu);
  // The 32-bit read returns a signed value, so FFFFFFFE comes back as -2.
  EXPECT_EQ(ReadU32BE(b), -2);
  WriteU16BE(b, 0xBEEF);
  EXPECT_EQ(ReadU16BE(b), 0xBEEF);
  EXPECT_EQ(b[0], 0xBE);
  EXPECT_EQ(Fnv1Hash32("", 0), 0x811C9DC5u);
  EXPECT_EQ(Fnv1Hash64("", 0), 0xCBF29CE484222325ull);
  // FNV-1 (multiply, then exclusive-or) of "a".
  EXPECT_EQ(Fnv1Hash32("a", 1), 0x050C5D7Eu);
}

TEST(SimUtilText, GetFieldTrimmed) {
  const char* text = " a , b ,c";
  char out[16];
  // The fourth entry asks for a field past the last one and expects empty text.
  const char* expect[] = {"a", "b", "c", ""};
  for (int n = 0; n < 4; ++n) {
    GetField(out, text, n, ',', 1);
    EXPECT_STREQ(out, expect[n]) << n;
  }
  char16_t wout[16];
  GetField(wout, u" x ,y", 0, u',', 1);
  EXPECT_EQ(std::u16string(wout), u"x");
  GetField(out, "a,b", 1, ',', 0);
  EXPECT_STREQ(out, "b");
}

TEST(SimUtilText, SplitFindAndCase) {
  char text[] = "a,,b";
  char* pieces[4];
  ASSERT_EQ(SplitInPlace(text, ',', pieces), 3);
  EXPECT_STREQ(pieces[0], "a");
  EXPECT_STREQ(pieces[1], "");
  EXPECT_STREQ(pieces[2], "b");
  const char* h = "hello";
  EXPECT_EQ(FindText(h, "ll", 0), h + 2);
  // The search starts at the given index: from 3 only "lo" is left.
  EXPECT_EQ(FindText(h, "ll", 3), nullptr);
  EXPECT_EQ(FindText(h, "", 0), nullptr);
  EXPECT_EQ(FindChar(h, 'l', 3), h + 3);
  EXPECT_STREQ(FieldStart("a,b,c", 2, ','), "c");
  EXPECT_EQ(FieldStart("a,b", 3, ','), nullptr);
  char mixed[] = "AbC-z";
  EXPECT_STREQ(ToLowerAscii(mixed), "abc-z");
  EXPECT_STREQ(ToUpperAscii(mixed), "ABC-Z");
  char buf[32] = "ab  ";
  // A length of -1 leaves the measuring to the function. The append below depends on this trim, or
  // it would give "ab  cd".
  EXPECT_EQ(TrimTrailingSpaces(buf, -1), 2);
  EXPECT_STREQ(AppendText(buf, "cd"), "abcd");
  // The buffer still holds "abcd", so reading back "xy" shows that the cut copy is terminated.
  EXPECT_STREQ(CopyText(buf, "xyz", 2), "xy");
  EXPECT_EQ(CheckedCompare(nullptr, buf, 1), 2);
  EXPECT_EQ(CheckedCompare(buf, nullptr, 1), 1);
  EXPECT_EQ(CheckedFill(nullptr, 4), nullptr);
}

TEST(SimUtilText, TextBuffers) {
  CTextBuffer zero(0);
  EXPECT_EQ(zero.Capacity(), 1);
  EXPECT_EQ(zero.At(0), 0);
  EXPECT_EQ(zero.At(2), 0);
  EXPECT_TRUE(zero.IsEmpty());

  CTextBuffer b(8);
  b = "  ab";
  b.TrimLeading();
  EXPECT_TRUE(b.Equals("ab"));
  b = "0123456789";  // cut to the capacity
  EXPECT_TRUE(b.Equals("01234567"));
  b.SetFromChars("x1 \t", 4, true);
  EXPECT_TRUE(b.Equals("x1"));
  b.FromInt(-42);
  EXPECT_EQ(b.ToLong(10), -42);
  b = " 2.5kg";
  EXPECT_DOUBLE_EQ(b.ToDouble(), 2.5);

  CWideTextBuffer w(4);
  w = u"ab";
  w.ToUpper();
  EXPECT_TRUE(w.Equals(u"AB"));
  // Starts with a smaller capacity than its source, so the assignment has to take over the
  // capacity too, or the text would be cut to "A".
  CWideTextBuffer copy(1);
  copy = w;
  EXPECT_EQ(copy.Capacity(), 4);
  EXPECT_TRUE(copy.Equals(u"AB"));
}

// Setting the variable first makes the expected folder the same on every machine. It stays set for
// tests that run later in the same process.
TEST(SimUtilSystem, ProgramDataFolder) {
  ::setenv("XDG_DATA_HOME", "/tmp/ka7-simutil-data", 1);
  char out[64];
  ASSERT_EQ(ExpandProgramData(64, out), 1);
  EXPECT_STREQ(out, "/tmp/ka7-simutil-data");
  EXPECT_EQ(ExpandProgramData(5, out), 0);  // does not fit
  EXPECT_EQ(ExpandProgramData(-1, out), 0);
  EXPECT_EQ(MakeProgramDataPath("\\Orvel\\Shared\\Data\\"), "/tmp/ka7-simutil-data/Orvel/Shared/Data/");
}
