// The network link against a scripted body on loopback: the body answers
// every command frame with an acknowledgement from recorded bytes and sends
// recorded status pages when asked for them.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "Ka7UsageBits.h"
#include "LinkFakes.h"
#include "ScriptedBody.h"
#include "Utilities.h"
#include "WidgetMicroscope.h"

using namespace linktest;

namespace {

// Records the state at every frame it writes.
class RecordingNetLink : public WidgetMicroscope {
 public:
  int Send(const uint8_t* frame, int length) override {
    if (states.empty() || states.back() != m_state) states.push_back(m_state);
    return WidgetMicroscope::Send(frame, length);
  }
  std::vector<int32_t> states{ebmIdle};
};

class NetworkLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkShell();
    link.SetHost(&host);
    link.SetHostAddress(QStringLiteral("127.0.0.1"));
    link.SetPorts(body.CommandPort(), body.StatusPort());
  }
  void TearDown() override { ResetLinkShell(); }

  bool ConnectAndWait() {
    link.Connect();
    return WaitFor([&] { return link.m_state == ebmConnected || link.m_state == ebmIdle; }) &&
           link.m_state == ebmConnected;
  }

  ScriptedBody body;
  RecordingNetLink link;
  RecordingHost host;
};

TEST_F(NetworkLinkTest, ConnectsThroughEveryStateAndSendsANosepieceRequest) {
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  link.states.push_back(link.m_state);
  EXPECT_EQ(link.states, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(host.calls, QStringList{QStringLiteral("Connected")});
  EXPECT_EQ(link.m_protocol.sData.iNosepiece, 2);
  EXPECT_EQ(link.m_protocol.sData.iZPos, 12345);
  EXPECT_EQ(link.m_protocol.sData.iBarrier1, 3);
  EXPECT_TRUE(link.m_timerHeartBeat.isActive());
  EXPECT_EQ(link.m_timerHeartBeat.interval(), 60000);
  EXPECT_TRUE(link.m_timerLive.isActive());
  // The first frames on the wire: registration, password registers, configuration.
  ASSERT_GE(body.received.size(), 3u);
  EXPECT_EQ(qmc::GetBE16(&body.received[0][2]), 0x5820);
  EXPECT_EQ(qmc::GetBE16(&body.received[1][2]), 0x1800);
  EXPECT_EQ(Wire(body.received[2].data()),
            CommandFrame(0x0200, "00 00 00 01", qmc::GetBE16(&body.received[2][60])));

  body.received.clear();
  host.calls.clear();
  link.GetDedicated();
  const uint16_t sequence = QmcFrame::PeekSequence();
  QmcData change;
  change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  change.iNosepiece = 3;
  EXPECT_EQ(link.SendDataChange(change), 1);
  ASSERT_TRUE(WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }));
  ASSERT_EQ(body.received.size(), 1u);
  EXPECT_EQ(HexText(body.received[0]), HexText(CommandFrame(0x21FF, "80 00 00 00 03", sequence)));
}

// The epi LED channel over the network link: the connection and a reload
// select each channel in turn, then the one the body had again; a channel
// another selected while connected, once a page showed it, is the one found.
TEST_F(NetworkLinkTest, TheConnectionAndAReloadLeaveTheEpiLedChannelAsFound) {
  body.epiChannel = 2;
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(body.epiSelections, (std::vector<int>{1, 2, 3, 4, 2}));
  EXPECT_EQ(body.epiChannel, 2);

  body.epiChannel = 3;
  body.Write(body.status, body.Page2());
  ASSERT_TRUE(WaitFor([&] { return link.m_protocol.ShownEpiLedChannel() == 3; }));
  body.epiSelections.clear();
  host.calls.clear();
  ASSERT_EQ(link.SendEpiLedReload(), 1);
  ASSERT_TRUE(WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }))
      << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(body.epiSelections, (std::vector<int>{1, 2, 3, 4, 3}));
  EXPECT_EQ(body.epiChannel, 3);
}

