// The camera's description file comes over the network from the camera: any
// bytes through the reading the program gives a description (its bounds, the
// document, the register table's entries and the features the program needs).
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "RegisterDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DescribedRegisters described;
  QString why;
  const bool usable =
      ReadDescription(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &described, &why);
  if (usable != why.isEmpty()) __builtin_trap();
  if (!usable) return 0;
  // A description that reads as usable gives every feature the program needs.
  if (!MissingFeatures(described).isEmpty()) __builtin_trap();
  for (const RegisterEntry& e : described.entries)
    if (e.kind > 3 || e.name.isEmpty()) __builtin_trap();
  return 0;
}
