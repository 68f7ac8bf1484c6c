// The per-position settings dialogs over a turret popup on the offscreen
// platform: a long press opens the dialog of the pressed position, the row
// lists choose, OK stores and sends the edit, Cancel and the popup's cover
// drop it, and the cover first closes a list the dialog has open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QTest>

#include <QApplication>
#include <QMouseEvent>
#include <QValidator>

#include <QTemporaryDir>

#include "AppConfig.h"
#include "CFilterData.h"
#include "FilterQueries.h"
#include "MicProtocol.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "DialogPositionSettings.h"
#include "DialogTurret.h"
#include "OpenPopup.h"
#include "PopupRules.h"
#include "DialogChoiceLists.h"
#include "PositionSettingsFixture.h"
#include "SharedPopups.h"

namespace {

using namespace popupstest;

// The main window's shared popups as these dialogs reach them.
class Popups : public SharedPopupHost {
 public:
  QMap<int, DialogBase*> byCode;
  int prepared = 0;
  DialogBase* GetSubDialog(int code) const override { return byCode.value(code, nullptr); }
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* d = byCode.value(code, nullptr);
    if (!d) return nullptr;
    ++prepared;
    DropPopupUsers(d);
    if (code == 110 || code == 111) ResetSharedPopup(d);
    if (auto* l = qobject_cast<DialogRefineList*>(d)) {
      l->HideAll();
      l->SetTitleText(QString());
      l->ClearItems();
    }
    return d;
  }
};

class PositionDialogs : public PositionTest {
 protected:
  void SetUp() override {
    PositionTest::SetUp();
    saved_ = g_appConfig;
    screen_ = g_iScreenType;
    g_iScreenType = 0;
    g_appConfig.homeType = 0;
    popups::SetLinkBusyCheck(nullptr);
    g_sData.iNosepiece = 1;
    g_sData.iTurret1Pos = 1;
    g_sData.iLightPath = 1;
    g_sData.iTubeBaseTurret = 1;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1280, 800);
    window.show();
    const QStringList cancelOk{QStringLiteral("Cancel"), QStringLiteral("OK")};
    for (DialogBase* d : std::initializer_list<DialogBase*>{objective, filter, optics}) {
      d->SetButtonTexts(cancelOk);
      d->hide();
    }
    list->hide();
    edit->hide();
    objectives->setAttribute(Qt::WA_DontShowOnScreen);
    objectives->FilterDialog()->setAttribute(Qt::WA_DontShowOnScreen);
    objectives->hide();
    shared.byCode = {{107, objective}, {108, filter}, {109, optics}, {110, list}, {111, edit}, {112, objectives}};
    SetSharedPopupHost(&shared);
  }
  void TearDown() override {
    SetSharedPopupHost(nullptr);
    g_appConfig = saved_;
    g_iScreenType = screen_;
    PositionTest::TearDown();
  }
  void Open(DialogTurret& popup, int code) {
    popup.SetButtonTexts({QStringLiteral("Close")});
    popup.SetPositionCount(popups::FindTurretUnit(code)->positions);
    popups::ShowTurretPopup(&popup, code, QStringLiteral("Unit"), QString(), false, {});
  }
  // A finished long press on the centre of a position button.
  void LongPress(DialogTurret& popup, int button) {
    DesignBase* b = popup.design.find(QStringLiteral("buttonPosition%1").arg(button));
    ASSERT_TRUE(b);
    popup.LongPressAt(b->mapToGlobal(b->rect().center()));
  }
  // The row list open: checks the row of `value` and presses the list's OK.
  void ChooseInList(int value, DialogList* in = nullptr) {
    DialogList* l = in ? in : list;
    ASSERT_TRUE(l->isVisible());
    for (int r = 0; r < l->RowCount(); ++r) l->checked[r] = l->values[r].toInt() == value;
    emit l->PressedPopupButton(1);
  }
  void PressOk(DialogBase* d) {
    emit d->PressedPopupButton(1);
    QApplication::processEvents();  // the popup takes the dialog's buttons queued
    // and the send's end is heard in a later turn still.
    bool heard = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&heard] { heard = true; }, Qt::QueuedConnection);
    QElapsedTimer bound;
    bound.start();
    while (!heard && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(heard);
  }
  CustomPushButton* Row(DialogBase* d, int n) {
    return d->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(n));
  }
  QString RowText(DialogBase* d, int n) {
    CustomPushButton* row = Row(d, n);
    return row ? row->text() : QStringLiteral("<none>");
  }

  QWidget window;
  DialogObjective* objective = new DialogObjective(&window);
  DialogFilter* filter = new DialogFilter(&window);
  DialogOptics* optics = new DialogOptics(&window);
  DialogList* list = new DialogList(&window);
  DialogEdit* edit = new DialogEdit(&window);
  DialogObjectiveList* objectives = new DialogObjectiveList(&window);
  Popups shared;
  AppConfig saved_;
  int screen_ = 0;
};

