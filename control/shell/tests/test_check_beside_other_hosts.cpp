// A check on the home pad of the running program while other host programs
// use the same simulated body through the driver library: their opens, reads
// and ends leave it as it is; a change of theirs that ends it is said.
#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <QStringList>

#include <memory>

#include "BodyThroughTheDriver.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "FormRemocon.h"
#include "MainWindow.h"
#include "MessageBoxTap.h"
#include "MsgBoxRules.h"
#include "ObjectiveQueries.h"
#include "PadListDialogs.h"
#include "QmcDedicated.h"
#include "SimulatedBodyHome.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"

namespace {

// What the pad shows of its check: the Check button's caption and colour, the
// button layout the check laid out and the buttons marked in error.
struct CheckLook {
  int method = -1;
  QString caption;
  QColor colour;
  QList<int> layout;
  QList<int> marked;
  bool operator==(const CheckLook&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CheckLook& look) {
  out << "method " << look.method << ", \"" << look.caption.toStdString() << "\" in "
      << look.colour.name().toStdString() << ", marked:";
  for (int code : look.marked) out << ' ' << code;
  return out << ", layout of " << look.layout.size();
}

CheckLook LookOf(FormRemocon& pad) {
  CheckLook look;
  look.method = pad.IsCheckModeSet() ? pad.checkMode.mode : -1;
  if (DesignBase* check = pad.manage.find(QStringLiteral("CheckButton"))) {
    look.caption = check->texts.value(0);
    look.colour = check->textColor;
  }
  look.layout = g_appConfig.remoconButton;
  for (int code = 5; code <= 72; ++code)
    if (DesignCustom* b = pad.PadButton(code); b && b->errorBadge) look.marked << code;
  return look;
}

const QColor kGreen(0, 204, 102);

// Check DIC started with the pad's own buttons (the Check button, the list's
// "4. DIC" row and Start), waited for until it is green: the body prepared for
// it and nothing left in error; then until the link has nothing under way.
::testing::AssertionResult CheckDicGreen(MainWindow& window, FormRemocon& pad) {
  if (!pad.IsCheckModeSet()) {
    TapDesign(&pad, pad.manage.find(QStringLiteral("CheckButton")));
    DialogCheckList* checks = pad.CheckListDialog();
    if (!checks || !checks->isVisible()) return ::testing::AssertionFailure() << "the check list did not open";
    if (checks->texts.value(3) != QStringLiteral("4. DIC"))
      return ::testing::AssertionFailure() << "row 4 is " << checks->texts.value(3).toStdString();
    TapDesign(checks, checks->design.find(QStringLiteral("ListItem3")));
    TapDesign(checks, checks->design.find(QStringLiteral("Button1")));
  }
  const bool green = WaitFor(30000, [&] {
    const CheckLook look = LookOf(pad);
    return look.method == 8 && look.caption == QStringLiteral("DIC") && look.colour == kGreen && look.marked.isEmpty();
  });
  if (!green) return ::testing::AssertionFailure() << "Check DIC is not green: " << LookOf(pad);
  if (!WaitForLinkSettled(window)) return ::testing::AssertionFailure() << "the link did not settle";
  return ::testing::AssertionSuccess();
}

// A host of the tests' own opens the simulated body beside the program, sends
// `commands` ("0A04", "0310:1,19" ...) and closes it; with `killed` it holds
// the body open and is killed (SIGKILL) instead, before it sends any. Its end
// is waited for.
::testing::AssertionResult AnotherHost(const QStringList& commands, bool killed) {
  if (killed) {
    BodyKeptOn holding;
    if (!holding.open()) return ::testing::AssertionFailure() << "the host did not open the body";
    return holding.Kill();
  }
  QProcess host;
  if (auto r = RunBodyHost(host, commands); !r) return r;
  if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0)
    return ::testing::AssertionFailure() << "the host failed: " << host.readAllStandardError().toStdString();
  return ::testing::AssertionSuccess();
}

// The program has taken every change the body reported so far: another host
// changes what no check concerns (the Z escape position), which the body
// reports as the others, after them; once the program shows it and its link
// has nothing under way, whatever came before has been dealt with too.
::testing::AssertionResult ProgramTookTheBodysChanges(MainWindow& window) {
  const int32_t position = g_sDedicated.iSet1310 == 3 ? 4 : 3;
  if (auto r = AnotherHost({QStringLiteral("1310:%1").arg(position)}, false); !r) return r;
  if (!WaitFor(30000, [&] { return g_sDedicated.iSet1310 == position; }))
    return ::testing::AssertionFailure() << "the program did not take the body's change: escape position "
                                         << g_sDedicated.iSet1310;
  if (!WaitForLinkSettled(window)) return ::testing::AssertionFailure() << "the link did not settle";
  return ::testing::AssertionSuccess();
}

// The program started on the simulated body, its home pad shown; a box
// nobody expects fails the test.
class CheckBesideOtherHosts : public ::testing::Test {
 protected:
  FormRemocon* Start(const char* tag) {
    program_ = std::make_unique<ProgramOnSimulatedBody>(tag);
    return program_->pad();
  }
  MainWindow& window() { return program_->window(); }
  DialogMsgBox* MessageBox() { return window().findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox")); }

 private:
  UnexpectedModalRunner noModalBox_;
  std::unique_ptr<ProgramOnSimulatedBody> program_;
};

// Another host's open, reads and end (closed, or killed while it holds the
// body) are no change of the body, nor is its writing of what the body holds
// already (the function of the first programmable button): a green Check DIC
// stays as it was, layout and marks alike, and nothing is said. Another
// function ends the Check, as the pad lays out its buttons anew, and the pad
// says why.
TEST_F(CheckBesideOtherHosts, OnlyAnotherHostsRealChangeEndsTheCheckAndThePadSaysWhy) {
  FormRemocon* pad = Start("k7chko");
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  enum Writes { kNothing, kTheSameFunction, kAnotherFunction };
  const struct {
    const char* what;
    bool killed;
    Writes writes;
  } cases[] = {
      {"opens, reads and closes", false, kNothing},
      {"opens, reads and is killed", true, kNothing},
      {"writes the function the first programmable button has", false, kTheSameFunction},
      {"writes another function for it", false, kAnotherFunction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CheckDicGreen(window(), *pad));
    const CheckLook before = LookOf(*pad);
    const int32_t had = g_sDedicated.iSet0310[0];
    const int32_t function = c.writes == kAnotherFunction ? (had == 19 ? 18 : 19) : had;
    const QString command =
        c.writes == kNothing ? QStringLiteral("0A04") : QStringLiteral("0310:1,%1").arg(function);
    ASSERT_TRUE(AnotherHost({command}, c.killed));
    ASSERT_TRUE(ProgramTookTheBodysChanges(window()));
    EXPECT_EQ(g_sDedicated.iSet0310[0], function);
    DialogMsgBox* box = MessageBox();
    ASSERT_NE(box, nullptr);
    if (c.writes != kAnotherFunction) {
      EXPECT_EQ(LookOf(*pad), before);
      EXPECT_FALSE(box->isVisible()) << box->ShownLines().join(' ').toStdString();
      continue;
    }
    const CheckLook after = LookOf(*pad);
    EXPECT_EQ(after.method, -1);
    EXPECT_EQ(after.caption, QStringLiteral("Check"));
    EXPECT_TRUE(after.marked.isEmpty());
    ASSERT_TRUE(box->isVisible()) << "the pad says why the check ended";
    EXPECT_EQ(box->ShownLines().join(' '),
              QStringLiteral("The check has ended: the functions of the microscope's programmable buttons were "
                             "changed. Tap Check to check again."));
    TapMessageBoxButton(box, kMsgOk);
    EXPECT_TRUE(WaitFor(5000, [&] { return !box->isVisible(); })) << "its Ok closes it";
  }
}

// Another host writes the objectives through the driver and changes, under
// the same code, what the check judged of the objective in the path: its NA,
// then its magnification. The program takes the body's objective, the pad's
// nosepiece tile shows it, and the check ends with the box that says why.
TEST_F(CheckBesideOtherHosts, AnotherApertureOrMagnificationOfTheObjectiveInThePathEndsTheCheck) {
  FormRemocon* pad = Start("k7chob");
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  for (const char* field : {"NA", "MAG"}) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(CheckDicGreen(window(), *pad));
    const int p = g_sData.iNosepiece;
    ASSERT_TRUE(p >= 1 && p <= 6) << p;
    const QmcObjective before = g_sMetaData.sObjective[p - 1];
    const bool aperture = QLatin1String(field) == QLatin1String("NA");
    const double value = aperture ? before.dNA + 0.05 : before.dMagnification * 2;
    ASSERT_TRUE(AnotherHost({QStringLiteral("OBJSET:%1,%2,%3").arg(p).arg(QLatin1String(field)).arg(value)}, false));
    auto taken = [&] {
      const QmcObjective& o = g_sMetaData.sObjective[p - 1];
      return qAbs((aperture ? o.dNA : o.dMagnification) - value) < 1e-6;
    };
    ASSERT_TRUE(WaitFor(30000, taken)) << "the program takes the body's objective";
    ASSERT_TRUE(ProgramTookTheBodysChanges(window()));
    EXPECT_EQ(g_sMetaData.sObjective[p - 1].sPartCode, before.sPartCode);
    const CheckLook after = LookOf(*pad);
    EXPECT_EQ(after.method, -1);
    EXPECT_EQ(after.caption, QStringLiteral("Check"));
    DesignCustom* tile = pad->PadButton(5);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->texts.join(QLatin1Char(' ')), GetObjectiveButtonText(g_sMetaData.sObjective[p - 1]));
    if (!aperture) {
      EXPECT_TRUE(tile->texts.join(QLatin1Char(' ')).startsWith(QStringLiteral("%1x").arg(value)))
          << tile->texts.join(QLatin1Char(' ')).toStdString();
    }
    DialogMsgBox* box = MessageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible()) << "the pad says why the check ended";
    EXPECT_EQ(box->ShownLines().join(' '),
              QStringLiteral("The check has ended: the objectives of the microscope were changed. "
                             "Tap Check to check again."));
    TapMessageBoxButton(box, kMsgOk);
    EXPECT_TRUE(WaitFor(5000, [&] { return !box->isVisible(); })) << "its Ok closes it";
  }
}

}  // namespace
