/*
 * Packs files into one byte message and reads such a message back piece by piece, checking names
 * and sizes before a file is handed on. TransferReader::Feed keeps unread bytes in pending_ and
 * goes from the count to a header to the file's data and back to the next header, until done_ or a
 * refusal ends the reading. CheckName is the shared rule for names; logs pass it as sent and again
 * after ReceivedLogName has renamed them. RecentBytes stands apart: a sliding sum of bytes over
 * time, where Start sets the moment from which Below counts its first full window.
 */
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

// Pinned so that a newer Qt does not change the layout written here, which Feed decodes by hand.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;  // version 15 of the format

// The caller has checked that four bytes lie at `at`. Without the uchar casts a byte from 0x80 up
// could be sign-extended and overwrite the higher bits.
quint32 ReadBE32(const QByteArray& b, qsizetype at) {
  return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) | (quint32(uchar(b[at + 2])) << 8) |
         quint32(uchar(b[at + 3]));
}

}  // namespace

// One file "a.ini" of 3 bytes takes 4 (count) + 4 + 10 (name in UTF-16) + 4 (size) + 3 = 25 bytes.
// An empty list gives four zero bytes, which Feed takes as a finished message.
QByteArray BuildTransferMessage(const QList<OutgoingFile>& files) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(kStreamVersion);
  out << qint32(files.size());
  for (const OutgoingFile& f : files) {
    out << f.name;
    out << qint32(f.bytes.size());
    // Raw data carries no length of its own, so the size written just before is what tells the
    // reader where the file ends.
    out.writeRawData(f.bytes.constData(), int(f.bytes.size()));
  }
  return message;
}

QString BaseNameOfPath(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString SizeText(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  const bool mebi = bytes >= 1024 * 1024;
  const qint64 unit = mebi ? 1024 * 1024 : 1024;
  // Hundredths, rounded up.
  const qint64 hundredths = (bytes * 100 + unit - 1) / unit;
  QString number = QString::number(hundredths / 100);
  if (hundredths % 100 != 0) {
    // Two digits keep 5 hundredths as ".05"; the next line then shortens ".50" to ".5".
    number += QLatin1Char('.') + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    if (number.endsWith(QLatin1Char('0'))) number.chop(1);
  }
  return number + (mebi ? QStringLiteral(" MiB") : QStringLiteral(" KiB"));
}

QString NetworkAddressText(const QString& address, const QString& mask) {
  uint8_t a[4] = {0, 0, 0, 0}, m[4] = {0, 0, 0, 0};
  // An address or mask that is no IPv4 address leaves no network.
  if (!TextToIPv4Bytes(address, a) || !TextToIPv4Bytes(mask, m)) return QStringLiteral("0.0.0.0");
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
  // The pattern alone would let a folder part through, so the name must pass the common rule too.
  return pattern.match(name).hasMatch() && IsAcceptableName(name, ReceiveKind::Logs);
}

// Logs keep the defaults of ReceiveLimits. For settings the total allows 16 files of the largest
// size, while the file count stays at the default, so more but smaller files still fit.
ReceiveLimits LimitsFor(ReceiveKind kind) {
  ReceiveLimits limits;
  if (kind == ReceiveKind::Settings) {
    limits.maxFileBytes = kMaxSettingsFileBytes;
    limits.maxTotalBytes = 16 * kMaxSettingsFileBytes;
  }
  return limits;
}

// The first fault found is the one reported, so "a/b.txt" is NotBare and not a wrong suffix.
NameFault CheckName(const QString& name, ReceiveKind kind) {
  if (name.isEmpty()) return NameFault::Empty;
  if (name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral(".."))) return NameFault::NotBare;
  for (const QChar ch : name) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch == QLatin1Char(':') || ch == QChar(0))
      return NameFault::NotBare;
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return NameFault::NotBare;
  }
  // The name and the work name it is copied on through must both fit a file system.
  if (name.toUtf8().size() > kMaxWorkedFileNameBytes) return NameFault::TooLong;
  if (kind == ReceiveKind::Logs)
    return name.size() > 4 && name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive) ? NameFault::None
                                                                                           : NameFault::NotLog;
  // An export "<name>.ini", with a name an export could have been given.
  if (name.size() <= 4 || !name.endsWith(QStringLiteral(".ini"))) return NameFault::NotSettings;
  // The path is only a test here: an empty one means that no export could bear this name. The
  // suffix ".ini" must be in lower case, unlike that of logs.
  return SettingsExportPath(name.left(name.size() - 4)).isEmpty() ? NameFault::NotSettings : NameFault::None;
}

int MaxStoredNameBytes() { return kMaxWorkedFileNameBytes; }

QString StoredName(const QString& sentName, ReceiveKind kind, const QString& peerIPv4) {
  if (!IsAcceptableName(sentName, kind)) return {};
  const QString stored = kind == ReceiveKind::Logs ? ReceivedLogName(sentName, peerIPv4) : sentName;
  return IsAcceptableName(stored, kind) ? stored : QString();
}

TransferReader::TransferReader(ReceiveKind kind, const QString& peerIPv4, ReceiveLimits limits)
    : kind_(kind), peer_(peerIPv4), limits_(limits) {}

// Empties pending_, so Feed must return at once: its position `at` no longer fits the buffer.
void TransferReader::Refuse(Refusal why, const RefusalDetail& detail, const QString& text) {
  refusal_ = why;
  detail_ = detail;
  refusalText_ = text;
  pending_.clear();
}

