#pragma once
// Helpers of the link tests: expected frames written as hexadecimal text,
// captured log lines and a send queue.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "LinkEnv.h"
#include "QmcFrame.h"

namespace linktest {

inline constexpr uint32_t kClientId = 0xC0A80A17;  // 192.168.10.23

// "00 03 41 42" -> bytes.
inline std::vector<uint8_t> Hex(const char* text) {
  const QByteArray b = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
  return std::vector<uint8_t>(b.begin(), b.end());
}

// The 62 wire bytes of a command frame with that code, argument bytes and
// sequence number, carrying kClientId.
inline std::vector<uint8_t> CommandFrame(uint16_t code, const char* args, uint16_t sequence) {
  std::vector<uint8_t> f(qmc::kWireSize, 0);
  f[0] = 1;
  qmc::PutBE16(&f[2], code);
  const std::vector<uint8_t> a = Hex(args);
  for (size_t i = 0; i < a.size() && i < size_t(qmc::kArgAreaSize); ++i) f[6 + i] = a[i];
  qmc::PutBE32(&f[52], kClientId);
  qmc::PutBE16(&f[60], sequence);
  return f;
}

inline std::vector<uint8_t> Wire(const uint8_t* slot) { return std::vector<uint8_t>(slot, slot + qmc::kWireSize); }

inline QString HexText(const std::vector<uint8_t>& bytes) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())).toHex(' '));
}

// Collects every line given to LinkLog while it lives.
class LogCapture {
 public:
  LogCapture() {
    SetLinkLogWatcher([this](const QString& text, int) { lines << text; });
  }
  ~LogCapture() { SetLinkLogWatcher(nullptr); }
  bool Contains(const QString& part) const {
    for (const QString& l : lines)
      if (l.contains(part)) return true;
    return false;
  }
  QStringList lines;
};

// A send queue of 1024 slots, as the link keeps one.
struct Queue {
  static constexpr int kSlots = 1024;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kSlots) * qmc::kWireSize, 0xEE);
  FrameSlots All() { return {bytes.data(), kSlots}; }
  FrameSlots Room(int n) { return {bytes.data(), n}; }
  const uint8_t* Slot(int i) const { return bytes.data() + i * qmc::kWireSize; }
  QmcFrame Frame(int i) const {
    QmcFrame f;
    f.Load(Slot(i));
    return f;
  }
};

}  // namespace linktest
