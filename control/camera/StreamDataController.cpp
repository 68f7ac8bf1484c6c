#include "StreamDataController.h"

#include <QDeadlineTimer>
#include <mutex>
#include <shared_mutex>

#include "CamLog.h"
#include "GigECamApi.h"
#include "ThreadPolicy.h"
#include "UdpSocket.h"

namespace {

constexpr int kQuitWaitMs = 1000;
constexpr int kLastWaitMs = 10000;

// Ends a thread by its event loop. A thread that will not end is left running
// (it holds its own references to the buffers) rather than cut off mid-work.
void StopThread(QThread* thread, const char* line) {
  thread->quit();
  if (thread->wait(QDeadlineTimer(kQuitWaitMs)) || thread->wait(QDeadlineTimer(kQuitWaitMs))) return;
  camlog::Detail(QString::fromLatin1(line));
  if (thread->wait(QDeadlineTimer(kLastWaitMs))) return;
  camlog::Write(QString::fromLatin1(line), 1);
  thread->setParent(nullptr);
}

}  // namespace

// ---- StreamDataReceiver ----

StreamReadPath DefaultStreamReadPath() {
  return qEnvironmentVariable("KA7_STREAM_RING") == QLatin1String("0") ? StreamReadPath::Udp
                                                                       : StreamReadPath::RingWhenPossible;
}

StreamDataReceiver::StreamDataReceiver(std::shared_ptr<StreamBuffers> buffers, StreamReadPath path)
    : buffers_(std::move(buffers)), path_(path) {}

StreamDataReceiver::~StreamDataReceiver() {
  std::lock_guard guard(socketMutex_);
  delete _stream_socket.exchange(nullptr);
}

void StreamDataReceiver::SlotsInitSocket(std::atomic<UdpSocket*>* ppSocket) {
  // A repeated open replaces the socket; the camera is then pointed at the new port.
  {
    // A stop from another thread may be switching the old socket off right now.
    std::lock_guard guard(socketMutex_);
    UdpSocket* old = _stream_socket.exchange(nullptr);
    if (ppSocket) ppSocket->store(nullptr);
    delete old;
  }
  auto* socket = new UdpSocket;
  ushort port = 0;
  if (socket->state() == QAbstractSocket::BoundState) {
    port = socket->GetReceivePort();
    socket->PrepareForStream();
  }
  _stream_socket = socket;
  if (ppSocket) ppSocket->store(socket);
  emit EstablishedPort(port);
}

void StreamDataReceiver::SlotsSetIsStreamingOn() {
  buffers_->ResumeAssembler();
  if (UdpSocket* s = _stream_socket.load()) {
    s->DropCarriedDatagrams();
    s->SetStreamingEnabule(true);
  }
}

void StreamDataReceiver::SlotsSetIsStreamingOff() {
  // Runs on the caller's thread: the lock keeps the socket (and its wake-up
  // descriptor) alive until it has been switched off.
  std::lock_guard guard(socketMutex_);
  if (UdpSocket* s = _stream_socket.load()) s->SetStreamingEnabule(false);
  // A receiver waiting for the assembler ends its wait too, and an assembler
  // waiting for the receiver.
  buffers_->WakeRawWaiter();
  buffers_->HaltAssembler();
}

void StreamDataReceiver::SlotsSetStreamSource(quint8* address, ushort port) {
  UdpSocket* s = _stream_socket.load();
  if (!s || !address) return;
  const uint32_t camera = (uint32_t{address[0]} << 24) | (uint32_t{address[1]} << 16) |
                          (uint32_t{address[2]} << 8) | uint32_t{address[3]};
  // Datagrams from anyone but the camera never reach a frame.
  if (!s->RestrictStreamSource(camera, port))
    camlog::Write(QStringLiteral("[[CCC]] Stream socket takes no source filter."), 1);
  // The camera is known now: its datagrams can be picked off the interface.
  if (path_ == StreamReadPath::RingWhenPossible) {
    std::string why;
    if (s->UseRing(camera, &why))
      camlog::Write(QStringLiteral("[[CCC]] Stream read through a packet ring."), 2);
    else
      camlog::Write(QStringLiteral("[[CCC]] Stream read from the UDP socket (no packet ring: %1).")
                        .arg(QString::fromStdString(why)),
                    1);
  }
  // No source port known: nothing to aim the opening datagram at.
  if (port == 0) {
    camlog::Debug(QStringLiteral("UdpSocket::Tipping() no stream source port."));
    return;
  }
  s->Tipping(address, port);
}