TEST_F(PositionDialogs, LongPressChooseAndOkRegisterTheObjectiveAndSendIt) {
  DialogTurret popup(&window);
  Open(popup, 5);
  int opened = 0;
  QObject::connect(&popup, &DialogTurretBase::subDialogOpened, [&](bool on, int code) { opened = on ? code : -1; });
  // Position 2 stands at button 6 while 1 is current.
  LongPress(popup, 6);
  ASSERT_TRUE(objective->isVisible());
  EXPECT_EQ(opened, 5);
  EXPECT_TRUE(popup.suppressClick) << "the release of the long press chooses nothing";
  EXPECT_TRUE(popup.design.find("Ghost")->isVisible());
  EXPECT_EQ(objective->Position(), 2);
  EXPECT_EQ(objective->titleText, "Objective");
  EXPECT_EQ(objective->PopupValue(3), 3) << "the 60x registered at 2";
  EXPECT_FALSE(Row(objective, 5)->isEnabled()) << "the 60x has no DIC slider";
  EXPECT_EQ(objective->design.find("subLabel5")->textColor.alpha(), 77);
  // The click that ends the press is swallowed.
  popup.buttonClicked(6);
  EXPECT_TRUE(sender.data.isEmpty());

  QTest::mouseClick(Row(objective, 3), Qt::LeftButton);
  EXPECT_FALSE(list->isVisible()) << "the objective row opens the objective list, not the plain one";
  ASSERT_TRUE(objectives->isVisible());
  EXPECT_EQ(objectives->titleText, "Objective");
  EXPECT_EQ(objectives->iPosition, 2);
  EXPECT_EQ(objectives->RowCount(), 5);
  EXPECT_TRUE(objectives->checked.value(3)) << "the current choice is checked";
  ChooseInList(1, objectives);
  EXPECT_FALSE(objectives->isVisible());
  EXPECT_EQ(objective->PopupValue(3), 1);
  EXPECT_TRUE(Row(objective, 5)->isEnabled()) << "the 10x brings its DIC slider";
  EXPECT_EQ(objective->design.find("subLabel5")->textColor.alpha(), 255);
  EXPECT_EQ(g_sMetaData.sObjective[1].sPartCode, "OBJ60") << "nothing stored before OK";

  PressOk(objective);
  EXPECT_FALSE(objective->isVisible());
  EXPECT_FALSE(popup.design.find("Ghost")->isVisible());
  EXPECT_EQ(opened, -1);
  EXPECT_EQ(g_sMetaData.sObjective[1].sPartCode, "OBJ10");
  ASSERT_EQ(meta.meta.size(), 1);
  EXPECT_EQ(meta.meta[0].uiMetaDataUsageMask, popups::kMetaObjectives);
  EXPECT_EQ(meta.meta[0].sObjective[1].sPartCode, "OBJ10");
}

TEST_F(PositionDialogs, EditsOfSeveralPositionsWaitForOkAndCancelDropsThem) {
  DialogTurret popup(&window);
  Open(popup, 5);
  LongPress(popup, 6);
  ASSERT_EQ(objective->Position(), 2);
  objective->buttonClicked(4);  // "Clear"
  EXPECT_EQ(objective->PopupValue(3), 0);
  EXPECT_TRUE(objective->changed);
  // To position 3 and back: the edit of 2 is kept.
  objective->SelectSegmentValue(2, 3, 0);
  objective->buttonClicked(2);
  EXPECT_EQ(objective->PopupValue(3), 0);
  objective->SelectSegmentValue(2, 2, 0);
  objective->buttonClicked(2);
  EXPECT_EQ(objective->PopupValue(3), 0);
  EXPECT_TRUE(objective->editMeta.sObjective[1].sPartCode.isEmpty());
  const QmcMetaData before = g_sMetaData;
  emit objective->PressedPopupButton(0);  // Cancel
  QApplication::processEvents();
  EXPECT_FALSE(objective->isVisible());
  EXPECT_EQ(g_sMetaData.sObjective[1].sPartCode, before.sObjective[1].sPartCode);
  EXPECT_TRUE(meta.meta.isEmpty());
  // Opened again, the dropped edit is gone; OK without an edit sends nothing.
  LongPress(popup, 6);
  EXPECT_EQ(objective->PopupValue(3), 3);
  EXPECT_FALSE(objective->changed);
  PressOk(objective);
  EXPECT_TRUE(meta.meta.isEmpty());
}

