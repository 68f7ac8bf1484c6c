// The USB link against the real chain: the driver library loaded from the
// test's own folder, the server it starts and the simulated body inside it,
// all in the test's private names and folders.
// The server's layouts name a field "slots", which Qt defines away: the
// macro is lifted while they are read, whatever Qt header came before.
#pragma push_macro("slots")
#undef slots
#include "ServerTestSupport.h"
#pragma pop_macro("slots")

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "Ka7UsageBits.h"
#include "LinkFakes.h"
#include "WidgetMicroscopeUSB.h"

using namespace linktest;

namespace {

// Records the state at every frame handed to the library, and its code.
class RecordingUsbLink : public WidgetMicroscopeUSB {
 public:
  int Send(const uint8_t* frame, int length) override {
    if (states.empty() || states.back() != m_state) states.push_back(m_state);
    if (frame && length >= 4) codes.push_back(qmc::GetBE16(frame + qmc::kOffCode));
    // The library's wait for a body at work on this frame: the link's clock
    // moves on while the GUI thread is in the library.
    if (workClock && frame && length >= 4 && qmc::GetBE16(frame + qmc::kOffCode) == workCode)
      workClock->Advance(workMs);
    return WidgetMicroscopeUSB::Send(frame, length);
  }
  std::vector<int32_t> states{ebmIdle};
  std::vector<uint16_t> codes;
  FakeClock* workClock = nullptr;
  uint16_t workCode = 0;
  qint64 workMs = 0;
};

class UsbLinkChain : public ka7::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // The real simulator library, not the server tests' stand-in.
    ::unsetenv("KA7_TEST_SIMULATOR_FILE");
    ResetLinkShell();
    g_appConfig.port = 99999;
    g_appConfig.supportSimulator = true;
  }
  void TearDown() override {
    link.reset();
    // The link's channels go through deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_appConfig.supportSimulator = false;
    ResetLinkShell();
    LinkTest::TearDown();
  }

  void MakeLink() {
    link = std::make_unique<RecordingUsbLink>();
    link->SetHost(&host);
    link->SetHostAddress(QStringLiteral("127.0.0.1"));
  }

  // The simulated stage travels `rate` units (0.1 um) a second.
  void SlowTheStage(int rate) {
    const std::string folder = dir_ + "/data/Orvel/Shared/Data/Ka7/Sim";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    QFile ini(QString::fromStdString(folder + "/Ka7Simulator.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[---STAGE_CONTROL---]\r\nSim_StageTravelRate=%1\r\n").arg(rate).toLatin1());
  }

  // Opens of the body the link's open thread made (the start-up's), as it
  // logs them.
  int OpensMade() const {
    return int(log.lines.filter(QStringLiteral("### MIC_GetDeviceList early start done. ret=0")).size());
  }

  bool ConnectAndWait(int ms = 30000) {
    link->Connect();
    return linktest::WaitFor([&] { return link->m_state == ebmConnected || link->m_state == ebmIdle; }, ms) &&
           link->m_state == ebmConnected;
  }

  // A request goes out and its answer completes the queue.
  void ExpectARequestIsAnswered() {
    host.calls.clear();
    EXPECT_EQ(link->SendCommandText(QStringLiteral("0200,2"), false), 1);
    EXPECT_TRUE(linktest::WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }, 10000))
        << host.calls.join(QLatin1Char(' ')).toStdString();
  }

  LogCapture log;
  RecordingHost host;
  std::unique_ptr<RecordingUsbLink> link;
};

TEST_F(UsbLinkChain, ReachesTheSimulatedBodyThroughEveryState) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString() << "\n"
                                << log.lines.join(QLatin1Char('\n')).toStdString();
  link->states.push_back(link->m_state);
  EXPECT_EQ(link->states, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The connection is reported once and first; a page of the open's last
  // channel selections may come after it and report data.
  ASSERT_FALSE(host.calls.isEmpty());
  EXPECT_EQ(host.calls.first(), QStringLiteral("Connected"));
  EXPECT_EQ(host.Count(QStringLiteral("Connected")), 1) << host.calls.join(QLatin1Char(' ')).toStdString();
  for (const QString& call : host.calls.mid(1))
    EXPECT_TRUE(call == QLatin1String("Data") || call == QLatin1String("Dedicated")) << call.toStdString();
  EXPECT_NE(link->m_protocol.AccessoryMask, 0u);

  for (const char* line : {"### Ka7_Mic_Driver(", "### MIC_SimulatorOpen done. ret=0",
                           "### MICUsbDevice::connectToHost. Success.", "### MICUsbCmd::connectToHost. Success.",
                           "### MICUsbStatus::connectToHost. already connect.[1/", "Modified status change of micusb["})
    EXPECT_TRUE(log.Contains(QLatin1String(line))) << line;
  // The status side joined the device the command side opened, so it never closes it.
  EXPECT_TRUE(link->CommandChannel()->createsConnection());
  EXPECT_FALSE(link->StatusChannel()->createsConnection());

  ExpectARequestIsAnswered();

  // Going away closes the device in the library.
  link.reset();
  EXPECT_TRUE(log.Contains(QStringLiteral("### MIC_Close done.")));
}

