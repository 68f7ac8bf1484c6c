#pragma once
// The main window's send services as the lower layers see them. Pads, popups,
// request builders and guides send through this interface only; the main window
// implements it and installs itself, tests install a recording fake.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "SendOutcome.h"

// Every library of the program defines KA7_SENDS_TAKE_THE_END (see
// ka7_sends_take_the_end in control/CMakeLists.txt): there a send of the
// service's own, or of the link's (a raw frame, the epi LED re-read, the
// follow-up commands), fails the build, the program sending through
// SendToBody alone; so does a follow of the link's whole queue instead of the
// send's own end. The service's own implementation is marked by
// KA7_THE_SEND_SERVICE_BEGIN/END, which only its own sources may use (they
// are built with KA7_THE_SEND_SERVICE_SOURCE): anywhere else the marks stop
// the build.
#if defined(KA7_SENDS_TAKE_THE_END)
#define KA7_UNFOLLOWED_SEND [[deprecated("send through SendToBody, whose end the sender follows")]]
#define KA7_THE_WHOLE_QUEUE \
  [[deprecated("follow the end of the send itself (SendToBody(...).Then, AsUsersSend, Wait), not the link's whole queue")]]
#else
#define KA7_UNFOLLOWED_SEND
#define KA7_THE_WHOLE_QUEUE
#endif
#if defined(KA7_SENDS_TAKE_THE_END) && !defined(KA7_THE_SEND_SERVICE_SOURCE)
#define KA7_THE_SEND_SERVICE_BEGIN \
  _Pragma("GCC error \"the send service's marks belong to its own sources: send through SendToBody, whose end the sender follows\"")
#define KA7_THE_SEND_SERVICE_END
#else
#define KA7_THE_SEND_SERVICE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define KA7_THE_SEND_SERVICE_END _Pragma("GCC diagnostic pop")
#endif

class QObject;
struct QmcData;
struct QmcMetaData;
struct QmcDedicated;
struct QmcModeData;

class MicSendService {
 public:
  virtual ~MicSendService() = default;
  // Returns 0 when nothing was sent (no link, or busy and dropWhenBusy), else the link's result.
  KA7_UNFOLLOWED_SEND virtual int MicSendData(const QmcData& data, bool dropWhenBusy = false) = 0;
  KA7_UNFOLLOWED_SEND virtual int MicSendMetaData(const QmcMetaData& meta) = 0;
  KA7_UNFOLLOWED_SEND virtual int MicSendDedicated(const QmcDedicated& dedicated) = 0;
  KA7_UNFOLLOWED_SEND virtual int MicSendMode(const QmcModeData& mode) = 0;
  // One command text such as "4003".
  KA7_UNFOLLOWED_SEND virtual int MicSendCommand(const QString& command) = 0;
  // Several command texts queued in order on the link in use; 0 or less when
  // nothing was queued.
  KA7_UNFOLLOWED_SEND virtual int MicSendCommandList(const QStringList& commands) = 0;
  // The three edit copies of the settings form in one queue; 0 when nothing
  // was queued. A service without the combined send queues nothing.
  KA7_UNFOLLOWED_SEND virtual int MicSendAll(const QmcMetaData& meta, const QmcDedicated& dedicated,
                                             const QmcModeData& modes) {
    (void)meta;
    (void)dedicated;
    (void)modes;
    return 0;
  }
  // The assist camera's power (1 on, 0 off); 0 when nothing was queued.
  KA7_UNFOLLOWED_SEND virtual int MicSendCameraPower(int value) {
    (void)value;
    return 0;
  }
  // The follow-up commands of the groups whose settings went out (nothing
  // when none is raised).
  KA7_UNFOLLOWED_SEND virtual void MicSendFollowUpCommands() = 0;
  virtual void MicReload() = 0;
  // The walk that selects each epi LED channel in turn to read it again.
  KA7_UNFOLLOWED_SEND virtual void MicReloadEpiLed() = 0;

  // How the last request and every frame queued so far ended (SendEnd): the
  // link decides it, this waits for it, the window's events running and the
  // user's taps held. A lost body is said by the window with its offer.
  // A service without a link to wait on has nothing under way.
  KA7_THE_WHOLE_QUEUE virtual SendEnd WaitForSendEnd() { return SendEnd::Answered(); }
  // The link in use is connected to a body: what is sent goes to it.
  virtual bool LinkConnected() const { return false; }
  // The body is still at work on an earlier send (a move, a mode run): a send
  // made now goes out not at all (BodySend::Queue).
  virtual bool BodyAtWork() const { return false; }
  // The same end without waiting, for a sender that goes on: `then` hears it
  // once, at once when nothing of it is under way (a request not sent), and
  // not once `context` (when given) has gone. Following gives the body the
  // time it takes: the queue ends answered, or lost with the link.
  KA7_THE_WHOLE_QUEUE virtual void FollowSendEnd(QObject* context, std::function<void(const SendEnd&)> then) {
    (void)context;
    then(SendEnd::Answered());
  }
  // Tells the user that a send of theirs went out not at all, and why.
  virtual void SayNotSent(const SendEnd& end) { (void)end; }
};