// The link connects only to an address the program's one reader takes. Each
// text below is 127.0.0.1, where the body listens, to the socket's own reader
// (octal, short, hexadecimal, one number): the attempt ends at once, no
// socket reaches the body, the log and the splash's line say why, and the
// main window is told the address was refused.
TEST_F(NetworkLinkTest, ConnectsOnlyToAnAddressTheOneReaderTakes) {
  int accepted = 0;
  QObject::connect(&body.commandServer, &QTcpServer::newConnection, [&] { ++accepted; });
  struct Case {
    const char* host;
    const char* why;
  };
  const Case refused[] = {
      {"0177.0.0.1", "the number \"0177\" has a leading zero"},
      {"127.0.0.01", "the number \"01\" has a leading zero"},
      {"127.1", "it is not four numbers from 0 to 255"},
      {"0x7f.0.0.1", "it is not four numbers from 0 to 255"},
      {"2130706433", "it is not four numbers from 0 to 255"},
      {"", "no address is written"},
  };
  LogCapture log;
  QSignalSpy said(&link, qOverload<QString, int>(&WidgetMicroscopeBase::updateConnectProcess));
  for (const Case& c : refused) {
    SCOPED_TRACE(c.host);
    host.reasons.clear();
    said.clear();
    link.SetHostAddress(QString::fromLatin1(c.host));
    link.Connect();
    EXPECT_EQ(link.m_state, ebmIdle);
    EXPECT_TRUE(link.m_bAddressRefused);
    EXPECT_EQ(host.reasons, std::vector<int>{MicLinkHost::kAddressRefused});
    const QString why = QStringLiteral("The microscope address \"%1\" is not taken: %2").arg(c.host, c.why);
    EXPECT_TRUE(log.Contains(QStringLiteral("CommandSock: not connected. ") + why))
        << log.lines.join('\n').toStdString();
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.first().at(0).toString().startsWith(why)) << said.first().at(0).toString().toStdString();
  }
  // Given the address plainly, the same link connects, and that is the first
  // connection the body has seen.
  link.SetHostAddress(QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_FALSE(link.m_bAddressRefused);
  EXPECT_EQ(accepted, 1);
}

// A data set over every epi LED channel over the network link: switching
// every channel off leaves the channel the body showed (not the state
// model's), switching one on alone leaves that one.
TEST_F(NetworkLinkTest, ADataSetOverEveryEpiLedChannelEndsOnTheChannelAskedOrFound) {
  body.epiChannel = 3;
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  ASSERT_EQ(body.epiChannel, 3);
  ASSERT_TRUE(WaitFor([&] { return link.m_protocol.ShownEpiLedChannel() == 3; }));
  g_sData.iEpiLedUnit = 1;
  const std::vector<int> walk{1, 1, 2, 2, 3, 3, 4, 4};
  for (const int lit : {0, 2}) {
    SCOPED_TRACE(lit);
    body.epiSelections.clear();
    host.calls.clear();
    QmcData change;
    change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_UNIT) | KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH);
    change.iEpiLedUnit = 0;
    for (int c = 1; c <= 4; ++c) change.iEpiLedSwitch[c - 1] = c == lit ? 1 : 0;
    ASSERT_EQ(link.SendDataChange(change), 1);
    // Eighteen frames, with the pause between two channel commands: a busy machine's time.
    ASSERT_TRUE(WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }, 30000))
        << host.calls.join(QLatin1Char(' ')).toStdString();
    std::vector<int> expected = walk;
    expected.push_back(lit != 0 ? lit : 3);
    EXPECT_EQ(body.epiSelections, expected);
    EXPECT_EQ(body.epiChannel, expected.back());
  }
}