// The server started while the program builds its window: it is up before
// the boot, the boot uses it, and a link that goes meanwhile joins the start.
TEST_F(UsbLinkChain, AServerStartedEarlyIsTheOneTheBootOpens) {
  EXPECT_TRUE(ServersOfThisTest().empty());
  MakeLink();
  link->StartServerEarly();
  link->StartServerEarly();  // a second call starts nothing more
  link->JoinEarlyStart();
  EXPECT_TRUE(log.Contains(QStringLiteral("### MIC_GetDeviceList early start done. ret=0")));
  const uint32_t early = ReadExeInfo().processId;
  ASSERT_NE(early, 0u);
  ASSERT_EQ(ServersOfThisTest().size(), 1u);
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(ReadExeInfo().processId, early);
  EXPECT_EQ(ServersOfThisTest().size(), 1u);
  link.reset();

  // Gone before the start has returned: an open under way is waited for and
  // the device it opened closed; one not begun yet is not made.
  log.lines.clear();
  MakeLink();
  link->StartServerEarly();
  link.reset();
  EXPECT_EQ(UsbCallsLeftInLibrary(), 0);
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_Close done.")).size(), OpensMade())
      << log.lines.join(QLatin1Char('\n')).toStdString();
}

// The open begun while the window is built: the boot takes the open device
// instead of opening it again; a link that goes before any boot closes it.
TEST_F(UsbLinkChain, TheBootTakesTheBodyOpenedAtStartUp) {
  MakeLink();
  link->StartServerEarly();
  link->JoinEarlyStart();
  EXPECT_FALSE(log.Contains(QStringLiteral("### MIC_SimulatorOpen done."))) << "taken only by the boot";
  ASSERT_TRUE(ConnectAndWait()) << host.calls.join(QLatin1Char(' ')).toStdString() << "\n"
                                << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_SimulatorOpen done.")),
            QStringList{QStringLiteral("### MIC_SimulatorOpen done. ret=0 (begun at start-up)")});
  EXPECT_TRUE(link->CommandChannel()->createsConnection()) << "the program's own open, closed by it";
  EXPECT_FALSE(link->StatusChannel()->createsConnection());
  ExpectARequestIsAnswered();
  link.reset();
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_Close done.")).size(), 1);

  // Opened at start-up, never booted: the device is closed as the link goes.
  log.lines.clear();
  MakeLink();
  link->StartServerEarly();
  link->JoinEarlyStart();
  ASSERT_EQ(OpensMade(), 1);
  link.reset();
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_Close done.")).size(), 1);
}

// A boot while the start-up's open still runs returns at once (the window is
// shown meanwhile) and connects the channels when the open has ended; a link
// that goes first does not connect at all.
TEST_F(UsbLinkChain, ABootDuringTheStartUpOpenConnectsWhenTheOpenEnds) {
  MakeLink();
  link->StartServerEarly();
  link->Connect();
  ASSERT_TRUE(link->ConnectWaitsForOpen()) << "the server's start and the open take far longer than this";
  EXPECT_EQ(link->m_state, ebmConnecting);
  EXPECT_FALSE(log.Contains(QStringLiteral("CommandSock: connected.")));
  ASSERT_TRUE(linktest::WaitFor([&] { return link->m_state == ebmConnected || link->m_state == ebmIdle; }, 30000));
  ASSERT_EQ(link->m_state, ebmConnected) << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_SimulatorOpen done.")),
            QStringList{QStringLiteral("### MIC_SimulatorOpen done. ret=0 (begun at start-up)")});
  ExpectARequestIsAnswered();
  link.reset();

  // An open under way as the link goes is waited for and the device it
  // opened closed; one not begun yet is not made.
  log.lines.clear();
  MakeLink();
  link->StartServerEarly();
  link->Connect();
  link.reset();
  EXPECT_FALSE(log.Contains(QStringLiteral("CommandSock: connected.")));
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_Close done.")).size(), OpensMade())
      << "opened at start-up, closed as it goes\n"
      << log.lines.join(QLatin1Char('\n')).toStdString();
}

