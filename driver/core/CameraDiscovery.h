#pragma once
// Finding the body's assist camera, a GigE Vision camera, on the PC's networks:
// the GVCP discovery request, broadcast on each IPv4 network or sent to one known
// address, and the discovery acknowledgements that come back.
#include "GvcpWire.h"
#include "UdpEndpoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ka7::driver {

// GVCP: port, packet codes and the discovery layouts (the wire layout is shared
// with the control program's camera client).
inline constexpr uint16_t kGvcpPort = gvcp::kPort;
inline constexpr uint8_t kGvcpKey = gvcp::kKey;
inline constexpr uint8_t kGvcpFlagAckRequired = gvcp::kFlagAckRequested;
inline constexpr uint16_t kGvcpDiscoveryCmd = gvcp::DISCOVERY_CMD;
inline constexpr uint8_t kGvcpDiscoveryAck = static_cast<uint8_t>(gvcp::DISCOVERY_ACK);
inline constexpr size_t kDiscoveryRequestSize = 16;
inline constexpr size_t kGvcpAckHeaderSize = gvcp::kHeaderSize;
inline constexpr size_t kDiscoveryDatagramMax = 1024;
inline constexpr size_t kDiscoveryPayloadMax = kDiscoveryDatagramMax - kGvcpAckHeaderSize;  // 1016
inline constexpr int kMaxDiscoveryInterfaces = 99;
// ReceiveDiscoveryAck results beside the GVCP status of an acknowledgement.
inline constexpr uint16_t kAckTimedOut = 0x8FFE;
inline constexpr uint16_t kAckNoBuffer = 0x8FFF;

using DiscoveryRequest = std::array<uint8_t, kDiscoveryRequestSize>;
// The request carries the interface address with its last octet first.
DiscoveryRequest BuildDiscoveryRequest(uint32_t interfaceAddress);

struct DiscoveryAck {
  uint16_t status = 0;
  const uint8_t* payload = nullptr;  // into the datagram
  size_t payloadSize = 0;
};
// An accepted acknowledgement: at least 8 bytes, DISCOVERY_ACK, acknowledge id 0.
bool ParseDiscoveryAck(const uint8_t* datagram, size_t size, DiscoveryAck* out);

// Where a broadcast from an interface goes: its address with the last octet 255.
inline uint32_t DiscoveryBroadcastAddress(uint32_t interfaceAddress) { return interfaceAddress | 0xFF; }

// Search order of interface addresses: 192.168.x first, other 192.x next, then
// ascending, networks with a first octet of 20 or lower last.
uint32_t InterfaceOrderKey(uint32_t address);
std::vector<uint32_t> OrderInterfaces(std::vector<uint32_t> addresses);

struct DiscoveryOptions {
  uint16_t localPort = kGvcpPort;   // the socket's own port
  uint16_t cameraPort = kGvcpPort;  // where requests go
  // The interface addresses to search; null takes the system's table.
  std::function<std::vector<uint32_t>()> interfaces;
  int readableMs = 100;  // one wait for the next datagram
  int totalMs = 3000;    // one collection of acknowledgements
};

class UdpSocket {
 public:
  explicit UdpSocket(DiscoveryOptions options = {});
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  void ListInterfaces();
  // Broadcasts on each interface in order; the number of cameras of the first
  // interface that had any (0 when none had).
  int DiscoverAll();
  // Sends the request straight to `target`; true when it was sent.
  bool DiscoverOn(uint32_t target);
  // Broadcasts the request on the network of one interface; true when it was sent.
  bool Broadcast(uint32_t interfaceAddress);
  // The next accepted acknowledgement: its GVCP status, payload and length, its
  // sender kept; kAckTimedOut or kAckNoBuffer otherwise.
  uint16_t ReceiveDiscoveryAck(uint8_t* payload, size_t capacity, size_t* length);

  bool valid() const { return socket_.valid(); }
  const std::vector<uint32_t>& interfaces() const { return interfaces_; }
  uint32_t lastUsed() const { return lastUsed_; }
  uint32_t senderAddress() const { return sender_; }
  uint16_t senderPort() const { return senderPort_; }

 private:
  DiscoveryOptions options_;
  platform::UdpEndpoint socket_;
  std::vector<uint32_t> interfaces_;
  uint32_t lastUsed_ = 0;
  uint32_t sender_ = 0;
  uint16_t senderPort_ = 0;
};

using MacAddress = std::array<uint8_t, 6>;
// The MAC address a discovery acknowledgement's payload carries (false when too short).
bool AckMac(const uint8_t* payload, size_t length, MacAddress* mac);

// The assist camera's address check. A dotted address other than 0.0.0.0 and
// 255.255.255.255 is asked directly, once more after 10 ms when it stays silent;
// any other text starts the broadcast search, whose first answering camera's
// address replaces the text. Only a camera whose MAC address is the body's own
// camera's (`bodyCameraMac`) counts: any host on the network may answer a
// broadcast. Without the body's MAC the search trusts no answer; the known
// address is still asked. True when the camera answered.
bool ProbeAssistCamera(std::string* address, const DiscoveryOptions& options, const std::function<void(int)>& sleepMs,
                       const MacAddress* bodyCameraMac);

}  // namespace ka7::driver
