/*
 * Sends GVCP discovery requests and collects the acknowledgements to find the body's camera.
 * UdpSocket owns the endpoint and the ordered interface list; its send methods put out a request,
 * and ReceiveDiscoveryAck then filters incoming datagrams and keeps the last accepted sender.
 * ProbeAssistCamera drives it: a usable known address is asked directly, otherwise the interfaces
 * are searched one by one until the right MAC address answers.
 */
#include "CameraDiscovery.h"

#include "AddressReader.h"
#include "Logger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace ka7::driver {
namespace {

// Failures and traffic of the probe are debug output, detailed-progress lines here.
constexpr int kDebug = 10;

// A steady clock, so that setting the system time cannot stretch or cut a collection.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DiscoveryRequest BuildDiscoveryRequest(uint32_t a) {
  DiscoveryRequest r{};
  gvcp::WriteCommandHeader(r.data(), gvcp::DISCOVERY_CMD, 0, 0);
  // 0x11223344 goes out as 44 33 22 11, the reverse of network order.
  r[8] = static_cast<uint8_t>(a);
  r[9] = static_cast<uint8_t>(a >> 8);
  r[10] = static_cast<uint8_t>(a >> 16);
  r[11] = static_cast<uint8_t>(a >> 24);
  return r;
}

bool ParseDiscoveryAck(const uint8_t* d, size_t size, DiscoveryAck* out) {
  gvcp::AckFields header;
  if (!gvcp::ReadAckHeader(d, size, &header)) return false;
  if ((header.acknowledge & 0xFF) != kGvcpDiscoveryAck || header.ackId != 0) return false;
  if (out) {
    // The payload is not copied: it points into d and is valid only as long as that buffer is
    // unchanged.
    out->status = header.status;
    out->payload = d + kGvcpAckHeaderSize;
    out->payloadSize = size - kGvcpAckHeaderSize;
  }
  return true;
}

// Builds a number whose ascending order is the search order. First octet 192 becomes 0, and a
// second octet of 168 also becomes 0, which puts those networks in front. A first octet of 10
// becomes 210 and so sorts behind 172, which keeps its value.
uint32_t InterfaceOrderKey(uint32_t a) {
  uint32_t first = a >> 24, second = (a >> 16) & 0xFF;
  if (first <= 20) {
    first += 200;
  } else if (first == 192) {
    first = 0;
    if (second == 168) second = 0;
  }
  return first << 24 | second << 16 | (a & 0xFFFF);
}

std::vector<uint32_t> OrderInterfaces(std::vector<uint32_t> v) {
  // Different addresses can share a key, as first octets 10 and 210 do; the stable sort keeps
  // those in the order they were listed.
  std::stable_sort(v.begin(), v.end(),
                   [](uint32_t x, uint32_t y) { return InterfaceOrderKey(x) < InterfaceOrderKey(y); });
  return v;
}

// Failures to open or bind are only logged and the interfaces are listed all the same; a caller
// learns from valid() whether there is a socket.
UdpSocket::UdpSocket(DiscoveryOptions options) : options_(std::move(options)) {
  if (!socket_.Open()) log::Logger().Printf(kDebug, "UdpSocket::>> socket is failed.");
  if (socket_.valid() && !socket_.Bind(options_.localPort))
    log::Logger().Printf(kDebug, "UdpSocket::>> bind receive handle is failed.");
  ListInterfaces();
}

void UdpSocket::ListInterfaces() {
  std::vector<uint32_t> all = options_.interfaces ? options_.interfaces() : platform::ListIpv4InterfaceAddresses();
  // The cut comes before the sorting, so it is the listing order, not the search order, that
  // decides which addresses remain.
  if (all.size() > static_cast<size_t>(kMaxDiscoveryInterfaces)) all.resize(kMaxDiscoveryInterfaces);
  interfaces_ = OrderInterfaces(std::move(all));
}

bool UdpSocket::Broadcast(uint32_t a) {
  if (!socket_.valid()) {
    log::Logger().Printf(kDebug, "UdpSocket::>> Socket handle is invalid.");
    return false;
  }
  const DiscoveryRequest request = BuildDiscoveryRequest(a);
  lastUsed_ = a;
  // The broadcast setting is put back after the send, whether or not it succeeded, so that direct
  // requests are not affected.
  const bool before = socket_.Broadcast();
  socket_.SetBroadcast(true);
  const uint32_t to = DiscoveryBroadcastAddress(a);
  const bool sent = socket_.SendTo(to, options_.cameraPort, request.data(), request.size());
  socket_.SetBroadcast(before);
  if (!sent)
    log::Logger().Printf(kDebug, "UdpSocket::>> sendto %s is failed.", platform::Ipv4Text(to).c_str());
  return sent;
}

// The count for an interface ends at the first non-zero result, be it a timeout or an
// acknowledgement carrying a non-zero GVCP status. Later interfaces are not asked once one has
// answered.
int UdpSocket::DiscoverAll() {
  uint8_t payload[kDiscoveryPayloadMax];
  for (uint32_t a : interfaces_) {
    if (!Broadcast(a)) continue;
    int cameras = 0;
    size_t length = 0;
    while (ReceiveDiscoveryAck(payload, sizeof payload, &length) == 0) ++cameras;
    if (cameras > 0) return cameras;
  }
  return 0;
}

