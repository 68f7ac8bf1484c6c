// The walks over the epi LED channels in the link's queue: the connection and a
// reload read status page 2 once with each channel selected, then leave the
// body on the channel it showed as the walk began, or on one that another
// selected while it ran; a data set over every channel leaves it on the
// channel it asks for, or as a reload does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Ka7UsageBits.h"
#include "LinkFakes.h"
#include "MaskBit.h"

using namespace linktest;
using ka7::Bit;

namespace {

// A body behind the fake link: it answers each frame in turn, takes an epi LED
// channel selection and sends status page 2 (byte 45: its channel) when asked.
// `meanwhile` runs as each frame reaches it, before it acts: another host, or
// the body's own panel, may select a channel then.
class EpiLedBody {
 public:
  explicit EpiLedBody(int channel) : channel(channel) {}

  // Answers until the link has nothing outstanding, or until `until` holds
  // before the next frame; a wait for a page that does not come, and a pause,
  // end as their timers would.
  void Serve(FakeLink& l, const std::function<bool(const EpiLedBody&, const FakeLink&)>& until = {}) {
    for (int guard = 0; guard < 5000; ++guard) {
      if (until && until(*this, l)) return;
      if (next_ < l.sent.size()) {
        const std::vector<uint8_t> frame = l.sent[next_++];
        Take(l, frame);
      } else if (l.m_timerResumeSend.isActive()) {
        l.m_timerResumeSend.stop();
        l.ResumeSend();
      } else if (l.m_timerWaitStatus.isActive()) {
        l.m_timerWaitStatus.stop();
        l.cancelWaitStatus();
      } else {
        return;
      }
    }
    ADD_FAILURE() << "the link never settled";
  }
  void SendPage(FakeLink& l, int shown) const { l.HandleStatusPacket(Page(2, {{45, shown}}).data()); }
  // The link has gone: the frames it sent still reach the body, unanswered.
  void TakeTheRest(const FakeLink& l) {
    for (; next_ < l.sent.size(); ++next_) {
      const uint16_t code = qmc::GetBE16(&l.sent[next_][2]);
      const uint32_t arg = qmc::GetBE32(&l.sent[next_][6]);
      if (code == 0x23F4 && arg >= 1 && arg <= 4) selections.push_back(channel = int(arg));
    }
  }
  // The code of the next frame the link sent that the body has not taken; 0 none.
  uint16_t NextCode(const FakeLink& l) const { return next_ < l.sent.size() ? qmc::GetBE16(&l.sent[next_][2]) : 0; }

  int channel;
  std::function<void(EpiLedBody&, FakeLink&, uint16_t code, uint32_t arg)> meanwhile;
  std::vector<int> selections;  // the link's channel selections, in order

 private:
  void Take(FakeLink& l, const std::vector<uint8_t>& frame) {
    const uint16_t code = qmc::GetBE16(&frame[2]);
    const uint32_t arg = qmc::GetBE32(&frame[6]);
    if (meanwhile) meanwhile(*this, l, code, arg);
    if (code == 0x23F4 && arg >= 1 && arg <= 4) {
      channel = int(arg);
      selections.push_back(channel);
    }
    l.CommandSockReadCore(AnswerTo(frame, code == 0x5820 ? Words({0, 1, 2, 3, 4, 5}) : std::vector<uint8_t>{}).data());
    if (code == 0x0200 && arg == 1) l.HandleStatusPacket(Page(1, {{4, 1}, {ka7::status::page1::Epi_LED, 1}}).data());
    if (code == 0x0200 && arg == 2) SendPage(l, channel);
    if (code == 0x0200 && (arg == 3 || arg == 4)) l.HandleStatusPacket(Page(int(arg), {}).data());
  }
  size_t next_ = 0;
};

class EpiLedWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkShell(); }
  void TearDown() override { ResetLinkShell(); }
};

// The link connected to `body`, with the LED illuminator, once a page has
// shown the body's channel.
::testing::AssertionResult ConnectedTo(EpiLedBody& body, FakeLink& l, RecordingHost& h) {
  l.SetHost(&h);
  l.m_state = ebmConnected;
  l.m_protocol.AccessoryMask = ACC_EPI_LED;
  l.m_protocol.sData.uiDataUsageMask = l.m_protocol.MakeDataUsageMask(ACC_EPI_LED);
  body.SendPage(l, body.channel);
  if (l.m_protocol.ShownEpiLedChannel() != body.channel)
    return ::testing::AssertionFailure() << "the page shows " << l.m_protocol.ShownEpiLedChannel();
  return ::testing::AssertionSuccess();
}

