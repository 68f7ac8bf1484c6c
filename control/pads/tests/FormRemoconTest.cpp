// The home pad page on the offscreen platform: buttons placed by the layout,
// taps reaching the body or the mirror, the lock, the busy light switch and
// the delete question.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QFile>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include "DataFolders.h"
#include "DesignCustom.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "InertiaScroll.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadsFixture.h"
#include "TapDesign.h"
#include "WaitFor.h"

using padstest::PadsTest;

namespace {
// Stands in for the main window. It keeps a record of what the page asks for, in order, and
// answers from plain fields, so a test can set what the window is able to do and then compare the
// lists.
class FakeHost : public PadHost {
 public:
  QStringList messages;
  QList<int> popups;
  QList<std::pair<int, int>> transitions;
  FormRemoconBase* asker = nullptr;
  bool busy = false;
  void Transition(int formId, int from) override { transitions.append({formId, from}); }
  // Answers at once with 1024, Qt's value for the Ok button, so a page waiting on the result
  // carries on as if the user had agreed.
  int ShowMessage(const QString& text, int) override {
    messages << text;
    return 1024;
  }
  // Returns no answer. The question stays open until the test itself calls MessageBoxAnswered on
  // the page with the button's value.
  void ShowMessageModeless(const QString& text, int, FormRemoconBase* page) override {
    messages << text;
    asker = page;
  }
  // The popups this window can open; every attempt is recorded.
  QSet<int> available{5, 6, 7, 9, 11, 12, 13, 14, 18, 4000};
  // Forms and popups are separate sets: 4000 can be opened as a popup from the start, but counts
  // as a form only once a test adds it here.
  QSet<int> forms{0, 1000};
  // The code is recorded before the set is looked up, so an empty popups list proves that the page
  // did not even ask, not merely that the opening failed.
  bool OpenPopup(int code, FormRemoconBase*) override {
    popups << code;
    return available.contains(code);
  }
  // Reads the same set as OpenPopup, so what the page learns when it decides a button's look
  // agrees with what a tap then gets.
  bool HasPopup(int code) const override { return available.contains(code); }
  bool HasForm(int formId) const override { return forms.contains(formId); }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return busy; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

// Gives every test a small known pad: three placed items, a host that records and a link that
// reports three accessories. Tests change the globals freely because the configuration is put back
// afterwards.
class HomePadTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    // The configuration is global and the tests overwrite its buttons, sets and user functions, so
    // the whole of it is copied here and restored in TearDown.
    saved_ = g_appConfig;
    pads::UseScreenTypeMetrics(0);
    SetPadHost(&host);
    // One slot per button code, starting at code 5. A value is ten times the column plus the row,
    // both counted from 1, and 0 leaves the item off the pad. Code 16 gets 11, the top of the
    // first column; code 5 gets 21, the top of the second; code 21 gets 12, below code 16.
    g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
    g_appConfig.remoconButton[16 - 5] = 11;
    g_appConfig.remoconButton[5 - 5] = 21;
    g_appConfig.remoconButton[21 - 5] = 12;
    link.mask = ACC_SHUTTER_DIA | ACC_NOSEPIECE | ACC_EPI_LED;
  }
  void TearDown() override {
    // The global host pointer is cleared first, since the host is a member of this fixture and
    // dies with it.
    SetPadHost(nullptr);
    g_appConfig = saved_;
    PadsTest::TearDown();
  }
  FakeHost host;
  AppConfig saved_;
};
}  // namespace