void StreamDataReceiver::SlotsReceivePackets() {
  camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets IN"), 2);
  UdpSocket* socket = _stream_socket.load();
  if (!socket) {
    camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets  error - _stream_socket"), 1);
    const QString result =
        QStringLiteral("StreamDataReceiver::receivePackets() Stream thread has not opened udp socket.");
    emit EndReceiving(&result);
    return;
  }
  // Buffers stay in place while this loop runs; they are replaced only between streams.
  std::shared_lock lock(buffers_->lock);
  int current = buffers_->AcquireRawForFilling();
  if (current < 0) {
    camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets  error - current_raw_packets_buf"), 1);
    return;
  }
  // A stop switches the socket off before the next start switches the stream
  // flag on again: either ends this loop, so that a restart never finds the
  // loop of the stopped stream still running.
  while (GigECamApi::_is_streaming.load() && socket->IsStreamingEnabled()) {
    RawPacketBuffer& buffer = *buffers_->Raw(current);
    const uint32_t count = socket->GetStreamData(buffer);
    if (count > 0) {
      // The assembler takes the frames in turn; one waiting for the next
      // frame is notified, else only one wake-up is ever queued for it.
      // Behind by every buffer, it is waited for a while: the packet ring or
      // the socket holds what comes meanwhile.
      buffers_->PublishRaw(current);
      if (!buffers_->NotifyAssembler() && !buffers_->assemblyPending.exchange(true))
        emit ChangeRingBuffer(static_cast<int>(count));
      current = buffers_->AcquireRawWaiting(kAssemblerWaitMs, [socket] {
        return GigECamApi::_is_streaming.load() && socket->IsStreamingEnabled();
      });
      if (current < 0) {
        camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets  error - no free raw buffer"), 1);
        break;
      }
      continue;
    }
    camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets  Receiving Packet Size = 0."), 2);
    // An unbound socket will not come back: reading on would only spin.
    if (socket->state() != QAbstractSocket::BoundState) break;
  }
  buffers_->ReleaseRaw(current);
  camlog::Write(QStringLiteral("[[CCC]] SlotsReceivePackets OUT"), 2);
  const QString result = QStringLiteral("StreamDataReceiver::receivePackets() Finish without error.");
  emit EndReceiving(&result);
}

// ---- FrameDataStructure ----

FrameDataStructure::FrameDataStructure(std::shared_ptr<StreamBuffers> buffers,
                                       std::shared_ptr<StreamCounters> counters)
    : buffers_(std::move(buffers)), counters_(std::move(counters)) {}

void FrameDataStructure::StructFrame() {
  // Cleared before the claim: a frame published from here on sends a new wake-up.
  buffers_->assemblyPending.store(false);
  camlog::Write(QStringLiteral("[[CCC]] StructFrame IN"), 2);
  if (!GigECamApi::_is_streaming.load()) {
    camlog::Write(QStringLiteral("[[CCC]] StructFrame -> Streaming is Stopped."), 2);
    return;
  }
  // While frames keep coming the assembler stays here, waiting for each next
  // one; a pause longer than kIdleWaitMs, or the stop, returns it to its
  // thread's event loop.
  do {
    for (;;) {
      AssemblyResult assembled;
      {
        std::shared_lock lock(buffers_->lock);
        const int source = buffers_->ClaimPublishedRaw();
        if (source < 0) break;
        assembled = AssembleRaw(*buffers_, source, GigECamApi::_is_streaming);
        buffers_->FinishRaw(source);
      }
      Report(assembled);
    }
  } while (GigECamApi::_is_streaming.load() && buffers_->AwaitPublished(kIdleWaitMs));
  camlog::Write(QStringLiteral("[[CCC]] StructFrame OUT"), 2);
}

void FrameDataStructure::Report(const AssemblyResult& assembled) {
  // Made once: a frame's report builds no text.
  static const std::array<QString, StreamBuffers::kCount + 1> keys = [] {
    std::array<QString, StreamBuffers::kCount + 1> k;
    for (int i = 0; i < StreamBuffers::kCount; ++i) k[i + 1] = QString::fromStdString(StreamBuffers::FrameName(i));
    return k;
  }();
  static const QString success = QStringLiteral("FrameDataStructure::structFrame() Success.");
  static const QString lacked = QStringLiteral("FrameDataStructure::structFrame() Failure. packets lacked.");
  static const QString failed =
      QStringLiteral("FrameDataStructure::structFrame() Failure. packets lacked. (frame start or frame end)");
  const int latest = buffers_->latestFrame.load();
  const QString& key = keys[latest >= 0 && latest < StreamBuffers::kCount ? latest + 1 : 0];
  if (assembled.success) {
    ++(assembled.lacked ? counters_->lacked : counters_->complete);
    emit EndOfStruct(true, &key, assembled.lacked ? &lacked : &success, assembled.blockId);
  } else {
    // A frame cut by a stop lacked nothing the camera sent.
    if (GigECamApi::_is_streaming.load()) ++counters_->failed;
    emit EndOfStruct(false, &key, &failed, 0);
  }
}

