#pragma once
// The one reader of network address texts, for every program of the suite:
// the control program (its settings, its entries, the file transfer, the
// network search, the neighbour table, a body's network block), the driver
// (the assist camera's address) and the simulated body (its LAN settings).
// The same text gets the same answer everywhere.
//
// An IPv4 address is four decimal numbers of 0-255 with a point between each
// two and nothing else. A number with a leading zero ("010") is refused: the
// system's own readers (ping, the resolver) take it as octal (8) while others
// take it as decimal (10), so no one reading of it is safe; the user writes
// the address meant. Short forms ("1.2.3"), hexadecimal numbers ("0x0A") and
// a single integer ("167772161") are no address either.
// An IPv6 address is what the settings form's address entries let a user
// type (hexadecimal digits, ":" and ".", at most 39 characters) in the form
// of the IPv6 addressing rules: eight groups of one to four hexadecimal
// digits with ":" between each two, "::" once at most for one or more groups
// of zeros, and the last two groups optionally as an IPv4 address read by the
// rule above. No blank, zone or bracket belongs to an address.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ka7::platform {

enum class AddressFamily { kNone, kIPv4, kIPv6 };

// Which families a reader takes.
enum class AddressKinds { kIPv4, kIPv6, kIPv4OrIPv6 };

struct AddressReading {
  AddressFamily family = AddressFamily::kNone;
  // The address in network order; an IPv4 address in the first four.
  std::array<uint8_t, 16> bytes{};
  // Refused: why, a short English clause for a log or a message ("the number
  // \"010\" has a leading zero ..."). Taken: empty.
  std::string why;

  bool taken() const { return family != AddressFamily::kNone; }
  // An IPv4 address as a number in host order (192.168.0.3 is 0xC0A80003).
  uint32_t ipv4() const {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  }
};

AddressReading ReadAddress(std::string_view text, AddressKinds kinds = AddressKinds::kIPv4);

}  // namespace ka7::platform
