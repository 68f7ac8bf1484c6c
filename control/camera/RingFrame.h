#pragma once
// Link-layer frames as a packet-socket ring hands them over: the Ethernet,
// IPv4 and UDP headers checked against what was captured, and the in-kernel
// filter that lets through only the camera's datagrams to the stream port.
// No sockets; the fuzzer and the tests use it as it is.
#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ringframe {

constexpr size_t kEthernetHeader = 14;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;

// What is let through: IPv4 UDP from `source` to `port` (both host order).
struct Match {
  uint32_t source = 0;
  uint16_t port = 0;
};

enum class Verdict {
  Accepted,
  Truncated,      // shorter than its headers claim, or cut by the capture length
  NotIpv4,
  BadIpHeader,    // version, header length or total length out of place
  Fragment,       // a piece of a fragmented datagram: never reassembled here
  NotUdp,
  OtherSender,
  OtherPort,
  BadUdpLength,
};

const char* VerdictName(Verdict v);

// Checks one frame of `captured` bytes (`wireLength` on the wire) and, when
// it is a datagram `match` lets through, points `payload` at its UDP payload
// of `size` bytes inside the frame.
Verdict Parse(const uint8_t* frame, size_t captured, size_t wireLength, const Match& match, const uint8_t** payload,
              size_t* size);

// Classic BPF for a SOCK_RAW packet socket: frames addressed to this host
// (not the copies of frames it sends), IPv4, UDP, unfragmented, from the
// camera to the port. Everything else is dropped in the kernel.
std::vector<sock_filter> StreamFilter(const Match& match);

// A filter that drops everything.
std::vector<sock_filter> DropAll();

// Classic BPF for the stream's UDP socket: datagrams from `address` (and,
// when not 0, from source `port`; both host order) only.
std::vector<sock_filter> SourceFilter(uint32_t address, uint16_t port);

}  // namespace ringframe
