/*
 * Parses the neighbour table line by line into entries in file order, passing over lines it cannot
 * use, so a damaged line costs only itself.
 */
#include "NeighbourTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ka7::platform {

std::vector<NeighbourEntry> ReadNeighbourTable(const std::string& path) {
  std::vector<NeighbourEntry> out;
  std::ifstream in(path);
  if (!in) return out;
  std::string line;
  bool header = true;
  // A table line is a few dozen bytes; longer ones are not the kernel's.
  constexpr size_t kMaxLine = 512;
  while (std::getline(in, line)) {
    // The first line holds the column titles and is dropped unread.
    if (header) {
      header = false;
      continue;
    }
    if (line.size() > kMaxLine) continue;
    std::istringstream fields(line);
    std::string address, type, flags, hw, mask, device;
    if (!(fields >> address >> type >> flags >> hw >> mask >> device)) continue;
    NeighbourEntry e;
    e.address = address;
    e.hwAddress = hw;
    // Base 16 accepts the "0x" prefix, so "0x2" becomes 2; text without hex digits becomes 0.
    e.flags = static_cast<unsigned>(std::strtoul(flags.c_str(), nullptr, 16));
    e.device = device;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace ka7::platform