// The scripted body on a thread of its own: it answers while the link waits
// for an answer without its event loop, as the link does when it ends.
class BodyOnItsOwnThread : public QThread {
 public:
  explicit BodyOnItsOwnThread(std::function<void(ScriptedBody&)> setUp) : setUp_(std::move(setUp)) {}
  ~BodyOnItsOwnThread() override {
    quit();
    wait(QDeadlineTimer(60000));
  }
  bool Begin() {
    start();
    return ready_.tryAcquire(1, 30000);
  }
  // Runs `f` with the body on its thread and waits for it.
  void With(const std::function<void(ScriptedBody&)>& f) {
    QMetaObject::invokeMethod(body_, [&] { f(*body_); }, Qt::BlockingQueuedConnection);
  }
  int commandPort = 0;
  int statusPort = 0;

 protected:
  void run() override {
    ScriptedBody body;
    setUp_(body);
    body_ = &body;
    commandPort = body.CommandPort();
    statusPort = body.StatusPort();
    ready_.release();
    exec();
  }

 private:
  std::function<void(ScriptedBody&)> setUp_;
  ScriptedBody* body_ = nullptr;
  QSemaphore ready_;
};

// The network link ends (the program's end) while its connection walks over
// the epi LED channels: before its sockets close it selects again the channel
// the body showed, and waits for the body's answer, or a bounded time for a
// body that gives none.
TEST(NetworkLinkEnd, DuringTheConnectionsWalkItSelectsTheChannelFoundAgain) {
  ResetLinkShell();
  const struct {
    int heldAfter;  // the walk's selections before the body holds a request
    bool silent;    // the body answers nothing more
  } cases[] = {{1, false}, {2, false}, {4, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heldAfter << (c.silent ? ", silent" : ""));
    BodyOnItsOwnThread thread([&](ScriptedBody& b) {
      b.epiChannel = 3;
      b.holdAfterSelections = c.heldAfter;
    });
    ASSERT_TRUE(thread.Begin());
    RecordingHost host;
    auto link = std::make_unique<WidgetMicroscope>();
    link->SetHost(&host);
    link->SetHostAddress(QStringLiteral("127.0.0.1"));
    link->SetPorts(thread.commandPort, thread.statusPort);
    link->Connect();
    bool held = false;
    ASSERT_TRUE(WaitFor([&] {
      thread.With([&](ScriptedBody& b) { held = b.held; });
      return held;
    }));
    EXPECT_EQ(link->m_state, ebmWaitDataResponse);
    if (c.silent) thread.With([](ScriptedBody& b) { b.silent = true; });
    LogCapture log;
    link.reset();
    std::vector<int> selections;
    int channel = 0;
    thread.With([&](ScriptedBody& b) {
      selections = b.epiSelections;
      channel = b.epiChannel;
    });
    std::vector<int> walked;
    for (int n = 1; n <= c.heldAfter; ++n) walked.push_back(n);
    if (c.silent) {
      EXPECT_EQ(selections, walked);
      EXPECT_TRUE(log.Contains(QStringLiteral("Epi LED channel 3 selected again: no answer of the body within")));
    } else {
      walked.push_back(3);
      EXPECT_EQ(selections, walked);
      EXPECT_EQ(channel, 3);
      EXPECT_TRUE(log.Contains(QStringLiteral("Epi LED channel 3 selected again: the body has answered.")));
    }
    EXPECT_TRUE(host.reasons.empty()) << "the end reports nothing";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(NetworkLinkTest, BodyThatClosesEndsTheConnectionAndAllowsANewOne) {
  ASSERT_TRUE(ConnectAndWait());
  body.command->close();
  ASSERT_TRUE(WaitFor([&] { return link.m_state == ebmIdle; }));
  EXPECT_EQ(host.reasons, std::vector<int>{5}) << "said as a body lost";
  EXPECT_FALSE(link.m_timerHeartBeat.isActive());
  host.calls.clear();
  ASSERT_TRUE(ConnectAndWait());
  EXPECT_EQ(host.calls, QStringList{QStringLiteral("Connected")});
}

TEST_F(NetworkLinkTest, SilentBodyIsDetected) {
  // In the sequence: no answer to the registration query.
  body.silent = true;
  link.m_timerSequence.setInterval(200);
  link.Connect();
  ASSERT_TRUE(WaitFor([&] { return link.m_state == ebmRegistrationConfirmation; }));
  link.m_timerSequence.setInterval(200);
  ASSERT_TRUE(WaitFor([&] { return link.m_state == ebmIdle; }));
  EXPECT_EQ(host.reasons, std::vector<int>{5});

  // Connected: nothing heard for the polling interval plus ten seconds.
  body.silent = false;
  host.reasons.clear();
  FakeClock clock;
  link.SetClock(&clock);
  g_appConfig.micPollingInterval = 1;
  ASSERT_TRUE(ConnectAndWait());
  clock.Advance(10000);
  link.checkMicroscopeLive();
  EXPECT_EQ(link.m_state, ebmConnected);
  clock.Advance(1001);
  link.checkMicroscopeLive();
  EXPECT_EQ(link.m_state, ebmIdle);
  EXPECT_EQ(host.reasons, std::vector<int>{5});
}

// A body at work on a move answers it once the move ends, long after ten
// seconds: neither the watch of the queue nor the live check takes it as
// lost, its status pages come meanwhile or not, and the move's answer ends
// the queue as answered. A body that then stops answering and paging is lost.
TEST_F(NetworkLinkTest, ABodyAtWorkIsWaitedForAndASilentOneIsGivenUp) {
  FakeClock clock;
  link.SetClock(&clock);
  // The live check gives up a body not heard of for 110 s.
  g_appConfig.micPollingInterval = 100;
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  host.calls.clear();
  body.received.clear();
  body.atWork = {0xD1A8};
  ASSERT_EQ(link.SendCommandText(QStringLiteral("D1A8,500000,1,0"), true), 1);
  const int move = link.WatchQueue();
  ASSERT_TRUE(WaitFor([&] { return body.working.size() == 1; }));
  // The body shows the stage moving, then says nothing more until it arrives.
  std::vector<uint8_t> moving = body.Page2();
  moving[ka7::status::page2::Moving] = 0x04;
  body.Write(body.status, moving);
  ASSERT_TRUE(WaitFor([&] { return link.m_protocol.StatusPage[1][ka7::status::page2::Moving] == 0x04; }));
  for (const qint64 passed : {11000, 60000, 200000, 300000}) {
    clock.now = 1'000'000 + passed;
    link.CheckWatchedQueue();
    link.checkMicroscopeLive();
    ASSERT_EQ(link.m_state, ebmConnected) << "taken as lost " << passed << " ms into the move";
    EXPECT_FALSE(link.EndOf(move).has_value());
    EXPECT_TRUE(link.IsBusy());
  }
  EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 0) << "no success before the body has answered";
  body.EndWork();
  ASSERT_TRUE(WaitFor([&] { return link.EndOf(move).has_value(); }));
  EXPECT_EQ(link.EndOf(move), SendEnd::Answered());
  EXPECT_TRUE(WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }));
  EXPECT_TRUE(host.reasons.empty());
  link.Unwatch(move);

  // The body falls silent: no answer, no page.
  body.silent = true;
  body.received.clear();
  ASSERT_EQ(link.SendCommandText(QStringLiteral("0A04"), true), 1);
  const int query = link.WatchQueue();
  ASSERT_TRUE(WaitFor([&] { return body.received.size() == 1; }));
  clock.Advance(linkbounds::kQueueAbandonMs);
  link.CheckWatchedQueue();
  EXPECT_EQ(link.m_state, ebmConnected);
  clock.Advance(1);
  link.CheckWatchedQueue();
  EXPECT_EQ(link.m_state, ebmIdle);
  EXPECT_EQ(link.EndOf(query), SendEnd::Lost());
  EXPECT_EQ(host.reasons, std::vector<int>{MicLinkHost::kBodyLost});
}