// Without a body and without the simulated one, the open begun at start-up
// fails as the boot's own would.
TEST_F(UsbLinkChain, WithoutBodyOrSimulatorTheEarlyOpenFailsAsTheBootWould) {
  g_appConfig.supportSimulator = false;
  MakeLink();
  link->StartServerEarly();
  link->Connect();
  ASSERT_TRUE(linktest::WaitFor([&] { return link->m_state == ebmIdle; }, 30000));
  EXPECT_TRUE(link->m_bLinkError);
  EXPECT_EQ(host.reasons, std::vector<int>{2});
  EXPECT_TRUE(log.Contains(QStringLiteral("### MICUsbDevice::connectToHost. open error=-1.")));
  EXPECT_FALSE(log.Contains(QStringLiteral("### MIC_SimulatorOpen")));
}

TEST_F(UsbLinkChain, WithoutBodyOrSimulatorTheFailureIsReported) {
  g_appConfig.supportSimulator = false;
  MakeLink();
  link->Connect();
  // Reported once the library has listed and opened on the link's open
  // thread: the window is not held meanwhile.
  ASSERT_TRUE(linktest::WaitFor([&] { return link->m_state == ebmIdle; }, 30000));
  EXPECT_TRUE(link->m_bLinkError);
  EXPECT_EQ(host.reasons, std::vector<int>{2});
  EXPECT_TRUE(log.Contains(QStringLiteral("### MICUsbDevice::connectToHost. open error=-1.")));
  EXPECT_TRUE(log.Contains(QStringLiteral("CommandSock: Sock error >> SocketAddressNotAvailableError")));
  EXPECT_TRUE(log.Contains(QStringLiteral("[[DISCON]] WidgetMicroscopeUSB::CommandSockError")));
  EXPECT_FALSE(log.Contains(QStringLiteral("### MIC_SimulatorOpen")));
}

TEST_F(UsbLinkChain, AKilledServerIsADisconnectionAndANewBootWorks) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait());
  const uint32_t serverPid = WaitForServer(10000);
  ASSERT_NE(serverPid, 0u);
  {
    ka7::platform::Process server;
    ASSERT_EQ(server.Open(pid_t(serverPid)), 0);
    ASSERT_TRUE(server.Signal(SIGKILL));
    ASSERT_TRUE(server.WaitEnded(10000));
  }
  // The library reports the body lost with its server, without a request:
  // the loss of a body found silent.
  ASSERT_TRUE(linktest::WaitFor([&] { return !host.reasons.empty(); }, 20000))
      << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(host.reasons, std::vector<int>{5});
  EXPECT_TRUE(log.Contains(QStringLiteral("### The driver library reports the microscope lost.")));
  EXPECT_EQ(link->m_state, ebmIdle);
  EXPECT_FALSE(log.Contains(QStringLiteral("Connection sequence has been completed.")) &&
               host.Count(QStringLiteral("Connected")) > 1);

  // The library starts a new server for the next boot. Pages of the open's
  // last channel selections may still come after the connection and report
  // data; the connection is reported once, first, and nothing is lost.
  host.calls.clear();
  host.reasons.clear();
  link->states = {ebmIdle};
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(host.calls.isEmpty());
  EXPECT_EQ(host.calls.first(), QStringLiteral("Connected"));
  EXPECT_EQ(host.Count(QStringLiteral("Connected")), 1) << host.calls.join(QLatin1Char(' ')).toStdString();
  for (const QString& call : host.calls.mid(1))
    EXPECT_TRUE(call == QLatin1String("Data") || call == QLatin1String("Dedicated")) << call.toStdString();
  EXPECT_TRUE(host.reasons.empty());
  EXPECT_NE(WaitForServer(10000, serverPid), 0u);
}

}  // namespace

