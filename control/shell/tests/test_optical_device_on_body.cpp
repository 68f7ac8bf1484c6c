// The Optical Device tab in the running program on the simulated sample body:
// after an edit on the OPT tab every row still shows what the body holds, and
// a Send of one changed objective writes that objective alone, which a host of
// the tests' own then reads through the driver, every other as it was.
#include <gtest/gtest.h>

#include <QMap>

#include <atomic>
#include <mutex>

#include "BodyThroughTheDriver.h"
#include "DesignCustom.h"
#include "DialogChoiceLists.h"
#include "FormSettings.h"
#include "LinkEnv.h"
#include "MainWindow.h"
#include "QmcRecords.h"
#include "SettingsOnBody.h"
#include "SimData.h"
#include "SimLayout.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"

namespace {

// The rows of the Optical Device tab that show what the sample body holds:
// the six objectives and their DIC sliders, condenser, both filter turrets,
// both barrier wheels.
QList<int> OpticalRows() {
  QList<int> rows;
  for (int p = 1; p <= 6; ++p) rows << 4104 + 4 * (p - 1) << 4106 + 4 * (p - 1);
  for (int p = 1; p <= 7; ++p) rows << 4129 + 2 * (p - 1) << 4182 + 2 * (p - 1) << 4197 + 2 * (p - 1);
  for (int p = 1; p <= 6; ++p) rows << 4144 + 3 * (p - 1) << 4163 + 3 * (p - 1);
  return rows;
}

// What each row shows, by code.
QMap<int, QString> Shown(FormSettings& form) {
  QMap<int, QString> shown;
  for (int code : OpticalRows()) shown[code] = form.GetItemCurrentText(code);
  return shown;
}

std::string RowsChanged(const QMap<int, QString>& before, const QMap<int, QString>& now) {
  std::string out;
  for (auto it = before.begin(); it != before.end(); ++it)
    if (now.value(it.key()) != it.value())
      out += std::to_string(it.key()) + ": \"" + it.value().toStdString() + "\" -> \"" +
             now.value(it.key()).toStdString() + "\"\n";
  return out;
}

// Opens the list of a row scrolled into view and presses OK on what it ticks:
// the plain list, or the objective list of a nosepiece row.
::testing::AssertionResult OkAsShown(FormSettings& form, int code) {
  auto* item = form.findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
  if (!item || !item->isEnabled()) return ::testing::AssertionFailure() << "no item " << code;
  form.TabScrollArea(4008)->ensureWidgetVisible(item);
  QTest::mouseClick(item, Qt::LeftButton);
  for (int dialog : {110, 112}) {
    auto* list = qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(dialog));
    if (!list || !list->isVisible()) continue;
    if (!list->checked.contains(true)) return ::testing::AssertionFailure() << "the list of " << code << " ticks nothing";
    TapDesign(list, list->design.find(QStringLiteral("Button1")));
    if (list->isVisible()) return ::testing::AssertionFailure() << "the list stays open";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no list for " << code;
}

// The set commands the link hands to the body, as "CODE,position", read from
// the frames it logs on whatever thread.
class SetCommandsToTheBody {
 public:
  SetCommandsToTheBody() {
    SetLinkLogWatcher([this](const QString& text, int) {
      static const QLatin1String kTag("Command: ");
      if (!text.startsWith(kTag)) return;
      const QByteArray frame = QByteArray::fromHex(text.mid(kTag.size()).toLatin1());
      if (frame.size() < 10) return;
      auto byte = [&](int i) { return uint32_t(uint8_t(frame[i])); };
      const uint32_t code = byte(2) << 8 | byte(3);
      if (code < 0x1100 || code > 0x11FF) return;
      const int32_t position = int32_t(byte(6) << 24 | byte(7) << 16 | byte(8) << 8 | byte(9));
      std::lock_guard<std::mutex> lock(mutex_);
      texts_ << QStringLiteral("%1,%2").arg(code, 4, 16, QLatin1Char('0')).toUpper().arg(position);
    });
  }
  ~SetCommandsToTheBody() { SetLinkLogWatcher(nullptr); }
  SetCommandsToTheBody(const SetCommandsToTheBody&) = delete;
  SetCommandsToTheBody& operator=(const SetCommandsToTheBody&) = delete;
  QStringList Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  QStringList texts_;
};

// Optional objective 2's NA edited on the OPT tab (number 2, NA 0.5, OK),
// then the Optical Device tab reached by its button, or after a Send of that
// edit alone: each row shows what it showed before, its list ticks it, and an
// OK on it as shown leaves nothing to send; a Send then asks nothing.
TEST(OpticalDeviceTabOnTheSimulatedBody, AnOptEditLeavesEveryRowShowingWhatTheBodyHolds) {
  for (const char* leave : {"TabButton4008", "SendButton"}) {
    SCOPED_TRACE(leave);
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run("k7odt", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    MainWindow& window = run.window();
    ASSERT_TRUE(WaitForLinkSettled(window));
    FormSettings* form = window.Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4008);
    const QMap<int, QString> before = Shown(*form);
    for (int p = 1; p <= 6; ++p)
      ASSERT_NE(before.value(4104 + 4 * (p - 1)), QStringLiteral("-----")) << "the sample body's objective " << p;
    ASSERT_NE(before.value(4129), QStringLiteral("-----")) << "the sample body's condenser";

    OpenTab(*form, 4009);
    ASSERT_TRUE(TapSegment(*form, 4009, 4226, 2));
    ASSERT_TRUE(EnterSettingsText(*form, 4231, QStringLiteral("0.5")));
    if (QLatin1String(leave) == QLatin1String("SendButton")) {
      TapSkin(*form, QStringLiteral("SendButton"));
      ASSERT_TRUE(WaitForLinkSettled(window));
      EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
    }
    OpenTab(*form, 4008);
    EXPECT_EQ(RowsChanged(before, Shown(*form)), "");
    for (int code : {4104, 4108, 4124, 4129, 4141, 4144, 4182})
      EXPECT_TRUE(OkAsShown(*form, code)) << code;
    EXPECT_EQ(form->editMeta.uiMetaDataUsageMask, 0u) << "an OK as shown changed the edit copy";
    EXPECT_EQ(RowsChanged(before, Shown(*form)), "");
    answers.texts.clear();
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(window));
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  }
}

