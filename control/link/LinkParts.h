#pragma once
// Small pieces the link's sources share.
#include <QString>
#include <cstdint>

#include "MaskBit.h"
#include "QmcFrame.h"

using ka7::Bit;

// Bytes of a frame as queued, sent and received.
inline constexpr int kWire = qmc::kWireSize;
// The register that holds the settings password.
inline constexpr int kRegPassword = 98;

// A command code as the command texts write it: four upper-case hex digits.
inline QString CodeText(uint16_t code) { return QString::asprintf("%04X", unsigned(code)); }

// A lamp level in percent on the body's 0-2100 scale.
inline int32_t LampScale(int32_t percent) {
  const double v = double(percent) * 2100.0 / 100.0;
  if (v <= 0.0) return 0;
  if (v >= 2100.0) return 2100;
  return int32_t(v);
}
