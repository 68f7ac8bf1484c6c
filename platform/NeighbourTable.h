#pragma once
// The kernel's IPv4 neighbour (ARP) table, read from /proc/net/arp: which
// hardware address answered for which address, on which interface.
#include <string>
#include <vector>

namespace ka7::platform {

struct NeighbourEntry {
  std::string address;    // dotted IPv4 text
  std::string hwAddress;  // as the kernel writes it: "00:4d:e2:61:80:01"
  unsigned flags = 0;     // 0x2 complete, 0x4 permanent
  std::string device;
};

// Reads the table; `path` is for tests (a file of the same format). Lines that
// do not have the table's six columns are skipped. Empty when unreadable.
std::vector<NeighbourEntry> ReadNeighbourTable(const std::string& path = "/proc/net/arp");

}  // namespace ka7::platform
