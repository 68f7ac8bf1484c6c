// The link's connection sequence, answer handling and send queue, over a
// channel that records the frames it is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "LinkFakes.h"
#include "MaskBit.h"
#include "Utilities.h"

using namespace linktest;

namespace {

using ka7::Bit;

std::vector<uint8_t> Slot(const WidgetMicroscopeBase& link, int i) {
  return std::vector<uint8_t>(link.m_frames[i], link.m_frames[i] + qmc::kWireSize);
}

// A "0200,3" or "0200,4" of the data queries: the body sends that page.
void ServePageAskedBy(WidgetMicroscopeBase& link, const std::vector<uint8_t>& frame) {
  const uint32_t page = qmc::GetBE32(&frame[6]);
  if (qmc::GetBE16(&frame[2]) == 0x0200 && (page == 3 || page == 4)) link.HandleStatusPacket(Page(int(page), {}).data());
}

class LinkStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinkShell();
    link.SetHost(&host);
    link.SetClock(&clock);
  }
  void TearDown() override { ResetLinkShell(); }

  int AnswerSent(size_t i, const std::vector<uint8_t>& args = {}, int kind = qmc::kKindAcknowledged) {
    const auto a = AnswerTo(link.sent.at(i), args, kind);
    return link.CommandSockReadCore(a.data());
  }
  int AnswerLast(const std::vector<uint8_t>& args = {}, int kind = qmc::kKindAcknowledged) {
    return AnswerSent(link.sent.size() - 1, args, kind);
  }
  // Answers the queued frame the link waits for next; a status page asked
  // for follows its answer, as the body sends it.
  int AnswerQueued(int kind = qmc::kKindAcknowledged) {
    const int i = link.m_state == ebmConnected ? link.FramesAnswered() : link.m_iAnswered;
    const auto frame = Slot(link, i);
    const int r = link.CommandSockReadCore(AnswerTo(frame, {}, kind).data());
    ServePageAskedBy(link, frame);
    return r;
  }
  void Status(const std::vector<uint8_t>& page) { link.HandleStatusPacket(page.data()); }

  void ToAccessoryStep() {
    link.Connect();
    link.CommandSockConnected();
    link.StatusSockConnected();
    AnswerLast(Words({0, 1, 2, 3, 4, 5}));  // 5820: not registered
    AnswerLast();                           // 1800: no password
    ASSERT_EQ(link.m_state, ebmWaitAccessoryMask);
  }
  void AnswerQueue(int32_t whileState) {
    for (int guard = 0; guard < 2000 && link.m_state == whileState; ++guard) AnswerQueued();
  }
  void ToConnected() {
    ToAccessoryStep();
    Status(Page(1, {{4, 1}, {16, 1}}));
    AnswerLast();
    AnswerQueue(ebmWaitMetaData);
    ASSERT_EQ(link.m_state, ebmWaitDataState);
    AnswerLast();
    Status(Page(2, {{3, 2}}));
    AnswerQueue(ebmWaitDataResponse);
    ASSERT_EQ(link.m_state, ebmConnected);
    link.GetDedicated();  // as the main window does when told
    link.sent.clear();
    host.calls.clear();
  }
  // A connected link with an empty queue, without the sequence.
  void Connected() {
    link.m_state = ebmConnected;
    link.m_protocol.sDedicated.iSet0224 = 0;
  }

  FakeLink link;
  RecordingHost host;
  FakeClock clock;
};

TEST_F(LinkStateTest, SequenceWalksEveryStateInEitherOrder) {
  for (bool ackFirst : {true, false}) {
    FakeLink l;
    RecordingHost h;
    l.SetHost(&h);
    l.Connect();
    EXPECT_EQ(l.m_state, ebmConnecting);
    EXPECT_EQ(l.connects, 1);
    l.StatusSockConnected();  // the first channel to connect does nothing more
    EXPECT_TRUE(l.sent.empty());
    l.CommandSockConnected();
    ASSERT_EQ(l.SentCodes(), QStringList{QStringLiteral("5820")});
    EXPECT_EQ(l.m_state, ebmRegistrationConfirmation);
    EXPECT_DOUBLE_EQ(l.GetConnectProgress(), 0.02);
    auto answer = [&](const std::vector<uint8_t>& args = {}) {
      const auto a = AnswerTo(l.sent.back(), args);
      return l.CommandSockReadCore(a.data());
    };
    answer(Words({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(l.SentCodes(1), QStringList{QStringLiteral("1800")});
    EXPECT_EQ(l.m_state, ebmAuthentication);
    answer();
    EXPECT_EQ(l.SentCodes(2), QStringList{QStringLiteral("0200")});
    EXPECT_EQ(l.m_state, ebmWaitAccessoryMask);

    const auto page1 = Page(1, {{4, 1}, {16, 1}});
    const size_t before = l.sent.size();
    if (ackFirst) answer();
    else l.HandleStatusPacket(page1.data());
    EXPECT_EQ(l.m_state, ebmWaitAccessoryMask);  // one half is not enough
    EXPECT_EQ(l.sent.size(), before);
    if (ackFirst) l.HandleStatusPacket(page1.data());
    else answer();
    ASSERT_EQ(l.m_state, ebmWaitMetaData);
    EXPECT_EQ(l.SentCode(before), 0x0800);  // the version query leads
    EXPECT_EQ(int(l.sent.size() - before), std::min(10, l.m_iQueued));
    EXPECT_DOUBLE_EQ(l.GetConnectProgress(), 0.04);

    for (int guard = 0; guard < 500 && l.m_state == ebmWaitMetaData; ++guard) {
      const auto a = AnswerTo(Slot(l, l.m_iAnswered));
      l.CommandSockReadCore(a.data());
    }
    ASSERT_EQ(l.m_state, ebmWaitDataState);
    EXPECT_DOUBLE_EQ(l.GetConnectProgress(), 0.49);
    const auto page2 = Page(2, {{3, 2}});
    if (ackFirst) answer();
    else l.HandleStatusPacket(page2.data());
    EXPECT_EQ(l.m_state, ebmWaitDataState);
    if (ackFirst) l.HandleStatusPacket(page2.data());
    else answer();
    ASSERT_EQ(l.m_state, ebmWaitDataResponse);
    for (int guard = 0; guard < 500 && l.m_state == ebmWaitDataResponse; ++guard) {
      const auto frame = Slot(l, l.m_iAnswered);
      l.CommandSockReadCore(AnswerTo(frame).data());
      ServePageAskedBy(l, frame);
    }
    EXPECT_EQ(l.m_state, ebmConnected);
    EXPECT_DOUBLE_EQ(l.GetConnectProgress(), 1.0);
    EXPECT_EQ(h.calls, QStringList{QStringLiteral("Connected")});
    // States at the sends: every state from 1 to 7 handed frames out.
    std::vector<int32_t> seen;
    for (int32_t s : l.statesAtSend)
      if (seen.empty() || seen.back() != s) seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7})) << ackFirst;
  }
}