// ---- StreamDataController ----

StreamDataController::StreamDataController(QObject* parent, StreamReadPath path)
    : StreamSignals(parent),
      receiverThread_(new QThread(this)),
      structureThread_(new QThread(this)),
      buffers_(std::make_shared<StreamBuffers>()),
      counters_(std::make_shared<StreamCounters>()),
      receiver_(new StreamDataReceiver(buffers_, path)),
      structure_(new FrameDataStructure(buffers_, counters_)) {
  // Named for profilers and the benchmark's per-thread figures.
  receiverThread_->setObjectName(QStringLiteral("GvspReceive"));
  structureThread_->setObjectName(QStringLiteral("GvspAssemble"));
  receiver_->moveToThread(receiverThread_);
  structure_->moveToThread(structureThread_);

  connect(receiverThread_, &QThread::finished, receiver_, &QObject::deleteLater);
  connect(structureThread_, &QThread::finished, structure_, &QObject::deleteLater);
  connect(this, &StreamDataController::InitSocket, receiver_, &StreamDataReceiver::SlotsInitSocket);
  connect(this, &StreamSignals::SetIsStreamingOn, receiver_, &StreamDataReceiver::SlotsSetIsStreamingOn);
  connect(this, &StreamSignals::SetIsStreamingOff, receiver_, &StreamDataReceiver::SlotsSetIsStreamingOff,
          Qt::DirectConnection);
  connect(this, &StreamSignals::HandleStreaming, receiver_, &StreamDataReceiver::SlotsReceivePackets);
  connect(this, &StreamDataController::SetStreamSource, receiver_, &StreamDataReceiver::SlotsSetStreamSource);
  connect(receiver_, &StreamDataReceiver::EstablishedPort, this, &StreamDataController::SlotsSetStreamPort,
          Qt::DirectConnection);
  connect(receiver_, &StreamDataReceiver::ChangeRingBuffer, structure_, &FrameDataStructure::StructFrame);
  connect(structure_, &FrameDataStructure::EndOfStruct, this, &StreamDataController::SlotsReceiveStructuredEvent,
          Qt::DirectConnection);

  // The assembler is woken by the receiver for every frame. On a busy
  // processor it would cut into the receiver right there, in the middle of
  // draining the ring: it waits for the receiver to sleep instead (the
  // receiver's buffers and its wait for the assembler cover the moment).
  connect(structureThread_, &QThread::started, structureThread_, [] {
    if (!ka7::platform::RunWithoutPreemptingOnWakeUp())
      camlog::Write(QStringLiteral("[[CCC]] Frame Structure Thread keeps its scheduling."), 2);
  }, Qt::DirectConnection);
  // The receiver waits in the kernel between datagrams instead of spinning, so
  // it needs no idle priority; at idle priority a busy machine would starve it
  // and drop packets.
  receiverThread_->start(QThread::InheritPriority);
  structureThread_->start(QThread::InheritPriority);
}

StreamDataController::~StreamDataController() {
  emit SetIsStreamingOff();
  StopThread(receiverThread_, "[[CCC]] Packet Receiver Thread Termination.");
  StopThread(structureThread_, "[[CCC]] Frame Structure Thread Termination.");
  // Threads that ended deleted their objects; the buffers go with the last owner.
  buffers_->latestRaw = -1;
  buffers_->latestFrame = -1;
}

ushort StreamDataController::OpenSocket(std::atomic<UdpSocket*>* place, int timeoutMs) {
  port_ = 0;
  while (portReported_.tryAcquire()) {
  }
  emit InitSocket(place);
  portReported_.tryAcquire(1, timeoutMs);
  return port_.load();
}

void StreamDataController::SlotsSetStreamPort(ushort port) {
  port_ = port;
  portReported_.release();
}

void StreamDataController::SlotsReceiveStructuredEvent(bool is_success, const QString* latest_key,
                                                       const QString* result, ushort frame_index) {
  if (is_success && frame_index != 0) {
    emit CompleteStructured(frame_index);
    return;
  }
  camlog::Write(camlog::Format("[[CCC]] Slots-Event %s %u,[%s][%s]", is_success ? "success" : "failed",
                               unsigned{frame_index}, latest_key ? qPrintable(*latest_key) : "",
                               result ? qPrintable(*result) : ""),
                2);
}