namespace {

// The command thread hands a frame to the library and fetches its answer:
// the send returns at once, before the answer, and the window goes on; the
// answer, read in a later turn of the event loop, ends the queue as answered.
TEST_F(UsbLinkChain, ASendReturnsBeforeItsAnswerWhichEndsTheQueueAsAnswered) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(linktest::WaitFor([&] { return !link->IsBusy(); }, 10000));
  host.calls.clear();
  ASSERT_EQ(link->SendCommandText(QStringLiteral("0A04"), false), 1);
  const int watch = link->WatchQueue();
  EXPECT_FALSE(link->EndOf(watch).has_value()) << "the send waited for its answer";
  EXPECT_TRUE(link->IsBusy());
  ASSERT_TRUE(linktest::WaitFor([&] { return link->EndOf(watch).has_value(); }, 10000));
  EXPECT_EQ(link->EndOf(watch), SendEnd::Answered());
  EXPECT_TRUE(linktest::WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }, 10000))
      << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(host.reasons.empty());
  link->Unwatch(watch);
}

// A simulated stage slow enough that a move outlasts the simulated body's own
// wait for a reply: the server waits on while the body shows the stage moving,
// the library returns with the answer once the stage has arrived, and the
// link, whose clock moved past the queue's bound meanwhile, takes the move as
// answered, not the body as lost.
TEST_F(UsbLinkChain, AMoveTheBodyWorksOnLongIsAnsweredOnceTheStageArrives) {
  // 10000 units (1 mm) a second.
  ASSERT_NO_FATAL_FAILURE(SlowTheStage(10000));
  MakeLink();
  FakeClock clock;
  link->SetClock(&clock);
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(linktest::WaitFor([&] { return !link->IsBusy(); }, 10000));
  host.calls.clear();
  link->workClock = &clock;
  link->workCode = 0xD1A8;
  link->workMs = linkbounds::kQueueAbandonMs + 1000;
  // 3.5 mm away: 3.5 s of travel.
  const int32_t from = link->m_protocol.sData.iXPos;
  const int32_t to = from > 0 ? from - 35000 : from + 35000;
  ASSERT_EQ(link->SendCommandText(QStringLiteral("D1A8,%1,1,0").arg(to), false), 1);
  const int watch = link->WatchQueue();
  link->CheckWatchedQueue();
  EXPECT_EQ(link->m_state, ebmConnected);
  ASSERT_TRUE(linktest::WaitFor([&] { return link->EndOf(watch).has_value(); }, 30000))
      << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(link->EndOf(watch), SendEnd::Answered());
  EXPECT_TRUE(linktest::WaitFor([&] { return host.Count(QStringLiteral("SendResponse(1,62)")) == 1; }, 10000))
      << host.calls.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(host.reasons.empty());
  // The stage has arrived, and its pages say so.
  EXPECT_TRUE(linktest::WaitFor([&] { return link->m_protocol.sData.iXPos == to; }, 10000))
      << link->m_protocol.sData.iXPos;
  // The server waited on the moving body rather than sending the move again.
  const std::string server = LogsNamed("DebugKa7_");
  EXPECT_NE(server.find(" Moving["), std::string::npos);
  EXPECT_EQ(server.find("ReSendcmd"), std::string::npos);
  link->Unwatch(watch);
}

// A link reset while the body works on a long move (the settings form's
// change of the connection does it): the library's close of the device waits
// for the move's answer, which the command side's thread still waits for, and
// the reset does not. The next boot connects once the move has ended, with
// the stage at the move's target.
TEST_F(UsbLinkChain, AResetDuringALongMoveDoesNotWaitForItAndTheNextBootConnectsOnceItEnds) {
  ASSERT_NO_FATAL_FAILURE(SlowTheStage(10000));
  MakeLink();
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(linktest::WaitFor([&] { return !link->IsBusy(); }, 10000));
  // 8 mm away: 8 s of travel.
  const int32_t from = link->m_protocol.sData.iXPos;
  const int32_t to = from > 0 ? from - 80000 : from + 80000;
  ASSERT_EQ(link->SendCommandText(QStringLiteral("D1A8,%1,1,0").arg(to), false), 1);
  ASSERT_TRUE(linktest::WaitFor([&] { return link->m_protocol.sData.iXPos != from; }, 10000));
  const QPointer<MICUsbCmd> moving = link->CommandChannel();
  ASSERT_TRUE(moving && moving->InLibrary());

  link->ResetConnection();
  EXPECT_EQ(link->m_state, ebmIdle);
  EXPECT_TRUE(moving && moving->InLibrary()) << "the reset waited for the move's answer";

  host.calls.clear();
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(linktest::WaitFor([&] { return link->m_protocol.sData.iXPos == to; }, 10000))
      << link->m_protocol.sData.iXPos << ", expected " << to;
  // The side let go ends once the library has returned the move's answer.
  EXPECT_TRUE(linktest::WaitFor([&] { return !moving || moving->isFinished(); }, 10000));
  EXPECT_EQ(log.lines.filter(QStringLiteral("### MIC_Close done.")).size(), 1);
  EXPECT_TRUE(host.reasons.empty());
}