// Files completed earlier in the same call are returned even when a later header is refused, so
// the caller has to look at refusal() as well as at the list.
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
      if (count < 0) {
        Refuse(Refusal::BadCount, {.cause = RefusalCause::Damaged}, QStringLiteral("file count %1").arg(count));
        return completed;
      }
      if (count > limits_.maxFiles) {
        Refuse(Refusal::BadCount, {.cause = RefusalCause::TooManyFiles, .value = count, .bound = limits_.maxFiles},
               QStringLiteral("file count %1, more than %2").arg(count).arg(limits_.maxFiles));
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
      // Qt writes a null string as length 0xFFFFFFFF, and UTF-16 text has an even number of bytes.
      if (nameBytes == 0xFFFFFFFFu || nameBytes % 2 != 0) {
        Refuse(Refusal::BadName, {.cause = RefusalCause::Damaged},
               QStringLiteral("name of %1 bytes, no UTF-16 text").arg(qint64(nameBytes)));
        return completed;
      }
      // Checked before waiting for the name, so an announced huge length is never buffered.
      if (nameBytes > quint32(limits_.maxNameBytes)) {
        Refuse(Refusal::BadName,
               {.cause = RefusalCause::NameTooLongSent, .value = qint64(nameBytes / 2), .bound = limits_.maxNameBytes / 2},
               QStringLiteral("name of %1 bytes, more than %2").arg(qint64(nameBytes)).arg(limits_.maxNameBytes));
        return completed;
      }
      // Nothing is consumed until the size field is here too; the next call reads this header
      // again from its start. "a.ini" needs 4 + 10 + 4 = 18 bytes.
      if (pending_.size() - at < 4 + qsizetype(nameBytes) + 4) break;
      QString name(qsizetype(nameBytes / 2), Qt::Uninitialized);
      for (quint32 i = 0; i < nameBytes / 2; ++i)
        name[qsizetype(i)] = QChar(ushort((uchar(pending_[at + 4 + 2 * i]) << 8) | uchar(pending_[at + 5 + 2 * i])));
      const qint32 size = qint32(ReadBE32(pending_, at + 4 + nameBytes));
      // The name is judged as sent, then as it would be stored.
      QString stored = name;
      NameFault fault = CheckName(name, kind_);
      if (fault == NameFault::None && kind_ == ReceiveKind::Logs) {
        stored = ReceivedLogName(name, peer_);
        fault = CheckName(stored, kind_);
      }
      if (fault != NameFault::None) {
        const qint64 bytes = stored.toUtf8().size();
        Refuse(Refusal::BadName, {.cause = RefusalCause::BadName, .fault = fault, .name = stored, .value = bytes, .bound = kMaxWorkedFileNameBytes},
               QStringLiteral("name \"%1\" (%2 bytes as stored)").arg(PrintableText(stored)).arg(bytes));
        return completed;
      }
      if (size < 0) {
        Refuse(Refusal::TooLarge, {.cause = RefusalCause::NegativeSize, .name = stored, .value = size},
               QStringLiteral("\"%1\" of %2 bytes").arg(PrintableText(name)).arg(size));
        return completed;
      }
      if (size > limits_.maxFileBytes) {
        Refuse(Refusal::TooLarge, {.cause = RefusalCause::FileTooLarge, .name = stored, .value = size, .bound = limits_.maxFileBytes},
               QStringLiteral("\"%1\" of %2 bytes, more than %3 a file")
                   .arg(PrintableText(name))
                   .arg(size)
                   .arg(limits_.maxFileBytes));
        return completed;
      }
      // With a total limit of 100, a file of 64 passes and a following one of 40 is refused at its
      // header, since 104 is over.
      if (total_ + size > limits_.maxTotalBytes) {
        // No one file is too large: together they are.
        Refuse(Refusal::TooLarge,
               {.cause = RefusalCause::TotalTooLarge, .value = total_ + size, .bound = limits_.maxTotalBytes},
               QStringLiteral("the files would hold %1 bytes with file %2 (\"%3\"), more than %4 together")
                   .arg(total_ + size)
                   .arg(announced_ + 1)
                   .arg(PrintableText(name))
                   .arg(limits_.maxTotalBytes));
        return completed;
      }
      at += 4 + qsizetype(nameBytes) + 4;
      total_ += size;
      // The 8 stands for the two length fields of a header.
      announcedBytes_ += 8 + qint64(nameBytes) + size;
      file_ = ReceivedFile{stored, size, {}};
      current_ = announced_++;
    } else {
      const qsizetype want = qsizetype(file_.size) - file_.data.size();
      const qsizetype take = qMin(want, pending_.size() - at);
      file_.data.append(pending_.constData() + at, take);
      at += take;
    }
    // Also reached straight after a header, so a file of size 0 completes without waiting for more
    // bytes.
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
  // A field that is only partly here stays at the front for the next call.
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
  // Measured from the entry's first read, so a steady stream cannot stretch one entry without end.
  // With a window of 5000 ms, reads at 0 and 49 ms share an entry and one at 50 ms opens the next.
  if (!entries_.empty() && nowMs - entries_.back().firstMs < slot) {
    entries_.back().lastMs = qMax(entries_.back().lastMs, nowMs);
    entries_.back().bytes += bytes;
  } else {
    entries_.push_back({nowMs, nowMs, bytes});
  }
  sum_ += bytes;
}

// Keeps sum_ equal to the bytes of the entries left. With a window of 1000 ms, an entry last read
// at 500 still counts at 1499 and leaves at 1500.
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

// Both sides are scaled by 1000 to avoid a division: at 1000 bytes per second over 5000 ms, 4999
// bytes are below and 5000 are not.
bool RecentBytes::Below(qint64 nowMs, qint64 bytesPerSecond) {
  if (nowMs - startMs_ < windowMs_) return false;
  return InWindow(nowMs) * 1000 < bytesPerSecond * windowMs_;
}

}  // namespace transfer