// A send the user has just made, followed to its end: one that went out not
// at all is said in words (one dropped while the body was busy only with
// `sayBusy`: where the next request takes its place, a slider's or a drag's,
// or the sender says it itself); a lost body the window says with its offer
// to connect again; `then` hears every end, for what the sender takes of it
// (a refusal it names, a step it gives up). The program's own simulation and
// the manual body send nothing by design: nothing is said there.
KA7_THE_WHOLE_QUEUE void FollowUsersSend(QObject* context = nullptr, std::function<void(const SendEnd&)> then = {},
                                         bool sayBusy = false);

// The frames of one send, handed to the service inside SendToBody alone; each
// returns what the service's send of it returns.
class BodyQueue {
 public:
  BodyQueue(const BodyQueue&) = delete;
  BodyQueue& operator=(const BodyQueue&) = delete;
  int Commands(const QStringList& texts);
  int Data(const QmcData& change, bool dropWhenBusy = false);
  int Command(const QString& text);
  int Mode(const QmcModeData& modes);
  int CameraPower(int value);
  int Dedicated(const QmcDedicated& change);
  int MetaData(const QmcMetaData& change);
  int All(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes);
  // The walk that reads every epi LED channel again (one selection each).
  void EpiLedReload();
  // The follow-up commands of the groups whose settings went out.
  void FollowUpCommands();

 private:
  friend class BodySend;
  explicit BodyQueue(MicSendService& service) : service_(service) {}
  MicSendService& service_;
};

// A send to the body as a form makes it: what its sender says of it and what
// the program takes of it as the body's come from its end alone. Followed in
// the expression that made it: Then hands the end on, Wait returns it. What
// the request builder takes into the program's record (Taking) is taken when
// the body answered the send whole, before the sender hears of it. One left
// unfollowed is still said as the user's send (FollowUsersSend).
class [[nodiscard]] BodySend {
 public:
  // `queue` hands the frames to the service; the end is that of the last
  // request and of every frame queued up to now. Without a service nothing
  // goes out: not sent, not connected. While the body is at work on an
  // earlier send nothing goes out either, and the user is told (not sent,
  // busy): one rule for every tap, none queued to run unseen later. A step
  // of a walk the program itself runs (`inTurn`) goes after that work instead.
  static BodySend Queue(const std::function<void(BodyQueue&)>& queue, bool inTurn = false);
  // A send the program decided without the body: taken by the program
  // itself where no body is driven (answered), or refused before it went.
  static BodySend Ended(const SendEnd& end);
  BodySend(BodySend&& other) noexcept;
  BodySend& operator=(BodySend&&) = delete;
  BodySend(const BodySend&) = delete;
  BodySend& operator=(const BodySend&) = delete;
  ~BodySend();

  // What the program takes as the body's once the body has answered it whole.
  BodySend Taking(std::function<void()> take) &&;
  // `then` hears the end once: after the sender has returned and the link has
  // taken the answers into its records, and not once `context` (when given)
  // has gone. What Taking takes is taken whether or not `context` is there.
  void Then(QObject* context, std::function<void(const SendEnd&)> then) &&;
  // Followed as the user's send (FollowUsersSend): one not sent is said, one
  // dropped while busy only with `sayBusy`, a lost body by the window; `then`
  // hears every end, not once `context` (when given) has gone.
  void AsUsersSend(QObject* context = nullptr, std::function<void(const SendEnd&)> then = {},
                   bool sayBusy = false) &&;
  // The end, waited for: the window's events run, the user's taps wait.
  [[nodiscard]] SendEnd Wait() &&;
  // A tap's send whose sender takes nothing of its end: what became of it is
  // said to the user (a refusal of the busy body too), not once `context`
  // (when given) has gone.
  void Said(QObject* context = nullptr) &&;

 private:
  BodySend() = default;
  std::optional<SendEnd> decided_;
  std::function<void()> take_;
  bool followed_ = false;
  // Refused because the body is at work: said to the user whoever follows it,
  // so that no tap is dropped without a word.
  bool refusedAtWork_ = false;
};

inline BodySend SendToBody(const std::function<void(BodyQueue&)>& queue) { return BodySend::Queue(queue); }
// A step of a walk the program runs on its own (the guide's pages, the
// connect-time reset), not a tap: it waits its turn behind the body's work.
inline BodySend SendInTurn(const std::function<void(BodyQueue&)>& queue) { return BodySend::Queue(queue, true); }

// Not owned; nullptr (the default) means no main window: every send returns 0.
void SetMicSendService(MicSendService* service);
MicSendService* GetMicSendService();
