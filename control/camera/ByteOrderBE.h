/*
 * Converts between host values and byte arrays with explicit shifts, so the result does not depend
 * on the host's own byte order. The array reads share one bounds check, HasBytes, and the Pack
 * functions share PackBytesBE, differing only in value width and default padding.
 */
#pragma once
// Big-endian reads and builds over byte arrays, for register values. Reads past
// the end give 0, never touch memory outside the array.
#include <QByteArray>
#include <bit>
#include <cstdint>
#include <cstring>

inline uint16_t SwapU16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t SwapU32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Subtracting pos from the size, instead of adding pos and n, keeps a large n from overflowing.
// With 6 bytes and pos 4, n = 2 passes and n = 4 does not.
inline bool HasBytes(const QByteArray& a, qsizetype pos, qsizetype n) { return pos >= 0 && a.size() - pos >= n; }

inline uint8_t ReadByteAt(const QByteArray& a, qsizetype pos) {
  return HasBytes(a, pos, 1) ? static_cast<uint8_t>(a.at(pos)) : 0;
}

// Checks for null only: the caller answers for two readable bytes at p.
inline uint16_t ReadU16BE(const uint8_t* p) { return p ? static_cast<uint16_t>((p[0] << 8) | p[1]) : 0; }

inline uint16_t ReadU16BE(const QByteArray& a, qsizetype pos) {
  return HasBytes(a, pos, 2) ? ReadU16BE(reinterpret_cast<const uint8_t*>(a.constData() + pos)) : 0;
}

inline uint32_t ReadU32BE(const QByteArray& a, qsizetype pos) {
  if (!HasBytes(a, pos, 4)) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(a.constData() + pos);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline float ReadFloatBE(const QByteArray& a, qsizetype pos) {
  return HasBytes(a, pos, 4) ? std::bit_cast<float>(ReadU32BE(a, pos)) : 0.0f;
}

// Clears `out`, then: `leadingZeros` zero bytes, the value most significant
// byte first, zero bytes up to `totalSize`.
inline void PackBytesBE(uint64_t value, int valueBytes, QByteArray& out, int leadingZeros, int totalSize) {
  out.clear();
  out.append(qsizetype(std::max(leadingZeros, 0)), '\0');
  for (int i = valueBytes - 1; i >= 0; --i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  // totalSize is a minimum, not a cap: 2 leading zeros and a 4-byte value give 6 bytes even when
  // totalSize is 4.
  if (out.size() < totalSize) out.append(totalSize - out.size(), '\0');
}

inline void PackU32BE(uint32_t v, QByteArray& out, int leadingZeros = 0, int totalSize = 4) {
  PackBytesBE(v, 4, out, leadingZeros, totalSize);
}
// The defaults right-align the value in four bytes: 0x1234 becomes 00 00 12 34.
inline void PackU16BE(uint16_t v, QByteArray& out, int leadingZeros = 2, int totalSize = 4) {
  PackBytesBE(v, 2, out, leadingZeros, totalSize);
}
inline void PackByte(uint8_t v, QByteArray& out, int leadingZeros = 3, int totalSize = 4) {
  PackBytesBE(v, 1, out, leadingZeros, totalSize);
}
inline void PackFloatBE(float v, QByteArray& out, int leadingZeros = 0, int totalSize = 4) {
  PackBytesBE(std::bit_cast<uint32_t>(v), 4, out, leadingZeros, totalSize);
}
