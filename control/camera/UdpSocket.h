#pragma once
// The program's own GVCP client: discovery by broadcast, register and memory
// access by register name through a register table filled from the camera's
// description. Used only by the thread that owns it; one transaction at a time.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QUdpSocket>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "CameraTypes.h"
#include "WakeEvent.h"

struct RawPacketBuffer;
class PacketRing;
class RawFrameWriter;

// One register table entry.
struct RegInfo {
  uint8_t kind = 0;        // 0 StringReg (READMEM), 1 FloatReg, 2 IntReg, 3 MaskedIntReg (READREG)
  uint32_t address = 0;
  uint16_t length = 0;     // bytes; the READMEM count of a string register
  uint8_t accessMode = 2;  // 0 write-only, 1 read-only, else read/write
  uint8_t bit = 0;
  uint8_t lsb = 0;
  uint8_t msb = 0;
};

class UdpSocket : public QUdpSocket {
 public:
  explicit UdpSocket(QObject* parent = nullptr);
  ~UdpSocket() override;

  bool SetIpAddress(const quint8* ipAddress);
  ushort GetReceivePort() const;
  void SetRegisterData(const QString& name, quint8 kind, const QString& address, uint length, uint miscellaneous);

  bool ReadReg(const QString& name, QByteArray* data, int appendAddress);
  bool WriteReg(const QString& name, const QByteArray& value, int appendAddress);
  // Command form (DISCOVERY, READREG, READMEM).
  bool SendPacket(ushort command, ushort byteCount, ushort requestId, uint address);
  // Write form (WRITEREG).
  bool SendPacket(ushort command, uint registerLength, ushort requestId, uint address, const QByteArray& value);
  CAM_API_STATUS ReceivePacket(ushort expectedAck, ushort expectedId, QByteArray* data);

  bool SetDeviceDiscovery();
  bool GetDeviceDiscovery(QByteArray* datagram);
  void SetDirectAddress(ushort length, uint address);
  bool GetDirectAddress(QByteArray* datagram);

  CAM_API_STATUS GetRegI8(const QString& name, quint8* data, int offset = 3);
  CAM_API_STATUS GetRegI16(const QString& name, quint16* data, int offset = 2);
  CAM_API_STATUS GetRegI32(const QString& name, quint32* data, int appendAddress = 0);
  CAM_API_STATUS GetRegF(const QString& name, float* data);
  CAM_API_STATUS GetRegS(const QString& name, QString* data);
  CAM_API_STATUS GetRegA(const QString& name, QByteArray* data);
  CAM_API_STATUS GetRegB(const QString& name, bool* enable, int bit = 0);
  CAM_API_STATUS SetRegI8(const QString& name, quint8 data);
  CAM_API_STATUS SetRegI16(const QString& name, quint16 data);
  CAM_API_STATUS SetRegI32(const QString& name, quint32 data, int appendAddress = 0);
  CAM_API_STATUS SetRegF(const QString& name, float data);
  CAM_API_STATUS SetRegA(const QString& name, const QByteArray& data);
  CAM_API_STATUS SetRegB(const QString& name, bool enable, int bit = 0);