// A server stopped (a debugger, Ctrl-Z) serves the body no more: the library
// gives it up within moments, and a watched send says the body lost.
TEST_F(UsbLinkChain, AStoppedServerIsALostBodyForAWatchedSend) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  const uint32_t serverPid = WaitForServer(10000);
  ASSERT_NE(serverPid, 0u);
  ka7::platform::Process server;
  ASSERT_EQ(server.Open(pid_t(serverPid)), 0);
  // Killed at the end, stopped or not: nothing of it outlives the test.
  struct Kill {
    ka7::platform::Process& p;
    ~Kill() {
      p.Signal(SIGKILL);
      p.WaitEnded(10000);
    }
  } const kill{server};
  ASSERT_TRUE(linktest::WaitFor([&] { return !link->IsBusy(); }, 10000));
  host.calls.clear();
  ASSERT_TRUE(server.Signal(SIGSTOP));
  ASSERT_TRUE(linktest::WaitFor([&] { return ProcessStopped(pid_t(serverPid)); }, 10000));
  // Taken, or refused by a link that has learnt of the stop already.
  const bool queued = link->SendCommandText(QStringLiteral("0A04"), false) == 1;
  const int watch = link->WatchQueue();
  ASSERT_TRUE(linktest::WaitFor([&] { return !host.reasons.empty(); }, 30000))
      << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(host.reasons.front(), MicLinkHost::kBodyLost);
  EXPECT_EQ(link->m_state, ebmIdle);
  // What it queued is lost; a request it took nothing of (the link knew of
  // the stop) went out not at all.
  const std::optional<SendEnd> end = link->EndOf(watch);
  EXPECT_TRUE(end == SendEnd::Lost() || (!queued && end == SendEnd::NotSent(NotSentBecause::kNotConnected)))
      << (queued ? "queued" : "refused");
  EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 0);
  link->Unwatch(watch);
}

TEST_F(UsbLinkChain, ABodyReportedLostEndsTheConnectionOnTheGuiThread) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait());
  // The library reports the loss with a packet whose byte 0 is 0, on its own thread.
  std::thread library([] {
    const uint8_t lost[64] = {};
    MicStatusCallback(lost);
  });
  library.join();
  // Nothing is closed on the library's thread: the GUI thread does it.
  EXPECT_EQ(link->m_state, ebmConnected);
  ASSERT_TRUE(linktest::WaitFor([&] { return !host.reasons.empty(); }, 5000));
  // Said as a body found silent, not as a connection the user ended.
  EXPECT_EQ(host.reasons, std::vector<int>{5});
  EXPECT_EQ(link->m_state, ebmIdle);
  EXPECT_TRUE(log.Contains(QStringLiteral("### The driver library reports the microscope lost.")));
  // The next boot opens the body again. Pages of the open's last channel
  // selections may still come after the connection and report data.
  host.reasons.clear();
  host.calls.clear();
  ASSERT_TRUE(ConnectAndWait());
  ASSERT_FALSE(host.calls.isEmpty());
  EXPECT_EQ(host.calls.first(), QStringLiteral("Connected"));
  EXPECT_EQ(host.Count(QStringLiteral("Connected")), 1);
  EXPECT_TRUE(host.reasons.empty());
}