TEST_F(PositionDialogs, TheCoverClosesTheListFirstAndThenTheDialogWithoutApplying) {
  DialogTurret popup(&window);
  Open(popup, 5);
  LongPress(popup, 1);
  objective->buttonClicked(3);
  ASSERT_TRUE(objectives->isVisible());
  EXPECT_EQ(popup.openNestedDialog, 5);
  EXPECT_TRUE(objective->design.find("Ghost")->isVisible());
  popup.buttonClicked(popup.positionCount + 3);  // the popup's cover
  EXPECT_FALSE(objectives->isVisible());
  EXPECT_TRUE(objective->isVisible()) << "only the list closes";
  EXPECT_EQ(popup.openNestedDialog, -1);
  objective->buttonClicked(4);
  popup.buttonClicked(popup.positionCount + 3);
  EXPECT_FALSE(objective->isVisible());
  EXPECT_EQ(g_sMetaData.sObjective[0].sPartCode, "OBJ10") << "the cover does not apply";
  EXPECT_TRUE(meta.meta.isEmpty());
}

TEST_F(PositionDialogs, ListOkWithoutACheckedRowChoosesTheEmptyObjective) {
  DialogTurret popup(&window);
  Open(popup, 5);
  LongPress(popup, 1);
  objective->buttonClicked(3);
  for (int r = 0; r < objectives->RowCount(); ++r) objectives->checked[r] = false;
  emit objectives->PressedPopupButton(1);
  EXPECT_EQ(objective->PopupValue(3), 0);
  EXPECT_TRUE(objective->editMeta.sObjective[0].sPartCode.isEmpty());
  // The list's Cancel changes nothing.
  objective->buttonClicked(3);
  ChooseInList(3, objectives);
  objective->buttonClicked(3);
  objectives->checked[1] = true;
  emit objectives->PressedPopupButton(0);
  EXPECT_EQ(objective->PopupValue(3), 3);
}

// The objective row's list starts with its filters reset for the position;
// a filter chosen in its shared list narrows the rows, and the settings
// dialog's cover closes the innermost popup first.
TEST_F(PositionDialogs, TheObjectiveListFiltersAndItsPopupsCloseInnermostFirst) {
  DialogTurret popup(&window);
  Open(popup, 5);
  LongPress(popup, 1);
  objectives->dMagnification = 60;  // left over from an earlier use
  QTest::mouseClick(Row(objective, 3), Qt::LeftButton);
  ASSERT_TRUE(objectives->isVisible());
  EXPECT_DOUBLE_EQ(objectives->dMagnification, 0.0) << "every opening starts unfiltered";
  EXPECT_EQ(objectives->RowCount(), 5);
  QTest::mouseClick(objectives->findChild<CustomPushButton*>(QStringLiteral("subItem5")), Qt::LeftButton);
  ASSERT_TRUE(list->isVisible()) << "the magnification choices open in the shared list";
  const int sixty = int(list->texts.indexOf(QStringLiteral("60x")));
  ASSERT_GE(sixty, 0);
  list->SetCheckedOnly(sixty);
  emit list->PressedPopupButton(1);
  QApplication::processEvents();  // the list takes its popup's answer queued
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(objectives->values, (QList<QVariant>{0, 3}));
  // The shared list open again over the objective list: the cover closes it first.
  QTest::mouseClick(objectives->findChild<CustomPushButton*>(QStringLiteral("subItem1")), Qt::LeftButton);
  ASSERT_TRUE(list->isVisible());
  objective->buttonClicked(DialogPositionBase::kGhostCode);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(objectives->isVisible());
  objective->buttonClicked(DialogPositionBase::kGhostCode);
  EXPECT_FALSE(objectives->isVisible());
  EXPECT_FALSE(objective->design.find("Ghost")->isVisible());
  EXPECT_EQ(objective->PopupValue(3), 1) << "closing chose nothing";
}

TEST_F(PositionDialogs, LongPressesOutsideButtonsOrOnReservedPositions) {
  DialogTurret popup(&window);
  Open(popup, 5);
  popup.LongPressAt(popup.mapToGlobal(QPoint(2, 2)));
  EXPECT_FALSE(objective->isVisible()) << "no button under the press";
  EXPECT_FALSE(popup.suppressClick) << "the next click stays effective";
  // The collar's nosepiece: position 5 opens the settings of 1.
  link.pages[2][5] = 17;
  link.pages[2][6] = 17;
  popup.ShowOpticsDialog(true, 5);
  EXPECT_EQ(objective->Position(), 1);
  auto* selector = qobject_cast<DesignCustom*>(objective->design.find("subItem2"));
  ASSERT_TRUE(selector);
  EXPECT_FALSE(selector->segmentEnabled.value(4)) << "segment 5 is reserved";
  popup.ShowOpticsDialog(false, 0);
  // With choices disabled a long press still opens the settings.
  popup.SetChoiceEnabled(false);
  LongPress(popup, 1);
  EXPECT_TRUE(objective->isVisible());
}

