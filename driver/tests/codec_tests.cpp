// The command codec, the reply formatters and the numeric helpers, on the byte
// strings the packet format fixes.
#include "CommandCodec.h"
#include "DevicePacket.h"
#include "NumericUtils.h"
#include "ReplyFormatters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ka7;
using namespace ka7::driver;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

std::vector<uint8_t> Encode(const std::string& text) {
  uint8_t p[64];
  std::memset(p, 0, sizeof p);
  EncodeTextCommand(p, text.c_str());
  return std::vector<uint8_t>(p, p + 64);
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& p, int from, int count) {
  return std::vector<uint8_t>(p.begin() + from, p.begin() + from + count);
}

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(DriverCodec, ParametersByTemplate) {
  const std::string text30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", text10 = "abcdefghij";
  struct Case {
    std::string text;
    uint16_t code;
    int from;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0200,3", 0x0200, 6, Bytes({0, 0, 0, 3})},
      {"D180,-5", 0xD180, 6, Bytes({0xFF, 0xFF, 0xFF, 0xFB})},
      {"d180,3", 0x0180, 6, Bytes({0, 0, 0, 3})},  // lower-case letters are skipped
      {"1000,5,ABCDEFGHIJ,X", 0x1000, 6, Bytes({0, 5, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'X'})},
      {"21FF,A0,1000,A8,-20", 0x21FF, 6, Bytes({0xA0, 0, 0, 3, 0xE8, 0xA8, 0xFF, 0xFF, 0xFF, 0xEC, 0})},
      {"17FF,D8,5,0,", 0x17FF, 6, Bytes({0xD8, 0, 0, 0, 5, 0, 0, 0, 0, 0})},
      {"0200,12-3", 0x0200, 6, Bytes({0xFF, 0xFF, 0xFF, 0x85})},  // -123
      {"0200,1+2-3", 0x0200, 6, Bytes({0xFF, 0xFF, 0xFF, 0xF4})},  // -12: the second sign ends the run
      {"0200,--5", 0x0200, 6, Bytes({0, 0, 0, 0})},
      {"0200,x,7", 0x0200, 6, Bytes({0, 0, 0, 7, 0, 0, 0, 7})},  // a value without digits takes the next one
      {"1800,98", 0x1800, 6, Bytes({0, 98, 0})},
      {"4110,1,2,3", 0x4110, 6, Bytes({1, 2, 3, 0})},
      {"4205,MYNAME,9", 0x4205, 6, Bytes({'M', 'Y', 'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"4212,7,300,8,-1", 0x4212, 6, Bytes({7, 0, 0, 1, 0x2C, 8, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"4A05,7,300", 0x4A05, 6, Bytes({0, 0, 0, 0, 0})},  // no parameters
      {"4A25,7,300", 0x4A25, 6, Bytes({0, 0, 0, 7, 0, 0, 0, 0})},  // no repeat
      {"5024,0123456789ABCDEF", 0x5024, 6, Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 0})},
      {"5010,1,-2,3", 0x5010, 6, Bytes({0, 1, 0xFF, 0xFE, 0, 3})},
      {"0200", 0x0200, 6, std::vector<uint8_t>(46, 0)},
  };
  for (const auto& c : cases) {
    const auto p = Encode(c.text);
    EXPECT_EQ(link::PacketCode(p.data()), c.code) << c.text;
    EXPECT_EQ(Slice(p, c.from, static_cast<int>(c.bytes.size())), c.bytes) << c.text;
  }
}

// A text longer in bytes than its field is cut between characters: the body
// never holds half a character, and a fixed field's overflow never moves the
// fields after it.
TEST(DriverCodec, TextsAreCutBetweenCharacters) {
  const std::string ri = "\xe6\x97\xa5", e = "\xc3\xa9";  // "日" and "é"
  auto padded = [](std::string s, size_t n) { return s + std::string(n - s.size(), '\0'); };
  struct Case {
    std::string text;
    int from, width;
    std::string field;  // the bytes the field holds
  } cases[] = {
      {"1100,1,x" + e + e + e + e + ",100", 10, 8, padded("x" + e + e + e, 8)},          // 9 bytes into 8
      {"1100,1,a" + ri + ri + ri + ",100", 10, 8, padded("a" + ri + ri, 8)},             // 10 bytes into 8
      {"1100,1,ab" + ri + ri + ",100", 10, 8, "ab" + ri + ri},                           // fits exactly
      {"1104,1,x" + [&] { std::string t; for (int i = 0; i < 10; ++i) t += ri; return t; }() + ",CODE", 10, 30,
       padded("x" + [&] { std::string t; for (int i = 0; i < 9; ++i) t += ri; return t; }(), 30)},
      {"1104,1,x" + [&] { std::string t; for (int i = 0; i < 10; ++i) t += ri; return t; }() + ",CODE", 40, 10,
       padded("CODE", 10)},                                                              // the code stays whole
      {"1104,1,NAME" + std::string(26, ' ') + ",xy" + ri + ri + ri, 40, 10, padded("xy" + ri + ri, 10)},
  };
  for (const auto& c : cases) {
    const auto p = Encode(c.text);
    EXPECT_EQ(Str(Slice(p, c.from, c.width)), c.field) << c.text;
  }
}

// Numbers are 32-bit signed: the two ends encode exactly, anything beyond is
// refused as a whole (the packet is not sent) rather than cut or wrapped into
// another number ("2147483648" once became INT_MIN, and INT_MIN was negated).
TEST(DriverCodec, NumbersOutside32BitsAreRefused) {
  struct Case {
    std::string text;
    bool valid;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"1408,-2147483648", true, Bytes({0x80, 0, 0, 0})},
      {"1408,2147483647", true, Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
      {"1408,+2147483647", true, Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
      {"1408,2147483648", false, Bytes({0, 0, 0, 0})},
      {"1408,-2147483649", false, Bytes({0, 0, 0, 0})},
      {"0200,99999999999", false, Bytes({0, 0, 0, 0})},
      {"0200,99999999999999999999", false, Bytes({0, 0, 0, 0})},  // 17 digits read, still too many
      {"21FF,A0,4294967296", false, Bytes({0xA0, 0, 0, 0, 0})},
      {"5010,1,70000", true, Bytes({0, 1, 0x11, 0x70})},  // a 2-byte field keeps the low bits of a 32-bit value
      {"0200,3,2147483648", false, Bytes({0, 0, 0, 3, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    uint8_t p[64];
    bool busy = false;
    EXPECT_EQ(BuildCommandPacket(p, c.text.c_str(), 11, &busy), c.valid) << c.text;
    EXPECT_EQ(Slice(std::vector<uint8_t>(p, p + 64), 6, static_cast<int>(c.bytes.size())), c.bytes) << c.text;
    bool fits = true;
    const std::string param = c.text.substr(c.text.rfind(',') + 1);
    const int32_t v = ParseDecimalParameter(param.c_str(), param.c_str() + param.size(), &fits);
    if (c.text.rfind(',') == 4) {
      EXPECT_EQ(fits, c.valid) << c.text;
      if (!c.valid) {
        EXPECT_EQ(v, 0) << c.text;
      }
    }
  }
}

// Signs with no digit are no number: such a text was sent with 0 in the
// field. A sign next to digits reads as before.
TEST(DriverCodec, SignsWithoutDigitsAreRefused) {
  struct Case {
    std::string text;
    bool valid;
    int32_t value;  // of the last parameter
  } cases[] = {
      {"1408,--5", false, 0}, {"1408,-", false, 0},   {"1408,+-3", false, 0}, {"1408,-+", false, 0},
      {"0200,3,--5", false, 0}, {"1408,-5", true, -5}, {"1408,5-", true, -5}, {"1408,1+2-3", true, -12},
      {"1408,", true, 0},     {"1408,+7", true, 7},
  };
  for (const auto& c : cases) {
    uint8_t p[64];
    EXPECT_EQ(BuildCommandPacket(p, c.text.c_str(), 11, nullptr), c.valid) << c.text;
    bool fits = true;
    const std::string param = c.text.substr(c.text.rfind(',') + 1);
    EXPECT_EQ(ParseDecimalParameter(param.c_str(), param.c_str() + param.size(), &fits), c.value) << c.text;
    EXPECT_EQ(fits, c.valid) << c.text;
  }
}

TEST(DriverCodec, FixedTextsAndTheEndOfTheParameterArea) {
  const std::string t30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", t10 = "abcdefghij";
  auto p = Encode("1104,3," + t30 + "," + t10);
  EXPECT_EQ(Slice(p, 6, 4), Bytes({0, 0, 0, 3}));
  EXPECT_EQ(Str(Slice(p, 10, 30)), t30);
  EXPECT_EQ(Str(Slice(p, 40, 10)), t10);
  // A shorter first text takes the comma and the second text into its field.
  p = Encode("1104,3,SHORT,TEXT");
  EXPECT_EQ(Str(Slice(p, 10, 10)), "SHORT,TEXT");
  EXPECT_EQ(Slice(p, 20, 32), std::vector<uint8_t>(32, 0));

  // Nine 21FF sub-records fill bytes 6-50; the tenth keeps only its unit byte.
  std::string batch = "21FF";
  for (int k = 0; k < 10; ++k) batch += ",A" + std::to_string(k) + ",-1";
  p = Encode(batch);
  EXPECT_EQ(p[6 + 5 * 8], 0xA8);
  EXPECT_EQ(Slice(p, 47, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(p[51], 0xA9);
  EXPECT_EQ(Slice(p, 52, 12), std::vector<uint8_t>(12, 0));

  // Twelve 4-byte values: the twelfth keeps its two high bytes in 50-51.
  std::string twelve = "0204";
  for (int k = 1; k <= 11; ++k) twelve += ",1";
  twelve += ",305419896";  // 0x12345678
  p = Encode(twelve);
  EXPECT_EQ(Slice(p, 46, 6), Bytes({0, 0, 0, 1, 0x12, 0x34}));
  EXPECT_EQ(p[52], 0);
}

// A template without a repeat entry wraps after its last entry: 23 and more
// parameters must not look one entry past the table (AddressSanitizer sees the
// read; the template lives on the heap here and on the stack in the send path).
TEST(DriverCodec, LongParameterListsStayInsideTheTemplate) {
  for (int count : {22, 23, 24, 40, 400}) {
    std::string text = "1100";
    for (int k = 0; k < count; ++k) text += "," + std::to_string(k + 1);
    const auto p = Encode(text);
    EXPECT_EQ(Slice(p, 6, 4), Bytes({0, 0, 0, 1})) << count;
    EXPECT_EQ(Slice(p, 52, 12), std::vector<uint8_t>(12, 0)) << count;

    auto format = std::make_unique<CommandFormat>();
    for (auto& e : format->entries) e = {'#', 1, 0};
    uint8_t work[link::kDevicePacketSize] = {};
    EncodeParameters(text.c_str(), work, *format);
    // One byte per parameter from byte 6; the 24th parameter starts the table again.
    for (int k = 0; k < std::min(count, 46); ++k) EXPECT_EQ(work[6 + k], (k + 1) & 0xFF) << count << " " << k;
  }
}

TEST(DriverCodec, BusyGuardedGroups) {
  for (uint16_t code : {0x0200, 0x0304, 0x1000, 0x1104, 0x1200, 0x13FF, 0x1400, 0x17FF, 0x21FF, 0x2301})
    EXPECT_TRUE(IsBusyGuardedGroup(code)) << std::hex << code;
  for (uint16_t code : {0x0800, 0x0A00, 0x1500, 0x1800, 0x2200, 0x4110, 0xD180})
    EXPECT_FALSE(IsBusyGuardedGroup(code)) << std::hex << code;
}

TEST(DriverCodec, HexReader) {
  EXPECT_EQ(ParseHexText("21FF"), 0x21FFu);
  EXPECT_EQ(ParseHexText("  x3F,1"), 0x3Fu);
  EXPECT_EQ(ParseHexText("abc"), 0u);  // lower case is no digit
  EXPECT_EQ(ParseHexText("123456789A"), 0x12345678u);  // stops once the value reaches 2^28
  EXPECT_EQ(ParseHexText(""), 0u);
}

TEST(DriverCodec, WholePacketWithMarkAndCheckWord) {
  uint8_t p[64];
  bool busy = false;
  BuildCommandPacket(p, "0200,3", 13, &busy);
  EXPECT_TRUE(busy);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[56], 0);
  EXPECT_EQ(p[57], 0);
  EXPECT_EQ(p[58], '0');
  EXPECT_EQ(p[59], '2');
  EXPECT_EQ(link::PacketSequence(p), 0);
  uint32_t sum = 0;
  for (int k = 0; k < 31; ++k) sum += p[2 * k] * 256 + p[2 * k + 1];
  EXPECT_EQ(link::GetBE16(p + 62), sum & 0xFFFF);

  for (auto [type, d1, d2] : {std::tuple{11, '0', '1'}, {14, '0', '3'}, {12, 0, 0}, {0, 0, 0}}) {
    BuildCommandPacket(p, "0A00", type);
    EXPECT_EQ(p[58], d1) << type;
    EXPECT_EQ(p[59], d2) << type;
  }
  uint8_t only[64] = {1};
  link::PacketCheckWord(only);
  EXPECT_EQ(only[62], 0x01);
  EXPECT_EQ(only[63], 0x00);
}

// The packet texts of the log against the plain way of writing them: two
// upper-case digits a byte, commas where the form puts them, a password's bytes
// masked.
TEST(DriverCodec, PacketLogTextsDigitByDigit) {
  const auto plain = [](const uint8_t* p, int group, bool at6And52) {
    const bool secret = link::IsSecretPacket(p);
    std::string out;
    for (int i = 0; i < 64; ++i) {
      if (at6And52 ? (i == 6 || i == 52) : (group > 0 && i > 0 && i % group == 0)) out += ',';
      char two[3];
      std::snprintf(two, sizeof two, "%02X", p[i]);
      out += secret && i >= 8 && i < 52 ? "**" : two;
    }
    return out;
  };
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> packets;
  for (int n = 0; n < 20; ++n) {
    packets.emplace_back(64);
    for (auto& b : packets.back()) b = static_cast<uint8_t>(random());
  }
  for (const char* command : {"1000,98,Secret12,0", "1800,98", "1000,57,PartCode,0"}) {
    packets.emplace_back(64);
    BuildCommandPacket(packets.back().data(), command, 11);
  }
  char text[link::kPacketLogTextBytes];
  for (const auto& p : packets) {
    EXPECT_EQ(link::PacketLogText(p.data()), plain(p.data(), 0, true));
    EXPECT_EQ(link::PacketLogTextInto(text, p.data()), plain(p.data(), 0, true));
    for (int group : {0, 1, 3, 8, 16, 63, 64, 100}) {
      EXPECT_EQ(link::PacketLogHex(p.data(), group), plain(p.data(), group, false)) << group;
      EXPECT_EQ(link::PacketLogHexInto(text, p.data(), group), plain(p.data(), group, false)) << group;
    }
  }
  EXPECT_EQ(link::PacketLogText(nullptr), "");
  EXPECT_STREQ(link::PacketLogTextInto(text, nullptr), "");
}

TEST(DriverCodec, PasswordsNeverReachTheLogText) {
  uint8_t p[64];
  BuildCommandPacket(p, "1000,98,Secret12,0", 11);
  const std::string hex = link::PacketLogText(p);
  EXPECT_EQ(hex.find("536563726574"), std::string::npos);  // "Secret"
  EXPECT_NE(hex.find("0062****"), std::string::npos);
  BuildCommandPacket(p, "1000,57,PartCode,0", 11);
  EXPECT_NE(link::PacketLogText(p).find("50617274"), std::string::npos);  // other registers stay readable

  EXPECT_EQ(link::RedactCommandText("1000,98,Secret12,0"), "1000,98,***");
  EXPECT_EQ(link::RedactCommandText("1000,57,Code,0"), "1000,57,Code,0");
  EXPECT_TRUE(link::IsSecretCommandText("1800,98"));
  EXPECT_FALSE(link::IsSecretCommandText("1800,9"));
  EXPECT_FALSE(link::IsSecretCommandText("0200,98,1"));
}

namespace {

std::string Reply(std::initializer_list<std::pair<int, std::vector<uint8_t>>> bytes, uint16_t code, int first = 0,
                  uint8_t answer = 0xA0) {
  uint8_t a[64] = {1, answer};
  a[2] = static_cast<uint8_t>(code >> 8);
  a[3] = static_cast<uint8_t>(code);
  for (const auto& [at, v] : bytes) std::memcpy(a + at, v.data(), v.size());
  std::string out = "<unchanged>";
  FormatReply({first, a}, out);
  return out;
}

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> v;
  for (int32_t x : values)
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> s));
  return v;
}

}  // namespace

TEST(DriverReplyFormatters, FormatsByGroupAndCode) {
  const auto six = Ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  struct Case {
    std::string got, expected;
  } cases[] = {
      {Reply({{6, six}}, 0x0A00), "1,2,3,4,5,6"},
      {Reply({{6, six}}, 0x0A10), "1,2,3,4"},
      {Reply({{6, six}}, 0x0A1C), "1,2,3"},
      {Reply({{6, six}}, 0x0A40), "1"},
      {Reply({{6, Ints({-7, 2})}}, 0x0B04), "-7,2"},
      {Reply({{6, Bytes({0x12, 0xAB})}}, 0x0804, 3), "12AB"},
      {Reply({{6, Bytes({'V', '1', '.', '2', '3', '4', '5', '6', '7', '8'})}}, 0x0804, 17), "V1.2345678"},
      {Reply({{6, Bytes({0x0A, 0x0B})}}, 0x0880), "0A0B"},
      {Reply({{6, Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G'})}}, 0x0800, 1), "ABCDEF"},
      {Reply({{6, Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'})}}, 0x0808), "ABCDEFGH"},
      {Reply({{6, Bytes({1})}}, 0x0801), "<unchanged>"},
      {Reply({}, 0x4900), ""},
      {Reply({{6, Bytes({1, 5, 2, 0, 0})}}, 0x4900), "1,5,2,0,"},
      {Reply({{6, six}}, 0x1F10), "1,2,3,4,5,6,7"},
      {Reply({{6, six}}, 0x1F20), "<unchanged>"},
      {Reply({{6, Ints({1, 2})}, {14, Bytes({0x3F, 0xC0, 0, 0})}, {18, Ints({4})}}, 0x28A8), "1,2,1.500000,4"},
      {Reply({{6, Bytes({0, 98, 'p', 'w'})}}, 0x1800), "98,pw,"},
      {Reply({{6, Bytes({0, 3, 'C', 'O', 'N', 'D', 'E', 'N', 'S', 'E', '4'})}}, 0x1800), "3,CONDENSE,4"},  // kind last
      {Reply({{6, Ints({3})}, {10, Bytes({'N', 'a', 'm', 'e'})}, {40, Bytes({'C'})}}, 0x1904),
       "3,Name                          ,C         "},
      {Reply({{6, Bytes({7, 0, 0, 0, 9, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0})}}, 0x4A12), "7,9,2,-1,"},
      {Reply({{6, Bytes({0x01, 0x02})}}, 0x4A22), "258"},
      {Reply({{6, Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5})}}, 0x5800), "1,2,3,4"},
      {Reply({{6, six}}, 0x0D00), "<unchanged>"},  // an empty slot
      {Reply({{6, six}}, 0x0A00, 0, 0xE5), "<unchanged>"},  // a refusal is not formatted
      {Reply({{6, six}}, 0x0A00, 0, 0x15), "<unchanged>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(DriverReplyFormatters, FirstParameterOfTheRequest) {
  EXPECT_EQ(FirstParameterOf("0804,17"), 17);
  EXPECT_EQ(FirstParameterOf("0804, -3,5"), -3);
  EXPECT_EQ(FirstParameterOf("0804"), 0);
  EXPECT_EQ(FirstParameterOf("0804,x"), 0);
}

TEST(DriverNumeric, InverseAndFit) {
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double inv[3][3];
  ASSERT_TRUE(Invert3x3(identity, inv));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(inv[r][c], r == c ? 1 : 0);
  const double m[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  ASSERT_TRUE(Invert3x3(m, inv));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += m[r][k] * inv[k][c];
      EXPECT_NEAR(v, r == c ? 1 : 0, 1e-12);
    }
  const double swapped[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};  // invertible, but no row exchange
  EXPECT_FALSE(Invert3x3(swapped, inv));

  const Sample s[] = {{0, 1}, {1, 3}, {2, 7}};
  Quadratic q{};
  ASSERT_TRUE(FitQuadratic(s, 3, &q));
  EXPECT_NEAR(q.a, 1, 1e-9);
  EXPECT_NEAR(q.b, 1, 1e-9);
  EXPECT_NEAR(q.c, 1, 1e-9);
  const Sample flat[] = {{0, 1}, {0, 2}};
  EXPECT_FALSE(FitQuadratic(flat, 2, &q));
  EXPECT_EQ(q.a, 0);
  EXPECT_FALSE(FitQuadratic(s, 0, &q));
}

TEST(DriverNumeric, CsvFields) {
  std::u16string out;
  const std::u16string t = u"A, B ,C";
  EXPECT_EQ(GetCsvField(out, t, 1, true), 5u);
  EXPECT_EQ(out, u"B");
  GetCsvField(out, t, 1, false);
  EXPECT_EQ(out, u" B ");
  EXPECT_EQ(GetCsvField(out, t, 2, true), t.size());
  EXPECT_EQ(out, u"C");
  GetCsvField(out, t, 5, true);
  EXPECT_EQ(out, u"");
  GetCsvField(out, u"X\r\n", 0, true);
  EXPECT_EQ(out, u"X");
}
