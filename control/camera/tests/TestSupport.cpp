#include "TestSupport.h"

#include <zlib.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "LogWriter.h"
#include "UdpSocket.h"

LogCapture::LogCapture() {
  g_LogWriter.setFolder(dir_.path());
  g_LogWriter.init();
}

LogCapture::~LogCapture() = default;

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
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  QByteArray raw(static_cast<qsizetype>(deflateBound(&zs, content.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  deflate(&zs, Z_FINISH);
  raw.truncate(static_cast<qsizetype>(zs.total_out));
  deflateEnd(&zs);
  QByteArray header(30, '\0');
  header[0] = 'P';
  header[1] = 'K';
  header[2] = 3;
  header[3] = 4;
  header[8] = 8;  // deflate
  header[26] = static_cast<char>(name.size());
  return header + name + raw;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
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

[[maybe_unused]] ::testing::Environment* const kNoRealInterfaces =
    ::testing::AddGlobalTestEnvironment(new NoRealInterfaces);

}  // namespace
