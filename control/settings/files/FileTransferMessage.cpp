#include "FileTransferMessage.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>

#include "DataFolders.h"
#include "Settings.h"
#include "Utilities.h"

namespace transfer {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;  // version 15 of the format

quint32 ReadBE32(const QByteArray& b, qsizetype at) {
  return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) | (quint32(uchar(b[at + 2])) << 8) |
         quint32(uchar(b[at + 3]));
}

}  // namespace

QByteArray BuildTransferMessage(const QList<OutgoingFile>& files) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(kStreamVersion);
  out << qint32(files.size());
  for (const OutgoingFile& f : files) {
    out << f.name;
    out << qint32(f.bytes.size());
    out.writeRawData(f.bytes.constData(), int(f.bytes.size()));
  }
  return message;
}

QString BaseNameOfPath(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString NetworkAddressText(const QString& address, const QString& mask) {
  uint8_t a[4] = {0, 0, 0, 0}, m[4] = {0, 0, 0, 0};
  TextToIPv4Bytes(address, a);
  TextToIPv4Bytes(mask, m);
  QStringList parts;
  for (int i = 0; i < 4; ++i) parts << QString::number(a[i] & m[i]);
  return parts.join(QLatin1Char('.'));
}

QString ReceivedLogName(const QString& name, const QString& peerIPv4) {
  if (!name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive)) return name;
  const QString from = peerIPv4.isEmpty() ? QStringLiteral("0.0.0.0") : peerIPv4;
  return name.left(name.size() - 4) + QStringLiteral("_from_") + from + name.right(4);
}

bool IsReceivedLogName(const QString& name) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(".+_from_\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.log")),
      QRegularExpression::CaseInsensitiveOption);
  return pattern.match(name).hasMatch() && IsAcceptableName(name, ReceiveKind::Logs);
}

ReceiveLimits LimitsFor(ReceiveKind kind) {
  ReceiveLimits limits;
  if (kind == ReceiveKind::Settings) {
    limits.maxFileBytes = kMaxSettingsFileBytes;
    limits.maxTotalBytes = 16 * kMaxSettingsFileBytes;
  }
  return limits;
}

bool IsAcceptableName(const QString& name, ReceiveKind kind) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral(".."))) return false;
  for (const QChar ch : name) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char(':') || ch == QChar(0)) return false;
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return false;
  }
  // The name and the work name it is copied on through must both fit a file system.
  if (name.toUtf8().size() > kMaxWorkedFileNameBytes) return false;
  if (kind == ReceiveKind::Logs) return name.size() > 4 && name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive);
  // An export "<name>.ini", with a name an export could have been given.
  if (name.size() <= 4 || !name.endsWith(QStringLiteral(".ini"))) return false;
  return !SettingsExportPath(name.left(name.size() - 4)).isEmpty();
}

QString StoredName(const QString& sentName, ReceiveKind kind, const QString& peerIPv4) {
  if (!IsAcceptableName(sentName, kind)) return {};
  const QString stored = kind == ReceiveKind::Logs ? ReceivedLogName(sentName, peerIPv4) : sentName;
  return IsAcceptableName(stored, kind) ? stored : QString();
}

TransferReader::TransferReader(ReceiveKind kind, const QString& peerIPv4, ReceiveLimits limits)
    : kind_(kind), peer_(peerIPv4), limits_(limits) {}

void TransferReader::Refuse(Refusal why, const QString& text) {
  refusal_ = why;
  refusalText_ = text;
  pending_.clear();
}