// The server learns the epi LED channels when it connects the body, and the
// driver library reports them: the connection takes them from there and
// selects no channel, so that a body left at any moment stays on its own.
TEST_F(UsbLinkChain, TheConnectionTakesTheEpiLedChannelsFromTheDriverAndSelectsNone) {
  MakeLink();
  ASSERT_TRUE(ConnectAndWait()) << log.lines.join(QLatin1Char('\n')).toStdString();
  ASSERT_NE(link->m_protocol.AccessoryMask & ACC_EPI_LED, 0u) << "the sample body has the LED illuminator";
  EXPECT_EQ(std::count(link->codes.begin(), link->codes.end(), uint16_t(0x23F4)), 0) << "a channel was selected";
  EXPECT_TRUE(log.Contains(QStringLiteral("Epi LED channels from the driver library")));
  EpiLedChannels driver;
  ASSERT_EQ(link->CommandChannel()->ReadEpiLedChannels(driver), QString());
  const QmcData& d = link->m_protocol.sData;
  const int shown = link->m_protocol.ShownEpiLedChannel();
  ASSERT_GE(shown, 1);
  for (int k = 0; k < 4; ++k) {
    if (k == shown - 1) continue;
    EXPECT_EQ(d.iEpiLedPos[k], driver.steps[k]) << "channel " << k + 1;
    EXPECT_EQ(d.iEpiLedSwitch[k], driver.switches[k]) << "channel " << k + 1;
  }
}

// The driver library's data read as the USB link takes the epi LED channels
// from it: what it does not give is said, and the link walks instead.
class DataGetChannel : public MICUsbCmd {
 public:
  DataGetChannel() : MICUsbCmd(true, nullptr) {}
  void Use(MicDriverFunctions::DataGetFn fn, bool open) {
    m_fn.dataGet = fn;
    m_bOpen = open;
  }
};

int32_t g_dataGetResult = 0;
uint64_t g_dataGetMask = 0;

int32_t FakeDataGet(void* record) {
  auto* bytes = static_cast<uint8_t*>(record);
  uint64_t asked = 0;
  std::memcpy(&asked, bytes, sizeof asked);
  const uint64_t given = asked & g_dataGetMask;
  std::memcpy(bytes, &given, sizeof given);
  const int32_t steps[4] = {1, 2, 3, 4}, switches[4] = {0, 1, 0, 1};
  std::memcpy(bytes + 128, steps, sizeof steps);
  std::memcpy(bytes + 148, switches, sizeof switches);
  return g_dataGetResult;
}

TEST(UsbEpiLedChannels, TheDriversDataReadGivesThemOrSaysWhyNot) {
  ResetLinkShell();
  const uint64_t all = KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_UNIT) | KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_POS) |
                       KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH);
  const struct {
    const char* what;
    MicDriverFunctions::DataGetFn fn;
    bool open;
    int32_t result;
    uint64_t mask;
    const char* why;  // empty: read
  } cases[] = {
      {"read", FakeDataGet, true, 0, all, ""},
      {"the read fails", FakeDataGet, true, -9, all, "MIC_DataGet ret=-9"},
      {"no switches reported", FakeDataGet, true, 0, all & ~KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH),
       "MIC_DataGet reports no channel states"},
      {"no steps reported", FakeDataGet, true, 0, all & ~KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_POS),
       "MIC_DataGet reports no channel states"},
      {"no data read in the library", nullptr, true, 0, all, "the library has no MIC_DataGet"},
      {"no body open", FakeDataGet, false, 0, all, "no body is open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataGetChannel channel;
    channel.Use(c.fn, c.open);
    g_dataGetResult = c.result;
    g_dataGetMask = c.mask;
    EpiLedChannels read;
    const QString why = channel.ReadEpiLedChannels(read);
    channel.Use(nullptr, false);
    if (*c.why != '\0') {
      EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
      continue;
    }
    EXPECT_EQ(why, QString());
    EXPECT_EQ(std::vector<int32_t>(read.steps, read.steps + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(read.switches, read.switches + 4), (std::vector<int32_t>{0, 1, 0, 1}));
  }
}

// How a connection lists and opens: a list the library refuses because
// another session's server serves ends the attempt with that reason, and no
// open is tried; any other list leads to the open it did before.
struct DriverCalls {
  int32_t listResult = 0;
  int32_t count = 0;  // as the library gives it: the bodies listed minus one
  int lists = 0;
  std::vector<int32_t> opens;
  std::vector<int32_t> simulatorOpens;
};
DriverCalls g_calls;

int32_t FakeList(int32_t* count, uint32_t**) {
  ++g_calls.lists;
  *count = g_calls.count;
  return g_calls.listResult;
}
int32_t FakeOpen(int32_t index, uint64_t*, uint32_t length, char16_t* message) {
  g_calls.opens.push_back(index);
  if (length > 0) message[0] = 0;
  return 0;
}
int32_t FakeSimulatorOpen(int32_t index, uint64_t*, uint32_t length, char16_t* message) {
  g_calls.simulatorOpens.push_back(index);
  if (length > 0) message[0] = 0;
  return 0;
}