TEST_F(PositionDialogs, ACubeChoiceShowsItsPartsAndOkSendsTheTurretsNames) {
  DialogTurret popup(&window);
  Open(popup, 9);
  g_sMetaData.sPositionName[kNameTurret2][0] = g_sMetaData.sCatalogue.sNames[QmcCatalogue::kFilterCubes][2];
  LongPress(popup, 1);
  ASSERT_TRUE(filter->isVisible());
  EXPECT_EQ(filter->titleText, "Unit") << "the popup's own title";
  EXPECT_EQ(RowText(filter, 4145), "GFP");
  EXPECT_EQ(RowText(filter, 4147), "EX470-495");
  filter->buttonClicked(4147);
  EXPECT_FALSE(list->isVisible()) << "the part rows only show";
  filter->buttonClicked(4145);
  ChooseInList(10001);
  EXPECT_EQ(RowText(filter, 4145), "MyCy5");
  EXPECT_EQ(RowText(filter, 4147), "EX620-650");
  EXPECT_EQ(RowText(filter, 4149), "DM400");
  EXPECT_EQ(RowText(filter, 4151), "EM670");
  PressOk(filter);
  EXPECT_EQ(g_sMetaData.sPositionName[kNameTurret2][0].sName, "MyCy5");
  ASSERT_EQ(meta.meta.size(), 1);
  EXPECT_EQ(meta.meta[0].uiMetaDataUsageMask, 0x4u);
}

// The catalogues of the metadata master file the program ships, read as the link reads them.
QmcCatalogue ShippedCatalogue() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("MicData.ini"));
  EXPECT_TRUE(QFile::copy(QStringLiteral(":/Microscope/MicData.ini"), path));
  MicProtocol protocol;
  protocol.ReadMicDataIni(path);
  return protocol.sMetaData.sCatalogue;
}

// The shipped catalogue and the built-in filter table agree: a cube the body
// names alone gets, as the link completes it, the very parts the catalogue
// gives it, each of them in its part list.
TEST(ShippedFilterCatalogue, EveryCubeTheTableKnowsGetsTheCataloguesOwnParts) {
  const QmcCatalogue saved = g_sMetaData.sCatalogue;
  g_sMetaData.sCatalogue = ShippedCatalogue();
  const CFilterData& table = CFilterData::Instance();
  SetFilterBandTable(&table);
  const QList<QmcPositionName>& cubes = g_sMetaData.sCatalogue.sNames[QmcCatalogue::kFilterCubes];
  ASSERT_GT(cubes.size(), 40);
  int known = 0;
  for (int i = 2; i < cubes.size(); ++i) {
    const QmcPositionName& cube = cubes.at(i);
    int a = -1, b = -1, c = -1, d = -1, e = -1, f = -1;
    // Every part the catalogue names is in its part list.
    const int lists[3] = {QmcCatalogue::kExFilters, QmcCatalogue::kDichroicMirrors, QmcCatalogue::kBarrierFilters};
    for (int part = 0; part < 3; ++part) {
      const QString text = cube.sDescription.section(QLatin1Char(':'), part, part);
      bool listed = false;
      for (const QmcPositionName& n : g_sMetaData.sCatalogue.sNames[lists[part]]) listed = listed || n.sName == text;
      EXPECT_TRUE(listed) << cube.sName.toStdString() << " " << text.toStdString();
    }
    if (!table.GetSpectrum(cube.sName, false, a, b, c, d, e, f)) continue;
    ++known;
    // As the body sends it: the name, and the name again for a description.
    QmcPositionName sent{cube.sName, cube.sName};
    ComplementFilterData(sent);
    EXPECT_EQ(sent.sDescription.toStdString(), cube.sDescription.toStdString()) << cube.sName.toStdString();
  }
  EXPECT_GE(known, 9) << "the cubes of the sample body at least";
  g_sMetaData.sCatalogue = saved;
  SetFilterBandTable(nullptr);
}