// The objective of nosepiece position 1 changed on the Optical Device tab and
// sent: the link writes 1100, 1138 and 1128 for position 1 alone, and another
// host reading the body through the driver finds objectives 2-6 exactly as the
// body held them (ZLK status 2, lens feature and immersion, the optics record)
// and position 1 holding the chosen objective.
TEST(OpticalDeviceTabOnTheSimulatedBody, ASendOfOneObjectiveLeavesTheOthersAsTheBodyHeldThem) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7ops", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  QList<QStringList> held;
  ASSERT_TRUE(BodyObjectives(&held));
  ASSERT_EQ(held[0].value(0).toStdString(), "PFL10400");
  for (int n = 2; n <= 6; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(held[n - 1].value(3).toStdString(), "2") << "the sample's ZLK status";
    ASSERT_EQ(held[n - 1].mid(6, 2).join(QLatin1Char(',')).toStdString(), n <= 4 ? ",Dry" : ",Oil");
  }

  // The catalogue's PFL11000 (a 10x) for position 1, the code the body's
  // position 2 holds.
  int chosen = -1;
  const QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
  for (int i = 0; i < catalogue.size(); ++i)
    if (catalogue.at(i).sPartCode == QLatin1String("PFL11000")) chosen = i;
  ASSERT_GT(chosen, 0);
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4008);
  ASSERT_TRUE(ChooseObjective(*form, 4104, chosen));
  const QString shown = form->GetItemCurrentText(4104);

  SetCommandsToTheBody sent;
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(sent.Texts().join(QLatin1Char(' ')).toStdString(), "1100,1 1138,1 1128,1");

  QList<QStringList> now;
  ASSERT_TRUE(BodyObjectives(&now));
  for (int n = 2; n <= 6; ++n)
    EXPECT_EQ(now[n - 1].join(QLatin1Char('|')).toStdString(), held[n - 1].join(QLatin1Char('|')).toStdString())
        << "objective " << n;
  const QStringList first = now[0];
  EXPECT_EQ(first.value(0).toStdString(), "PFL11000");
  EXPECT_EQ(first.value(1).toStdString(), "10");
  EXPECT_EQ(first.value(2).toStdString(), "0.3");
  EXPECT_EQ(first.mid(6, 2).join(QLatin1Char(',')).toStdString(), ",Dry") << "the catalogue's lens feature, immersion";
  EXPECT_EQ(first.value(12).toStdString(), "10x") << "the catalogue's external phase ring";
  EXPECT_EQ(first.value(14).toStdString(), "DP10");
  EXPECT_EQ(first.join(QLatin1Char('|')).toStdString(), held[1].join(QLatin1Char('|')).toStdString())
      << "as position 2 holds the same code";
  // The program reads the body back as it was sent.
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  OpenTab(*form, 4008);
  EXPECT_EQ(form->GetItemCurrentText(4104).toStdString(), shown.toStdString());
  EXPECT_EQ(g_sMetaData.sObjective[1].sPartCode.toStdString(), "PFL11000");
}

// The catalogue entry of a part code; -1 without one.
int CatalogueIndexOf(const char* code) {
  const QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
  for (int i = 0; i < catalogue.size(); ++i)
    if (catalogue.at(i).sPartCode == QLatin1String(code)) return i;
  return -1;
}