TEST_F(HomePadTest, ButtonsSitWhereTheLayoutPutsThem) {
  FormRemocon pad;
  pad.resize(1024, 768);
  pad.Relayout();  // the main window calls it on every resize
  pad.Refresh(false);
  DesignCustom* dia = pad.PadButton(16);
  ASSERT_NE(dia, nullptr);
  EXPECT_FALSE(dia->isHidden());
  EXPECT_EQ(dia->pos(), QPoint(0, 0));
  // Columns are 108 apart, a button of 100 and a gap of 8, so the second column starts at 108.
  EXPECT_EQ(pad.PadButton(5)->x(), 108);
  // Code 6 has 0 in its slot, so its button exists but is hidden.
  EXPECT_TRUE(pad.PadButton(6)->isHidden());
  EXPECT_TRUE(dia->isEnabled());
  // Being enabled follows the accessories in link.mask, not the placement: the mask set up here
  // has nothing for code 7.
  EXPECT_FALSE(pad.PadButton(7)->isEnabled());
  EXPECT_EQ(dia->imageName, "DIA_Shutter_Close.png");
  EXPECT_EQ(dia->texts, QStringList{"Close"});
  // Screen 4:3, width 1024: five columns right-aligned.
  EXPECT_EQ(pad.ButtonScrollArea()->width(), 532);
  // Five columns take 4 * 108 + 100 = 532, and a margin of 16 stays at the right, which puts the
  // area at x = 476.
  EXPECT_EQ(pad.ButtonScrollArea()->x(), 1024 - 16 - 532);
}

TEST_F(HomePadTest, TapOfflineShowsTheNewStateAtOnce) {
  // With no body to answer, the tap writes the new state into g_sData itself and redraws the
  // button from it; the sender must stay unused.
  g_bOffline = true;
  FormRemocon pad;
  pad.resize(1024, 768);
  pad.Relayout();  // the main window calls it on every resize
  pad.Refresh(false);
  pad.buttonClicked(16);
  EXPECT_EQ(g_sData.iShutterDIA, 1);
  EXPECT_EQ(pad.PadButton(16)->imageName, "DIA_Shutter_Open.png");
  EXPECT_EQ(pad.PadButton(16)->texts, QStringList{"Open"});
  EXPECT_TRUE(sender.data.isEmpty());
}

// A locked body: a tap sends nothing and opens nothing, and the user is told
// why, once per tap; Mode and Check take no taps.
TEST_F(HomePadTest, LockedBodyTapsNothing) {
  // This setting is what locks the body. It is set before Refresh, which brings the page's look in
  // line with it.
  g_sDedicated.iSet0224 = 1;
  FormRemocon pad;
  pad.resize(1024, 768);
  pad.Relayout();  // the main window calls it on every resize
  pad.Refresh(false);
  // The two taps cover both routes: code 16 would send data and code 5 would open a popup. Each
  // must leave its own entry in saidNotSent.
  pad.buttonClicked(16);
  pad.buttonClicked(5);
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_TRUE(host.popups.isEmpty());
  EXPECT_EQ(sender.saidNotSent,
            QList<SendEnd>({SendEnd::NotSent(NotSentBecause::kLocked), SendEnd::NotSent(NotSentBecause::kLocked)}));
  for (const char* name : {"ModeButton", "CheckButton"}) {
    DesignBase* b = pad.manage.find(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->isEnabled()) << name;
  }
  EXPECT_FALSE(pad.manage.find(QStringLiteral("LockedLabel"))->isHidden());
}

