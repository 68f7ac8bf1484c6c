#pragma once
// The message one installation sends another over TCP: the file count, then
// for each file its bare name, its size and its bytes, in Qt's data-stream
// format of version 15 (big-endian). Plain code: the building of a message,
// the receiver's step-by-step reading of one with the checks and limits it
// applies, and the address texts of the dialog.
#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>

namespace transfer {

inline constexpr quint16 kTransferPort = 54321;

struct OutgoingFile {
  QString name;  // bare file name, as on this PC
  QByteArray bytes;
};
QByteArray BuildTransferMessage(const QList<OutgoingFile>& files);

// The file's name without its folder and from its first dot on ("a.b.log" gives "a").
QString BaseNameOfPath(const QString& path);

// A size as the user reads it: "300 B", "4 MiB", "64.01 MiB"; never rounded
// down, so a size over a bound never reads as the bound.
QString SizeText(qint64 bytes);

// The network address of an interface: address AND mask, byte by byte
// (192.168.10.23 with 255.255.255.0 gives 192.168.10.0).
QString NetworkAddressText(const QString& address, const QString& mask);

// A received ".log" name (any letter case; the suffix is kept as sent) gets
// "_from_" and the sender's IPv4 address before the suffix; an empty address
// reads as 0.0.0.0.
QString ReceivedLogName(const QString& name, const QString& peerIPv4);

// A name ReceivedLogName gave: "<name>_from_<IPv4 address>.log".
bool IsReceivedLogName(const QString& name);

// What a receive takes.
enum class ReceiveKind {
  Logs,      // "*.log" files (any letter case of the suffix)
  Settings,  // exported settings files "<name>.ini"
};

struct ReceiveLimits {
  int maxFiles = 64;
  qint64 maxFileBytes = 64LL * 1024 * 1024;
  qint64 maxTotalBytes = 256LL * 1024 * 1024;
  int maxNameBytes = 2 * 255;  // UTF-16 bytes of one name
};
// The limits of a kind: a settings file is far below the 4 MiB the program
// reads at most; log files are larger.
ReceiveLimits LimitsFor(ReceiveKind kind);

// What is wrong with a name a receive would store.
enum class NameFault {
  None,
  Empty,
  NotBare,      // a folder part, "..", a leading dot, a colon or a control character
  TooLong,      // its work name would not fit the file system
  NotLog,       // a log receive takes "*.log" only
  NotSettings,  // not "<name>.ini" with a name an export could have been given
};

// The one rule for a name a receive stores, here and where the settings form
// copies the file on: a bare name (no folder part, no "..", no leading dot,
// no colon, no control characters) short enough that its work name (see
// WorkFilePath) still fits the 255 bytes a file system takes, with the
// kind's suffix. Settings names follow the
// export-name rule. Applied to the name as stored, after the log rename.
NameFault CheckName(const QString& name, ReceiveKind kind);
inline bool IsAcceptableName(const QString& name, ReceiveKind kind) { return CheckName(name, kind) == NameFault::None; }
// The longest name, in UTF-8 bytes, that a receive stores.
int MaxStoredNameBytes();

// The name a received file is stored under (logs renamed after the sender);
// empty when the sent name or the stored one breaks the rule above.
QString StoredName(const QString& sentName, ReceiveKind kind, const QString& peerIPv4);

// Why a message was refused.
enum class Refusal {
  None,
  BadCount,    // negative, or more files than the limit
  BadName,     // a name that is not a bare name of the expected kind
  TooLarge,    // a size below 0 or over a limit
};

// The refusal as the user is told it: what exactly broke which bound.
enum class RefusalCause {
  None,
  Damaged,          // a negative count, or a name length no name can have
  TooManyFiles,     // value: the count, bound: the most files
  NameTooLongSent,  // value: characters of the name as announced, bound: the most
  BadName,          // name: the name, fault: what is wrong with it (value: its bytes when too long)
  NegativeSize,     // name, value: the size
  FileTooLarge,     // name, value: the size, bound: the most one file may have
  TotalTooLarge,    // bound: the most a message may hold; no file is to blame alone
};
struct RefusalDetail {
  RefusalCause cause = RefusalCause::None;
  NameFault fault = NameFault::None;
  QString name{};  // as it would be stored (after the log rename) where it got that far, else as sent
  qint64 value = 0;
  qint64 bound = 0;
};

struct ReceivedFile {
  QString name;  // after the log rename
  qint32 size = 0;
  QByteArray data;
};

// Reads one message as its bytes arrive, in pieces of any size: a field is
// read only once all of its bytes are there. The first fault refuses the
// whole message; nothing after it is read.
class TransferReader {
 public:
  TransferReader(ReceiveKind kind, const QString& peerIPv4, ReceiveLimits limits);

  // Takes the next bytes; returns the files these bytes completed, in order.
  QList<ReceivedFile> Feed(const QByteArray& bytes);

  bool Done() const { return done_; }
  Refusal refusal() const { return refusal_; }
  // The refusal for a log line (the offending name or size, and the bound).
  QString RefusalText() const { return refusalText_; }
  // The refusal for the user.
  const RefusalDetail& Detail() const { return detail_; }
  // The count read so far (-1 before); the index of the file whose bytes come next (-1 while a header does).
  int FileCount() const { return count_; }
  int CurrentIndex() const { return current_; }
  // Files announced so far, complete or not.
  int Announced() const { return announced_; }
  // Bytes of the message announced so far: the count, the headers read and
  // the sizes they gave.
  qint64 AnnouncedBytes() const { return announcedBytes_; }

 private:
  void Refuse(Refusal why, const RefusalDetail& detail, const QString& text);

  ReceiveKind kind_;
  QString peer_;
  ReceiveLimits limits_;
  QByteArray pending_;
  int count_ = -1;
  int current_ = -1;
  int announced_ = 0;
  qint64 total_ = 0;
  qint64 announcedBytes_ = 0;
  ReceivedFile file_;
  bool done_ = false;
  Refusal refusal_ = Refusal::None;
  QString refusalText_;
  RefusalDetail detail_;
};

// The bytes a receive read over the last window of a steady clock, to tell a
// sender that keeps up a rate from one that has slowed down: what came long
// ago counts for nothing. Reads close together share one entry (the later
// time), so the memory stays small at any rate and a sender is never counted
// short.
class RecentBytes {
 public:
  explicit RecentBytes(qint64 windowMs);
  // A new receive begins at nowMs: nothing read yet.
  void Start(qint64 nowMs);
  void Add(qint64 nowMs, qint64 bytes);
  // Bytes read after nowMs - window.
  qint64 InWindow(qint64 nowMs);
  // Once a whole window has passed since the start: whether the bytes of the
  // last window are fewer than bytesPerSecond over it.
  bool Below(qint64 nowMs, qint64 bytesPerSecond);

 private:
  struct Entry {
    qint64 firstMs;
    qint64 lastMs;
    qint64 bytes;
  };
  void Prune(qint64 nowMs);
  qint64 windowMs_;
  qint64 startMs_ = 0;
  qint64 sum_ = 0;
  std::deque<Entry> entries_;
};

}  // namespace transfer
