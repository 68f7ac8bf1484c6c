// A send followed to its end: what the body took becomes the program's record
// whether or not the form that sent it is still open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "BodyTestSupport.h"
#include "MicSendService.h"

namespace {

// A send service whose body answers when the test says.
class LateBody : public ka7test::RecordingSender {
 public:
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override { waiting = std::move(then); }
  std::function<void(const SendEnd&)> waiting;
};

bool RunUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents();
  return done();
}

TEST(BodySendTest, WhatTheBodyTookIsTakenWhetherOrNotTheSenderIsThere) {
  const struct {
    bool senderStays;
    SendEnd end;
    bool taken;
  } cases[] = {
      {true, SendEnd::Answered(), true},  {false, SendEnd::Answered(), true},
      {true, SendEnd::Refused(), false},  {false, SendEnd::Refused(), false},
      {false, SendEnd::Lost(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sender stays " << c.senderStays << ", end " << int(c.end.outcome));
    LateBody body;
    SetMicSendService(&body);
    auto form = std::make_unique<QObject>();
    int record = 2;
    std::optional<SendEnd> heard;
    SendToBody([](BodyQueue& frames) { frames.Command(QStringLiteral("5810,0")); })
        .Taking([&record] { record = 0; })
        .Then(form.get(), [&heard](const SendEnd& end) { heard = end; });
    ASSERT_TRUE(body.waiting);
    if (!c.senderStays) form.reset();
    body.waiting(c.end);
    // The answer is handed on in a later turn: a marker queued after it shows
    // that turn has come.
    bool turned = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&turned] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(RunUntil([&] { return turned; }));
    EXPECT_EQ(record, c.taken ? 0 : 2);
    EXPECT_EQ(heard.has_value(), c.senderStays);
    if (heard) {
      EXPECT_EQ(*heard, c.end);
    }
    SetMicSendService(nullptr);
  }
}

// A body at work on an earlier send: a tap's send goes out not at all and is
// said however its sender follows it; a step of the program's own walk waits
// its turn behind the work instead.
class BusyBody : public ka7test::RecordingSender {
 public:
  bool BodyAtWork() const override { return true; }
  void SayNotSent(const SendEnd& end) override { said << end; }
  QList<SendEnd> said;
};

TEST(BodySendTest, ABodyAtWorkRefusesATapWithWordsAndTakesAWalksStepInTurn) {
  const SendEnd busy = SendEnd::NotSent(NotSentBecause::kBusy);
  const struct {
    const char* how;
    std::function<void()> send;
    int queued;
    bool said;
  } cases[] = {
      {"followed as the user's send, busy not asked for",
       [] { SendToBody([](BodyQueue& f) { f.Command(QStringLiteral("5810,0")); }).AsUsersSend(); }, 0, true},
      {"said", [] { SendToBody([](BodyQueue& f) { f.Command(QStringLiteral("5810,0")); }).Said(); }, 0, true},
      {"left unfollowed", [] { (void)SendToBody([](BodyQueue& f) { f.Command(QStringLiteral("5810,0")); }); }, 0,
       true},
      {"in turn", [] { SendInTurn([](BodyQueue& f) { f.Command(QStringLiteral("5810,0")); }).AsUsersSend(); }, 1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    BusyBody body;
    body.lastTaken = true;
    SetMicSendService(&body);
    c.send();
    bool turned = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&turned] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(RunUntil([&] { return turned; }));
    EXPECT_EQ(body.commands.size(), c.queued);
    EXPECT_EQ(body.said, c.said ? QList<SendEnd>{busy} : QList<SendEnd>{});
    SetMicSendService(nullptr);
  }
}

}  // namespace
