// A notice that announces work holding the program ("Sending..." over the USB
// link) is what the screen shows while that work runs. The box of the question
// just answered is the same window shown again: on a bare X server a window
// mapped again shows what was there before until the program answers its
// expose, and nothing is answered while the send holds the program.
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "CustomControls.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "MicSendService.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "SimulatedBodyHome.h"
#include "XServerTest.h"

// Named: the sources of this test program may be built as one.
namespace sending_notice {

using xtest::OnTopWithKeyboard;
using xtest::TapThroughServer;
using xtest::VisitingRunner;

constexpr int kYes = 0x4000;
constexpr int kOk = 0x400;

// The program's own send service, with a look at the screen as the send begins.
class LookingSender : public MicSendService {
 public:
  LookingSender(MicSendService* inner, std::function<void()> look) : inner_(inner), look_(std::move(look)) {
    SetMicSendService(this);
  }
  ~LookingSender() override {
    if (GetMicSendService() == this) SetMicSendService(inner_);
  }
  int MicSendAll(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) override {
    look_();
    return inner_->MicSendAll(meta, dedicated, modes);
  }
  int MicSendData(const QmcData& data, bool dropWhenBusy) override { return inner_->MicSendData(data, dropWhenBusy); }
  int MicSendMetaData(const QmcMetaData& meta) override { return inner_->MicSendMetaData(meta); }
  int MicSendDedicated(const QmcDedicated& dedicated) override { return inner_->MicSendDedicated(dedicated); }
  int MicSendMode(const QmcModeData& mode) override { return inner_->MicSendMode(mode); }
  int MicSendCommand(const QString& command) override { return inner_->MicSendCommand(command); }
  int MicSendCommandList(const QStringList& commands) override { return inner_->MicSendCommandList(commands); }
  void MicSendFollowUpCommands() override { inner_->MicSendFollowUpCommands(); }
  void MicReload() override { inner_->MicReload(); }
  void MicReloadEpiLed() override { inner_->MicReloadEpiLed(); }
  SendEnd WaitForSendEnd() override { return inner_->WaitForSendEnd(); }
  bool LinkConnected() const override { return inner_->LinkConnected(); }
  void FollowSendEnd(QObject* context, std::function<void(const SendEnd&)> then) override {
    inner_->FollowSendEnd(context, std::move(then));
  }
  void SayNotSent(const SendEnd& end) override { inner_->SayNotSent(end); }

 private:
  MicSendService* inner_;
  std::function<void()> look_;
};

// The list of item `code` opened, the row of `value` ticked and OK, each by a
// tap through the server.
::testing::AssertionResult Choose(FormSettings& form, int code, int value) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code << " to tap";
  if (auto tapped = TapThroughServer(item); !tapped) return tapped;
  DialogList* list = nullptr;
  if (!WaitFor(5000, [&] {
        list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110));
        return list && list->isVisible();
      }))
    return ::testing::AssertionFailure() << "no list for " << code;
  const int row = int(list->values.indexOf(value));
  if (row < 0) return ::testing::AssertionFailure() << "no row " << value;
  QWidget* rowWidget = list->design.find(QStringLiteral("ListItem%1").arg(row));
  if (!rowWidget) return ::testing::AssertionFailure() << "no row widget";
  // A finger drags the row into view first.
  if (list->scrollArea) list->scrollArea->ensureWidgetVisible(rowWidget);
  if (auto tapped = TapThroughServer(rowWidget); !tapped) return tapped;
  if (!WaitFor(3000, [&] { return list->checked.value(row); }))
    return ::testing::AssertionFailure() << "row " << row << " not ticked";
  return TapThroughServer(list->design.find(QStringLiteral("Button1")));
}

// The place of the box's lines on the screen.
QRect TextOnScreen(const DialogMsgBox& box) {
  const auto* view = box.design.find(QStringLiteral("ViewLabel"));
  if (!view) return {};
  const QRect lines(view->mapToGlobal(QPoint(0, 0)), view->size());
  return lines.intersected(QRect(box.mapToGlobal(QPoint(0, 0)), box.size()));
}

