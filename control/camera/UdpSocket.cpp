#include "UdpSocket.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "AddressText.h"
#include "ByteOrderBE.h"
#include "CamLog.h"
#include "GvcpProtocol.h"
#include "PacketRing.h"
#include "StreamBuffers.h"
#include "DatagramIo.h"

namespace {

QMutex& InterfaceSourceMutex() {
  static QMutex mutex;
  return mutex;
}

UdpSocket::InterfaceSource& InterfaceSourceInUse() {
  static UdpSocket::InterfaceSource source;
  return source;
}

QString HexBytes(const QByteArray& data, int maxBytes) {
  QString text;
  const qsizetype n = std::min<qsizetype>(data.size(), maxBytes);
  text.reserve(n * 3);
  for (qsizetype i = 0; i < n; ++i) text += QString::asprintf("%02X ", static_cast<uint8_t>(data.at(i)));
  return text;
}

QByteArray ToByteArray(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::atomic<int> g_answerWaitMs{UdpSocket::kAnswerWaitMs};
std::atomic<UdpSocket::AnswerWaitHook> g_answerWaitHook{nullptr};

// Datagrams that were already waiting when the wait ran out are still read, up
// to this many: a busy machine may have kept the thread from reading an answer
// that came in time, while a steady stream of others cannot keep it here.
constexpr int kReadsPastTheWait = 16;

}  // namespace

void UdpSocket::SetAnswerWaitMs(int ms) { g_answerWaitMs = ms > 0 ? ms : kAnswerWaitMs; }

int UdpSocket::AnswerWaitMs() { return g_answerWaitMs; }

void UdpSocket::SetAnswerWaitHook(AnswerWaitHook hook) { g_answerWaitHook = hook; }

UdpSocket::UdpSocket(QObject* parent) : QUdpSocket(parent) {
  for (int i = 0; i < 3; ++i) {
    if (bind(QHostAddress::AnyIPv4, 0)) return;
    camlog::Debug(QStringLiteral("UdpSocket::Message Chanel Bind Failed. Retry(%1)").arg(i));
  }
  camlog::Debug(QStringLiteral("UdpSocket::Message Chanel Bind Error."));
}

UdpSocket::~UdpSocket() { DropRing(); }

void UdpSocket::SetStreamingEnabule(bool enable) {
  streamingEnabled_ = enable;
  if (!enable) wake_.Signal();
}

void UdpSocket::SetInterfaceSource(InterfaceSource source) {
  QMutexLocker lock(&InterfaceSourceMutex());
  InterfaceSourceInUse() = std::move(source);
}

QList<NetworkInterfaceEntry> UdpSocket::DiscoveryInterfaces() {
  QMutexLocker lock(&InterfaceSourceMutex());
  return InterfaceSourceInUse() ? InterfaceSourceInUse()() : g_appConfig.interfaces;
}

QList<UdpSocket::DiscoveryTarget> UdpSocket::DiscoveryTargets(const QList<NetworkInterfaceEntry>& interfaces) {
  QList<DiscoveryTarget> targets;
  for (const NetworkInterfaceEntry& entry : interfaces) {
    // An interface whose address the one reader refuses has no broadcast address.
    if (!entry.broadcast.isEmpty()) targets.append({entry.broadcast, QString()});
    // Cameras answer the limited broadcast, also those that do not take the
    // network's own broadcast address for theirs.
    if (ReadAddress(entry.address).taken() && entry.broadcast != QLatin1String(kLimitedBroadcast))
      targets.append({QString::fromLatin1(kLimitedBroadcast), entry.address});
  }
  return targets;
}

bool UdpSocket::SetIpAddress(const quint8* ip) {
  if (!ip) return false;
  deviceAddress_ = QString::asprintf("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  deviceHost_ = QHostAddress(deviceAddress_);
  camlog::Debug(QStringLiteral("UdpSocket::Set Device IP Address=%1").arg(deviceAddress_));
  return true;
}

ushort UdpSocket::GetReceivePort() const { return localPort(); }

void UdpSocket::SetRegisterData(const QString& name, quint8 kind, const QString& address, uint length,
                                uint miscellaneous) {
  RegInfo info;
  info.kind = kind;
  // Descriptions write addresses as "0x..."; a plain number is decimal.
  bool ok = false;
  if (address.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    info.address = address.mid(2).toUInt(&ok, 16);
  else
    info.address = address.toUInt(&ok, 10);
  if (!ok) info.address = 0;
  info.length = static_cast<uint16_t>(std::min<uint>(length, 0xFFFF));
  info.accessMode = static_cast<uint8_t>(miscellaneous >> 24);
  info.bit = static_cast<uint8_t>(miscellaneous >> 16);
  info.lsb = static_cast<uint8_t>(miscellaneous >> 8);
  info.msb = static_cast<uint8_t>(miscellaneous);
  registers_.insert(name, info);
  if (camlog::DetailOn())
    camlog::Detail(camlog::Format("[H] UdpSocket::RegName[%s]=%u(%s) len=%d mode=%d Type=%d Bit=%d SB=%d-%d",
                                  qPrintable(name), info.address, qPrintable(address), info.length,
                                  info.accessMode, info.kind, info.bit, info.lsb, info.msb));
}

bool UdpSocket::FindRegister(const QString& name, RegInfo* info) const {
  const auto it = registers_.constFind(name);
  if (it == registers_.cend()) return false;
  if (info) *info = it.value();
  return true;
}

uint16_t UdpSocket::TakeRequestId() {
  requestId_ = gvcp::NextRequestId(requestId_);
  return static_cast<uint16_t>(requestId_);
}

bool UdpSocket::ReadReg(const QString& name, QByteArray* data, int appendAddress) {
  if (!data) return false;
  RegInfo reg;
  if (!FindRegister(name, &reg)) {
    camlog::Debug(QStringLiteral("UdpSocket::Can't find %1.").arg(name));
    return false;
  }
  if (reg.accessMode == 0) {
    camlog::Debug(QStringLiteral("UdpSocket::Register%1is Write Only.").arg(name));
    return false;
  }
  const uint16_t id = TakeRequestId();
  const uint32_t address = reg.address + static_cast<uint32_t>(appendAddress);
  ushort expected;
  if (reg.kind != 0) {
    SendPacket(gvcp::READREG_CMD, 0, id, address);
    expected = gvcp::READREG_ACK;
  } else {
    SendPacket(gvcp::READMEM_CMD, reg.length, id, address);
    expected = gvcp::READMEM_ACK;
  }
  const CAM_API_STATUS status = ReceivePacket(expected, id, data);
  if (camlog::DetailOn())
    camlog::Detail(camlog::Format("[H] UdpSocket::ReadReg Address=0x%08X data=%s", reg.address,
                                  qPrintable(HexBytes(*data, 512))));
  return status == gvcp::STATUS_SUCCESS;
}

bool UdpSocket::WriteReg(const QString& name, const QByteArray& value, int appendAddress) {
  RegInfo reg;
  if (!FindRegister(name, &reg)) {
    camlog::Debug(QStringLiteral("UdpSocket::Can't find %1.").arg(name));
    return false;
  }
  if (reg.accessMode == 1) {
    camlog::Debug(QStringLiteral("UdpSocket::Register%1is Read Only.").arg(name));
    return false;
  }
  const uint16_t id = TakeRequestId();
  // Nothing sent (refused parameters or a failed send): no answer can come.
  if (!SendPacket(gvcp::WRITEREG_CMD, reg.length, id, reg.address + static_cast<uint32_t>(appendAddress), value))
    return false;
  QByteArray answer;
  return ReceivePacket(gvcp::WRITEREG_ACK, id, &answer) == gvcp::STATUS_SUCCESS;
}

bool UdpSocket::SendPacket(ushort command, ushort byteCount, ushort requestId, uint address) {
  if (command == 0) {
    camlog::Debug(camlog::Format(
        "UdpSocket::>> Send Packet Parameter Error. Command=0x%04X Length=%d RequestID=%d Address=0x%08X", command,
        byteCount, requestId, address));
    return false;
  }
  std::vector<uint8_t> packet;
  if (command == gvcp::DISCOVERY_CMD)
    packet = gvcp::BuildDiscovery();
  else if (command == gvcp::READMEM_CMD)
    packet = gvcp::BuildReadMem(requestId, address, byteCount);
  else
    packet = gvcp::BuildReadReg(requestId, address);
  // Only the command word differs for other commands; keep what the caller asked.
  gvcp::Store16(&packet[2], command);
  lastAddress_ = address;
  const QByteArray datagram = ToByteArray(packet);
  const int payloadLength = static_cast<int>(packet.size() - gvcp::kHeaderSize);

  if (command == gvcp::DISCOVERY_CMD) {
    for (const DiscoveryTarget& target : DiscoveryTargets(DiscoveryInterfaces())) {
      const QHostAddress broadcast(target.destination);
      QNetworkDatagram out(datagram, broadcast, gvcp::kPort);
      // The limited broadcast leaves by the interface whose address sends it.
      if (!target.source.isEmpty()) out.setSender(QHostAddress(target.source));
      const bool sent = !broadcast.isNull() && writeDatagram(out) == datagram.size();
      QString line = QStringLiteral("UDP-Discovery camera broadcast=") + target.destination;
      if (!target.source.isEmpty()) line += QStringLiteral(" from ") + target.source;
      if (!sent) {
        line += QStringLiteral(" >> Error!");
        camlog::Debug(QStringLiteral("UdpSocket::SendPacket() writeDatagram broadcast Failed."));
      }
      camlog::Write(line, 1);
      if (sent && camlog::DetailOn())
        camlog::Detail(camlog::Format(
            "[H] UdpSocket::>> Send Packet (C) ...... Command=0x%04X RequestID=%d Address=0x%08X Length=%d", command,
            requestId, address, payloadLength));
    }
    return true;
  }

  if (deviceHost_.isNull() || writeDatagram(datagram, deviceHost_, gvcp::kPort) != datagram.size()) {
    camlog::Debug(QStringLiteral("UdpSocket::SendPacket() writeDatagram Failed."));
  } else if (camlog::DetailOn()) {
    camlog::Detail(camlog::Format(
        "[H] UdpSocket::>> Send Packet (C) ...... Command=0x%04X RequestID=%d Address=0x%08X Length=%d", command,
        requestId, address, payloadLength));
  }
  return true;
}

bool UdpSocket::SendPacket(ushort command, uint registerLength, ushort requestId, uint address,
                           const QByteArray& value) {
  // A register word is four bytes; anything else would not be a WRITEREG.
  if (command == 0 || registerLength == 0 || address == 0 || value.size() != 4) {
    camlog::Debug(camlog::Format("UdpSocket::>> Send Packet Parameter Error. Command=0x%04X Length=%d RequestID=%d "
                                 "Address=0x%08X Data=%d byte",
                                 command, registerLength, requestId, address, static_cast<int>(value.size())));
    return false;
  }
  std::vector<uint8_t> packet =
      gvcp::BuildWriteReg(requestId, address, reinterpret_cast<const uint8_t*>(value.constData()));
  gvcp::Store16(&packet[2], command);
  lastAddress_ = address;
  const QByteArray datagram = ToByteArray(packet);
  if (deviceHost_.isNull() || writeDatagram(datagram, deviceHost_, gvcp::kPort) != datagram.size()) {
    camlog::Debug(QStringLiteral("UdpSocket::SendPacket() writeDatagram Failed."));
    return false;
  }
  if (camlog::DetailOn())
    camlog::Detail(camlog::Format("[H] UdpSocket::>> Send Packet (R/W) ...... Command=0x%04X RequestID=%d Address=0x%08X",
                                  command, requestId, address));
  return true;
}

bool UdpSocket::IsFromCamera(const QHostAddress& host, quint16 port, ushort expectedAck) const {
  if (port != gvcp::kPort) return false;
  // Discovery answers come from cameras not known yet.
  if ((expectedAck & 0xFF) == (gvcp::DISCOVERY_ACK & 0xFF)) return true;
  return !deviceHost_.isNull() && host.toIPv4Address() == deviceHost_.toIPv4Address();
}

CAM_API_STATUS UdpSocket::ReceivePacket(ushort expectedAck, ushort expectedId, QByteArray* data) {
  if (!data) return gvcp::STATUS_UNKNOWN;
  // One answer is waited for at most AnswerWaitMs(). Datagrams from elsewhere and
  // answers to earlier requests (late or repeated) are dropped on the way, so
  // they can neither be taken for this answer nor spoil the next request.
  QDeadlineTimer deadline(AnswerWaitMs());
  if (AnswerWaitHook hook = g_answerWaitHook.load()) hook(this);
  bool sawMismatch = false;
  int readsPastTheWait = 0;
  for (;;) {
    // The deadline holds even while foreign or stale datagrams keep arriving:
    // a steady stream of them must not keep this transaction (and its caller) waiting.
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0) {
      if (!hasPendingDatagrams() || ++readsPastTheWait > kReadsPastTheWait)
        return sawMismatch ? gvcp::STATUS_PACKET_UNAVAILABLE : gvcp::STATUS_NO_ANSWER;
    } else if (!hasPendingDatagrams()) {
      if (!waitForReadyRead(static_cast<int>(remaining)) || !hasPendingDatagrams())
        return sawMismatch ? gvcp::STATUS_PACKET_UNAVAILABLE : gvcp::STATUS_NO_ANSWER;
    }
    const qint64 pending = pendingDatagramSize();
    QByteArray datagram(std::max<qint64>(pending, 0), Qt::Uninitialized);
    QHostAddress host;
    quint16 port = 0;
    const qint64 size = readDatagram(datagram.data(), datagram.size(), &host, &port);
    if (size < 0) {
      camlog::Debug(QStringLiteral("UdpSocket::ReceivePacket() readDatagram Failed."));
      return gvcp::STATUS_NO_ANSWER;
    }
    datagram.truncate(size);
    if (!IsFromCamera(host, port, expectedAck)) {
      camlog::Debug(QStringLiteral("UdpSocket::ReceivePacket() datagram from %1:%2 dropped.")
                        .arg(host.toString())
                        .arg(port));
      continue;
    }
    if (camlog::DetailOn())
      camlog::Detail(camlog::Format(
          "[H] UdpSocket::<< Receive Packet ...... Command=0x%04X RequestID=%d Address=0x%08X Size=%d byte",
          expectedAck, expectedId, lastAddress_, static_cast<int>(size)));
    gvcp::AckInfo info;
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.constData());
    const CAM_API_STATUS status = gvcp::CheckAck(bytes, static_cast<size_t>(size), expectedAck, expectedId, &info);
    if (status == gvcp::STATUS_NO_ANSWER) return status;
    if (camlog::DetailOn())
      camlog::Detail(camlog::Format("[H] UdpSocket::<< GVCP Info ...... Status=0x%04X Ack=0x%04X Length=%d RequestID=0x%04X",
                                    info.status, info.acknowledge, info.length, info.ackId));
    if (status == gvcp::STATUS_PACKET_UNAVAILABLE) {
      camlog::Debug(camlog::Format("UdpSocket::ReceivePacket() stale answer dropped. Ack=0x%04X RequestID=%d",
                                   info.acknowledge, info.ackId));
      sawMismatch = true;
      continue;
    }
    if (status == gvcp::STATUS_INVALID_HEADER) return status;
    *data = datagram.mid(static_cast<qsizetype>(info.dataOffset));
    camlog::Detail(QString::fromStdString(gvcp::StatusLogLine(info.status)));
    return status;
  }
}

bool UdpSocket::SetDeviceDiscovery() { return SendPacket(gvcp::DISCOVERY_CMD, 0, 0, 0); }

bool UdpSocket::GetDeviceDiscovery(QByteArray* datagram) {
  if (!datagram) return false;
  return ReceivePacket(gvcp::DISCOVERY_ACK, 0, datagram) == gvcp::STATUS_SUCCESS;
}

void UdpSocket::SetDirectAddress(ushort length, uint address) {
  const uint16_t id = TakeRequestId();
  SendPacket(gvcp::READMEM_CMD, length, id, address);
}

bool UdpSocket::GetDirectAddress(QByteArray* datagram) {
  if (!datagram) return false;
  return ReceivePacket(gvcp::READMEM_ACK, static_cast<ushort>(requestId_), datagram) == gvcp::STATUS_SUCCESS;
}

// A read that succeeds but brings fewer bytes than the value needs is a failure,
// never a value made up of zeros.
CAM_API_STATUS UdpSocket::GetRegI8(const QString& name, quint8* data, int offset) {
  QByteArray bytes;
  if (!data || !ReadReg(name, &bytes, 0) || !HasBytes(bytes, offset, 1)) return -1;
  *data = ReadByteAt(bytes, offset);
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegI16(const QString& name, quint16* data, int offset) {
  QByteArray bytes;
  if (!data || !ReadReg(name, &bytes, 0) || !HasBytes(bytes, offset, 2)) return -1;
  *data = ReadU16BE(bytes, offset);
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegI32(const QString& name, quint32* data, int appendAddress) {
  QByteArray bytes;
  if (!data || !ReadReg(name, &bytes, appendAddress) || !HasBytes(bytes, 0, 4)) return -1;
  *data = ReadU32BE(bytes, 0);
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegF(const QString& name, float* data) {
  QByteArray bytes;
  if (!data || !ReadReg(name, &bytes, 0) || !HasBytes(bytes, 0, 4)) return -1;
  *data = ReadFloatBE(bytes, 0);
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegS(const QString& name, QString* data) {
  QByteArray bytes;
  if (!data || GetRegA(name, &bytes) != 0) return -1;
  // A string register holds its text up to the first zero byte.
  const qsizetype end = bytes.indexOf('\0');
  *data = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegA(const QString& name, QByteArray* data) {
  QByteArray bytes;
  if (!data || !ReadReg(name, &bytes, 0)) return -1;
  *data = bytes;
  return 0;
}

CAM_API_STATUS UdpSocket::GetRegB(const QString& name, bool* enable, int bit) {
  if (!enable || bit < 0 || bit > 31) return -1;
  QByteArray bytes;
  if (!ReadReg(name, &bytes, 0) || !HasBytes(bytes, 0, 4)) return -1;
  *enable = (ReadU32BE(bytes, 0) >> (31 - bit)) & 1u;
  return 0;
}

CAM_API_STATUS UdpSocket::SetRegI8(const QString& name, quint8 data) {
  QByteArray bytes;
  PackByte(data, bytes, 3, 4);
  return WriteReg(name, bytes, 0) ? 0 : -1;
}

CAM_API_STATUS UdpSocket::SetRegI16(const QString& name, quint16 data) {
  QByteArray bytes;
  PackU16BE(data, bytes, 2, 4);
  return WriteReg(name, bytes, 0) ? 0 : -1;
}

CAM_API_STATUS UdpSocket::SetRegI32(const QString& name, quint32 data, int appendAddress) {
  QByteArray bytes;
  PackU32BE(data, bytes, 0, 4);
  return WriteReg(name, bytes, appendAddress) ? 0 : -1;
}

CAM_API_STATUS UdpSocket::SetRegF(const QString& name, float data) {
  QByteArray bytes;
  PackFloatBE(data, bytes, 0, 4);
  return WriteReg(name, bytes, 0) ? 0 : -1;
}

CAM_API_STATUS UdpSocket::SetRegA(const QString& name, const QByteArray& data) {
  return WriteReg(name, data, 0) ? 0 : -1;
}

CAM_API_STATUS UdpSocket::SetRegB(const QString& name, bool enable, int bit) {
  if (bit < 0 || bit > 31) return -1;
  QByteArray bytes;
  if (!ReadReg(name, &bytes, 0) || !HasBytes(bytes, 0, 4)) return -1;
  const uint32_t word = ReadU32BE(bytes, 0);
  const uint32_t mask = 1u << (31 - bit);
  if (((word & mask) != 0) == enable) return 0;
  PackU32BE(enable ? (word | mask) : (word & ~mask), bytes, 0, 4);
  return WriteReg(name, bytes, 0) ? 0 : -1;
}

bool UdpSocket::Tipping(const quint8* address, ushort port) {
  if (!address) return false;
  const QHostAddress host((quint32{address[0]} << 24) | (quint32{address[1]} << 16) | (quint32{address[2]} << 8) |
                          quint32{address[3]});
  const char byte = 0x41;
  if (writeDatagram(&byte, 1, host, port) != 1) {
    camlog::Debug(QStringLiteral("UdpSocket::Tipping() writeDatagram Failed."));
    return false;
  }
  return true;
}

// ---- stream ----

UdpSocket::StreamIoCounts& UdpSocket::StreamCounts() {
  static StreamIoCounts counts;
  return counts;
}

void UdpSocket::PrepareForStream() {
  const int size = ka7::platform::GrowReceiveBuffer(socketDescriptor(), kStreamReceiveBufferBytes);
  // Opened before the socket is handed to other threads, which may signal it.
  if (!wake_.Open()) camlog::Write(QStringLiteral("[[CCC]] UdpSocket no wake-up event"), 1);
  camlog::Write(camlog::Format("[[CCC]] UdpSocket stream receive buffer=%d", size), 2);
}

bool UdpSocket::UseRing(uint32_t camera, std::string* why) {
  DropRing();
  if (state() != QAbstractSocket::BoundState) {
    if (why) *why = "stream socket not bound";
    return false;
  }
  std::unique_ptr<PacketRing> ring = PacketRing::Open(camera, localPort(), why);
  if (!ring) return false;
  if (!wake_.Open()) {
    if (why) *why = "no wake-up event";
    return false;
  }
  // The datagrams come through the ring; queued here too they would only fill
  // memory. Dropping everything keeps the port bound, so no "port unreachable" goes back.
  const intptr_t fd = socketDescriptor();
  const std::vector<sock_filter> dropAll = ringframe::DropAll();
  if (!ka7::platform::SetSocketFilter(fd, &dropAll)) {
    if (why) *why = "the stream socket takes no filter";
    return false;
  }
  // What came before the ring was there is read first.
  ka7::platform::DrainPendingDatagrams(
      fd, [this](const uint8_t* data, size_t size) { carried_.emplace_back(data, data + size); });
  ring_ = std::move(ring);
  ringActive_ = true;
  return true;
}

void UdpSocket::DropRing() {
  if (!ring_) return;
  ringActive_ = false;
  StreamCounts().ringDrops += ring_->TakeDrops();
  ring_.reset();
  ApplySourceFilter();
}

bool UdpSocket::RestrictStreamSource(uint32_t address, uint16_t port) {
  sourceAddress_ = address;
  sourcePort_ = port;
  // With a ring the socket drops everything anyway; the ring filters on its own.
  return ring_ ? true : ApplySourceFilter();
}

bool UdpSocket::ApplySourceFilter() {
  const intptr_t fd = socketDescriptor();
  if (sourceAddress_ == 0) return ka7::platform::SetSocketFilter(fd, nullptr);
  const std::vector<sock_filter> program = ringframe::SourceFilter(sourceAddress_, sourcePort_);
  return ka7::platform::SetSocketFilter(fd, &program);
}

namespace {

// Hands ring datagrams to a frame's writer until the frame is done.
class WriterTaker final : public PacketRing::Taker {
 public:
  explicit WriterTaker(RawFrameWriter& writer) : writer_(writer) {}
  bool Take(const uint8_t* payload, size_t size) override {
    if (writer_.CommitNextPayload(payload, size)) return true;
    if (writer_.Done()) return false;
    writer_.Commit(payload, size);
    return true;
  }

 private:
  RawFrameWriter& writer_;
};

}  // namespace

void UdpSocket::ReplayCarried(RawFrameWriter& writer) {
  while (carriedNext_ < carried_.size() && !writer.Done()) {
    const std::vector<uint8_t>& d = carried_[carriedNext_++];
    writer.Commit(d.data(), d.size());
  }
  if (carriedNext_ >= carried_.size()) {
    carried_.clear();
    carriedNext_ = 0;
  }
}

static_assert(2 * UdpSocket::kRingNapMaxMs <= int(PacketRing::kBlocks * PacketRing::kRetireMs));

void UdpSocket::LearnFrameRest(int elapsedMs, bool exact) {
  if (exact) {
    frameRestMs_ = std::clamp(elapsedMs, 1, kRingNapMaxMs);
    napsSinceProbe_ = 0;
  } else if (++napsSinceProbe_ >= kRingNapProbeFrames) {
    // The rest came within the sleep; it may come sooner now.
    napsSinceProbe_ = 0;
    frameRestMs_ = std::max(frameRestMs_ - 1, 1);
  }
}

uint32_t UdpSocket::GetStreamDataFromRing(RawPacketBuffer& buffer) {
  RawFrameWriter writer(buffer);
  ReplayCarried(writer);
  WriterTaker taker(writer);
  uint64_t refused = ring_->Refused();
  // A frame spans several of the ring's blocks, each handed over when full
  // or when its time is up, and a wake-up per block costs more than the
  // copying it brings. Once a frame is found begun, the reader sleeps as
  // long as the rest of a frame last took to come and then takes every block
  // that came meanwhile. Woken per block instead (nothing learnt yet, or the
  // sleep was too short), it learns how long the rest took.
  std::chrono::steady_clock::time_point begun{};
  bool seenBegun = false, napped = false, wokenSinceNap = false;
  while (!writer.Done()) {
    if (!streamingEnabled_.load()) return 0;
    if (state() != QAbstractSocket::BoundState) {
      camlog::Write(QStringLiteral("UdpSocket::GetStreamData  cancel by !BoundState."), 1);
      return 0;
    }
    const size_t n = ring_->Drain(taker);
    if (n > 0) {
      ++StreamCounts().batches;
      StreamCounts().datagrams += n;
    }
    if (ring_->Refused() != refused) {
      StreamCounts().refused += ring_->Refused() - refused;
      refused = ring_->Refused();
    }
    if (writer.Done()) break;
    ++StreamCounts().waits;
    if (!seenBegun && buffer.count > 0) {
      seenBegun = true;
      begun = std::chrono::steady_clock::now();
      if (frameRestMs_ > 0 && wake_.valid()) {
        // The stop ends it (and the loop sees the flag drop).
        napped = true;
        ++StreamCounts().naps;
        wake_.Wait(std::min(frameRestMs_ + 1, kRingNapMaxMs));
        continue;
      }
    }
    wokenSinceNap = napped;
    ring_->Wait(kRingWaitMs, &wake_);
  }
  if (seenBegun && writer.Done()) {
    const auto elapsed = std::chrono::steady_clock::now() - begun;
    // Woken by the block that completed the frame, the time is exact; after
    // a sleep alone it is only as long as the sleep.
    LearnFrameRest(int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                   !napped || wokenSinceNap);
  }
  return streamingEnabled_.load() ? writer.ImageBytes() : 0;
}

uint32_t UdpSocket::GetStreamData(RawPacketBuffer& buffer) {
  if (ring_) return GetStreamDataFromRing(buffer);
  RawFrameWriter writer(buffer);
  ReplayCarried(writer);
  const qintptr fd = socketDescriptor();
  iovec vectors[3 * RawPacketBuffer::kMaxBatch];
  uint32_t sizes[RawPacketBuffer::kMaxBatch];
  bool readLast = false;
  while (!writer.Done()) {
    if (!streamingEnabled_.load()) return 0;
    if (state() != QAbstractSocket::BoundState) {
      camlog::Write(QStringLiteral("UdpSocket::GetStreamData  cancel by !BoundState."), 1);
      return 0;
    }
    const size_t laid = writer.Prepare(RawPacketBuffer::kMaxBatch, vectors);
    if (laid == 0) break;
    const int n = ka7::platform::ReceiveDatagramBatch(fd, vectors, 3, laid, sizes);
    if (n <= 0) {
      // Nothing pending (or a passing error): sleep in the kernel, not on the
      // CPU. Within a frame the camera paces its packets; a short nap lets a
      // batch gather instead of waking for every few packets. The receive
      // buffer holds far more than arrives meanwhile.
      // A nap that brought nothing means the burst is over: then wait properly,
      // until the next datagram or the stop (which signals the wake-up).
      ++StreamCounts().waits;
      if (buffer.count > 0 && n == 0 && readLast)
        QThread::usleep(kStreamGatherUs);
      else if (wake_.valid())
        ka7::platform::WaitForDatagram(fd, kRingWaitMs, &wake_);
      else
        ka7::platform::WaitForDatagram(fd, kStreamWaitSliceMs);
      readLast = false;
      continue;
    }
    readLast = true;
    ++StreamCounts().batches;
    StreamCounts().datagrams += static_cast<uint64_t>(n);
    const size_t taken = writer.CommitBatch(static_cast<size_t>(n), sizes);
    // Datagrams of the next frame that came in the same read.
    for (size_t k = taken; k < static_cast<size_t>(n); ++k) carried_.push_back(writer.CopyOut(k, sizes[k]));
  }
  return streamingEnabled_.load() ? writer.ImageBytes() : 0;
}