// How a tap's send ends is the link's to say: a send that went out not at
// all is told with its reason (a tap refused while the body is busy too), a
// function the body refused is named, an answered one says nothing, a lost
// one is the window's to say.
TEST_F(HomePadTest, ATapsSendIsToldAsTheLinkEndsIt) {
  // dataResult is what the sender returns at the moment of the tap, and end is how the send turns
  // out later. A lost send therefore has 1 first and Lost afterwards, while one that never went
  // out has 0 and a reason.
  const struct Case {
    const char* name;
    int code;
    int dataResult;
    SendEnd end;
    bool saidNotSent;
    bool refusalNamed;
  } cases[] = {
      {"shutter answered", 16, 1, SendEnd::Answered(), false, false},
      {"shutter, body locked meanwhile", 16, 0, SendEnd::NotSent(NotSentBecause::kLocked), true, false},
      {"shutter, no body", 16, 0, SendEnd::NotSent(NotSentBecause::kNotConnected), true, false},
      {"shutter lost", 16, 1, SendEnd::Lost(), false, false},
      {"light switch, busy body", 21, 0, SendEnd::NotSent(NotSentBecause::kBusy), true, false},
      {"light switch, no body", 21, 0, SendEnd::NotSent(NotSentBecause::kNotConnected), true, false},
      {"function refused", 41, 1, SendEnd::Refused(), false, true},
      {"function answered", 41, 1, SendEnd::Answered(), false, false},
      {"function, no body", 41, 0, SendEnd::NotSent(NotSentBecause::kNotConnected), true, false},
  };
  // A user function on the pad, after the items it shows already.
  int last = 0;
  // The highest place in use is 21, so the function gets 22, the second row of the second column,
  // where nothing else sits.
  for (int v : g_appConfig.remoconButton) last = std::max(last, v);
  g_appConfig.remoconButton[41 - 5] = last + 1;
  // The two arrays start at different codes: places are counted from code 5, user functions from
  // code 41.
  g_appConfig.userFunction[41 - 41] = 115;  // a function to send
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender.dataResult = c.dataResult;
    sender.end = c.end;
    // The sender and the host outlive each round of the loop, so what the previous case recorded
    // must be cleared or it would count for this one.
    sender.saidNotSent.clear();
    host.messages.clear();
    FormRemocon pad;
    pad.Refresh(false);
    if (!pad.PadButton(c.code)) {
      // A plain failure and continue, where ASSERT would leave the test and skip the remaining
      // cases.
      ADD_FAILURE() << "no button " << c.code;
      continue;
    }
    pad.buttonClicked(c.code);
    // The end is heard in a later turn of the event loop.
    if (c.saidNotSent) {
      EXPECT_TRUE(WaitFor(5000, [&] { return !sender.saidNotSent.isEmpty(); }));
    }
    if (c.refusalNamed) {
      EXPECT_TRUE(WaitFor(5000, [&] { return !host.messages.isEmpty(); }));
    }
    // Cases that expect silence have nothing to wait for. Running the events posted so far gives
    // an unwanted message its chance to appear before the lists are checked.
    ASSERT_TRUE(RunEventsPostedSoFar());
    EXPECT_EQ(sender.saidNotSent, c.saidNotSent ? QList<SendEnd>{c.end} : QList<SendEnd>{});
    EXPECT_EQ(host.messages.contains(QStringLiteral("The microscope refused the function of this button.")),
              c.refusalNamed)
        << host.messages.join(" | ").toStdString();
    if (!c.refusalNamed) {
      EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    }
  }
}

TEST_F(HomePadTest, PopupItemsOpenTheHostsPopup) {
  FormRemocon pad;
  pad.Refresh(false);
  pad.buttonClicked(5);
  EXPECT_EQ(host.popups, QList<int>{5});
}

TEST_F(HomePadTest, BusyLightSwitchIsReportedToTheUser) {
  sender.dataResult = 0;
  sender.end = SendEnd::NotSent(NotSentBecause::kBusy);
  FormRemocon pad;
  pad.Refresh(false);
  pad.buttonClicked(21);
  QCoreApplication::processEvents();
  // The attempt reaches the sender even though it is turned down; the page does not drop the tap
  // by itself.
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_TRUE(WaitFor(5000, [&] { return !sender.saidNotSent.isEmpty(); }));
  EXPECT_EQ(sender.saidNotSent, QList<SendEnd>{SendEnd::NotSent(NotSentBecause::kBusy)});
}