TEST(UsbListAndOpen, ARefusedListEndsTheAttemptAndAnyOtherListOpens) {
  const struct {
    const char* what;
    int32_t listResult;
    int32_t count;
    bool simulator;
    std::vector<int32_t> opens, simulatorOpens;
    bool refused;
  } cases[] = {
      {"another session's server serves", -10, 0, true, {}, {}, true},
      {"another session's server serves, no simulated body", -10, 0, false, {}, {}, true},
      {"one body listed", 0, 1, true, {0}, {}, false},
      {"three bodies listed", 0, 3, true, {2}, {}, false},
      {"none listed, the simulated body allowed", 0, 0, true, {}, {-1}, false},
      {"a list that failed otherwise, the simulated body allowed", -9, 0, true, {}, {-1}, false},
      {"a list that failed otherwise", -9, 0, false, {0}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls = DriverCalls{};
    g_calls.listResult = c.listResult;
    g_calls.count = c.count;
    const EarlyOpen out = ListAndOpen(FakeList, FakeOpen, FakeSimulatorOpen, c.simulator);
    EXPECT_EQ(g_calls.lists, 1);
    EXPECT_EQ(g_calls.opens, c.opens);
    EXPECT_EQ(g_calls.simulatorOpens, c.simulatorOpens);
    EXPECT_EQ(out.refused, c.refused);
    if (c.refused) {
      EXPECT_FALSE(out.listed);
      EXPECT_FALSE(out.tried);
      EXPECT_EQ(out.message, QStringLiteral("Another server is running."));
    }
  }
}

TEST_F(UsbLinkChain, AMissingDriverLibraryIsAFailedConnectionAtOnce) {
  MICUsbDevice::SetDriverLibraryPath(QString::fromStdString(dir_) + QStringLiteral("/libKa7_Mic_Driver.so"));
  MakeLink();
  MICUsbDevice::SetDriverLibraryPath(QString());
  link->Connect();
  EXPECT_EQ(link->m_state, ebmIdle);
  EXPECT_EQ(host.reasons, std::vector<int>{2});
  EXPECT_TRUE(log.Contains(QStringLiteral("Ka7_Mic_Driver could not be loaded from ")));
  EXPECT_TRUE(log.Contains(QStringLiteral("CommandSock: Sock error >> HostNotFoundError")));
}

}  // namespace

// The status side's queues, fed as the library's callback feeds them.
class UsbStatusQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkShell();
    status.m_bStop = false;  // accepting, without a thread: the test reads at once
  }
  void TearDown() override { status.m_bStop = true; }
  void SetAccepting(bool on) { status.m_bStop = !on; }
  void Push(int page, int marker) {
    uint8_t p[64] = {};
    p[0] = 'E';
    p[1] = uint8_t(page << 4);
    p[10] = uint8_t(marker);
    status.pushPacket(p, 64);
  }
  std::vector<std::pair<int, int>> ReadAll() {
    std::vector<std::pair<int, int>> out;
    uint8_t p[64];
    while (status.read(p) == 64) out.push_back({p[1] >> 4, p[10]});
    return out;
  }
  MICUsbStatus status{true, nullptr};
};

// Pages that came while the window was busy: it reads what the body shows
// now, the newest of each kind, never a backlog.
TEST_F(UsbStatusQueueTest, EachKindKeepsOnlyItsNewestPage) {
  for (int i = 1; i <= 5; ++i) Push(3, i);
  for (int i = 1; i <= 5; ++i) Push(2, 10 + i);
  Push(4, 40);
  Push(4, 41);
  Push(0, 99);  // a wake-up only, never read
  EXPECT_EQ(ReadAll(), (std::vector<std::pair<int, int>>{{2, 15}, {3, 5}, {4, 41}}));
  EXPECT_EQ(status.bytesAvailable(), 0);
}

TEST_F(UsbStatusQueueTest, PacketsAfterTheStopAreDropped) {
  Push(2, 1);
  SetAccepting(false);
  Push(2, 2);
  SetAccepting(true);
  EXPECT_EQ(ReadAll(), (std::vector<std::pair<int, int>>{{2, 1}}));
}