bool UdpSocket::DiscoverOn(uint32_t target) {
  // The request names the first interface that shares the target's upper three octets; without one
  // it carries 0 and is still sent.
  uint32_t from = 0;
  for (uint32_t a : interfaces_)
    if ((a >> 8) == (target >> 8)) {
      from = a;
      break;
    }
  lastUsed_ = target;
  if (!socket_.valid()) {
    log::Logger().Printf(kDebug, "UdpSocket::>> Socket handle is invalid.");
    return false;
  }
  const DiscoveryRequest request = BuildDiscoveryRequest(from);
  if (socket_.SendTo(target, options_.cameraPort, request.data(), request.size())) return true;
  log::Logger().Printf(kDebug, "UdpSocket::>> sendto %s is failed.", platform::Ipv4Text(target).c_str());
  return false;
}

uint16_t UdpSocket::ReceiveDiscoveryAck(uint8_t* payload, size_t capacity, size_t* length) {
  // The required capacity of 1016 bytes is the largest datagram read, 1024, less the 8-byte
  // header, so the copy further down needs no check of its own.
  if (!payload || !length || capacity < kDiscoveryPayloadMax) return kAckNoBuffer;
  auto& L = log::Logger();
  const int64_t start = NowMs();
  uint8_t datagram[kDiscoveryDatagramMax];
  for (;;) {
    // Silence ends the wait after readableMs. totalMs limits the other case, a steady flow of
    // datagrams that are not accepted, which would otherwise keep the loop running.
    if (socket_.WaitReadable(options_.readableMs) != 1 || NowMs() - start > options_.totalMs) return kAckTimedOut;
    uint32_t from = 0;
    uint16_t port = 0;
    const int n = socket_.ReceiveFrom(datagram, sizeof datagram, &from, &port);
    if (n < static_cast<int>(kGvcpAckHeaderSize)) {
      L.Printf(kDebug, "UdpSocket::>> recvfrom is failed.");
      continue;
    }
    const int status = datagram[0] << 8 | datagram[1];
    L.Printf(kDebug, "recv: len(%d) status(%d) from %s:%d", n, status, platform::Ipv4Text(from).c_str(), port);
    DiscoveryAck ack;
    if (!ParseDiscoveryAck(datagram, static_cast<size_t>(n), &ack)) continue;
    std::memcpy(payload, ack.payload, ack.payloadSize);
    *length = ack.payloadSize;
    sender_ = from;
    senderPort_ = port;
    // A non-zero status still belongs to an accepted acknowledgement: payload, length and sender
    // are already filled in.
    return ack.status;
  }
}

bool AckMac(const uint8_t* payload, size_t length, MacAddress* mac) {
  if (!payload || length < gvcp::kDiscMac + 6) return false;
  std::memcpy(mac->data(), payload + gvcp::kDiscMac, 6);
  return true;
}

bool ProbeAssistCamera(std::string* address, const DiscoveryOptions& options, const std::function<void(int)>& sleepMs,
                       const MacAddress* bodyCameraMac) {
  auto& L = log::Logger();
  UdpSocket socket(options);
  uint8_t payload[kDiscoveryPayloadMax];
  size_t length = 0;
  // An acknowledgement from the body's own camera (any camera when its MAC is not known).
  auto ours = [&](bool macRequired) {
    MacAddress mac{};
    // Without the body's MAC a direct request accepts whoever replied, while the search, which
    // passes true, accepts nobody.
    if (!bodyCameraMac) return !macRequired;
    if (AckMac(payload, length, &mac) && mac == *bodyCameraMac) return true;
    L.Printf(-1, "CMicDevice::AssistCameraAddress: %s answered with another MAC address; not the body's camera.",
             platform::Ipv4Text(socket.senderAddress()).c_str());
    return false;
  };
  const platform::AddressReading known = platform::ReadAddress(*address);
  if (!known.taken())
    L.Printf(-1, "CMicDevice::AssistCameraAddress: CameraIP \"%s\" is no address (%s); not asked.",
             address->c_str(), known.why.c_str());
  // Unreadable text becomes 0 and so takes the same way to the search as an all-zero address.
  const uint32_t target = known.taken() ? known.ipv4() : 0;
  if (target != 0 && target != 0xFFFFFFFF) {
    auto acknowledged = [&] {
      if (!socket.DiscoverOn(target)) return false;
      // Each attempt reads one acknowledgement. Any GVCP status counts as an answer, but a reply
      // with the wrong MAC fails the attempt.
      const uint16_t status = socket.ReceiveDiscoveryAck(payload, sizeof payload, &length);
      return status != kAckTimedOut && status != kAckNoBuffer && ours(false);
    };
    if (acknowledged()) return true;
    sleepMs(10);
    return acknowledged();
  }
  if (!bodyCameraMac) {
    L.Printf(-1, "CMicDevice::AssistCameraAddress: the body's camera MAC address is not known; no search.");
    return false;
  }
  for (uint32_t a : socket.interfaces()) {
    if (!socket.Broadcast(a)) continue;
    while (socket.ReceiveDiscoveryAck(payload, sizeof payload, &length) == 0) {
      // A foreign camera does not end the wait: the right one may answer later on the same
      // network.
      if (!ours(true)) continue;
      *address = platform::Ipv4Text(socket.senderAddress());
      return true;
    }
  }
  return false;
}

}  // namespace ka7::driver
