// The messages of the camera control unit's local-socket link: what the unit
// writes (read from a peer's bytes) and what the program writes back.
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include "CameraUnitLink.h"

namespace {

void Prepare(QDataStream& s) { s.setVersion(kCameraUnitStreamVersion); }

// Walks a value list as the stream writes it (big-endian) before Qt reads it:
// Qt reserves room for as many entries as a list claims and reads nested lists
// by recursion, so twelve bytes could ask for 128 GiB and a message of nested
// lists could overflow the stack. Only the kinds of value the unit sends.
class ListCheck {
 public:
  ListCheck(const char* p, qint64 size) : p_(p), left_(size) {}

  bool List(int depth) {
    quint32 n = 0;
    if (depth > kMaxDepth || !U32(&n) || qint64(n) > left_ / kSmallestValue) return false;
    for (quint32 i = 0; i < n; ++i)
      if (!Value(depth)) return false;
    return true;
  }

 private:
  static constexpr int kMaxDepth = 16;
  static constexpr qint64 kSmallestValue = 5;  // type and null flag

  bool Skip(qint64 n) {
    if (n < 0 || n > left_) return false;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool U32(quint32* v) {
    if (left_ < 4) return false;
    *v = qFromBigEndian<quint32>(p_);
    return Skip(4);
  }
  // A string or byte array: its length (all ones for a null one), then the bytes.
  bool Bytes() {
    quint32 n = 0;
    if (!U32(&n)) return false;
    return n == 0xFFFFFFFFu || Skip(n);
  }
  bool Value(int depth) {
    quint32 type = 0;
    if (!U32(&type) || !Skip(1)) return false;
    switch (type) {
      case 0: return true;  // an invalid value carries nothing
      case 1: case 34: case 37: case 40: return Skip(1);  // bool and the chars
      case 7: case 33: case 36: return Skip(2);           // QChar, short
      case 2: case 3: return Skip(4);                     // int
      case 4: case 5: case 6: case 38: return Skip(8);    // 64-bit, double, float (as double)
      case 10: case 12: return Bytes();                   // QString, QByteArray
      case 11: {                                          // QStringList
        quint32 n = 0;
        if (!U32(&n) || qint64(n) > left_ / 4) return false;
        for (quint32 i = 0; i < n; ++i)
          if (!Bytes()) return false;
        return true;
      }
      case 9: return List(depth + 1);  // a nested list
      default: return false;
    }
  }

  const char* p_;
  qint64 left_;
};

}  // namespace

bool CameraUnitListFits(const QByteArray& bytes) { return ListCheck(bytes.constData(), bytes.size()).List(0); }

void CameraUnitMessage::read(QDataStream& in, QString* logLine) {
  if (logLine) logLine->clear();
  QString line = QStringLiteral("[[Qm88-Server]] Request From Qm88. ");
  if (in.atEnd()) return;
  in >> From;
  line += QStringLiteral("From[%1]").arg(From);
  if (in.atEnd()) return;
  in >> ReqId;
  line += QStringLiteral(", ReqId[%1]").arg(ReqId);
  if (in.atEnd()) return;
  if (From == 2) {
    in >> RspId;
    line += QStringLiteral(", RspId[%1]").arg(RspId);
  }
  if (From == 1 && (ReqId == 3 || ReqId == 8 || ReqId == 9)) {
    in >> Data;
    line += QStringLiteral(", Data[%1]").arg(Data);
  }
  if ((From == 1 && ReqId == 7) || (From == 2 && ReqId == 6)) {
    QIODevice* device = in.device();
    if (device && CameraUnitListFits(device->peek(device->bytesAvailable()))) {
      in >> MicData;
      if (in.status() != QDataStream::Ok) MicData.clear();
      line += QStringLiteral(", MicData[true]");
    } else {
      line += QStringLiteral(", MicData[refused: not a list of values]");
    }
  }
  if (logLine) *logLine = line;
}

QByteArray CameraUnitMessage::encodeRequest() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  Prepare(out);
  out << qint16(1) << ReqId;
  if (Data != 0) out << Data;
  if (!MicData.isEmpty()) out << MicData;
  return bytes;
}

QByteArray CameraUnitMessage::encodeAnswer() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  Prepare(out);
  out << qint16(2) << ReqId << RspId;
  if (ReqId == 6) out << MicData;
  return bytes;
}