TEST_F(HomePadTest, DeleteQuestionOnlyDeletesOnOk) {
  g_appConfig.remoconLayouts = QList<PadLayout>(2);
  g_appConfig.remoconLayouts[0].name = "Fluo";
  g_appConfig.remoconLayouts[1].name = "DIC";
  FormRemocon pad;
  pad.AskDeleteSet(1);
  ASSERT_EQ(host.messages.size(), 1);
  EXPECT_EQ(host.messages[0], "Delete DIC ?");
  // 0x400000 is Qt's Cancel button: both sets stay and no set is left marked for editing.
  pad.MessageBoxAnswered(0x400000);
  EXPECT_EQ(g_appConfig.remoconLayouts.size(), 2);
  EXPECT_EQ(pad.editSetIndex, -1);
  // The first question has been answered, so it is asked again before Ok (1024) is given.
  pad.AskDeleteSet(1);
  pad.MessageBoxAnswered(1024);
  ASSERT_EQ(g_appConfig.remoconLayouts.size(), 1);
  EXPECT_EQ(g_appConfig.remoconLayouts[0].name, "Fluo");
  EXPECT_TRUE(GetIniFilePath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))))
      << "settings stay in the test's own folder: " << GetIniFilePath().toStdString();
}

TEST_F(HomePadTest, ApplyEditAndAddFromTheSetList) {
  g_appConfig.remoconLayouts = QList<PadLayout>(1);
  g_appConfig.remoconLayouts[0].name = "Fluo";
  g_appConfig.remoconLayouts[0].list = QList<int>(kRemoconButtonCount, 0);
  g_appConfig.remoconLayouts[0].list[5 - 5] = 11;
  FormRemocon pad;
  // The first argument is the action: 2 applies a set, 1 edits it, 3 adds one and 0 ends the
  // editing. The second is the set's index, or -1 for none.
  pad.listDialogClicked(2, 0);
  EXPECT_EQ(pad.selectedSet, 0);
  // Applying copies the set's places into the pad's own list.
  EXPECT_EQ(g_appConfig.remoconButton, g_appConfig.remoconLayouts[0].list);
  pad.listDialogClicked(1, 0);
  EXPECT_EQ(pad.editSetIndex, 0);
  pad.listDialogClicked(3, -1);
  // One set exists, at index 0, so the new one is edited at index 1, just past the end.
  EXPECT_EQ(pad.editSetIndex, 1) << "a new set";
  // Editing and adding each go to form 1; applying stays on the page.
  ASSERT_EQ(host.transitions.size(), 2);
  EXPECT_EQ(host.transitions[0].first, 1);
  pad.listDialogClicked(0, 0);
  EXPECT_EQ(pad.editSetIndex, -1);
  // Applying with no set clears the selection.
  pad.listDialogClicked(2, -1);
  EXPECT_EQ(pad.selectedSet, -1);
}

TEST_F(HomePadTest, SettingsAskForThePasswordWhenTheBodyHasOne) {
  FormRemocon pad;
  pad.buttonClicked(4000);
  EXPECT_EQ(host.transitions.size(), 1);
  g_sDedicated.sPassword = "Lab1";
  // With a password set, the tap opens the popup instead of changing the form; the transition
  // waits for editDialogClicked.
  pad.buttonClicked(4000);
  EXPECT_EQ(host.popups, QList<int>{4000});
  // The comparison minds the case: "lab1" does not match "Lab1".
  pad.editDialogClicked(1, "lab1");
  EXPECT_EQ(host.messages, QStringList{"Password is incorrect."});
  pad.buttonClicked(4000);
  pad.editDialogClicked(1, "Lab1");
  ASSERT_EQ(host.transitions.size(), 2);
  EXPECT_EQ(host.transitions[1], (std::pair<int, int>{4000, 0}));
}

namespace {
// Delivers the event directly to the widget, and the handler has finished when this returns. The
// buttons argument is what is held down after the event, so a release passes NoButton.
void Mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
}  // namespace

