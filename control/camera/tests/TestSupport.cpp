/*
 * Provides the camera tests with log capture, ZIP data, bounded waiting, network isolation,
 * capability switching and raw frames. The isolation needs no call from a test: a static
 * initialiser registers an environment that empties the interface list before the first test. The
 * capability helpers work on the calling thread alone, and WithoutNetRaw gives back only what it
 * took.
 */
#include "TestSupport.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "LogWriter.h"
#include "UdpSocket.h"

LogCapture::LogCapture() {
  // The log writer is global, so a second LogCapture redirects it for the first one as well.
  g_LogWriter.setFolder(dir_.path());
  g_LogWriter.init();
}

LogCapture::~LogCapture() = default;

// Reads the files afresh on each call, in name order, so later calls see newer lines. Files that
// can't be opened and empty lines are skipped.
QStringList LogCapture::Lines() const {
  QStringList lines;
  for (const QString& name : QDir(dir_.path()).entryList({"*.log"}, QDir::Files, QDir::Name)) {
    QFile f(dir_.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    lines += QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  return lines;
}

QStringList LogCapture::Matching(const QString& text) const { return Lines().filter(text); }

QByteArray MakeZipArchive(const QByteArray& content, const QByteArray& name) {
  z_stream zs{};
  // Negative window bits make zlib write raw deflate data without its own header and trailer, as
  // ZIP entries hold it.
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so the single Z_FINISH call can complete; the
  // excess is cut off afterwards.
  QByteArray raw(static_cast<qsizetype>(deflateBound(&zs, content.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  deflate(&zs, Z_FINISH);
  raw.truncate(static_cast<qsizetype>(zs.total_out));
  deflateEnd(&zs);
  // Only a local file header precedes the data. Its CRC and size fields stay 0 and no central
  // directory follows, so this suits only readers that need neither.
  QByteArray header(30, '\0');
  header[0] = 'P';
  header[1] = 'K';
  header[2] = 3;
  header[3] = 4;
  header[8] = 8;  // deflate
  // Only the low byte of the name length is set, so names must be shorter than 256 bytes.
  header[26] = static_cast<char>(name.size());
  return header + name + raw;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the time, so one that already holds succeeds even with a
  // timeout of 0. Sleeping runs no Qt event loop.
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(10);
  }
  return true;
}

void NoDiscoveryInterfaces() {
  UdpSocket::SetInterfaceSource([] { return QList<NetworkInterfaceEntry>{}; });
}

namespace {

// Never a discovery broadcast on the machine's own interfaces from a test.
class NoRealInterfaces : public ::testing::Environment {
 public:
  void SetUp() override { NoDiscoveryInterfaces(); }
};

// Runs before main, ahead of RUN_ALL_TESTS; the test framework takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kNoRealInterfaces =
    ::testing::AddGlobalTestEnvironment(new NoRealInterfaces);

}  // namespace

namespace {

// Version 3 spreads the capability bits over two 32-bit sets, hence the array of two; pid 0 means
// the calling thread.
bool Capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

// Reads the current sets first so that only this one bit changes. The permitted set is untouched,
// which is what lets the bit be raised again later.
bool SetEffectiveNetRaw(bool on) {
  __user_cap_data_struct data[2]{};
  if (!Capabilities(data)) return false;
  if (on)
    data[0].effective |= 1u << CAP_NET_RAW;
  else
    data[0].effective &= ~(1u << CAP_NET_RAW);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool HasNetRaw() {
  __user_cap_data_struct data[2]{};
  return Capabilities(data) && (data[0].effective & (1u << CAP_NET_RAW));
}

// dropped_ is set only if the capability was there and its removal worked. The object must be
// destroyed on the same thread.
WithoutNetRaw::WithoutNetRaw() { dropped_ = HasNetRaw() && SetEffectiveNetRaw(false); }

WithoutNetRaw::~WithoutNetRaw() {
  if (dropped_) SetEffectiveNetRaw(true);
}

std::vector<uint8_t> EthernetUdpFrame(uint32_t source, uint32_t destination, uint16_t sourcePort,
                                      uint16_t destinationPort, const std::vector<uint8_t>& payload,
                                      int optionWords) {
  // A 4-byte payload without options gives 14 + 20 + 12 = 46 bytes. The header length field has
  // four bits, so optionWords can be at most 10.
  const size_t ipHeader = 20 + 4 * size_t(optionWords);
  const size_t udpLength = 8 + payload.size();
  std::vector<uint8_t> f(14 + ipHeader + udpLength, 0);
  const auto put16 = [&](size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
  };
  const auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  };
  put16(12, 0x0800);
  uint8_t* ip = f.data() + 14;
  ip[0] = uint8_t(0x40 | (ipHeader / 4));
  put16(14 + 2, uint32_t(ipHeader + udpLength));
  put16(14 + 6, 0x4000);  // don't fragment
  ip[8] = 64;
  ip[9] = 17;
  put32(14 + 12, source);
  put32(14 + 16, destination);
  uint32_t sum = 0;
  // The checksum field is still 0 here, as the sum requires. Carries are folded until none is
  // left: 0x2FFFE becomes 0x10000, then 1, and its complement 0xFFFE is stored.
  for (size_t i = 0; i < ipHeader; i += 2) sum += (uint32_t(ip[i]) << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  put16(14 + 10, ~sum & 0xFFFF);
  const size_t udp = 14 + ipHeader;
  put16(udp, sourcePort);
  put16(udp + 2, destinationPort);
  // The UDP checksum after this field stays 0, which in IPv4 means that none was computed.
  put16(udp + 4, uint32_t(udpLength));
  std::copy(payload.begin(), payload.end(), f.begin() + long(udp + 8));
  return f;
}