  // Stream socket side. The flag is switched from other threads.
  // Switching it off wakes a ring reader at once.
  void SetStreamingEnabule(bool enable);
  bool IsStreamingEnabled() const { return streamingEnabled_.load(); }
  // Readies a bound socket for a stream: a receive buffer that holds a burst.
  void PrepareForStream();
  // Reads one frame's datagrams into `buffer`, until its trailer or until more
  // image bytes came than a frame and a packet hold. Waits in the kernel while
  // nothing is pending, until a datagram comes or the flag drops. Returns
  // the image bytes read; 0 when streaming was switched off or the socket is
  // not bound. Datagrams read past the frame's end are kept for the next call.
  // With a ring in use the datagrams come from the ring, and the wait ends
  // when a block is ready or the flag drops.
  uint32_t GetStreamData(RawPacketBuffer& buffer);
  // Forgets datagrams kept from an earlier stream; on the socket's thread
  // only. With a ring, what is kept came queued before the ring and stays, as
  // a socket's own queue would.
  void DropCarriedDatagrams() {
    if (ring_) return;
    carried_.clear();
    carriedNext_ = 0;
  }
  // From now on reads the stream through a packet ring for datagrams from
  // `camera` (IPv4, host order) to this socket's port, when one can be made;
  // this socket then drops what it receives. False, with the reason, when not.
  bool UseRing(uint32_t camera, std::string* why);
  // Back to reading this socket.
  void DropRing();
  // Takes stream datagrams only from the camera: `address` (IPv4, host
  // order) and, when not 0, source `port`. Anything else is dropped in the
  // kernel, before it could be written into a frame. False when the socket
  // takes no filter.
  bool RestrictStreamSource(uint32_t address, uint16_t port);
  // Safe from any thread.
  bool RingActive() const { return ringActive_.load(); }
  // The reader (ring or socket) is woken by data or by the flag dropping;
  // this bounds a wait all the same. Without a wake-up event (it could not be
  // made) the socket reader waits in slices short enough to see the flag drop.
  static constexpr int kRingWaitMs = 500;
  static constexpr int kStreamWaitSliceMs = 10;
  static constexpr unsigned long kStreamGatherUs = 1000;
  // A frame found begun on the ring is waited for in one sleep as long as
  // the rest of a frame last took to come, at most this long: the ring's
  // blocks, each handed over within PacketRing::kRetireMs, hold twice as much.
  static constexpr int kRingNapMaxMs = 16;
  // Frames whose rest came within such a sleep before it is tried 1 ms shorter.
  static constexpr unsigned kRingNapProbeFrames = 8;
  // Process-wide counts of the stream reads, for diagnostics and the benchmark.
  struct StreamIoCounts {
    std::atomic<uint64_t> batches{0};    // reads that brought datagrams
    std::atomic<uint64_t> datagrams{0};
    std::atomic<uint64_t> waits{0};      // waits in the kernel
    std::atomic<uint64_t> naps{0};       // of them, sleeps for the rest of a frame on the ring
    std::atomic<uint64_t> refused{0};    // ring frames not taken: not the camera's datagrams, or malformed
    std::atomic<uint64_t> ringDrops{0};  // datagrams the ring had no room for, counted when it goes
  };
  static StreamIoCounts& StreamCounts();
  static constexpr int kStreamReceiveBufferBytes = 4 * 1024 * 1024;
  // One byte 0x41 to address (most significant byte first) and port.
  bool Tipping(const quint8* address, ushort port);

  QString DeviceAddress() const { return deviceAddress_; }
  bool FindRegister(const QString& name, RegInfo* info) const;
  uint32_t LastRequestId() const { return requestId_; }

  // The interfaces discovery broadcasts on; by default the shell's scan.
  using InterfaceSource = std::function<QList<NetworkInterfaceEntry>()>;
  static void SetInterfaceSource(InterfaceSource source);
  static QList<NetworkInterfaceEntry> DiscoveryInterfaces();
  // Where discovery goes for each interface: its network's broadcast address,
  // then the limited broadcast sent from the interface's own address.
  static constexpr const char* kLimitedBroadcast = "255.255.255.255";
  struct DiscoveryTarget {
    QString destination;
    QString source;  // empty: the system chooses
  };
  static QList<DiscoveryTarget> DiscoveryTargets(const QList<NetworkInterfaceEntry>& interfaces);

  // For tests: continue the id sequence from `id`.
  void SetLastRequestId(uint32_t id) { requestId_ = id; }

  // How long one answer is waited for.
  static constexpr int kAnswerWaitMs = 100;
  // Tests on a loaded machine lengthen it; 0 restores kAnswerWaitMs.
  static void SetAnswerWaitMs(int ms);
  static int AnswerWaitMs();
  // For tests: runs once the wait for an answer has begun, on the caller's
  // thread, as if the thread were held off the processor there.
  using AnswerWaitHook = void (*)(UdpSocket* socket);
  static void SetAnswerWaitHook(AnswerWaitHook hook);

 private:
  uint16_t TakeRequestId();
  bool IsFromCamera(const QHostAddress& host, quint16 port, ushort expectedAck) const;

  uint32_t requestId_ = 0;
  QString deviceAddress_;
  QHostAddress deviceHost_;
  uint32_t lastAddress_ = 0;
  QMap<QString, RegInfo> registers_;
  std::atomic<bool> streamingEnabled_{false};
  uint32_t GetStreamDataFromRing(RawPacketBuffer& buffer);
  std::unique_ptr<PacketRing> ring_;
  // How long the rest of a frame took to come on the ring, from the moment
  // it was found begun; 0 until measured.
  int frameRestMs_ = 0;
  unsigned napsSinceProbe_ = 0;
  void LearnFrameRest(int elapsedMs, bool exact);
  bool ApplySourceFilter();
  uint32_t sourceAddress_ = 0;
  uint16_t sourcePort_ = 0;
  std::atomic<bool> ringActive_{false};
  ka7::platform::WakeEvent wake_;  // ends a ring wait when the stream is switched off
  // Datagrams that arrived in a batch after the end of the frame being read.
  void ReplayCarried(RawFrameWriter& writer);
  std::vector<std::vector<uint8_t>> carried_;
  size_t carriedNext_ = 0;
};
