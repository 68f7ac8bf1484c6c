#pragma once
// The program's address texts, read by the suite's one reader (AddressReader.h,
// where the rules are): this gives its answer in the program's own terms,
// with the address written plainly.
#include <QString>

#include <array>
#include <cstdint>

#include "AddressReader.h"

using AddressFamily = ka7::platform::AddressFamily;
using AddressKinds = ka7::platform::AddressKinds;

struct AddressReading {
  AddressFamily family = AddressFamily::kNone;
  // The address in network order; an IPv4 address in the first four.
  std::array<uint8_t, 16> bytes{};
  // Taken: the address written plainly ("10.0.0.1", "fe80::1"), the text to
  // connect to. Refused: empty.
  QString text;
  // Refused: why, a short English clause for the log and the link ("the
  // number \"010\" has a leading zero ..."). Taken: empty.
  QString why;

  bool taken() const { return family != AddressFamily::kNone; }
};

AddressReading ReadAddress(const QString& text, AddressKinds kinds = AddressKinds::kIPv4);