// The link on its way to the body: connecting, both channels up, the data
// queries sent.
void BeginConnection(FakeLink& l, RecordingHost& h) {
  l.SetHost(&h);
  l.Connect();
  l.CommandSockConnected();
  l.StatusSockConnected();
}

using Meanwhile = std::function<void(EpiLedBody&, FakeLink&, uint16_t, uint32_t)>;

// Another selects `to` when the walk's page request reaches the body on `on`
// (and, with `after`, once the link has selected that many channels).
Meanwhile AnotherSelects(int on, int to, size_t after = 0) {
  return [on, to, after, done = false](EpiLedBody& b, FakeLink&, uint16_t code, uint32_t arg) mutable {
    if (done || code != 0x0200 || arg != 2 || b.channel != on || b.selections.size() < after) return;
    done = true;
    b.channel = to;
  };
}

// Each channel is read in turn and then the one the body showed is selected
// again, waiting for the page that shows it; a body that showed none is left
// where the walk ends.
TEST_F(EpiLedWalkTest, TheConnectionLeavesTheBodyOnTheChannelItShowed) {
  const struct {
    int found;
    int left;
  } cases[] = {{2, 2}, {3, 3}, {1, 1}, {4, 4}, {0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    LogCapture log;
    FakeLink l;
    RecordingHost h;
    EpiLedBody body(c.found);
    BeginConnection(l, h);
    body.Serve(l);
    ASSERT_EQ(l.m_state, ebmConnected) << h.calls.join(QLatin1Char(' ')).toStdString();
    ASSERT_NE(l.m_protocol.AccessoryMask & ACC_EPI_LED, 0u);
    EXPECT_EQ(body.selections, (std::vector<int>{1, 2, 3, 4, c.left}));
    EXPECT_EQ(body.channel, c.left);
    EXPECT_EQ(l.m_protocol.sData.iEpiLedUnit, c.left);
    // Five status waits: one per channel, one on the channel selected again.
    QStringList waits;
    for (const QString& line : log.lines)
      if (line.contains(QStringLiteral("Status wait target"))) waits << line;
    ASSERT_EQ(waits.size(), 5);
    EXPECT_TRUE(waits.last().contains(QStringLiteral("[23F4,%1]").arg(c.left))) << waits.last().toStdString();
  }
}

// A reload while connected: the channel found is the one the body shows as the
// walk begins, after what was queued before it; a selection queued after it,
// or one that another makes while it runs and a page shows, is not undone.
TEST_F(EpiLedWalkTest, AReloadLeavesTheBodyOnTheChannelItFoundOrOnAnothersChoice) {
  auto anotherSelects = [](int on, int to) { return AnotherSelects(on, to, size_t(on)); };
  const struct {
    const char* what;
    int found;
    QStringList before, after;  // the program's own requests around the reload
    Meanwhile meanwhile;
    std::vector<int> selections;
    int left;
  } cases[] = {
      {"nothing else", 2, {}, {}, {}, {1, 2, 3, 4, 2}, 2},
      {"a selection queued before the reload is what the walk finds",
       1,
       {QStringLiteral("23F4,3"), QStringLiteral("0200,2")},
       {},
       {},
       {3, 1, 2, 3, 4, 3},
       3},
      {"a selection queued after the reload comes after it",
       2,
       {},
       {QStringLiteral("23F4,1"), QStringLiteral("0200,2")},
       {},
       {1, 2, 3, 4, 2, 1},
       1},
      {"another selects channel 1 while the walk waits for channel 3", 2, {}, {}, anotherSelects(3, 1),
       {1, 2, 3, 4, 1}, 1},
      {"another selects channel 2 while the walk waits for its last channel", 1, {}, {}, anotherSelects(4, 2),
       {1, 2, 3, 4, 2}, 2},
      {"a late page of the channel before the walk's selection is not another's",
       1,
       {},
       {},
       [](EpiLedBody& b, FakeLink& l, uint16_t code, uint32_t arg) {
         if (code == 0x23F4 && arg == 4) b.SendPage(l, b.channel);
       },
       {1, 2, 3, 4, 1},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLink l;
    RecordingHost h;
    EpiLedBody body(c.found);
    ASSERT_TRUE(ConnectedTo(body, l, h));
    if (!c.before.isEmpty()) l.SendCommandList(c.before);
    ASSERT_EQ(l.SendEpiLedReload(), 1);
    if (!c.after.isEmpty()) l.SendCommandList(c.after);
    body.meanwhile = c.meanwhile;
    body.Serve(l);
    EXPECT_EQ(body.selections, c.selections);
    EXPECT_EQ(body.channel, c.left);
    EXPECT_EQ(l.m_protocol.sData.iEpiLedUnit, c.left);
    EXPECT_EQ(h.Count(QStringLiteral("SendResponse(1,62)")), 1) << h.calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(l.IsBusy());
  }
}

// A data set over every channel (a guide's, the pad's switch, a popup's
// Cancel) steps the body through channels 1 to 4: it ends on the channel the
// request switches on alone, or else on the one the body showed as the walk
// began (after what was queued before it; not the state model's, which may
// lag behind), or on one that another selected while it ran.
TEST_F(EpiLedWalkTest, ADataSetOverEveryChannelEndsOnTheChannelAskedOrFound) {
  const std::vector<int> walk{1, 1, 2, 2, 3, 3, 4, 4};
  auto then = [&](std::initializer_list<int> more) {
    std::vector<int> v = walk;
    v.insert(v.end(), more);
    return v;
  };
  const struct {
    const char* what;
    int found;  // the channel the body shows
    int model;  // the state model's channel
    int lit;    // the one channel the request switches on (0: every channel off)
    QStringList before;
    Meanwhile meanwhile;
    std::vector<int> selections;
    int left;
  } cases[] = {
      {"every channel off", 3, 3, 0, {}, {}, then({3}), 3},
      {"every channel off, the state model not yet on the page's channel", 3, 1, 0, {}, {}, then({3}), 3},
      {"LED2 on alone", 3, 3, 2, {}, {}, then({2}), 2},
      {"LED4 on alone", 1, 1, 4, {}, {}, walk, 4},
      {"every channel off after a selection queued before",
       1,
       1,
       0,
       {QStringLiteral("23F4,2"), QStringLiteral("0200,2")},
       {},
       [&] {
         std::vector<int> v{2};
         v.insert(v.end(), walk.begin(), walk.end());
         v.push_back(2);
         return v;
       }(),
       2},
      {"every channel off, another selects channel 1 while the walk waits for channel 3", 2, 2, 0, {},
       AnotherSelects(3, 1), then({1}), 1},
      {"LED2 on alone, another selects channel 1 meanwhile", 3, 3, 2, {}, AnotherSelects(3, 1), then({2}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    EpiLedBody body(c.found);
    ASSERT_TRUE(ConnectedTo(body, l, h));
    g_sData.iEpiLedUnit = c.model;
    if (!c.before.isEmpty()) l.SendCommandList(c.before);
    QmcData r;
    InitQmcData(r);
    r.uiDataUsageMask = Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
    r.iEpiLedUnit = 0;
    for (int ch = 1; ch <= 4; ++ch) r.iEpiLedSwitch[ch - 1] = ch == c.lit ? 1 : 0;
    ASSERT_EQ(l.SendDataChange(r), 1);
    body.meanwhile = c.meanwhile;
    body.Serve(l);
    EXPECT_EQ(body.selections, c.selections);
    EXPECT_EQ(body.channel, c.left);
    EXPECT_EQ(l.m_protocol.sData.iEpiLedUnit, c.left);
    EXPECT_EQ(h.Count(QStringLiteral("SendResponse(1,62)")) + h.Count(QStringLiteral("SendResponse(0,62)")), 1)
        << h.calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(l.IsBusy());
  }
}

using Until = std::function<bool(const EpiLedBody&, const FakeLink&)>;

Until AfterSelections(size_t n) {
  return [n](const EpiLedBody& b, const FakeLink&) { return b.selections.size() >= n; };
}

// The link ends (the program's end) while a walk runs: the channel the walk
// found, or one another selected meanwhile, is selected at once and its
// answer waited for. Nothing is sent when no walk has begun, nor when its last
// selection has been answered.
TEST_F(EpiLedWalkTest, TheLinksEndDuringAWalkSelectsTheChannelFoundAgain) {
  enum class Start { Connection, Reload, ReloadAfterOwnSelection, Nothing };
  const struct {
    const char* what;
    Start start;
    int found;
    Until until;
    Meanwhile meanwhile;
    int putBack;  // 0: nothing sent as the link ends
    int left;
  } cases[] = {
      {"the connection's walk after its first selection", Start::Connection, 3, AfterSelections(1), {}, 3, 3},
      {"the connection's walk after its second selection", Start::Connection, 3, AfterSelections(2), {}, 3, 3},
      {"a reload after its first selection", Start::Reload, 3, AfterSelections(1), {}, 3, 3},
      {"a reload after its fourth selection", Start::Reload, 2, AfterSelections(4), {}, 2, 2},
      {"a reload after another selected channel 1", Start::Reload, 2, AfterSelections(4), AnotherSelects(3, 1, 3),
       1, 1},
      {"a reload whose last selection went out unanswered", Start::Reload, 2,
       [](const EpiLedBody& b, const FakeLink& l) { return b.selections.size() == 4 && b.NextCode(l) == 0x23F4; },
       {}, 2, 2},
      {"a reload whose last selection was answered", Start::Reload, 2, AfterSelections(5), {}, 0, 2},
      {"a reload queued behind the program's own selection, not begun", Start::ReloadAfterOwnSelection, 1,
       [](const EpiLedBody&, const FakeLink&) { return true; }, {}, 0, 4},
      {"no walk", Start::Nothing, 2, {}, {}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    LogCapture log;
    FakeLink l;
    RecordingHost h;
    EpiLedBody body(c.found);
    body.meanwhile = c.meanwhile;
    if (c.start == Start::Connection) {
      BeginConnection(l, h);
    } else {
      ASSERT_TRUE(ConnectedTo(body, l, h));
      if (c.start == Start::ReloadAfterOwnSelection) l.SendCommandList({QStringLiteral("23F4,4"), QStringLiteral("0200,2")});
      if (c.start != Start::Nothing) {
        ASSERT_EQ(l.SendEpiLedReload(), 1);
      }
    }
    body.Serve(l, c.until);
    const size_t before = l.sent.size();
    l.PutBackEpiLedChannel();
    if (c.putBack == 0) {
      EXPECT_EQ(l.sentAtEnd, 0);
      EXPECT_EQ(l.sent.size(), before);
    } else {
      ASSERT_EQ(l.sentAtEnd, 1);
      EXPECT_EQ(qmc::GetBE16(&l.sent.back()[2]), 0x23F4);
      EXPECT_EQ(qmc::GetBE32(&l.sent.back()[6]), uint32_t(c.putBack));
      EXPECT_TRUE(log.Contains(QStringLiteral("channel %1 selected again: the body has answered.").arg(c.putBack)));
    }
    body.TakeTheRest(l);
    EXPECT_EQ(body.channel, c.left);
    EXPECT_TRUE(h.reasons.empty()) << "the end reports nothing";
  }
}

// A body that does not answer the selection as the link ends: the wait ends,
// and the log says so.
TEST_F(EpiLedWalkTest, TheLinksEndSaysWhenTheBodyDoesNotAnswer) {
  LogCapture log;
  FakeLink l;
  RecordingHost h;
  EpiLedBody body(2);
  ASSERT_TRUE(ConnectedTo(body, l, h));
  ASSERT_EQ(l.SendEpiLedReload(), 1);
  body.Serve(l, AfterSelections(1));
  l.answersAtEnd = false;
  l.PutBackEpiLedChannel(250);
  EXPECT_EQ(l.sentAtEnd, 1);
  EXPECT_TRUE(log.Contains(QStringLiteral("Epi LED channel 2 selected again: no answer of the body within 250 ms.")));
}

// Where the link has the channels' states without a walk, the connection
// selects no channel and takes them for the channels the page does not show;
// where it has none, or a value out of range, it walks as before.
TEST_F(EpiLedWalkTest, TheConnectionTakesTheChannelsWithoutAWalkWhereTheLinkHasThem) {
  const struct {
    const char* what;
    bool has;
    int32_t steps[4];
    int32_t switches[4];
    bool walks;
  } cases[] = {
      {"taken", true, {2, 5, 7, 0}, {1, 0, 1, 1}, false},
      {"none to be had", false, {2, 5, 7, 0}, {1, 0, 1, 1}, true},
      {"a step out of range", true, {2, 8, 7, 0}, {1, 0, 1, 1}, true},
      {"a switch out of range", true, {2, 5, 7, 0}, {1, -1, 1, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    l.takesEpiLedChannels = c.has;
    std::copy(std::begin(c.steps), std::end(c.steps), std::begin(l.epiSteps));
    std::copy(std::begin(c.switches), std::end(c.switches), std::begin(l.epiSwitches));
    EpiLedBody body(3);
    BeginConnection(l, h);
    body.Serve(l);
    ASSERT_EQ(l.m_state, ebmConnected) << h.calls.join(QLatin1Char(' ')).toStdString();
    const QmcData& d = l.m_protocol.sData;
    EXPECT_EQ(d.iEpiLedUnit, 3);
    if (c.walks) {
      EXPECT_EQ(body.selections, (std::vector<int>{1, 2, 3, 4, 3}));
      continue;
    }
    EXPECT_TRUE(body.selections.empty());
    EXPECT_EQ(l.SentCodes().filter(QStringLiteral("23F4")), QStringList{});
    // The page shows channel 3 (step 0, off); the others are the link's.
    for (int k : {0, 1, 3}) {
      EXPECT_EQ(d.iEpiLedPos[k], c.steps[k]) << "channel " << k + 1;
      EXPECT_EQ(d.iEpiLedSwitch[k], c.switches[k]) << "channel " << k + 1;
    }
    EXPECT_EQ(d.iEpiLedPos[2], 0);
    EXPECT_EQ(d.iEpiLedSwitch[2], 0);
  }
}

// Two reloads in one queue: the second finds what the first left.
TEST_F(EpiLedWalkTest, TwoReloadsInOneQueueEachLeaveTheChannel) {
  FakeLink l;
  l.m_state = ebmConnected;
  l.m_protocol.AccessoryMask = ACC_EPI_LED;
  EpiLedBody body(3);
  body.SendPage(l, 3);
  ASSERT_EQ(l.SendEpiLedReload(), 1);
  ASSERT_EQ(l.SendEpiLedReload(), 1);
  body.Serve(l);
  EXPECT_EQ(body.selections, (std::vector<int>{1, 2, 3, 4, 3, 1, 2, 3, 4, 3}));
  EXPECT_EQ(body.channel, 3);
}

}  // namespace

namespace {

bool IsSelection(const FakeLink& l, size_t i) {
  const uint32_t arg = qmc::GetBE32(&l.sent.at(i)[6]);
  return l.SentCode(i) == 0x23F4 && arg >= 1 && arg <= 4;
}

// The link tells the server of each of its walks over the epi LED channels
// (should the program end in one, the server selects the channel found
// again): as its first selection goes out, and its end once the body has
// answered its last selection, before anything after it goes out.
TEST_F(EpiLedWalkTest, AWalkIsToldAsItsFirstSelectionGoesOutAndEndedOnceItsLastIsAnswered) {
  enum class Start { Connection, Reload, TwoReloads, DataSet, DataSetLed2, Texts, OneChannel };
  const struct {
    const char* what;
    Start start;
    size_t walks;
    int left;
  } cases[] = {
      {"the connection's walk", Start::Connection, 1, 3},
      {"a reload", Start::Reload, 1, 3},
      {"two reloads in one queue", Start::TwoReloads, 2, 3},
      {"a data set that switches every channel off", Start::DataSet, 1, 3},
      // Ends on the channel asked: a walk all the same.
      {"a data set that switches LED2 on alone", Start::DataSetLed2, 1, 2},
      {"command texts that select two channels", Start::Texts, 1, 1},
      {"command texts that select one channel: no walk", Start::OneChannel, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    l.tellAnswer = 0;
    EpiLedBody body(3);
    if (c.start == Start::Connection) {
      BeginConnection(l, h);
    } else {
      ASSERT_TRUE(ConnectedTo(body, l, h));
      if (c.start == Start::DataSet || c.start == Start::DataSetLed2) {
        QmcData r;
        InitQmcData(r);
        r.uiDataUsageMask = Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
        r.iEpiLedUnit = 0;
        for (int ch = 1; ch <= 4; ++ch) r.iEpiLedSwitch[ch - 1] = c.start == Start::DataSetLed2 && ch == 2 ? 1 : 0;
        ASSERT_EQ(l.SendDataChange(r), 1);
      } else if (c.start == Start::Texts) {
        ASSERT_EQ(l.SendCommandList({QStringLiteral("23F4,2"), QStringLiteral("23F4,6"), QStringLiteral("23F4,1"),
                                     QStringLiteral("0200,2")}),
                  1);
      } else if (c.start == Start::OneChannel) {
        ASSERT_EQ(l.SendCommandList({QStringLiteral("23F4,1"), QStringLiteral("23F4,6"), QStringLiteral("0200,2")}), 1);
      } else {
        ASSERT_EQ(l.SendEpiLedReload(), 1);
        if (c.start == Start::TwoReloads) {
          ASSERT_EQ(l.SendEpiLedReload(), 1);
        }
      }
    }
    body.Serve(l);
    ASSERT_EQ(body.channel, c.left);
    ASSERT_FALSE(l.IsBusy());
    ASSERT_EQ(l.told.size(), 2 * c.walks);
    size_t from = 0;  // the frames after the last walk told as ended
    for (size_t w = 0; w < c.walks; ++w) {
      SCOPED_TRACE(testing::Message() << "walk " << w + 1);
      const FakeLink::Told& begin = l.told[2 * w];
      const FakeLink::Told& end = l.told[2 * w + 1];
      ASSERT_TRUE(begin.begin);
      ASSERT_FALSE(end.begin);
      ASSERT_LT(begin.sent, end.sent);
      for (size_t i = from; i < begin.sent; ++i) EXPECT_FALSE(IsSelection(l, i)) << "a selection before the begin";
      EXPECT_TRUE(IsSelection(l, begin.sent)) << "the begin is told as the first selection goes out";
      EXPECT_TRUE(IsSelection(l, end.sent - 1)) << "the end follows the last selection";
      EXPECT_EQ(end.queueAnswered, end.queueSent) << "the end waits for the body's answer, and comes before the next frame";
      from = end.sent;
    }
    if (c.walks > 0) {
      for (size_t i = from; i < l.sent.size(); ++i) EXPECT_FALSE(IsSelection(l, i)) << "a selection after the end";
    }
  }
}

// The server answers a walk's begin with the channel it is to end on: another
// host's walk under way found that one (the page shows that walk's
// selection), or one whose host ended was put back a moment ago. Without a
// server the channel the page shows is the one found, as before.
TEST_F(EpiLedWalkTest, AWalkEndsOnTheChannelTheServerAnswers) {
  const struct {
    const char* what;
    int answer;
    Meanwhile meanwhile;
    int left;
  } cases[] = {
      {"no server takes it", -1, {}, 3},
      {"the server cannot say", 0, {}, 3},
      {"the server answers channel 2", 2, {}, 2},
      {"the server answers channel 2, another selects channel 1 meanwhile", 2, AnotherSelects(3, 1, 3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    l.tellAnswer = c.answer;
    EpiLedBody body(3);
    ASSERT_TRUE(ConnectedTo(body, l, h));
    ASSERT_EQ(l.SendEpiLedReload(), 1);
    body.meanwhile = c.meanwhile;
    body.Serve(l);
    EXPECT_EQ(body.selections, (std::vector<int>{1, 2, 3, 4, c.left}));
    EXPECT_EQ(body.channel, c.left);
    EXPECT_EQ(l.m_protocol.sData.iEpiLedUnit, c.left);
  }
}

// The link ends during a walk: its end is told once the body has answered the
// selection that puts the channel back. Unanswered, it stays told, and the
// server puts the channel back as the link lets the body go.
TEST_F(EpiLedWalkTest, TheLinksEndTellsTheWalksEndOnlyOnceTheBodyHasTheChannelBack) {
  const struct {
    const char* what;
    Until until;
    bool answers;
    bool putBack;
    bool ended;
  } cases[] = {
      {"after its first selection, answered", AfterSelections(1), true, true, true},
      {"after its fourth selection, answered", AfterSelections(4), true, true, true},
      {"after its first selection, unanswered", AfterSelections(1), false, true, false},
      {"its last selection out, unanswered", [](const EpiLedBody& b, const FakeLink& l) {
         return b.selections.size() == 4 && b.NextCode(l) == 0x23F4;
       }, false, true, false},
      {"its last selection answered", AfterSelections(5), true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLinkShell();
    FakeLink l;
    RecordingHost h;
    l.tellAnswer = 0;
    EpiLedBody body(2);
    ASSERT_TRUE(ConnectedTo(body, l, h));
    ASSERT_EQ(l.SendEpiLedReload(), 1);
    body.Serve(l, c.until);
    l.answersAtEnd = c.answers;
    l.PutBackEpiLedChannel(250);
    EXPECT_EQ(l.sentAtEnd, c.putBack ? 1 : 0);
    ASSERT_EQ(l.told.size(), c.ended ? 2u : 1u);
    EXPECT_TRUE(l.told.front().begin);
    if (c.ended) {
      EXPECT_FALSE(l.told.back().begin);
    }
    if (c.ended && c.putBack) {
      EXPECT_EQ(l.told.back().sent, l.sent.size()) << "told after the selection that puts the channel back";
    }
  }
}

}  // namespace