TEST_F(NetworkLinkTest, AnswerFiltersByClientAndSequence) {
  ASSERT_TRUE(ConnectAndWait());
  link.m_usLastSequence = 32765;  // the sender's counter is about to wrap
  LogCapture log;
  auto answer = [&](uint16_t sequence, uint32_t client) {
    std::vector<uint8_t> a = AnswerFrame(0x0A04);
    qmc::PutBE32(&a[qmc::kOffAnswerClientId], client);
    qmc::PutBE16(&a[qmc::kOffSequence], sequence);
    return a;
  };
  std::vector<uint8_t> burst;
  const std::pair<uint16_t, uint32_t> sent[] = {{32766, kClientId}, {32767, kClientId}, {1, kClientId},
                                                {2, 0x01020304},    {2, kClientId},     {2, kClientId}};
  for (const auto& [sequence, client] : sent) {
    const auto a = answer(sequence, client);
    burst.insert(burst.end(), a.begin(), a.end());
  }
  // Half of a further answer stays in the socket.
  burst.insert(burst.end(), 31, 0);
  body.Write(body.command, burst);
  auto count = [&](const char* tag) {
    int n = 0;
    for (const QString& l : log.lines) n += l.startsWith(QLatin1String(tag)) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return count("Mismatch") + count("SeqNoErr") + count("OtherCon") == 6; }));
  EXPECT_EQ(count("OtherCon"), 1);
  EXPECT_EQ(count("SeqNoErr"), 1);
  EXPECT_EQ(link.m_usLastSequence, 2);
  EXPECT_EQ(link.CommandSocket()->bytesAvailable(), 31);
  EXPECT_EQ(link.m_state, ebmConnected);
}