// Nosepiece position 3 moved to another objective and back to the one it
// holds, PFL12000 as a host wrote it, otherwise than the catalogue holds the
// code (a lens feature, no external phase ring, a dark-field module), then
// Send: nothing is asked or sent, as for any row changed and taken back, and
// another host reads every objective as the body held it.
TEST(OpticalDeviceTabOnTheSimulatedBody, AnObjectiveChosenBackLeavesTheBodyAsItHeldIt) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run(
      "k7obk",
      [](const QTemporaryDir&) {
        return WriteSampleBodySettings(11, [](ka7::sim::CKa7SimData& store) {
          using namespace ka7::sim::img;
          store.SetImgText(ObjectiveNames + NameSlot * 2, NameSlot, "PFL12000,20,0.5,2,PlanFluor,2.10,FL,Dry,1");
          store.SetImgText(ObjectiveNames2 + NameSlot * 2, NameSlot, "0,15,Ph1,,N2,DP20,NR,DP20HR,1,");
        });
      },
      kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  QList<QStringList> held;
  ASSERT_TRUE(BodyObjectives(&held));
  ASSERT_EQ(held[2].value(0).toStdString(), "PFL12000");
  ASSERT_EQ(held[2].value(6).toStdString(), "FL") << "the host's lens feature";
  const int own = CatalogueIndexOf("PFL12000");
  const int other = CatalogueIndexOf("PFL14000");
  ASSERT_GT(own, 0);
  ASSERT_GT(other, 0);
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4008);
  const int row = 4104 + 4 * 2;
  const QString shown = form->GetItemCurrentText(row);
  ASSERT_TRUE(ChooseObjective(*form, row, other));
  ASSERT_NE(form->GetItemCurrentText(row), shown);
  ASSERT_TRUE(ChooseObjective(*form, row, own));
  EXPECT_EQ(form->GetItemCurrentText(row), shown);

  SetCommandsToTheBody sent;
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(sent.Texts().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  QList<QStringList> now;
  ASSERT_TRUE(BodyObjectives(&now));
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(now[n - 1].join(QLatin1Char('|')).toStdString(), held[n - 1].join(QLatin1Char('|')).toStdString())
        << "objective " << n;
}

// An objective really changed: the catalogue's PFL12000 for position 1, or
// its PFL14000 for position 3. The body then holds it as it holds the same
// code at another position, every field of both records (the ZLK status, the
// working distance in two decimals, the lens feature, the external phase ring,
// the dark-field module ...): one code, one objective, whoever wrote it.
TEST(OpticalDeviceTabOnTheSimulatedBody, AnObjectiveChangedReachesTheBodyAsTheSameCodeIsHeldThere) {
  const struct {
    const char* code;
    int position;  // where it is sent
    int heldAt;    // where the sample body holds it
  } cases[] = {{"PFL12000", 1, 3}, {"PFL14000", 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run("k7obz", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    MainWindow& window = run.window();
    ASSERT_TRUE(WaitForLinkSettled(window));
    QList<QStringList> held;
    ASSERT_TRUE(BodyObjectives(&held));
    const QStringList same = held[c.heldAt - 1];
    ASSERT_EQ(same.value(0).toStdString(), c.code);
    ASSERT_EQ(same.value(3).toStdString(), "2") << "the sample's objective is usable with the focus-holding unit";
    ASSERT_NE(held[c.position - 1].value(0).toStdString(), c.code);
    // The catalogue gives each of the sample's codes the status the body holds.
    for (const QStringList& objective : held) {
      const int i = CatalogueIndexOf(objective.value(0).toLatin1().constData());
      ASSERT_GT(i, 0) << objective.value(0).toStdString();
      EXPECT_EQ(QString::number(g_sMetaData.sCatalogue.sObjectives.at(i).iZlkStatus).toStdString(),
                objective.value(3).toStdString())
          << objective.value(0).toStdString();
    }
    const int chosen = CatalogueIndexOf(c.code);
    ASSERT_GT(chosen, 0);
    FormSettings* form = window.Settings();
    ASSERT_NE(form, nullptr);
    OpenTab(*form, 4008);
    ASSERT_TRUE(ChooseObjective(*form, 4104 + 4 * (c.position - 1), chosen));
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
    ASSERT_TRUE(WaitForLinkSettled(window));
    QList<QStringList> now;
    ASSERT_TRUE(BodyObjectives(&now));
    const QStringList sent = now[c.position - 1];
    EXPECT_EQ(sent.value(0).toStdString(), c.code);
    EXPECT_EQ(sent.value(3).toStdString(), same.value(3).toStdString()) << "the ZLK status";
    EXPECT_EQ(sent.value(5).toStdString(), same.value(5).toStdString()) << "the working distance";
    EXPECT_EQ(sent.join(QLatin1Char('|')).toStdString(), same.join(QLatin1Char('|')).toStdString())
        << "code, magnification, NA, ZLK status, series, working distance, lens feature, immersion, count | "
           "collar, flags, phase ring, external phase ring, DIC, prism, DIC 2, prism 2, dark-field module, Vrex";
  }
}

}  // namespace
