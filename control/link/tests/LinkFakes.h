#pragma once
// Stand-ins around a link: a host that records what the link tells the main
// window, a clock the test moves, a link whose channel is a list of frames,
// and builders of answers and status pages.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <cstring>
#include <functional>
#include <vector>

#include "AppConfig.h"
#include "LinkTestUtil.h"
#include "ProcessFlags.h"
#include "WidgetMicroscopeBase.h"

namespace linktest {

class RecordingHost : public MicLinkHost {
 public:
  void MicConnected() override { calls << QStringLiteral("Connected"); }
  void MicDisconnected(int reason) override {
    calls << QStringLiteral("Disconnected(%1)").arg(reason);
    reasons.push_back(reason);
  }
  void MicGetAccessoryMask() override { calls << QStringLiteral("AccessoryMask"); }
  void MicGetData() override { calls << QStringLiteral("Data"); }
  void MicGetMetaData() override { calls << QStringLiteral("MetaData"); }
  void MicGetDedicated() override { calls << QStringLiteral("Dedicated"); }
  void MicGetMode() override { calls << QStringLiteral("Mode"); }
  void MicSendResponse(bool isAck, const uint8_t*, int length) override {
    calls << QStringLiteral("SendResponse(%1,%2)").arg(isAck ? 1 : 0).arg(length);
  }
  void ShowPasswordDialog() override { calls << QStringLiteral("PasswordDialog"); }
  void MicQueueLost() override { ++queuesLost; }

  int Count(const QString& call) const { return int(calls.count(call)); }
  QStringList calls;
  std::vector<int> reasons;
  int queuesLost = 0;
};

class FakeClock : public LinkClock {
 public:
  qint64 NowMs() const override { return now; }
  void Advance(qint64 ms) { now += ms; }
  qint64 now = 1'000'000;
};

// A link whose command channel records the frames handed to it.
class FakeLink : public WidgetMicroscopeBase {
 public:
  int Send(const uint8_t* frame, int length) override {
    if (!channelOpen) return -1;
    if (failWrites) {
      GiveUp("Send (Check Len)", 5);
      return 1;
    }
    sent.emplace_back(frame, frame + length);
    statesAtSend.push_back(m_state);
    m_protocol.LoadSendFrame(frame);
    return 0;
  }
  void ConnectSocket() override { ++connects; }
  void CreateSocket() override { ++creates; }
  // As the link ends: the frame goes on the same channel, after the others.
  bool SendAndAwaitAnswer(const uint8_t* frame, int) override {
    if (!channelOpen) return false;
    sent.emplace_back(frame, frame + qmc::kWireSize);
    ++sentAtEnd;
    return answersAtEnd;
  }
  bool TakeEpiLedChannels() override { return takesEpiLedChannels && m_protocol.TakeEpiLedChannels(epiSteps, epiSwitches); }
  // What the link tells the server of its walks over the epi LED channels,
  // with the frames sent at that moment, and those of its queue sent and answered.
  struct Told {
    bool begin;
    size_t sent;
    int queueSent;
    int queueAnswered;
  };
  int TellEpiLedWalk(bool begin) override {
    told.push_back({begin, sent.size(), m_iSent, FramesAnswered()});
    return tellAnswer;
  }

  uint16_t SentCode(size_t i) const { return qmc::GetBE16(sent.at(i).data() + 2); }
  QStringList SentCodes(size_t from = 0) const {
    QStringList out;
    for (size_t i = from; i < sent.size(); ++i) out << QString::asprintf("%04X", unsigned(SentCode(i)));
    return out;
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<int32_t> statesAtSend;
  bool channelOpen = true;
  bool failWrites = false;
  int sentAtEnd = 0;
  bool answersAtEnd = true;
  // The channels' states the link has without a walk, when it has them.
  bool takesEpiLedChannels = false;
  int32_t epiSteps[4] = {};
  int32_t epiSwitches[4] = {};
  int connects = 0;
  int creates = 0;
  std::vector<Told> told;
  // The server's answer to a walk's begin: -1 no server takes it.
  int tellAnswer = -1;
};

// A 62-byte answer to `command`: same code, kind 10 (acknowledged) or 14
// (refused), the program's client id echoed and the command's number.
inline std::vector<uint8_t> AnswerTo(const std::vector<uint8_t>& command, const std::vector<uint8_t>& args = {},
                                     int kind = qmc::kKindAcknowledged) {
  std::vector<uint8_t> a(qmc::kWireSize, 0);
  a[0] = 1;
  a[1] = uint8_t(kind << 4);
  a[2] = command.at(2);
  a[3] = command.at(3);
  for (size_t i = 0; i < args.size() && i < size_t(qmc::kArgAreaSize); ++i) a[6 + i] = args[i];
  qmc::PutBE32(&a[qmc::kOffAnswerClientId], qmc::GetBE32(command.data() + qmc::kOffClientId));
  a[60] = command.at(60);
  a[61] = command.at(61);
  return a;
}

// An answer frame with the given code and arguments, for the parser.
inline std::vector<uint8_t> AnswerFrame(uint16_t code, const std::vector<uint8_t>& args = {},
                                        int kind = qmc::kKindAcknowledged) {
  std::vector<uint8_t> a(qmc::kWireSize, 0);
  a[0] = 1;
  a[1] = uint8_t(kind << 4);
  qmc::PutBE16(&a[2], code);
  for (size_t i = 0; i < args.size() && i < size_t(qmc::kArgAreaSize); ++i) a[6 + i] = args[i];
  return a;
}

inline std::vector<uint8_t> Longs(std::initializer_list<int64_t> values) {
  std::vector<uint8_t> out;
  for (int64_t v : values) {
    uint8_t b[4];
    qmc::PutBE32(b, uint32_t(v));
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

inline std::vector<uint8_t> Words(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
  return out;
}

// An 11-byte register record: number, 8 characters padded with blanks, kind.
inline std::vector<uint8_t> Register(int number, const char* text, uint8_t kind = 0) {
  std::vector<uint8_t> r(11, ' ');
  r[0] = uint8_t(number >> 8);
  r[1] = uint8_t(number);
  for (size_t i = 0; i < 8 && text[i]; ++i) r[2 + i] = uint8_t(text[i]);
  r[10] = kind;
  return r;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 64-byte status page of kind 1..4 with the given bytes set.
inline std::vector<uint8_t> Page(int page, std::initializer_list<std::pair<int, int>> bytes, uint8_t body = 'E') {
  std::vector<uint8_t> p(64, 0);
  p[0] = body;
  p[1] = uint8_t(page << 4);
  for (const auto& [at, value] : bytes) p[size_t(at)] = uint8_t(value);
  return p;
}

// Runs the event loop until the condition holds or the time is up. The
// default bound is for a state that comes: generous, as on a loaded machine
// a fake ping or a state change of a second can take many.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The shell values every link test starts from.
inline void ResetLinkShell() {
  g_appConfig.clientId = kClientId;
  g_appConfig.port = 1;
  g_appConfig.micPollingInterval = 60;
  g_appConfig.testStatusFlagReaction = 500;
  g_appConfig.epiLedIntervalKa7E = 110;
  g_appConfig.epiLedIntervalKa7A = 120;
  g_appConfig.intensiIntervalKa7E = 600;
  g_appConfig.intensiIntervalKa7A = 300;
  g_appConfig.registMicMacAddress.clear();
  ExecType = kExecDefault;
  g_bOffline = false;
  g_iBodyModel = 0;
  g_sData = QmcData{};
  g_sDedicated = QmcDedicated{};
}

}  // namespace linktest