TEST_F(HomePadTest, ReleasedDragSnapsToTheNearestColumn) {
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  for (int c = 0; c < 8; ++c) g_appConfig.remoconButton[c] = (c + 1) * 10 + 1;  // columns 1 to 8
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1024, 768);
  pad.show();  // the scroll range follows the shown content
  pad.Relayout();
  QApplication::processEvents();
  QScrollBar* bar = pad.ButtonScrollArea()->horizontalScrollBar();
  // The range is 856 - 532 = 324, exactly three columns of 108.
  ASSERT_EQ(bar->maximum(), 7 * 108 + 100 - 532) << "eight columns in a five-column area";
  qint64 now = 0;
  // Replaces the real clock: one function reads the time, the other restarts it. The speed of a
  // drag then depends on the times set here and not on how fast the test runs.
  pad.Inertia()->SetClock([&now] { return now; }, [&now] { now = 0; });
  struct Case {
    int drag, snapped;
  };
  // Half a column snaps back, one pixel more forward; a paused release never flings.
  const Case cases[] = {{160, 108}, {54, 0}, {55, 108}, {-30, 0}, {1000, bar->maximum()}};
  for (const Case& c : cases) {
    bar->setValue(0);
    now = 0;
    const QPoint start(pad.ButtonScrollArea()->geometry().center());
    Mouse(pad, QEvent::MouseButtonPress, start, Qt::LeftButton);
    now = 100;
    Mouse(pad, QEvent::MouseMove, start - QPoint(c.drag, 0), Qt::LeftButton);
    // The pointer has rested for 1100 since the last move, so the release carries no speed.
    now = 1200;
    Mouse(pad, QEvent::MouseButtonRelease, start - QPoint(c.drag, 0), Qt::NoButton);
    pad.effectScroll(1000000);  // the snap animation's last frame
    EXPECT_EQ(bar->value(), c.snapped) << c.drag;
  }
}

TEST_F(HomePadTest, FlingEndsOnAColumn) {
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  for (int c = 0; c < 20; ++c) g_appConfig.remoconButton[c] = (c + 1) * 10 + 1;
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1024, 768);
  pad.show();
  pad.Relayout();
  QApplication::processEvents();
  QScrollBar* bar = pad.ButtonScrollArea()->horizontalScrollBar();
  qint64 now = 0;
  pad.Inertia()->SetClock([&now] { return now; }, [&now] { now = 0; });
  const QPoint start(pad.ButtonScrollArea()->geometry().center());
  Mouse(pad, QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Four moves of 50 pixels, 20 apart in time, and a release 10 later at 210: still moving, so the
  // page must fling.
  for (int i = 1; i <= 4; ++i) {
    now = i * 20;
    Mouse(pad, QEvent::MouseMove, start - QPoint(i * 50, 0), Qt::LeftButton);
  }
  now = 90;
  Mouse(pad, QEvent::MouseButtonRelease, start - QPoint(210, 0), Qt::NoButton);
  ASSERT_EQ(pad.Inertia()->timeLine()->state(), QTimeLine::Running) << "a quick release flings";
  // The end frame is read while the animation runs, then applied by hand after stopping it, so the
  // test need not wait for real time to pass.
  const int end = pad.Inertia()->timeLine()->endFrame();
  pad.Inertia()->Stop();
  pad.scrollInertia(end);
  // Beyond the 210 pixels of the drag itself, which shows that the fling added distance.
  EXPECT_GT(bar->value(), 210);
  EXPECT_TRUE(bar->value() % 108 == 0 || bar->value() == bar->maximum()) << bar->value();
}

TEST_F(HomePadTest, LongPressShowsTheUnitWithoutOperatingIt) {
  // Offline a tap would change iShutterDIA at once, so finding it still 0 shows that the press did
  // not act as a tap.
  g_bOffline = true;
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1024, 768);
  pad.show();
  pad.Relayout();
  pad.Refresh(false);
  DesignCustom* dia = pad.PadButton(16);
  // LongPressAt takes a position on the screen. The button's geometry is relative to its parent,
  // so the parent does the mapping.
  const QPoint inside = dia->parentWidget()->mapToGlobal(dia->geometry().center());
  EXPECT_EQ(pad.LongPressAt(inside), 16);
  EXPECT_EQ(g_sData.iShutterDIA, 0) << "a long press does not switch the shutter";
  // A point with no button under it gives -1.
  EXPECT_EQ(pad.LongPressAt(pad.mapToGlobal(QPoint(5, 5))), -1);
}

