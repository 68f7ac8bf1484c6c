#pragma once
// The stream channel's two threads and their owner: the receiver reads one
// frame's GVSP datagrams into a raw packet buffer, the assembler builds the
// image in a frame buffer, and the controller signals each finished frame.
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "StreamBuffers.h"

class UdpSocket;

// The signals a front end connects to while a stream runs; test back ends
// emit the same ones.
class StreamSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void SetIsStreamingOn();
  void SetIsStreamingOff();
  void HandleStreaming();
  void CompleteStructured(ushort frame_index);
};

// Counts of assembled frames, for diagnostics and the benchmark.
struct StreamCounters {
  std::atomic<uint64_t> complete{0};  // every packet in place
  std::atomic<uint64_t> lacked{0};    // completed with packets missing
  std::atomic<uint64_t> failed{0};    // not assembled
};

// How the receiver reads the stream: through a packet ring when one can be
// made (it needs CAP_NET_RAW), else from the UDP socket; or always from the
// UDP socket.
enum class StreamReadPath { RingWhenPossible, Udp };
// RingWhenPossible unless the environment sets KA7_STREAM_RING=0.
StreamReadPath DefaultStreamReadPath();

// Lives on the receiver thread.
class StreamDataReceiver : public QObject {
  Q_OBJECT
 public:
  // How long the receiver waits for the assembler when every buffer holds a
  // frame for it, before it takes back the oldest.
  static constexpr int kAssemblerWaitMs = 100;
  StreamDataReceiver(std::shared_ptr<StreamBuffers> buffers, StreamReadPath path);
  ~StreamDataReceiver() override;
  UdpSocket* Socket() const { return _stream_socket.load(); }

 signals:
  void EstablishedPort(ushort port);
  void EndReceiving(const QString* result);
  void ChangeRingBuffer(int received_size);

 public slots:
  void SlotsInitSocket(std::atomic<UdpSocket*>* ppSocket);
  void SlotsReceivePackets();
  void SlotsSetIsStreamingOn();
  // Runs in the caller's thread, so that a read in progress sees it at once.
  void SlotsSetIsStreamingOff();
  void SlotsSetStreamSource(quint8* address, ushort port);

 private:
  // Owned; deleted on this thread. Read by SlotsSetIsStreamingOff from others.
  std::atomic<UdpSocket*> _stream_socket{nullptr};
  // Held while the socket is deleted, and while another thread switches it off.
  std::mutex socketMutex_;
  std::shared_ptr<StreamBuffers> buffers_;
  StreamReadPath path_;
};

// Lives on the structure thread.
class FrameDataStructure : public QObject {
  Q_OBJECT
 public:
  FrameDataStructure(std::shared_ptr<StreamBuffers> buffers, std::shared_ptr<StreamCounters> counters);
  // How long the assembler waits for the next frame before it returns to its
  // thread's event loop.
  static constexpr int kIdleWaitMs = 500;

 signals:
  void EndOfStruct(bool is_success, const QString* latest_key, const QString* result, ushort frame_index);

 public slots:
  // Assembles the published frames, and those published while it waits for
  // the next one, until none came for kIdleWaitMs or the stream stopped.
  void StructFrame();

 private:
  void Report(const AssemblyResult& assembled);

  std::shared_ptr<StreamBuffers> buffers_;
  std::shared_ptr<StreamCounters> counters_;
};

class StreamDataController : public StreamSignals {
  Q_OBJECT
 public:
  explicit StreamDataController(QObject* parent = nullptr, StreamReadPath path = DefaultStreamReadPath());
  ~StreamDataController() override;

  // 0 until the receiver reports the port its socket is bound to.
  ushort ReceivePort() const { return port_.load(); }
  // Asks the receiver thread for a new stream socket and waits, bounded, for
  // its port. Returns the port, 0 when none came.
  ushort OpenSocket(std::atomic<UdpSocket*>* place, int timeoutMs);

  StreamBuffers& Buffers() { return *buffers_; }
  const StreamCounters& Counters() const { return *counters_; }
  StreamDataReceiver* Receiver() const { return receiver_; }
  QThread* ReceiverThread() const { return receiverThread_; }
  QThread* StructureThread() const { return structureThread_; }
  // Keeps the address bytes for the queued SetStreamSource.
  quint8* SourceAddress() { return sourceAddress_.data(); }

 signals:
  void InitSocket(std::atomic<UdpSocket*>* ppSocket);
  void SetStreamSource(quint8* address, ushort port);

 public slots:
  void SlotsSetStreamPort(ushort port);
  void SlotsReceiveStructuredEvent(bool is_success, const QString* latest_key, const QString* result,
                                   ushort frame_index);

 private:
  QThread* receiverThread_;
  QThread* structureThread_;
  std::shared_ptr<StreamBuffers> buffers_;
  std::shared_ptr<StreamCounters> counters_;
  StreamDataReceiver* receiver_;
  FrameDataStructure* structure_;
  std::atomic<ushort> port_{0};
  QSemaphore portReported_;
  std::array<quint8, 4> sourceAddress_{};
};