// The cubes of the sample body, named by the body alone: the filter-cube
// dialog shows the excitation filter, mirror and barrier filter of each.
TEST_F(PositionDialogs, TheDialogNamesThePartsOfTheSampleCubes) {
  g_sMetaData.sCatalogue = ShippedCatalogue();
  SetFilterBandTable(&CFilterData::Instance());
  const char* const cubes[] = {"DAPI-S", "GFP-S", "TRITC-S", "Cy5-S", "FITC-S", "CFP-S", "YFP-S", "mCh-S", "Cy7-S"};
  DialogTurret popup(&window);
  Open(popup, 7);
  for (const char* name : cubes) {
    SCOPED_TRACE(name);
    QmcPositionName sent{QString::fromLatin1(name), QString::fromLatin1(name)};
    ComplementFilterData(sent);
    g_sMetaData.sPositionName[kNameTurret1][0] = sent;
    LongPress(popup, 1);
    ASSERT_TRUE(filter->isVisible());
    EXPECT_EQ(RowText(filter, 4145).right(int(std::strlen(name)) + 1), QString::fromLatin1(name) + ")");
    for (int row : {4147, 4149, 4151}) {
      const QString part = sent.sDescription.section(QLatin1Char(':'), (row - 4147) / 2, (row - 4147) / 2);
      EXPECT_NE(RowText(filter, row).toStdString(), "-----") << row;
      EXPECT_EQ(RowText(filter, row).toStdString(), part.toStdString());
    }
    popup.ShowOpticsDialog(false, 0);
  }
  EXPECT_EQ(RowText(filter, 4147), "EX672-748");
  SetFilterBandTable(nullptr);
}

TEST_F(PositionDialogs, TheLightPathNameIsTypedAndCheckedOfflineOnlyStored) {
  g_bOffline = true;
  DialogTurret popup(&window);
  Open(popup, 13);
  LongPress(popup, 1);
  ASSERT_TRUE(optics->isVisible());
  EXPECT_EQ(optics->EditText(), "EYE");
  // Another user left the shared entry with a caption and a stricter rule.
  edit->labelText = QStringLiteral("Old");
  edit->requireText = true;
  optics->buttonClicked(4130);
  ASSERT_TRUE(edit->isVisible());
  EXPECT_TRUE(edit->labelText.isEmpty());
  EXPECT_FALSE(edit->requireText);
  EXPECT_EQ(edit->maxLength, 10);
  const QValidator* v = edit->lineEditor->validator();
  ASSERT_TRUE(v);
  const struct {
    const char* text;
    QValidator::State state;
  } rows[] = {{"SIDE 1", QValidator::Acceptable}, {"01234567890", QValidator::Invalid},
              {"a\\b", QValidator::Invalid}, {"", QValidator::Acceptable}};
  for (const auto& r : rows) {
    QString t = QString::fromLatin1(r.text);
    int pos = 0;
    EXPECT_EQ(v->validate(t, pos), r.state) << r.text;
  }
  edit->lineEditor->setText(QStringLiteral("CAM-L"));
  emit edit->PressedPopupButton(1);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(optics->EditText(), "CAM-L");
  PressOk(optics);
  EXPECT_EQ(g_sMetaData.sPositionName[kNameLightPath][0].sName, "CAM-L");
  EXPECT_TRUE(meta.meta.isEmpty()) << "offline: stored, not sent";
  // "Clear" stores an empty name.
  g_bOffline = false;
  LongPress(popup, 1);
  optics->buttonClicked(4131);
  PressOk(optics);
  EXPECT_TRUE(g_sMetaData.sPositionName[kNameLightPath][0].sName.isEmpty());
  ASSERT_EQ(meta.meta.size(), 1);
  EXPECT_EQ(meta.meta[0].uiMetaDataUsageMask, 0x80u);
}

TEST_F(PositionDialogs, TubeBaseAndCondenserShowStoredNamesWithoutCase) {
  DialogTurret tube(&window);
  Open(tube, 14);
  tube.ShowOpticsDialog(true, 1);
  EXPECT_EQ(optics->Position(), 2) << "the tube base's first position opens the second";
  EXPECT_EQ(RowText(optics, 4130), "PH3") << "stored as ph3";
  tube.ShowOpticsDialog(false, 0);
  DialogTurret wheel(&window);
  Open(wheel, 11);
  wheel.ShowOpticsDialog(true, 2);
  EXPECT_EQ(RowText(optics, 4130), "-----") << "barrier names compare with case";
  optics->buttonClicked(4130);
  ChooseInList(3);
  PressOk(optics);
  EXPECT_EQ(g_sMetaData.sPositionName[kNameBarrier1][1].sName, "BA590");
  ASSERT_EQ(meta.meta.size(), 1);
  EXPECT_EQ(meta.meta[0].uiMetaDataUsageMask, 0x20u);
}

}  // namespace