QList<ReceivedFile> TransferReader::Feed(const QByteArray& bytes) {
  QList<ReceivedFile> completed;
  if (done_ || refusal_ != Refusal::None) return completed;
  pending_.append(bytes);
  qsizetype at = 0;
  for (;;) {
    if (count_ < 0) {
      if (pending_.size() - at < 4) break;
      const qint32 count = qint32(ReadBE32(pending_, at));
      at += 4;
      if (count < 0 || count > limits_.maxFiles) {
        Refuse(Refusal::BadCount, QStringLiteral("file count %1").arg(count));
        return completed;
      }
      count_ = count;
      announcedBytes_ += 4;
      if (count_ == 0) {
        done_ = true;
        break;
      }
      continue;
    }
    if (current_ < 0) {
      // A header: name length, name, size; taken only once all of it is here.
      if (pending_.size() - at < 4) break;
      const quint32 nameBytes = ReadBE32(pending_, at);
      if (nameBytes == 0xFFFFFFFFu || nameBytes % 2 != 0 || nameBytes > quint32(limits_.maxNameBytes)) {
        Refuse(Refusal::BadName, QStringLiteral("name of %1 bytes").arg(qint64(nameBytes)));
        return completed;
      }
      if (pending_.size() - at < 4 + qsizetype(nameBytes) + 4) break;
      QString name(qsizetype(nameBytes / 2), Qt::Uninitialized);
      for (quint32 i = 0; i < nameBytes / 2; ++i)
        name[qsizetype(i)] = QChar(ushort((uchar(pending_[at + 4 + 2 * i]) << 8) | uchar(pending_[at + 5 + 2 * i])));
      const qint32 size = qint32(ReadBE32(pending_, at + 4 + nameBytes));
      const QString stored = StoredName(name, kind_, peer_);
      if (stored.isEmpty()) {
        Refuse(Refusal::BadName, QStringLiteral("name \"%1\"").arg(PrintableText(name)));
        return completed;
      }
      if (size < 0 || size > limits_.maxFileBytes || total_ + size > limits_.maxTotalBytes) {
        Refuse(Refusal::TooLarge, QStringLiteral("\"%1\" of %2 bytes").arg(PrintableText(name)).arg(size));
        return completed;
      }
      at += 4 + qsizetype(nameBytes) + 4;
      total_ += size;
      announcedBytes_ += 8 + qint64(nameBytes) + size;
      file_ = ReceivedFile{stored, size, {}};
      current_ = announced_++;
    } else {
      const qsizetype want = qsizetype(file_.size) - file_.data.size();
      const qsizetype take = qMin(want, pending_.size() - at);
      file_.data.append(pending_.constData() + at, take);
      at += take;
    }
    if (current_ >= 0 && file_.data.size() == file_.size) {
      completed << file_;
      file_ = ReceivedFile{};
      if (current_ + 1 == count_) {
        done_ = true;
        break;
      }
      current_ = -1;
      continue;
    }
    if (at >= pending_.size()) break;
  }
  pending_.remove(0, at);
  // Bytes after the last file are no part of the message.
  if (done_) pending_.clear();
  return completed;
}

RecentBytes::RecentBytes(qint64 windowMs) : windowMs_(qMax<qint64>(1, windowMs)) {}

void RecentBytes::Start(qint64 nowMs) {
  startMs_ = nowMs;
  sum_ = 0;
  entries_.clear();
}

void RecentBytes::Add(qint64 nowMs, qint64 bytes) {
  if (bytes <= 0) return;
  Prune(nowMs);
  // At most about a hundred entries per window.
  const qint64 slot = qMax<qint64>(1, windowMs_ / 100);
  if (!entries_.empty() && nowMs - entries_.back().firstMs < slot) {
    entries_.back().lastMs = qMax(entries_.back().lastMs, nowMs);
    entries_.back().bytes += bytes;
  } else {
    entries_.push_back({nowMs, nowMs, bytes});
  }
  sum_ += bytes;
}

void RecentBytes::Prune(qint64 nowMs) {
  while (!entries_.empty() && entries_.front().lastMs <= nowMs - windowMs_) {
    sum_ -= entries_.front().bytes;
    entries_.pop_front();
  }
}

qint64 RecentBytes::InWindow(qint64 nowMs) {
  Prune(nowMs);
  return sum_;
}

bool RecentBytes::Below(qint64 nowMs, qint64 bytesPerSecond) {
  if (nowMs - startMs_ < windowMs_) return false;
  return InWindow(nowMs) * 1000 < bytesPerSecond * windowMs_;
}

}  // namespace transfer