TEST(SequenceNumbers, NewerAroundTheWrap) {
  struct Case {
    uint16_t last;
    uint16_t next;
    bool accepted;
  };
  const Case cases[] = {{0, 5, true},          {32765, 32766, true}, {32766, 32767, true}, {32767, 1, true},
                        {1, 2, true},          {2, 2, false},        {32767, 32767, false},
                        {32766, 1, true},      // 32767 was missed
                        {5, 3, false},         {2, 32766, false},    {5, 0, false},        {5, 40000, false}};
  for (const Case& c : cases)
    EXPECT_EQ(WidgetMicroscope::IsNewerSequence(c.last, c.next), c.accepted) << c.last << " -> " << c.next;
}

TEST_F(NetworkLinkTest, OneShotMacAddress) {
  // The exchange blocks this thread, so this body answers from its own.
  std::promise<int> portPromise;
  std::future<int> portFuture = portPromise.get_future();
  std::thread bodyThread([&portPromise] {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    portPromise.set_value(server.serverPort());
    if (!server.waitForNewConnection(5000)) return;
    QTcpSocket* s = server.nextPendingConnection();
    QDeadlineTimer deadline(5000);
    while (s->bytesAvailable() < qmc::kWireSize && !deadline.hasExpired()) s->waitForReadyRead(100);
    std::vector<uint8_t> frame(qmc::kWireSize);
    if (s->read(reinterpret_cast<char*>(frame.data()), qmc::kWireSize) != qmc::kWireSize) return;
    const auto a = AnswerTo(frame, FromHex(kMacArgs));
    s->write(reinterpret_cast<const char*>(a.data()), qmc::kWireSize);
    s->waitForBytesWritten(2000);
    s->waitForDisconnected(2000);
  });
  link.SetQueryPort(portFuture.get());
  QString mac;
  const bool ok = link.ConnectAndGetMacAddress(QStringLiteral("127.0.0.1"), mac, 2000);
  bodyThread.join();
  ASSERT_TRUE(ok);
  const uint8_t bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(mac, MacBytesToText(bytes));
  EXPECT_EQ(link.m_state, ebmIdle);

  // Nothing listens there any more.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const int port = closed.serverPort();
  closed.close();
  link.SetQueryPort(port);
  QString none;
  EXPECT_FALSE(link.ConnectAndGetMacAddress(QStringLiteral("127.0.0.1"), none, 500));
}

}  // namespace