TEST_F(LinkStateTest, RegistrationAndPassword) {
  // The password step follows the registration whatever the settings file
  // lists: a MAC address there (editable by anyone) skips nothing.
  uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const QString text = MacBytesToText(mac);
  struct Case {
    QString registered;
    uint16_t next;
  };
  const Case cases[] = {{text, 0x1800}, {text.toLower(), 0x1800}, {QString(), 0x1800}};
  for (const Case& c : cases) {
    FakeLink l;
    g_appConfig.registMicMacAddress = QStringList{c.registered};
    l.Connect();
    l.CommandSockConnected();
    l.StatusSockConnected();
    const auto a = AnswerTo(l.sent.back(), Words({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    l.CommandSockReadCore(a.data());
    EXPECT_EQ(l.SentCode(1), c.next) << c.registered.toStdString();
  }
  g_appConfig.registMicMacAddress.clear();

  // The body holds a password: the dialog, then the user's answer.
  link.Connect();
  link.CommandSockConnected();
  link.StatusSockConnected();
  AnswerLast(Words({1, 2, 3, 4, 5, 6}));
  AnswerLast(Register(98, "ABCDEFGH"));
  EXPECT_EQ(host.calls, QStringList{QStringLiteral("PasswordDialog")});
  EXPECT_EQ(link.m_state, ebmAuthentication);
  EXPECT_FALSE(link.m_timerSequence.isActive());  // the user takes their time
  // The register keeps eight bytes: a longer entry matches on those.
  link.Authentication(QStringLiteral("ABCDEFGHIJ"));
  EXPECT_EQ(link.m_state, ebmWaitAccessoryMask);

  FakeLink wrong;
  RecordingHost h;
  wrong.SetHost(&h);
  wrong.Connect();
  wrong.CommandSockConnected();
  wrong.StatusSockConnected();
  wrong.CommandSockReadCore(AnswerTo(wrong.sent.back(), Words({1})).data());
  wrong.CommandSockReadCore(AnswerTo(wrong.sent.back(), Register(98, "ABCDEFGH")).data());
  wrong.Authentication(QStringLiteral("ABCDEFG"));
  EXPECT_EQ(wrong.m_state, ebmIdle);
  EXPECT_EQ(h.reasons, std::vector<int>{4});
}

TEST_F(LinkStateTest, AssistCameraModeGoesStraightToConfiguration) {
  ExecType = kExecAssistCamera;
  link.Connect();
  link.CommandSockConnected();
  link.StatusSockConnected();
  EXPECT_EQ(link.SentCodes(), QStringList{QStringLiteral("0200")});
  EXPECT_EQ(link.m_state, ebmWaitAccessoryMask);
}

TEST_F(LinkStateTest, ConnectOnlyFromIdleOrSimulated) {
  link.m_state = ebmWaitMetaData;
  link.Connect();
  EXPECT_EQ(link.connects, 0);
  link.StartSimulation();
  EXPECT_EQ(link.m_state, ebmSimulated);
  EXPECT_EQ(link.m_protocol.bHigherV220, 1);
  link.Connect();
  EXPECT_EQ(link.m_state, ebmConnecting);
  EXPECT_EQ(link.connects, 1);
}

TEST_F(LinkStateTest, RefusalsAndMismatches) {
  ToAccessoryStep();
  LogCapture log;
  // A different code: logged and ignored.
  const auto other = AnswerFrame(0x0A04);
  auto mismatch = other;
  qmc::PutBE32(&mismatch[56], kClientId);
  EXPECT_EQ(link.CommandSockReadCore(mismatch.data()), 0);
  EXPECT_EQ(link.m_state, ebmWaitAccessoryMask);
  EXPECT_TRUE(log.Contains(QStringLiteral("Mismatch: ")));
  // A refusal in state 4: the read slot resets and reports.
  EXPECT_EQ(AnswerLast({}, qmc::kKindRefused), -1);
  EXPECT_TRUE(log.Contains(QStringLiteral("ebmWaitAccessoryMask : NACK")));
  EXPECT_TRUE(host.reasons.empty());

  // A refusal during the metadata bursts resets and reports once.
  FakeLink l;
  RecordingHost h;
  l.SetHost(&h);
  l.Connect();
  l.CommandSockConnected();
  l.StatusSockConnected();
  l.CommandSockReadCore(AnswerTo(l.sent.back(), Words({1})).data());
  l.CommandSockReadCore(AnswerTo(l.sent.back()).data());
  l.HandleStatusPacket(Page(1, {{4, 1}}).data());
  l.CommandSockReadCore(AnswerTo(l.sent.back()).data());
  ASSERT_EQ(l.m_state, ebmWaitMetaData);
  EXPECT_EQ(l.CommandSockReadCore(AnswerTo(Slot(l, 0), {}, qmc::kKindRefused).data()), -1);
  EXPECT_EQ(l.m_state, ebmIdle);
  EXPECT_EQ(h.reasons, std::vector<int>{3});
}

TEST_F(LinkStateTest, PagesOutsideTheirStatesAreIgnored) {
  ToAccessoryStep();
  Status(Page(2, {{3, 5}}));  // page 2 in state 4
  EXPECT_EQ(link.m_protocol.StatusPage[1][3], 0);
  Status(Page(1, {{4, 1}}));
  AnswerLast();
  ASSERT_EQ(link.m_state, ebmWaitMetaData);
  const uint64_t mask = link.m_protocol.AccessoryMask;
  Status(Page(1, {{4, 1}, {5, 1}}));  // page 1 in state 5
  EXPECT_EQ(link.m_protocol.AccessoryMask, mask);
  Status(Page(7, {}));  // no such page
  EXPECT_EQ(link.m_state, ebmWaitMetaData);
}

TEST_F(LinkStateTest, RefusedVersionAnswersCountOnlyInDataState) {
  // State 5: a refused 0880 answer is ignored and not counted.
  link.m_state = ebmWaitMetaData;
  link.m_iQueued = 2;
  link.m_iSent = 2;
  link.m_iBurstEnd = 2;
  link.m_protocol.MakeTextCommandFrame(QStringLiteral("0880,0"), link.m_frames[0]);
  link.m_protocol.MakeTextCommandFrame(QStringLiteral("0A04"), link.m_frames[1]);
  EXPECT_EQ(AnswerQueued(qmc::kKindRefused), 0);
  EXPECT_EQ(link.m_iAnswered, 0);
  // State 7: counted, not parsed.
  link.m_state = ebmWaitDataResponse;
  link.m_protocol.sDedicated.sBodyInfo.iInfoValue[2] = 7;
  const auto refused = AnswerTo(Slot(link, 0), Words({99}), qmc::kKindRefused);
  link.CommandSockReadCore(refused.data());
  EXPECT_EQ(link.m_iAnswered, 1);
  EXPECT_EQ(link.m_protocol.sDedicated.sBodyInfo.iInfoValue[2], 7);
  EXPECT_DOUBLE_EQ(link.GetConnectProgress(), 0.75);
  AnswerQueued();
  EXPECT_EQ(link.m_state, ebmConnected);
}

TEST_F(LinkStateTest, ProgressValues) {
  struct Case {
    int32_t state;
    int answered;
    int queued;
    double progress;
  };
  const Case cases[] = {{ebmIdle, 0, 0, 0.0},        {ebmConnecting, 0, 0, 0.0},  {ebmAuthentication, 0, 0, 0.03},
                        {ebmWaitMetaData, 0, 20, 0.04}, {ebmWaitMetaData, 10, 20, 0.265},
                        {ebmWaitMetaData, 0, 0, 0.04},  {ebmWaitDataResponse, 5, 10, 0.75},
                        {ebmSimulated, 0, 0, 0.0}};
  for (const Case& c : cases) {
    link.m_state = c.state;
    link.m_iAnswered = c.answered;
    link.m_iQueued = c.queued;
    EXPECT_DOUBLE_EQ(link.GetConnectProgress(), c.progress) << c.state << " " << c.answered;
  }
}

TEST_F(LinkStateTest, FailedSendsDoNotAdvance) {
  link.channelOpen = false;
  link.Connect();
  link.CommandSockConnected();
  link.StatusSockConnected();
  EXPECT_EQ(link.m_state, ebmIdle);
  EXPECT_EQ(host.reasons, std::vector<int>{5});

  FakeLink l;
  RecordingHost h;
  l.SetHost(&h);
  l.Connect();
  l.CommandSockConnected();
  l.failWrites = true;
  l.StatusSockConnected();
  EXPECT_EQ(l.m_state, ebmIdle);
  EXPECT_EQ(h.reasons, std::vector<int>{5});  // reported once, by the write
}

// The host as the main window is: as the connection completes it takes what
// the status pages brought, the nosepiece that page 3 names among it.
class PageReadingHost : public RecordingHost {
 public:
  explicit PageReadingHost(const WidgetMicroscopeBase& link) : link_(link) {}
  void MicConnected() override {
    RecordingHost::MicConnected();
    const uint8_t* p3 = link_.m_protocol.StatusPage[2];
    nosepiece = {p3[ka7::status::page3::Nosepiece], p3[ka7::status::page3::Nosepiece + 1]};
    page4Body = link_.m_protocol.StatusPage[3][ka7::status::kBodyCode];
  }
  std::pair<int, int> nosepiece{-1, -1};
  int page4Body = -1;

 private:
  const WidgetMicroscopeBase& link_;
};

// Pages 3 and 4 come on the status channel, before the last data answer or
// after it: the sequence completes once both are in, whichever way they come.
TEST_F(LinkStateTest, TheSequenceCompletesOnceThePagesItAskedForHaveCome) {
  const auto page3 = Page(3, {{ka7::status::page3::Nosepiece, 0x10}, {ka7::status::page3::Nosepiece + 1, 0x11}});
  const auto page4 = Page(4, {});
  struct Case {
    const char* name;
    uint8_t body;                  // the body code its pages carry
    std::vector<int> withAnswers;  // pages that come as their requests are answered
    std::vector<int> afterwards;   // pages that come after the last answer, in order
  };
  const Case cases[] = {
      {"both with their answers", 'E', {3, 4}, {}},
      {"page 3 after the last answer", 'E', {4}, {3}},
      {"both after it, page 4 first", 'E', {}, {4, 3}},
      {"a Ka7-A, asked for neither", 'A', {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLinkShell();
    const bool e = c.body == 'E';
    FakeLink l;
    PageReadingHost h(l);
    l.SetHost(&h);
    l.Connect();
    l.CommandSockConnected();
    l.StatusSockConnected();
    l.CommandSockReadCore(AnswerTo(l.sent.back(), Words({0, 1, 2, 3, 4, 5})).data());
    l.CommandSockReadCore(AnswerTo(l.sent.back()).data());
    l.HandleStatusPacket(Page(1, {{4, 1}, {16, 1}}, c.body).data());
    l.CommandSockReadCore(AnswerTo(l.sent.back()).data());
    for (int guard = 0; guard < 500 && l.m_state == ebmWaitMetaData; ++guard)
      l.CommandSockReadCore(AnswerTo(Slot(l, l.m_iAnswered)).data());
    l.CommandSockReadCore(AnswerTo(l.sent.back()).data());
    l.HandleStatusPacket(Page(2, {{3, 2}}, c.body).data());
    ASSERT_EQ(l.m_state, ebmWaitDataResponse);
    auto send = [&](int page) { l.HandleStatusPacket((page == 3 ? page3 : page4).data()); };
    std::vector<int> asked;
    for (int guard = 0; guard < 500 && l.m_iAnswered < l.m_iQueued; ++guard) {
      const auto frame = Slot(l, l.m_iAnswered);
      l.CommandSockReadCore(AnswerTo(frame).data());
      const int page = int(qmc::GetBE32(&frame[6]));
      if (qmc::GetBE16(&frame[2]) != 0x0200) continue;
      asked.push_back(page);
      if (std::count(c.withAnswers.begin(), c.withAnswers.end(), page)) send(page);
    }
    ASSERT_EQ(l.m_iAnswered, l.m_iQueued);
    EXPECT_EQ(asked, e ? (std::vector<int>{3, 4}) : std::vector<int>{});
    for (int page : c.afterwards) {
      EXPECT_EQ(l.m_state, ebmWaitDataResponse) << "before page " << page;
      EXPECT_EQ(h.Count(QStringLiteral("Connected")), 0) << "before page " << page;
      send(page);
    }
    ASSERT_EQ(l.m_state, ebmConnected);
    EXPECT_EQ(h.Count(QStringLiteral("Connected")), 1);
    EXPECT_FALSE(l.m_timerPagesAwaited.isActive());
    if (e) {
      EXPECT_EQ(h.nosepiece, std::make_pair(0x10, 0x11)) << "the host took page 3's nosepiece";
      EXPECT_EQ(h.page4Body, int('E'));
    }
    // The same page again, connected: an update, not a second completion.
    if (e) send(3);
    EXPECT_EQ(h.Count(QStringLiteral("Connected")), 1);
  }
}

// A page asked for that never comes holds the sequence only so long: it
// completes with the pages it has; a link reset meanwhile completes nothing.
TEST_F(LinkStateTest, APageThatNeverComesHoldsTheSequenceOnlySoLong) {
  EXPECT_EQ(link.m_timerPagesAwaited.interval(), WidgetMicroscopeBase::kPagesAwaitedMs);
  EXPECT_LT(WidgetMicroscopeBase::kPagesAwaitedMs, WidgetMicroscopeBase::kSequenceTimeoutMs);
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset while waiting" : "waited out");
    host.calls.clear();
    host.reasons.clear();
    ToAccessoryStep();
    link.m_timerPagesAwaited.setInterval(20);
    Status(Page(1, {{4, 1}, {16, 1}}));
    AnswerLast();
    for (int guard = 0; guard < 500 && link.m_state == ebmWaitMetaData; ++guard)
      link.CommandSockReadCore(AnswerTo(Slot(link, link.m_iAnswered)).data());
    AnswerLast();
    Status(Page(2, {{3, 2}}));
    LogCapture log;
    for (int guard = 0; guard < 500 && link.m_iAnswered < link.m_iQueued; ++guard)
      link.CommandSockReadCore(AnswerTo(Slot(link, link.m_iAnswered)).data());
    ASSERT_EQ(link.m_state, ebmWaitDataResponse);
    EXPECT_TRUE(link.m_timerPagesAwaited.isActive());
    EXPECT_TRUE(log.Contains(QStringLiteral("waiting for status page(s) 3 4")));
    if (reset) {
      link.CommandSockDisconnected();
      EXPECT_EQ(link.m_state, ebmIdle);
      EXPECT_FALSE(link.m_timerPagesAwaited.isActive());
      EXPECT_EQ(host.Count(QStringLiteral("Connected")), 0);
      link.m_timerPagesAwaited.setInterval(WidgetMicroscopeBase::kPagesAwaitedMs);
      continue;
    }
    Status(Page(4, {}));
    ASSERT_TRUE(WaitFor([&] { return link.m_state != ebmWaitDataResponse; }));
    EXPECT_EQ(link.m_state, ebmConnected);
    EXPECT_EQ(host.Count(QStringLiteral("Connected")), 1);
    EXPECT_TRUE(log.Contains(QStringLiteral("no status page 3 within 20 ms")));
    link.ResetConnection();
  }
}

TEST_F(LinkStateTest, SequenceTimesOutAndClosedChannelEndsTheConnection) {
  ToAccessoryStep();
  EXPECT_TRUE(link.m_timerSequence.isActive());
  EXPECT_EQ(link.m_timerSequence.interval(), WidgetMicroscopeBase::kSequenceTimeoutMs);
  link.SequenceTimedOut();
  EXPECT_EQ(link.m_state, ebmIdle);
  EXPECT_EQ(host.reasons, std::vector<int>{5});

  host.reasons.clear();
  ToConnected();
  EXPECT_FALSE(link.m_timerSequence.isActive());
  link.SequenceTimedOut();  // connected: nothing to time out
  EXPECT_EQ(link.m_state, ebmConnected);
  link.CommandSockDisconnected();
  EXPECT_EQ(link.m_state, ebmIdle);
  EXPECT_EQ(host.reasons, std::vector<int>{5}) << "a connected body whose channel closes is lost";
  const int connects = link.connects;
  link.Connect();
  EXPECT_EQ(link.connects, connects + 1);
}

TEST_F(LinkStateTest, ConnectedStatusPagesReachTheHost) {
  ToConnected();
  Status(Page(2, {{3, 4}}));
  EXPECT_EQ(host.calls, QStringList{QStringLiteral("Data")});
  EXPECT_EQ(link.m_protocol.sDataUpdate.uiDataUsageMask, 0u);
  host.calls.clear();
  Status(Page(1, {{4, 1}, {16, 1}, {13, 1}}));
  EXPECT_EQ(host.calls, QStringList{QStringLiteral("AccessoryMask")});
  // Change bits while idle start the re-read timer.
  EXPECT_FALSE(link.m_timerChangeSettings.isActive());
  Status(Page(1, {{4, 1}, {16, 1}, {13, 1}, {57, 1}}));
  EXPECT_TRUE(link.m_timerChangeSettings.isActive());
  EXPECT_EQ(link.RequestChangeSettings(), 1);
  EXPECT_FALSE(link.sent.empty());
  EXPECT_EQ(link.m_protocol.sDedicatedRequery.uiDedicatedUsageMask, 0u);
}

// ---- the send queue ----

TEST_F(LinkStateTest, BurstsOfTen) {
  Connected();
  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QStringLiteral("0A04");
  EXPECT_EQ(link.SendCommandList(twelve), 1);
  EXPECT_EQ(link.sent.size(), 10u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(AnswerQueued(), 9);
  EXPECT_EQ(link.sent.size(), 10u);
  EXPECT_EQ(AnswerQueued(), 1);  // the tenth answer starts the next burst
  EXPECT_EQ(link.sent.size(), 12u);
  AnswerQueued();
  EXPECT_EQ(AnswerQueued(), 0);
  EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 1);
  EXPECT_TRUE(link.m_timerChangeSettings.isActive());
}

TEST_F(LinkStateTest, WhichFramesEndABurst) {
  struct Case {
    const char* text;
    bool ends;
  };
  const Case cases[] = {{"0104,1", true}, {"21FF,80,1", true}, {"2300,1", true}, {"23F8,1", true},
                        {"4001", true},   {"6008,1", true},    {"D000", true},   {"D2FF", true},
                        {"2100,1", false}, {"6000,1", false},  {"0200,1", false}, {"D300", false}};
  for (const Case& c : cases) {
    FakeLink l;
    l.m_state = ebmConnected;
    l.SendCommandList({QString::fromLatin1(c.text), QStringLiteral("0A04"), QStringLiteral("0A08")});
    EXPECT_EQ(l.sent.size(), c.ends ? 1u : 3u) << c.text;
  }
}

TEST_F(LinkStateTest, StatusWaitAfterEpiLedSelection) {
  Connected();
  g_iBodyModel = 1;
  link.SendCommandList({QStringLiteral("23F4,2"), QStringLiteral("0200,2"), QStringLiteral("0A04")});
  EXPECT_EQ(link.SentCodes(), QStringList{QStringLiteral("23F4")});
  AnswerQueued();
  EXPECT_EQ(link.SentCodes(), (QStringList{QStringLiteral("23F4"), QStringLiteral("0200")}));
  EXPECT_TRUE(link.m_statusWait.bActive);
  EXPECT_TRUE(link.m_timerWaitStatus.isActive());
  EXPECT_EQ(link.m_timerWaitStatus.interval(), 1000);
  EXPECT_EQ(AnswerQueued(), 9);  // answered, but the page is awaited
  EXPECT_EQ(link.sent.size(), 2u);
  Status(Page(2, {{45, 0x81}}));  // channel 1: not yet
  EXPECT_EQ(link.sent.size(), 2u);
  Status(Page(2, {{45, 0x82}}));
  EXPECT_FALSE(link.m_statusWait.bActive);
  EXPECT_EQ(link.SentCodes(2), QStringList{QStringLiteral("0A04")});
  AnswerQueued();
  EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 1);

  // Without the page the wait ends after its time-out; the switch is unknown.
  FakeLink l;
  l.m_state = ebmConnected;
  l.SendCommandList({QStringLiteral("23F4,3"), QStringLiteral("0200,2"), QStringLiteral("0A04")});
  l.CommandSockReadCore(AnswerTo(Slot(l, 0)).data());
  l.CommandSockReadCore(AnswerTo(Slot(l, 1)).data());
  EXPECT_EQ(l.sent.size(), 2u);
  l.cancelWaitStatus();
  EXPECT_EQ(l.m_protocol.sData.iEpiLedSwitch[2], -1);
  EXPECT_EQ(l.sent.size(), 3u);
}

TEST_F(LinkStateTest, NoStatusWaitWithoutAChannelSelection) {
  const QStringList cases[] = {{QStringLiteral("0200,2"), QStringLiteral("0A04")},
                               {QStringLiteral("23F4,5"), QStringLiteral("0200,2"), QStringLiteral("0A04")}};
  for (const QStringList& texts : cases) {
    FakeLink l;
    l.m_state = ebmConnected;
    l.SendCommandList(texts);
    for (int guard = 0; guard < 10 && l.FramesAnswered() < l.m_iQueued; ++guard)
      l.CommandSockReadCore(AnswerTo(Slot(l, l.FramesAnswered())).data());
    EXPECT_FALSE(l.m_statusWait.bActive) << texts.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(int(l.sent.size()), texts.size());
  }
}

TEST_F(LinkStateTest, PausesBetweenLightSourceCommands) {
  struct Case {
    const char* first;
    const char* second;
    int model;
    int interval;
  };
  const Case cases[] = {{"23F4,1", "23F4,2", 1, 120}, {"23F4,1", "23F4,2", 0, 110}, {"23F8,1", "23F8,2", 0, 600},
                        {"23F8,1", "23F8,2", 1, 300}, {"23F8,1", "4001", 0, 100}};
  for (const Case& c : cases) {
    g_iBodyModel = c.model;
    FakeLink l;
    l.m_state = ebmConnected;
    l.SendCommandList({QString::fromLatin1(c.first), QString::fromLatin1(c.second)});
    ASSERT_EQ(l.sent.size(), 1u);
    EXPECT_EQ(l.CommandSockReadCore(AnswerTo(Slot(l, 0)).data()), 9);
    EXPECT_EQ(l.sent.size(), 1u) << c.first << " " << c.second;
    EXPECT_TRUE(l.m_timerResumeSend.isActive());
    EXPECT_EQ(l.m_timerResumeSend.interval(), c.interval) << c.first << " " << c.second << " " << c.model;
    l.ResumeSend();
    EXPECT_EQ(l.sent.size(), 2u);
    l.m_timerResumeSend.stop();
  }
}

TEST_F(LinkStateTest, RefusedFrameCompletesWithNack) {
  Connected();
  link.SendCommandList({QStringLiteral("0A04"), QStringLiteral("0A08"), QStringLiteral("0A0C")});
  AnswerQueued(qmc::kKindRefused);
  AnswerQueued();
  AnswerQueued();
  EXPECT_EQ(link.m_iRefused, 1);
  EXPECT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(host.calls, (QStringList{QStringLiteral("Dedicated"), QStringLiteral("SendResponse(0,62)")}));
}

TEST_F(LinkStateTest, QueueCompletionDeliversUpdatesInOrder) {
  Connected();
  link.m_protocol.sMetaDataUpdate.uiMetaDataUsageMask = Bit(3);
  link.m_protocol.sDataUpdate.uiDataUsageMask = Bit(3);
  link.m_protocol.bModeUpdated = 1;
  link.SendCommandText(QStringLiteral("0A04"), true);
  AnswerQueued();
  EXPECT_EQ(host.calls, (QStringList{QStringLiteral("MetaData"), QStringLiteral("Data"), QStringLiteral("Dedicated"),
                                     QStringLiteral("Mode"), QStringLiteral("SendResponse(1,62)")}));
  EXPECT_EQ(link.m_protocol.sMetaDataUpdate.uiMetaDataUsageMask, 0u);
  EXPECT_EQ(link.m_protocol.bModeUpdated, 0);
}

// A request made while the one before it waits for its answer (a guide step
// right after another, a hand on the body's state) goes out with that answer,
// in order, and both answers end the queue.
TEST_F(LinkStateTest, ARequestAppendedWhileTheBurstIsOutGoesWithItsAnswer) {
  Connected();
  ASSERT_EQ(link.SendCommandText(QStringLiteral("0A04"), true), 1);
  ASSERT_EQ(link.SendCommandText(QStringLiteral("0A08,1"), true), 1);
  ASSERT_EQ(link.SendCommandText(QStringLiteral("0A0C"), true), 1);
  EXPECT_EQ(link.SentCodes(), QStringList{QStringLiteral("0A04")});
  AnswerQueued();
  EXPECT_EQ(link.SentCodes(), (QStringList{QStringLiteral("0A04"), QStringLiteral("0A08"), QStringLiteral("0A0C")}));
  AnswerQueued();
  EXPECT_EQ(AnswerQueued(), 0);
  EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 1);
  EXPECT_FALSE(link.IsBusy());
}

// The link's own reads (a setting read again for a list, what another host
// changed) keep it busy until answered, but the body is not at work on them:
// a tap's request is not refused for them and goes right behind them. A
// request's frames are work until their answers, the reads after them too.
TEST_F(LinkStateTest, TheLinksOwnReadsAreNoWorkARequestsFramesAre) {
  const struct Case {
    const char* name;
    std::function<int(FakeLink&)> read;
  } cases[] = {
      {"a setting read again", [](FakeLink& l) { return l.ReadDedicatedAgain(QMC_DEDICATED_MASK_1320, 0); }},
      {"what another host changed",
       [](FakeLink& l) {
         l.m_protocol.sDedicatedRequery.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1320;
         return l.RequestChangeSettings();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    l.SetHost(&h);
    l.SetClock(&clock);
    l.m_state = ebmConnected;
    l.m_protocol.sDedicated.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1320;
    auto answerNext = [&] {
      const auto frame = Slot(l, l.FramesAnswered());
      return l.CommandSockReadCore(AnswerTo(frame, {}, qmc::kKindAcknowledged).data());
    };
    ASSERT_EQ(c.read(l), 1);
    const int reads = l.m_iQueued;
    ASSERT_GE(reads, 1);
    EXPECT_TRUE(l.IsBusy());
    EXPECT_FALSE(l.AtWork()) << "a read is no work";
    ASSERT_EQ(l.SendCommandText(QStringLiteral("0A04"), true), 1);
    EXPECT_EQ(l.m_iQueued, reads + 1) << "queued behind the reads";
    EXPECT_TRUE(l.AtWork());
    for (int i = 0; i < reads; ++i) answerNext();
    EXPECT_TRUE(l.AtWork()) << "the request's frame is not answered yet";
    // A read behind the request: the request's answer ends the work.
    ASSERT_EQ(c.read(l), 1);
    EXPECT_TRUE(l.AtWork());
    answerNext();
    EXPECT_TRUE(l.IsBusy());
    EXPECT_FALSE(l.AtWork()) << "only a read left";
    while (l.IsBusy()) answerNext();
    // A new queue starts unmarked: a request in the slot a read had is work.
    ASSERT_EQ(l.SendCommandText(QStringLiteral("0A04"), true), 1);
    EXPECT_EQ(l.m_iQueued, 1);
    EXPECT_TRUE(l.AtWork());
  }
  ResetLinkShell();
}

TEST_F(LinkStateTest, RequestsWhileBusyAppendAndOldQueuesAreAbandoned) {
  Connected();
  link.SendCommandText(QStringLiteral("0A04"), true);
  EXPECT_TRUE(link.IsBusy());
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A08"), true), 1);
  EXPECT_EQ(link.m_iQueued, 2);
  EXPECT_EQ(link.sent.size(), 1u);  // waits for the first answer's burst end
  clock.Advance(10001);
  EXPECT_FALSE(link.IsBusy());
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A0C"), true), 1);
  EXPECT_EQ(link.m_iQueued, 1);
  EXPECT_EQ(link.SentCodes(1), QStringList{QStringLiteral("0A0C")});

  // Not connected, or the body locked: nothing is queued.
  link.m_protocol.sDedicated.iSet0224 = 1;
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A04"), true), 0);
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A04"), false), 1);
  link.m_state = ebmWaitDataResponse;
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A04"), false), 0);
}

// What was sent is taken as held only when the body answered every frame of
// it: a watch on the queue ends answered, refused, or lost, when the link
// resets or the body stops answering, which gives the body up as lost. The
// host hears of every queue that went unanswered.
TEST_F(LinkStateTest, AWatchedQueueEndsWhenEveryFrameIsAnsweredOrTheBodyIsLost) {
  enum Way { kAnswerAll, kRefuseOne, kChannelCloses, kBodySilent, kBodySilentThenARequest };
  const struct Case {
    Way way;
    const char* name;
    SendEnd end;
    std::vector<int> reasons;
    int queuesLost;
  } cases[] = {
      {kAnswerAll, "every frame answered", SendEnd::Answered(), {}, 0},
      {kRefuseOne, "one frame refused", SendEnd::Refused(), {}, 0},
      {kChannelCloses, "the channel closes after one answer", SendEnd::Lost(), {5}, 1},
      {kBodySilent, "no answer for ten seconds", SendEnd::Lost(), {5}, 1},
      // The request that abandons the silent queue goes down with the body.
      {kBodySilentThenARequest, "a request after ten silent seconds", SendEnd::Lost(), {5}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connected();
    host.calls.clear();
    host.reasons.clear();
    host.queuesLost = 0;
    ASSERT_EQ(link.SendCommandList({QStringLiteral("0A04"), QStringLiteral("0A08"), QStringLiteral("0A0C")}), 1);
    const int watch = link.WatchQueue();
    EXPECT_FALSE(link.EndOf(watch).has_value());
    switch (c.way) {
      case kAnswerAll:
        for (int i = 0; i < 3; ++i) AnswerQueued();
        break;
      case kRefuseOne:
        AnswerQueued();
        AnswerQueued(qmc::kKindRefused);
        AnswerQueued();
        break;
      case kChannelCloses:
        AnswerQueued();
        link.CommandSockDisconnected();
        break;
      case kBodySilent:
        AnswerQueued();
        clock.Advance(WidgetMicroscopeBase::kQueueAbandonMs + 1);
        EXPECT_TRUE(WaitFor([&] { return link.EndOf(watch).has_value(); }));
        break;
      case kBodySilentThenARequest:
        clock.Advance(WidgetMicroscopeBase::kQueueAbandonMs + 1);
        link.SendCommandText(QStringLiteral("0A10"), true);
        EXPECT_EQ(link.EndOf(watch), SendEnd::Lost());
        EXPECT_TRUE(WaitFor([&] { return !host.reasons.empty(); }));
        break;
    }
    EXPECT_EQ(link.EndOf(watch), c.end);
    EXPECT_EQ(host.reasons, c.reasons);
    EXPECT_EQ(host.queuesLost, c.queuesLost);
    EXPECT_EQ(link.m_state, c.reasons.empty() ? ebmConnected : ebmIdle);
    link.Unwatch(watch);
    EXPECT_EQ(link.EndOf(watch), SendEnd::Lost()) << "a watch let go is not known";
  }
  // Watched when nothing is under way: answered at once; not connected: lost.
  link.ResetConnection();
  Connected();
  const int idle = link.WatchQueue();
  EXPECT_EQ(link.EndOf(idle), SendEnd::Answered());
  link.m_state = ebmIdle;
  const int gone = link.WatchQueue();
  EXPECT_EQ(link.EndOf(gone), SendEnd::Lost());
}

// A request the link takes no frame of ends not sent, and says why: the body
// locked by another host (also while an earlier queue is under way), or no
// body connected; one that needs no frame ends answered, and a refusal of an
// earlier queue is not counted against it.
TEST_F(LinkStateTest, ARequestTheLinkTakesNoFrameOfEndsNotSentAndSaysWhy) {
  Connected();
  ASSERT_EQ(link.SendCommandList({QStringLiteral("0A04")}), 1);
  AnswerQueued(qmc::kKindRefused);
  QmcMetaData nothing;
  QmcDedicated none;
  QmcModeData noModes;
  ClearModeEntryMasks(noModes);
  EXPECT_EQ(link.SendAll(nothing, none, noModes), 0);
  int watch = link.WatchQueue();
  EXPECT_EQ(link.EndOf(watch), SendEnd::Answered()) << "nothing needed a frame";
  link.Unwatch(watch);

  ASSERT_EQ(link.SendCommandList({QStringLiteral("0A04")}), 1);
  link.m_protocol.sDedicated.iSet0224 = 1;
  EXPECT_EQ(link.SendCommandList({QStringLiteral("0A08")}), 0);
  watch = link.WatchQueue();
  EXPECT_EQ(link.EndOf(watch), SendEnd::NotSent(NotSentBecause::kLocked)) << "the frame under way is not this send's";
  link.Unwatch(watch);
  // An unchecked text goes to a locked body.
  EXPECT_EQ(link.SendCommandText(QStringLiteral("0A0C"), false), 1);
  watch = link.WatchQueue();
  EXPECT_FALSE(link.EndOf(watch).has_value());
  link.Unwatch(watch);

  link.m_state = ebmIdle;
  EXPECT_EQ(link.SendCommandList({QStringLiteral("0A08")}), 0);
  watch = link.WatchQueue();
  EXPECT_EQ(link.EndOf(watch), SendEnd::NotSent(NotSentBecause::kNotConnected));
  link.Unwatch(watch);
}

// A request that waits its turn behind the body's work (a guide's step
// behind a move) looks at the lock as it goes, not as it was queued: another
// host's lock taken meanwhile leaves it unsent, its own watch ending not
// sent, locked, while what the lock does not hold back (a re-read) still goes
// and the queue completes; a lock let go before it goes, or taken after it
// went, changes nothing of it.
TEST_F(LinkStateTest, ARequestThatWaitedItsTurnLooksAtTheLockAsItGoes) {
  enum When { kLockedWhileItWaits, kUnlockedBeforeItGoes, kLockedAfterItWent };
  const struct Case {
    When when;
    const char* name;
    QStringList sent;  // every frame that went out, in order
    SendEnd step;      // how the waiting request's watch ends
  } cases[] = {
      {kLockedWhileItWaits, "locked while it waits", {"0A04", "0A10"}, SendEnd::NotSent(NotSentBecause::kLocked)},
      {kUnlockedBeforeItGoes, "locked and let go again before it goes", {"0A04", "0A08", "0A0C", "0A10"},
       SendEnd::Answered()},
      {kLockedAfterItWent, "locked once it went", {"0A04", "0A08", "0A0C", "0A10"}, SendEnd::Answered()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.ResetConnection();
    Connected();
    link.sent.clear();
    host.calls.clear();
    // The body at work on a frame; the step waits behind it, a re-read behind the step.
    ASSERT_EQ(link.SendCommandText(QStringLiteral("0A04"), true), 1);
    const int work = link.WatchQueue(false);
    ASSERT_EQ(link.SendCommandList({QStringLiteral("0A08"), QStringLiteral("0A0C")}), 1);
    const int step = link.WatchQueue(false);
    ASSERT_EQ(link.SendCommandText(QStringLiteral("0A10"), false), 1);
    const int reread = link.WatchQueue(false);
    ASSERT_EQ(link.SentCodes(), QStringList{QStringLiteral("0A04")}) << "the step waits its turn";
    if (c.when == kLockedWhileItWaits || c.when == kUnlockedBeforeItGoes) link.m_protocol.sDedicated.iSet0224 = 1;
    if (c.when == kUnlockedBeforeItGoes) link.m_protocol.sDedicated.iSet0224 = 0;
    AnswerQueued();
    if (c.when == kLockedAfterItWent) link.m_protocol.sDedicated.iSet0224 = 1;
    for (int guard = 0; guard < 10 && link.FramesAnswered() < link.m_iQueued; ++guard) AnswerQueued();
    EXPECT_EQ(link.SentCodes().join(QLatin1Char(' ')).toStdString(), c.sent.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(link.EndOf(work), SendEnd::Answered());
    EXPECT_EQ(link.EndOf(step), c.step);
    EXPECT_EQ(link.EndOf(reread), SendEnd::Answered()) << "the re-read behind the step went";
    EXPECT_FALSE(link.IsBusy());
    EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 1) << "the queue completed once";
    for (int w : {work, step, reread}) link.Unwatch(w);
    link.m_protocol.sDedicated.iSet0224 = 0;
  }
}

// A request that waited its turn and leaves the queue unsent, found locked,
// takes its frames' marks with it: the link's own read queued behind it is
// still a read (no work a tap is refused for), and the body is not at work
// once only that read is left.
TEST_F(LinkStateTest, ARequestLeavingTheQueueLockedLeavesTheReadBehindItARead) {
  Connected();
  link.m_protocol.sDedicated.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1320;
  ASSERT_EQ(link.SendCommandText(QStringLiteral("0A04"), true), 1);
  ASSERT_EQ(link.SendCommandList({QStringLiteral("0A08"), QStringLiteral("0A0C")}), 1);
  const int step = link.WatchQueue(false);
  link.m_protocol.sDedicatedRequery.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1320;
  ASSERT_EQ(link.RequestChangeSettings(), 1);
  const int queued = link.m_iQueued;
  ASSERT_GE(queued, 4);
  link.m_protocol.sDedicated.iSet0224 = 1;
  AnswerQueued();
  EXPECT_EQ(link.EndOf(step), SendEnd::NotSent(NotSentBecause::kLocked));
  ASSERT_EQ(link.m_iQueued, queued - 2) << "the step's two frames left the queue";
  EXPECT_TRUE(link.IsBusy()) << "the read is not answered yet";
  EXPECT_FALSE(link.AtWork()) << "only the link's own read is left";
  link.Unwatch(step);
  link.m_protocol.sDedicated.iSet0224 = 0;
}

// Every request that would go to a locked body is refused as it is made, the
// walk that reads the epi LED channels again among them (it selects each in
// turn); the follow-up commands with none raised need no frame, and nothing
// of them is refused.
TEST_F(LinkStateTest, TheEpiLedReadingIsRefusedByALockAndFollowUpsWithNoneRaisedNeedNothing) {
  Connected();
  link.m_protocol.AccessoryMask = ACC_EPI_LED;
  link.m_protocol.sDedicated.iSet0224 = 1;
  EXPECT_EQ(link.SendEpiLedReload(), 0);
  int watch = link.WatchQueue(false);
  EXPECT_EQ(link.EndOf(watch), SendEnd::NotSent(NotSentBecause::kLocked));
  link.Unwatch(watch);
  EXPECT_EQ(link.SendFollowUpCommands(), 0);
  watch = link.WatchQueue(false);
  EXPECT_EQ(link.EndOf(watch), SendEnd::Answered()) << "nothing was needed";
  link.Unwatch(watch);
  EXPECT_TRUE(link.sent.empty());

  link.m_protocol.sDedicated.iSet0224 = 0;
  EXPECT_EQ(link.SendEpiLedReload(), 1);
  EXPECT_EQ(link.SentCodes().value(0), QStringLiteral("23F4"));
}

// A sender that goes on follows its send without holding the body to an
// answer within kQueueAbandonMs: a body that works long is not given up for
// it. The watch ends answered with the queue, or lost with it, also when a
// later request abandons a silent queue (the body stays connected); a
// request the window dropped while the link was busy ends not sent.
TEST_F(LinkStateTest, AFollowingWatchLeavesTheBodyTheTimeItTakes) {
  enum Way { kAnsweredLate, kChannelCloses, kAbandonedByARequest };
  const struct Case {
    Way way;
    const char* name;
    SendEnd end;
    bool connected;
  } cases[] = {
      {kAnsweredLate, "answered after twice the time a waiting watch gives", SendEnd::Answered(), true},
      {kChannelCloses, "the channel closes", SendEnd::Lost(), false},
      {kAbandonedByARequest, "a request after ten silent seconds", SendEnd::Lost(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connected();
    host.reasons.clear();
    ASSERT_EQ(link.SendCommandList({QStringLiteral("0A04"), QStringLiteral("0A08")}), 1);
    const int watch = link.WatchQueue(false);
    EXPECT_FALSE(link.EndOf(watch).has_value());
    clock.Advance(WidgetMicroscopeBase::kQueueAbandonMs + 1);
    link.CheckWatchedQueue();
    EXPECT_EQ(link.m_state, ebmConnected) << "the body working long is not given up";
    switch (c.way) {
      case kAnsweredLate:
        clock.Advance(WidgetMicroscopeBase::kQueueAbandonMs);
        AnswerQueued();
        EXPECT_FALSE(link.EndOf(watch).has_value());
        AnswerQueued();
        break;
      case kChannelCloses:
        link.CommandSockDisconnected();
        break;
      case kAbandonedByARequest:
        EXPECT_EQ(link.SendCommandText(QStringLiteral("0A10"), true), 1);
        break;
    }
    EXPECT_EQ(link.EndOf(watch), c.end);
    EXPECT_EQ(link.m_state == ebmConnected, c.connected);
    link.Unwatch(watch);
    if (c.connected) {
      QCoreApplication::processEvents();
      EXPECT_TRUE(host.reasons.empty()) << "a follower gives no body up";
    }
  }
  Connected();
  ASSERT_EQ(link.SendCommandList({QStringLiteral("0A04")}), 1);
  link.NoteNotSent(NotSentBecause::kBusy);
  const int dropped = link.WatchQueue(false);
  EXPECT_EQ(link.EndOf(dropped), SendEnd::NotSent(NotSentBecause::kBusy)) << "the frame under way is not this send's";
  link.Unwatch(dropped);
}

// A body at work answers a frame once its work ends: a move, an
// initialisation, a mode run, a Z escape has the driver's bound for a body's
// answer, and a body whose status pages keep coming is not silent whatever it
// owes. A body that says nothing at all for ten seconds while a frame waits,
// or answers nothing within the driver's bound, is given up as lost.
TEST_F(LinkStateTest, ABodyAtWorkIsWaitedForAndASilentOneIsGivenUp) {
  constexpr qint64 kAbandon = linkbounds::kQueueAbandonMs;
  constexpr qint64 kAnswer = linkbounds::kBodyAnswerMs;
  enum Heard { kNothing, kPagesEvery5s };
  const struct Case {
    const char* name;
    const char* frame;
    Heard heard;
    qint64 waitMs;  // how long the body takes, or is silent, before the end
    bool answers;   // the body answers at the end
  } cases[] = {
      {"a stage move of five minutes", "D1A8,500000,1,0", kNothing, kAnswer, true},
      {"a move of several units", "21FF,A8,500000,AC,300000", kNothing, kAnswer, true},
      {"a mode run", "4001,1", kNothing, kAnswer, true},
      {"an initialisation", "D080", kNothing, kAnswer, true},
      {"a Z escape", "23A0,9,1", kNothing, kAnswer, true},
      {"a query answered late, status pages coming", "0A04", kPagesEvery5s, 120000, true},
      {"a move never answered", "D1A8,500000,1,0", kNothing, kAnswer + 1, false},
      {"a move never answered, status pages coming", "D1A8,500000,1,0", kPagesEvery5s, kAnswer + 1, false},
      {"a query, the body silent", "0A04", kNothing, kAbandon + 1, false},
      {"a query never answered, status pages coming", "0A04", kPagesEvery5s, kAnswer + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.ResetConnection();
    Connected();
    host.calls.clear();
    host.reasons.clear();
    host.queuesLost = 0;
    link.sent.clear();
    ASSERT_EQ(link.SendCommandText(QString::fromLatin1(c.frame), true), 1);
    ASSERT_EQ(link.sent.size(), 1u);
    const int watch = link.WatchQueue();
    // The time passes in steps, each looked at by the watch; now and then a
    // request (a re-read of changed settings, a tap) joins the queue.
    const qint64 step = c.heard == kPagesEvery5s ? 5000 : 500;
    const qint64 requestsAt[] = {11000, 60000, 200000};
    size_t requests = 0;
    qint64 passed = 0;
    bool lost = false;
    while (passed < c.waitMs && !lost) {
      const qint64 next = std::min(step, c.waitMs - passed);
      clock.Advance(next);
      passed += next;
      if (c.heard == kPagesEvery5s) Status(Page(2, {{3, 2}}));
      link.CheckWatchedQueue();
      if (requests < std::size(requestsAt) && passed >= requestsAt[requests]) {
        ++requests;
        EXPECT_EQ(link.SendCommandText(QStringLiteral("0A10"), true), 1) << "at " << passed << " ms";
        // What the request's queue reset posted has run.
        QCoreApplication::processEvents();
      }
      lost = link.EndOf(watch).has_value() || !host.reasons.empty();
      if (passed < c.waitMs || c.answers) {
        ASSERT_FALSE(lost) << "taken as lost after " << passed << " ms";
        EXPECT_TRUE(link.IsBusy()) << "at " << passed << " ms";
      }
    }
    if (c.answers) {
      EXPECT_EQ(host.queuesLost, 0);
      while (link.FramesAnswered() < link.m_iQueued) ASSERT_NE(AnswerQueued(), -1);
      EXPECT_EQ(link.EndOf(watch), SendEnd::Answered());
      EXPECT_TRUE(host.reasons.empty());
      EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 1) << host.calls.join(' ').toStdString();
      EXPECT_EQ(link.m_state, ebmConnected);
    } else {
      EXPECT_EQ(link.EndOf(watch), SendEnd::Lost());
      EXPECT_EQ(host.reasons, std::vector<int>{MicLinkHost::kBodyLost});
      EXPECT_EQ(host.Count(QStringLiteral("SendResponse(1,62)")), 0);
      EXPECT_EQ(link.m_state, ebmIdle);
    }
    link.Unwatch(watch);
  }
}

// The body read again while the link's own read is still out (what another
// host changed, read just before a refused send is answered): the body
// answers that read first, then the sequence's frames; the sequence does not
// take the old queue for its own and reaches the connection.
TEST_F(LinkStateTest, AReadAgainWhileTheLinksOwnReadIsOutReachesTheConnection) {
  ToConnected();
  link.m_protocol.sDedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_1320;
  link.m_protocol.sDedicatedRequery.uiDedicatedUsageMask = QMC_DEDICATED_MASK_1320;
  ASSERT_EQ(link.RequestChangeSettings(), 1);
  ASSERT_TRUE(link.IsBusy());
  const size_t outstanding = link.sent.size();
  ASSERT_GE(outstanding, 1u);
  link.ReloadConfiguration();
  ASSERT_EQ(link.m_state, ebmWaitAccessoryMask);
  ASSERT_EQ(link.SentCodes(outstanding), QStringList{QStringLiteral("0200")});
  // The body answers every frame it was handed, in turn, and sends the
  // status pages the sequence asks for.
  size_t next = 0;
  for (int guard = 0; guard < 2000 && link.m_state != ebmConnected && link.m_state != ebmIdle && next < link.sent.size();
       ++guard) {
    const std::vector<uint8_t> frame = link.sent.at(next++);
    link.CommandSockReadCore(AnswerTo(frame).data());
    if (qmc::GetBE16(&frame[2]) == 0x0200) {
      const uint32_t page = qmc::GetBE32(&frame[6]);
      if (page == 1) Status(Page(1, {{4, 1}, {16, 1}}));
      else if (page == 2) Status(Page(2, {{3, 2}}));
      else ServePageAskedBy(link, frame);
    }
  }
  EXPECT_EQ(link.m_state, ebmConnected) << "sent " << link.SentCodes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(host.calls.contains(QStringLiteral("Connected")));
  EXPECT_FALSE(link.IsBusy());
}

TEST_F(LinkStateTest, FullQueueRefusesWithALogLine) {
  Connected();
  LogCapture log;
  link.channelOpen = true;
  QStringList many;
  for (int i = 0; i < WidgetMicroscopeBase::kQueueSlots + 6; ++i) many << QStringLiteral("0A04");
  link.SendCommandList(many);
  EXPECT_EQ(link.m_iQueued, WidgetMicroscopeBase::kQueueSlots);
  EXPECT_TRUE(log.Contains(QStringLiteral("Send queue full")));
  // A builder's list that does not fit is refused whole.
  QmcData change;
  change.uiDataUsageMask = Bit(3);
  link.SendDataChange(change);
  EXPECT_EQ(link.m_iQueued, WidgetMicroscopeBase::kQueueSlots);
}

TEST_F(LinkStateTest, PasswordNeverInTheLog) {
  LogCapture log;
  uint8_t frame[qmc::kWireSize];
  MicProtocol p;
  ASSERT_EQ(p.MakeTextCommandFrame(QStringLiteral("1000,98,pa55word,0"), frame), 1);
  WidgetMicroscopeBase::LogFrame("Command", frame, qmc::kWireSize, 1);
  const auto answer = AnswerFrame(0x1800, Concat({Register(100, "NAME"), Register(98, "pa55word")}));
  WidgetMicroscopeBase::LogFrame("[ACK]", answer.data(), qmc::kWireSize, 1);
  const QString hex = QString::fromLatin1(QByteArray("pa55word").toHex().toUpper());
  ASSERT_EQ(log.lines.size(), 2);
  for (const QString& line : log.lines) {
    EXPECT_FALSE(line.contains(hex)) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("2A2A2A2A2A2A2A2A"))) << line.toStdString();
  }
  EXPECT_TRUE(log.lines.at(1).contains(QString::fromLatin1(QByteArray("NAME").toHex().toUpper())));
}

}  // namespace