// The box's lines as the program paints them.
QImage TextAsPainted(DialogMsgBox& box, const QRect& onScreen) {
  const QRect inBox(box.mapFromGlobal(onScreen.topLeft()), onScreen.size());
  return box.grab(inBox).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(NoticesUnderABareXServer, SendingIsOnTheScreenWhileTheSendHoldsTheProgram) {
  KA7_SKIP_WITHOUT_X_SERVER();
  xtest::XView screen;
  ASSERT_TRUE(screen.ok());
  QRect questionText;
  QImage questionOnScreen;
  int questions = 0;
  VisitingRunner runner([&](DialogMsgBox& box) {
    const QString text = box.ShownLines().join(QLatin1Char(' '));
    if (text != QStringLiteral("Send to microscope?")) {
      // What follows the send ("Sent." and the like) is answered as it comes.
      const int index = int(box.buttonCodes.indexOf(kOk));
      if (index >= 0) box.SetPressedPopupButton(index);
      else box.hide();
      return;
    }
    ++questions;
    EXPECT_TRUE(OnTopWithKeyboard(&box));
    questionText = TextOnScreen(box);
    // The question as the screen shows it, once the program has painted it.
    const QImage painted = TextAsPainted(box, questionText);
    EXPECT_TRUE(WaitFor(5000, [&] {
      questionOnScreen = screen.Screen(questionText);
      return questionOnScreen == painted;
    })) << "the question reaches the screen as painted";
    const int yes = int(box.buttonCodes.indexOf(kYes));
    QWidget* button = yes >= 0 ? box.design.find(QStringLiteral("Button%1").arg(yes)) : nullptr;
    if (!button || !TapThroughServer(button)) {
      ADD_FAILURE() << "Yes could not be tapped";
      box.hide();
    }
    // The display has taken the box down before the program goes on: the
    // notice that follows is a window mapped anew, not one still exposed.
    EXPECT_TRUE(WaitFor(5000, [&] {
      return !box.isVisible() && box.windowHandle() && !box.windowHandle()->isExposed();
    })) << "the answered question stays on the display";
  });

  ProgramOnSimulatedBody run("k7xsending", {}, ProgramStart().ConnectionOnly());
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(window));
  // The splash of the connection goes before the form takes taps.
  auto* splash = window.findChild<QDialog*>(QStringLiteral("dialogSplash"));
  ASSERT_TRUE(WaitFor(60000, [&] { return !splash || !splash->isVisible(); }));
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);

  // At the send's start: the notice is up and the screen shows it where the
  // question's lines were. Nothing of the program runs meanwhile, so what the
  // screen shows is what the user sees for the whole send.
  bool looked = false;
  QString noticeText;
  bool showsNotice = false, showsQuestion = true;
  ASSERT_NE(GetMicSendService(), nullptr);
  LookingSender sender(GetMicSendService(), [&] {
    looked = true;
    noticeText = box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString();
    const QImage notice = TextAsPainted(*box, questionText);
    QImage shown;
    // The server draws what the program has sent it in its own time.
    const QDeadlineTimer deadline(5000);
    do {
      shown = screen.Screen(questionText);
      showsNotice = shown == notice;
    } while (!showsNotice && !deadline.hasExpired() && (QThread::msleep(20), true));
    showsQuestion = shown == questionOnScreen;
  });

  ASSERT_TRUE(TapThroughServer(form->Design().find(QStringLiteral("TabButton4010"))));
  ASSERT_TRUE(WaitFor(5000, [&] { return form->CurrentTab() == 4010; }));
  // Every send, not only the first: the window system's answers come when they come.
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    looked = showsNotice = false;
    showsQuestion = true;
    questionOnScreen = QImage();
    const int chosen = g_sDedicated.iSet1310 == 3 ? 4 : 3;
    ASSERT_TRUE(Choose(*form, 4275, chosen));
    ASSERT_TRUE(WaitFor(5000, [&] { return form->editDedicated.iSet1310 == chosen; }));
    ASSERT_TRUE(TapThroughServer(form->Design().find(QStringLiteral("SendButton"))));
    ASSERT_TRUE(WaitFor(10000, [&] { return looked; })) << "the send did not begin";
    EXPECT_EQ(questions, round);
    EXPECT_EQ(noticeText.toStdString(), "Sending...");
    ASSERT_FALSE(questionOnScreen.isNull());
    EXPECT_FALSE(showsQuestion) << "the answered question is still on the screen";
    EXPECT_TRUE(showsNotice) << "the screen does not show the notice";
    ASSERT_TRUE(WaitFor(20000, [&] { return !window.IsLinkBusy() && !box->isVisible(); }));
    EXPECT_EQ(g_sDedicated.iSet1310, chosen);
  }
}

}  // namespace sending_notice
