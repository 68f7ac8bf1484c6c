// What a sender writes to the transfer's port is outside input: the receive's
// reader takes arbitrary bytes, in pieces of any size, for a receive of
// settings files or of log files. The first byte of an input chooses the kind
// and the limits (the program's, or small ones a short search reaches), the
// second the size of the pieces; the rest is what the sender wrote.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "AppConfig.h"
#include "FileTransferMessage.h"

using namespace transfer;

namespace {

struct Setup {
  QTemporaryDir dir;
  Setup() {
    // Nothing of the user's own folders is touched.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, QFile::encodeName(dir.path()));
    g_appConfig.exportFolder = dir.path();
  }
};

struct Outcome {
  QList<ReceivedFile> files;
  bool done = false;
  Refusal refusal = Refusal::None;
  QString refusalText;
  RefusalDetail detail;
  qint64 announcedBytes = 0;
  int announced = 0;
};

Outcome Read(ReceiveKind kind, const ReceiveLimits& limits, const QByteArray& message, qsizetype piece) {
  TransferReader reader(kind, QStringLiteral("192.168.10.5"), limits);
  Outcome out;
  for (qsizetype at = 0; at < message.size(); at += piece) {
    const bool over = reader.Done() || reader.refusal() != Refusal::None;
    const QList<ReceivedFile> files = reader.Feed(message.mid(at, piece));
    // Nothing is read after the end or a refusal.
    if (over && !files.isEmpty()) __builtin_trap();
    out.files += files;
  }
  out.done = reader.Done();
  out.refusal = reader.refusal();
  out.refusalText = reader.RefusalText();
  out.detail = reader.Detail();
  out.announcedBytes = reader.AnnouncedBytes();
  out.announced = reader.Announced();
  if (out.done && out.refusal != Refusal::None) __builtin_trap();
  // A refusal always has a cause the user is told, and the cause is the true one.
  const RefusalDetail& d = out.detail;
  if ((out.refusal == Refusal::None) != (d.cause == RefusalCause::None)) __builtin_trap();
  if ((d.cause == RefusalCause::BadName) != (d.fault != NameFault::None)) __builtin_trap();
  if (d.cause == RefusalCause::BadName && !d.name.isEmpty() && CheckName(d.name, kind) != d.fault) __builtin_trap();
  if (d.cause == RefusalCause::TooManyFiles && !(d.value > d.bound && d.bound == limits.maxFiles)) __builtin_trap();
  if (d.cause == RefusalCause::FileTooLarge && !(d.value > d.bound && d.bound == limits.maxFileBytes)) __builtin_trap();
  // Over the total, no file is to blame alone: none is named.
  if (d.cause == RefusalCause::TotalTooLarge &&
      (!d.name.isEmpty() || d.value <= d.bound || d.bound != limits.maxTotalBytes))
    __builtin_trap();
  if (out.done && reader.FileCount() != out.files.size()) __builtin_trap();
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.done != b.done || a.refusal != b.refusal || a.refusalText != b.refusalText || a.files.size() != b.files.size())
    return false;
  if (a.detail.cause != b.detail.cause || a.detail.fault != b.detail.fault || a.detail.name != b.detail.name ||
      a.detail.value != b.detail.value || a.detail.bound != b.detail.bound)
    return false;
  for (qsizetype i = 0; i < a.files.size(); ++i)
    if (a.files[i].name != b.files[i].name || a.files[i].size != b.files[i].size || a.files[i].data != b.files[i].data)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const ReceiveKind kind = (data[0] & 1) ? ReceiveKind::Logs : ReceiveKind::Settings;
  ReceiveLimits limits = LimitsFor(kind);
  // Small limits, the total below or above a file's.
  if (data[0] & 6) {
    limits.maxFiles = 3;
    limits.maxFileBytes = 64;
    limits.maxTotalBytes = (data[0] & 4) ? 40 : 100;
  }
  const qsizetype piece = qsizetype(data[1]) + 1;
  const QByteArray message(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

  const Outcome whole = Read(kind, limits, message, qMax<qsizetype>(1, message.size()));
  // The pieces the bytes arrive in change nothing.
  if (!Same(whole, Read(kind, limits, message, piece))) __builtin_trap();

  qint64 total = 0;
  for (const ReceivedFile& f : whole.files) {
    // Every file it hands on has the size it announced, within the limits,
    // and a name the receive may store.
    if (f.data.size() != f.size || f.size < 0 || f.size > limits.maxFileBytes) __builtin_trap();
    if (!IsAcceptableName(f.name, kind)) __builtin_trap();
    total += f.size;
  }
  if (whole.files.size() > limits.maxFiles || total > limits.maxTotalBytes) __builtin_trap();
  // What the headers announce stays within the limits too, before any of it has come.
  if (whole.announced > limits.maxFiles ||
      whole.announcedBytes > 4 + qint64(whole.announced) * (8 + limits.maxNameBytes) + limits.maxTotalBytes)
    __builtin_trap();
  // Settings files keep their names: a message read to its end is the message
  // its files would be sent as.
  if (whole.done && kind == ReceiveKind::Settings) {
    QList<OutgoingFile> files;
    for (const ReceivedFile& f : whole.files) files << OutgoingFile{f.name, f.data};
    if (BuildTransferMessage(files) != message.left(whole.announcedBytes)) __builtin_trap();
  }
  return 0;
}