// A pad item whose popup the window cannot open looks disabled and a tap on
// it opens nothing; the day the window has the popup, the same button
// turns enabled by itself and opens it.
TEST_F(HomePadTest, ItemsWhosePopupIsMissingLookDisabledUntilItExists) {
  const QList<int> codes{22, 24, 25, 26, 72};
  g_appConfig.remoconButton = QList<int>(kRemoconButtonCount, 0);
  g_appConfig.remoconButton[5 - 5] = 11;
  // The second row of the five columns in view.
  for (int i = 0; i < codes.size(); ++i) g_appConfig.remoconButton[codes[i] - 5] = 12 + 10 * i;
  // The accessory of each tested code is reported, so the missing popup is the one reason left for
  // a disabled button.
  link.mask = ACC_NOSEPIECE | ACC_EPI_LED | ACC_FERVOLUX | ACC_MOSA_MAIN_BRANCH1 | ACC_MOSA_MAIN_BRANCH2 | ACC_BRISA;
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1280, 800);
  pad.show();
  pad.Relayout();
  pad.Refresh(false);
  QApplication::processEvents();
  ASSERT_TRUE(pad.PadButton(5)->isEnabled());
  for (int code : codes) {
    SCOPED_TRACE(code);
    DesignCustom* b = pad.PadButton(code);
    ASSERT_TRUE(b->isVisible());
    ASSERT_TRUE(pads::EnableRuleFor(code, link.mask, false).enabled) << "the accessory rule enables it";
    EXPECT_FALSE(b->isEnabled());
    TapDesign(&pad, b);
    EXPECT_TRUE(host.popups.isEmpty());
  }
  // Code 5 has its popup from the start, which shows that taps do get through and the empty list
  // above means something.
  TapDesign(&pad, pad.PadButton(5));
  EXPECT_EQ(host.popups, QList<int>{5});
  host.popups.clear();
  // The popup is closed on the page's side too, so the next tap starts with none open.
  pad.closeClicked(0);
  for (int code : codes) {
    SCOPED_TRACE(code);
    host.available.insert(code);
    // The page asks the host again on Refresh; adding the popup to the set does not by itself
    // change the button.
    pad.Refresh(false);
    EXPECT_TRUE(pad.PadButton(code)->isEnabled());
    TapDesign(&pad, pad.PadButton(code));
    EXPECT_EQ(host.popups, QList<int>{code});
    host.popups.clear();
    pad.closeClicked(0);
  }
}

// The title buttons whose form the window has not built look disabled.
TEST_F(HomePadTest, TitleButtonsFollowTheFormsTheWindowHas) {
  FormRemocon pad;
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.resize(1280, 800);
  pad.show();
  pad.Relayout();
  pad.OnPageShown();
  QApplication::processEvents();
  for (const char* name : {"AssistGuideButton", "CustomizeButton"}) {
    DesignBase* b = pad.manage.find(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->isEnabled()) << name;
    TapDesign(&pad, b);
  }
  EXPECT_TRUE(host.transitions.isEmpty());
  host.forms << 2000 << 4000;
  // Showing the page again makes it look up the forms anew, which enables both buttons.
  pad.OnPageShown();
  TapDesign(&pad, pad.manage.find(QStringLiteral("AssistGuideButton")));
  TapDesign(&pad, pad.manage.find(QStringLiteral("CustomizeButton")));
  // Both go out from form 0, the home page, in the order of the taps.
  EXPECT_EQ(host.transitions, (QList<std::pair<int, int>>{{2000, 0}, {4000, 0}}));
}
