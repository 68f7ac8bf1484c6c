#include "MicSendService.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#include "DrivingState.h"

// The send service's own code: the one place its sends and its follows of
// the link's queue are made.
KA7_THE_SEND_SERVICE_BEGIN

namespace {
MicSendService* g_service = nullptr;

// What a user is told of a send of theirs the sender does not follow itself.
void SayUsersSendEnd(const SendEnd& end, bool sayBusy) {
  // The program's own simulation and the manual body take nothing by design.
  if (end.outcome == SendOutcome::kNotSent && (sayBusy || end.because != NotSentBecause::kBusy) &&
      !IsOfflineOrManualBody())
    if (MicSendService* now = GetMicSendService()) now->SayNotSent(end);
}
}  // namespace

void SetMicSendService(MicSendService* service) { g_service = service; }
MicSendService* GetMicSendService() { return g_service; }

void FollowUsersSend(QObject* context, std::function<void(const SendEnd&)> then, bool sayBusy) {
  MicSendService* service = GetMicSendService();
  if (!service) return;
  service->FollowSendEnd(context, [then = std::move(then), sayBusy](const SendEnd& end) {
    SayUsersSendEnd(end, sayBusy);
    if (then) then(end);
  });
}

// ---- the frames of one send ----

int BodyQueue::Commands(const QStringList& texts) { return service_.MicSendCommandList(texts); }
int BodyQueue::Data(const QmcData& change, bool dropWhenBusy) { return service_.MicSendData(change, dropWhenBusy); }
int BodyQueue::Command(const QString& text) { return service_.MicSendCommand(text); }
int BodyQueue::Mode(const QmcModeData& modes) { return service_.MicSendMode(modes); }
int BodyQueue::CameraPower(int value) { return service_.MicSendCameraPower(value); }
int BodyQueue::Dedicated(const QmcDedicated& change) { return service_.MicSendDedicated(change); }
int BodyQueue::MetaData(const QmcMetaData& change) { return service_.MicSendMetaData(change); }
int BodyQueue::All(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) {
  return service_.MicSendAll(meta, dedicated, modes);
}
void BodyQueue::EpiLedReload() { service_.MicReloadEpiLed(); }
void BodyQueue::FollowUpCommands() { service_.MicSendFollowUpCommands(); }

// ---- a send followed to its end ----

BodySend BodySend::Queue(const std::function<void(BodyQueue&)>& queue, bool inTurn) {
  BodySend send;
  MicSendService* service = GetMicSendService();
  if (!service) {
    send.decided_ = SendEnd::NotSent(NotSentBecause::kNotConnected);
    return send;
  }
  if (!inTurn && service->BodyAtWork()) {
    send.decided_ = SendEnd::NotSent(NotSentBecause::kBusy);
    send.refusedAtWork_ = true;
    return send;
  }
  BodyQueue frames(*service);
  if (queue) queue(frames);
  return send;
}

BodySend BodySend::Ended(const SendEnd& end) {
  BodySend send;
  send.decided_ = end;
  return send;
}

BodySend::BodySend(BodySend&& other) noexcept
    : decided_(other.decided_),
      take_(std::move(other.take_)),
      followed_(std::exchange(other.followed_, true)),
      refusedAtWork_(other.refusedAtWork_) {}

BodySend::~BodySend() {
  if (followed_) return;
  // Nobody follows it: the user still hears what became of it, a send the
  // busy body refused too.
  std::move(*this).Said();
}

void BodySend::Said(QObject* context) && {
  std::move(*this).Then(context, [](const SendEnd& end) { SayUsersSendEnd(end, true); });
}

BodySend BodySend::Taking(std::function<void()> take) && {
  BodySend send(std::move(*this));
  if (send.take_ && take) {
    send.take_ = [first = std::move(send.take_), second = std::move(take)] {
      first();
      second();
    };
  } else if (take) {
    send.take_ = std::move(take);
  }
  return send;
}

void BodySend::Then(QObject* context, std::function<void(const SendEnd&)> then) && {
  followed_ = true;
  const QPointer<QObject> follower = context;
  const bool hasContext = context != nullptr;
  // Heard in a later turn of the event loop: the sender has returned by then,
  // and the link has taken the answers into the records (it settles the
  // frames before it hands their answers on).
  // What the body took is the program's record whether or not the follower
  // is still there: only `then` goes with it.
  auto hear = [follower, hasContext, take = std::move(take_), then = std::move(then)](const SendEnd& end) {
    auto deliver = [follower, hasContext, take, then, end] {
      if (end.Taken() && take) take();
      if (then && (!hasContext || follower)) then(end);
    };
    if (QObject* receiver = QCoreApplication::instance())
      QMetaObject::invokeMethod(receiver, deliver, Qt::QueuedConnection);
    else deliver();
  };
  if (decided_) {
    hear(*decided_);
    return;
  }
  MicSendService* service = GetMicSendService();
  if (!service) {
    hear(SendEnd::NotSent(NotSentBecause::kNotConnected));
    return;
  }
  service->FollowSendEnd(nullptr, std::move(hear));
}

void BodySend::AsUsersSend(QObject* context, std::function<void(const SendEnd&)> then, bool sayBusy) && {
  std::move(*this).Then(context, [then = std::move(then), sayBusy = sayBusy || refusedAtWork_](const SendEnd& end) {
    SayUsersSendEnd(end, sayBusy);
    if (then) then(end);
  });
}

SendEnd BodySend::Wait() && {
  followed_ = true;
  SendEnd end = SendEnd::NotSent(NotSentBecause::kNotConnected);
  if (decided_) end = *decided_;
  else if (MicSendService* service = GetMicSendService()) end = service->WaitForSendEnd();
  if (end.Taken() && take_) take_();
  return end;
}

KA7_THE_SEND_SERVICE_END
