// Frames as the packet ring hands them over: what the header checks let
// through and where they find the payload.
#include <gtest/gtest.h>

#include <functional>

#include "RingFrame.h"
#include "TestSupport.h"

namespace {

// Builds UDP over IPv4 Ethernet frames from one camera to one port, alters a header field or a
// length in most of them, and hands the bytes to ringframe::Parse. An accepted frame must give
// back the exact payload and its size, a refused one a null pointer and size 0. Each table case
// starts from a freshly built frame, so no change carries over to the next case.
constexpr uint32_t kCamera = 0x0A4D0002;
constexpr uint32_t kHost = 0x0A4D0001;
constexpr uint16_t kPort = 50123;
const ringframe::Match kMatch{kCamera, kPort};

// Stores v high byte first, as network headers do: 0x86DD at 12 puts 0x86 in byte 12 and 0xDD in
// byte 13. Nothing checks the bounds, so f must hold at least at + 2 bytes.
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v >> 8);
  f[at + 1] = uint8_t(v);
}

struct Case {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;  // on a frame with a 16-byte payload
  ringframe::Verdict verdict;
  int optionWords = 0;
  size_t captureCut = 0;  // bytes the capture leaves off
};

TEST(RingFrame, HeaderChecks) {
  using V = ringframe::Verdict;
  // The offsets hold only without IP options: IP header at 14, UDP header at 34. The IP total is
  // then 20 + 8 + 16 = 44, so a 15-word header (60 bytes) overruns it, and a UDP length of 25
  // exceeds the 24 bytes after the IP header.
  const std::vector<Case> cases = {
      {"plain", [](auto&) {}, V::Accepted},
      {"IP options", [](auto&) {}, V::Accepted, 2},
      {"padded frame", [](auto& f) { f.resize(f.size() + 10, 0); }, V::Accepted},
      {"short of Ethernet", [](auto& f) { f.resize(13); }, V::Truncated},
      {"short of IP", [](auto& f) { f.resize(14 + 19); }, V::Truncated},
      {"cut by the capture", [](auto&) {}, V::Truncated, 0, 4},
      {"IPv6 ethertype", [](auto& f) { Put16(f, 12, 0x86DD); }, V::NotIpv4},
      {"ARP", [](auto& f) { Put16(f, 12, 0x0806); }, V::NotIpv4},
      {"version 6 inside", [](auto& f) { f[14] = 0x65; }, V::NotIpv4},
      {"header length 4 words", [](auto& f) { f[14] = 0x44; }, V::BadIpHeader},
      {"header length 15 words", [](auto& f) { f[14] = 0x4F; }, V::BadIpHeader},
      {"total below header", [](auto& f) { Put16(f, 16, 12); }, V::BadIpHeader},
      {"total beyond frame", [](auto& f) { Put16(f, 16, 2000); }, V::Truncated},
      {"more fragments", [](auto& f) { Put16(f, 20, 0x2000); }, V::Fragment},
      {"fragment offset", [](auto& f) { Put16(f, 20, 0x0010); }, V::Fragment},
      {"TCP", [](auto& f) { f[23] = 6; }, V::NotUdp},
      {"other sender", [](auto& f) { f[29] ^= 1; }, V::OtherSender},
      {"other port", [](auto& f) { Put16(f, 36, kPort + 1); }, V::OtherPort},
      {"UDP length below 8", [](auto& f) { Put16(f, 38, 7); }, V::BadUdpLength},
      {"UDP length beyond IP", [](auto& f) { Put16(f, 38, 8 + 17); }, V::BadUdpLength},
      {"no room for UDP", [](auto& f) { Put16(f, 16, 20 + 4); }, V::Truncated},
  };
  std::vector<uint8_t> payload(16);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0xA0 + i);
  for (const Case& c : cases) {
    std::vector<uint8_t> f = EthernetUdpFrame(kCamera, kHost, 40000, kPort, payload, c.optionWords);
    c.change(f);
    const size_t wire = f.size();
    const size_t captured = wire - c.captureCut;
    const uint8_t* at = nullptr;
    // No case expects 99, so a refused frame passes only if Parse itself sets the size to 0.
    size_t size = 99;
    EXPECT_STREQ(ringframe::VerdictName(ringframe::Parse(f.data(), captured, wire, kMatch, &at, &size)),
                 ringframe::VerdictName(c.verdict))
        << c.name;
    if (c.verdict == V::Accepted) {
      // This check and the next end the test on failure, because the comparison after them reads
      // size bytes from at.
      ASSERT_NE(at, nullptr) << c.name;
      ASSERT_EQ(size, payload.size()) << c.name;
      EXPECT_EQ(std::vector<uint8_t>(at, at + size), payload) << c.name;
    } else {
      EXPECT_EQ(at, nullptr) << c.name;
      EXPECT_EQ(size, 0u) << c.name;
    }
  }
}

TEST(RingFrame, UdpLengthShorterThanIpTakesOnlyItsBytes) {
  std::vector<uint8_t> f = EthernetUdpFrame(kCamera, kHost, 1, kPort, std::vector<uint8_t>(20, 7));
  // IP carries 20 payload bytes but UDP claims 12, so the last 8 must not be counted.
  Put16(f, 38, 8 + 12);
  const uint8_t* at = nullptr;
  size_t size = 0;
  ASSERT_EQ(ringframe::Parse(f.data(), f.size(), f.size(), kMatch, &at, &size), ringframe::Verdict::Accepted);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(ringframe::Parse(nullptr, 0, 0, kMatch, &at, &size), ringframe::Verdict::Truncated);
}

}  // namespace
