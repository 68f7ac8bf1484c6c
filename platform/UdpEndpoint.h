#pragma once
// A plain IPv4 UDP socket for the few places outside the GUI that speak UDP, and
// the table of the machine's IPv4 interface addresses. Addresses are 32-bit
// numbers in host order (192.168.0.3 is 0xC0A80003).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ka7::platform {

class UdpEndpoint {
 public:
  UdpEndpoint() = default;
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  bool Open();
  void Close();
  bool valid() const { return fd_ >= 0; }
  // Binds to `port` on every local address (0: any free port).
  bool Bind(uint16_t port);
  // The port the socket is bound to, 0 when none.
  uint16_t LocalPort() const;
  bool SetBroadcast(bool on);
  bool Broadcast() const;
  bool SendTo(uint32_t address, uint16_t port, const void* data, size_t size);
  // 1 readable, 0 nothing within `ms`, -1 error.
  int WaitReadable(int ms);
  // Bytes of one datagram (cut to `size`), or -1. Sender when given.
  int ReceiveFrom(void* buffer, size_t size, uint32_t* address, uint16_t* port);

 private:
  int fd_ = -1;
};

// Addresses of the IPv4 interfaces that are up, in the system's order.
std::vector<uint32_t> ListIpv4InterfaceAddresses();

// An IPv4 address as the one reader takes it (AddressReader.h); false otherwise.
bool ParseIpv4(const std::string& text, uint32_t* address);
std::string Ipv4Text(uint32_t address);

}  // namespace ka7::platform
