/*
 * Checks captured Ethernet frames in user space and builds the classic BPF programs that filter
 * packets in the kernel. Parse works inward from the Ethernet header through IPv4 to UDP, and each
 * length check comes before the reads that depend on it. The filter builders only return
 * instruction lists; loading them into a socket is left to the caller. Nothing is kept between
 * calls. Addresses and ports are compared in host order, which is also what BPF loads give.
 */
#include "RingFrame.h"

#include <linux/if_packet.h>

namespace ringframe {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened to unsigned before its shift: as a plain int, a byte of 0x80 or more moved
// up by 24 would run into the sign bit.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

constexpr uint8_t kUdp = 17;

}  // namespace

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::Accepted: return "accepted";
    case Verdict::Truncated: return "truncated";
    case Verdict::NotIpv4: return "not IPv4";
    case Verdict::BadIpHeader: return "bad IP header";
    case Verdict::Fragment: return "fragment";
    case Verdict::NotUdp: return "not UDP";
    case Verdict::OtherSender: return "other sender";
    case Verdict::OtherPort: return "other port";
    case Verdict::BadUdpLength: return "bad UDP length";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

Verdict Parse(const uint8_t* frame, size_t captured, size_t wireLength, const Match& match, const uint8_t** payload,
              size_t* size) {
  // Cleared before the first check, so a refused frame leaves null and 0. Either pointer may be
  // null when the caller wants only the verdict.
  if (payload) *payload = nullptr;
  if (size) *size = 0;
  if (!frame || captured < kEthernetHeader) return Verdict::Truncated;
  if (Be16(frame + 12) != kEtherTypeIpv4) return Verdict::NotIpv4;
  const uint8_t* ip = frame + kEthernetHeader;
  const size_t ipCaptured = captured - kEthernetHeader;
  if (ipCaptured < 20) return Verdict::Truncated;
  if ((ip[0] >> 4) != 4) return Verdict::NotIpv4;
  // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and options
  // can raise this to 60.
  const size_t ipHeader = size_t{ip[0] & 0x0Fu} * 4;
  const size_t ipTotal = Be16(ip + 2);
  if (ipHeader < 20 || ipTotal < ipHeader) return Verdict::BadIpHeader;
  // Frames may carry padding past the datagram, never less than it.
  if (ipTotal > ipCaptured) return Verdict::Truncated;
  if (wireLength < captured) return Verdict::Truncated;  // a capture that contradicts itself
  // More-fragments flag or an offset: a piece of a larger datagram.
  if (Be16(ip + 6) & 0x3FFF) return Verdict::Fragment;
  if (ip[9] != kUdp) return Verdict::NotUdp;
  if (Be32(ip + 12) != match.source) return Verdict::OtherSender;
  // The total length is already known to lie within the capture, so this also keeps the UDP header
  // reads below in bounds.
  if (ipTotal < ipHeader + 8) return Verdict::Truncated;
  // A later fragment carries data here instead of a UDP header, which is why fragments are refused
  // before the ports are read.
  const uint8_t* udp = ip + ipHeader;
  if (Be16(udp + 2) != match.port) return Verdict::OtherPort;
  const size_t udpLength = Be16(udp + 4);
  // The UDP length includes its own 8-byte header. With a total of 48 and an IP header of 20, up
  // to 28 is accepted, giving 20 payload bytes; a length of 8 is accepted as an empty payload.
  if (udpLength < 8 || udpLength > ipTotal - ipHeader) return Verdict::BadUdpLength;
  // Points into the caller's frame without copying, so it lives no longer than that buffer.
  if (payload) *payload = udp + 8;
  if (size) *size = udpLength - 8;
  return Verdict::Accepted;
}

std::vector<sock_filter> StreamFilter(const Match& match) {
  // Jump offsets count from the next instruction; every refusal jumps to the
  // last instruction.
  constexpr uint32_t kKeep = 0x40000;  // whole frames: the ring's blocks bound them
  // Refusals up to instruction 9 land on the return at 12 (from 3: 3 + 1 + 8), and the port test
  // at 14 falls to 16. Instruction 10 puts the IP header length in X, so with 20 bytes the load at
  // 13 reads offset 14 + 2 + 20 = 36, the destination port. Adding an instruction means recounting
  // the jumps across it. A load past the packet's end makes the program return 0, which drops
  // short frames.
  std::vector<sock_filter> p = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),  // 0
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_HOST, 0, 10),                                 // 1
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),                                                  // 2
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEtherTypeIpv4, 0, 8),                               // 3
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 14 + 9),                                              // 4
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kUdp, 0, 6),                                         // 5
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 14 + 6),                                              // 6
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 4, 0),                                      // 7
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 14 + 12),                                             // 8
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, match.source, 0, 2),                                 // 9
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 14),                                                 // 10
      BPF_STMT(BPF_JMP | BPF_JA, 1),                                                           // 11
      BPF_STMT(BPF_RET | BPF_K, 0),                                                            // 12
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 14 + 2),                                              // 13
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, match.port, 0, 1),                                   // 14
      BPF_STMT(BPF_RET | BPF_K, kKeep),                                                        // 15
      BPF_STMT(BPF_RET | BPF_K, 0),                                                            // 16
  };
  return p;
}

std::vector<sock_filter> DropAll() { return {BPF_STMT(BPF_RET | BPF_K, 0)}; }

std::vector<sock_filter> SourceFilter(uint32_t address, uint16_t port) {
  // On a UDP socket the filter sees the datagram from its UDP header on; the
  // IPv4 header is reached through the network-layer offset.
  std::vector<sock_filter> p = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_NET_OFF + 12)),  // 0 source address
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, static_cast<uint8_t>(port ? 3 : 1)),             // 1
  };
  // These two instructions move the final drop from index 3 to index 5, hence the jump of 1 or 3
  // above.
  if (port) {
    p.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0));                             // 2 source port
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1));                   // 3
  }
  p.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));  // keep
  p.push_back(BPF_STMT(BPF_RET | BPF_K, 0));            // drop
  return p;
}

}  // namespace ringframe
