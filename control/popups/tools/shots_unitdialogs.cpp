// Pictures of the branch-unit, LED illuminator, epi LED and fibre light
// popups and of the mode, position, objective and program-function lists
// (with their filter panels, filter dialogs and shared choice lists), over
// the home pad of each body model that has the unit (Ka7-E, Ka7-A), in
// English and Japanese; written as PNG files into the folder given as the
// only argument.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "BodyTestSupport.h"
#include "CustomControls.h"
#include "DialogChoiceLists.h"
#include "DialogEdit.h"
#include "DialogModeList.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "HomePadShots.h"
#include "LanguageTable.h"
#include "ModuleSampleBody.h"
#include "PadBody.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "PrgFuncTable.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "UnitPopups.h"
#include "ToolUsage.h"

namespace {

using ShotLink = ka7test::ScriptedBodyLink;

// Builds one catalogue entry from plain values. The texts are read as Latin-1, so a literal with
// other characters, such as Japanese, would come out garbled.
QmcObjective Objective(const char* code, const char* series, double mag, double na, const char* imm, uint32_t flags,
                       int zlk) {
  QmcObjective o;
  o.sPartCode = QString::fromLatin1(code);
  o.sSeries = QString::fromLatin1(series);
  o.dMagnification = mag;
  o.dNA = na;
  o.sImmersion = QString::fromLatin1(imm);
  o.uiFlags = flags;
  o.iZlkStatus = zlk;
  return o;
}

// A body of the model with every unit these pictures show, in a plausible
// state: Mosa branches with the sub-branch on branch 1, the LED illuminator
// (Ka7-E only), the epi LED and the fibre light.
void SetBody(ShotLink& link, int model) {
  // Runs first so that the model, branch, LED and catalogue values set below have the last word
  // over the sample body.
  modesample::MosaBody();
  g_iBodyModel = model;
  g_bOffline = true;
  // The mask is assigned afresh, not added to, because the same link serves every pass. Otherwise
  // the XY stage and illuminator bits of the Ka7-E passes would still be set for the Ka7-A.
  link.mask = ACC_ZSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET2 | ACC_LIGHTPATH |
              ACC_DIA_LAMP | ACC_EPI_LED | ACC_FERVOLUX | ACC_MOSA_MAIN_BRANCH1 | ACC_MOSA_MAIN_BRANCH2 |
              ACC_MOSA_SUB_BRANCH | ACC_SHUTTER_EPI;
  if (model == 0) link.mask |= ACC_XYSTAGE | ACC_BRISA;
  // Branches: motorized on the Ka7-E, intelligent on the Ka7-A.
  g_sMetaData.iControlMode[7] = g_sMetaData.iControlMode[8] = model == 0 ? 1 : 0;
  g_sData.iMosaMainBranch1 = 1;
  g_sData.iMosaSubBranch = 2;
  g_sData.iMosaMainBranch2 = 2;
  // Both wavelength tables get the same four values. The loop varies the channels so the pictures
  // show differing states: epi LED switches 1, 1, 0, 1 with positions 2 to 5, and Brisa switches
  // 1, 1, 1, 0 with positions 80, 65, 50, 35.
  const int wavelengths[4] = {385, 470, 555, 630};
  for (int i = 0; i < 4; ++i) {
    g_sMetaData.iLedWavelength[i] = wavelengths[i];
    g_sMetaData.iLedWavelength2[i] = wavelengths[i];
    g_sData.iEpiLedSwitch[i] = i == 2 ? 0 : 1;
    g_sData.iEpiLedPos[i] = 2 + i;
    g_sData.iBrisaSwitch[i] = i == 3 ? 0 : 1;
    g_sData.iBrisaPos[i] = 80 - 15 * i;
  }
  g_sData.iEpiLedUnit = 1;
  g_sData.iFervoluxPos = 3;
  QmcCatalogue& k = g_sMetaData.sCatalogue;
  // A blank entry fills index 0 of the catalogue, so the real objectives start at index 1.
  // Magnification and aperture are set to zero explicitly rather than left to the record's
  // defaults.
  QmcObjective empty;
  empty.dMagnification = 0;
  empty.dNA = 0;
  k.sObjectives = {empty,
                   Objective("PF4-013", "PlanFL", 4, 0.13, "Dry", 0x1, 1),
                   Objective("PF10-03", "PlanFL", 10, 0.3, "Dry", 0x5, 1),
                   Objective("PA20-075", "PlanApo", 20, 0.75, "Dry", 0x9, 2),
                   Objective("PA40-095", "PlanApo", 40, 0.95, "Dry", 0x9, 2),
                   Objective("PA60-14", "PlanApo", 60, 1.4, "Oil", 0x29, 3),
                   Objective("PA100-145", "PlanApo", 100, 1.45, "Oil", 0x49, 3),
                   Objective("PH10-025", "PlanPh", 10, 0.25, "Dry", 0x5, 1),
                   Objective("PH20-045", "PlanPh", 20, 0.45, "Dry", 0x5, 1),
                   Objective("LW40-060", "LWD", 40, 0.6, "Dry", 0x11, 2)};
  g_sMetaData.sCustomCatalogue.sObjectives = {Objective("MY25W", "Mine", 25, 1.05, "Water", 0x9, 2)};
  // Fills six objective places from catalogue entries 1 to 6, PF4-013 up to PA100-145, skipping
  // the blank entry 0. The catalogue must keep at least seven entries for this loop.
  for (int i = 0; i < 6; ++i) g_sMetaData.sObjective[i] = k.sObjectives[i + 1];
  g_sMetaData.uiMetaDataUsageMask |= 1;
  g_sDedicated.sSystemName = model == 0 ? QStringLiteral("Ka7-E  Lab 2.14") : QStringLiteral("Ka7-A  Lab 1.03");
  // The illuminator pictures set this to 1 for a while, so each pass starts again from 0.
  g_sDedicated.iSet1238 = 0;
  g_sDedicated.iSet123C = 0;
  LoadPrgFuncTable(g_prgFuncTable);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_unitdialogs OUTPUT_FOLDER\n"
    "Pictures of the branch-unit, LED illuminator, epi LED and fibre light popups and the mode,\n"
    "position, objective and program-function lists, in English and Japanese, written as PNG files\n"
    "into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Answered before QApplication is created, so asking for help does not need a display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  // Checked after QApplication has taken its own options out of argc and argv, so an option such
  // as -platform with its value is not mistaken for the output folder.
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  // The folder is not created here. If it does not exist, the saves fail and are counted one by
  // one.
  const QDir out(QString::fromLocal8Bit(argv[1]));
  ShotLink link;
  ka7test::StartPictureTool(link);
  app.setStyleSheet(LoadStyleSheet());
  // The language table gets a temporary data folder, which is deleted when main ends. It has to be
  // set before LoadLanguage runs.
  QTemporaryDir data;
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(data.path());
  lang.LoadLanguage(QStringLiteral("1.0"));
  // The source asks the language table anew for each text, so it is installed once and still
  // follows the SetLanguage calls in the loop below.
  pads::SetPadTextSource([](const QString& key) { return LanguageTable::instance().Text(key); });
  int failures = 0;

  // Two models times two languages gives four passes. Each pass sets up the body again and builds
  // a new pad, so choices made in one set of pictures do not carry over through the widgets.
  for (const auto& [model, modelName] : {std::pair{0, "ka7e"}, std::pair{1, "ka7a"}}) {
    for (const auto& [language, suffix] : {std::pair{"English", "en"}, std::pair{"Japanese", "ja"}}) {
      // The language is chosen before the pad, the popups and the button texts are made, since
      // those texts are fetched as they are built and not translated afterwards.
      lang.SetLanguage(QString::fromLatin1(language));
      SetBody(link, model);
      ka7test::UseHomePadDefaults();
      FormRemocon pad;
      ka7test::ShowHomePad(pad);
      // Declared after the pad and so destroyed before it at the end of the pass. The popups in it
      // are shared by the lists below, which reach them through the host set on the next line.
      OwnedSharedPopups shared(&pad);
      SetSharedPopupHost(&shared);
      app.processEvents();
      // Gives paths such as unitdialogs_ka7e_branch1_en.png. The two names are copied by explicit
      // captures because before C++20 a lambda cannot capture structured bindings directly.
      auto name = [&, modelName = modelName, suffix = suffix](const char* what) {
        return out.filePath(QStringLiteral("unitdialogs_%1_%2_%3.png").arg(QLatin1String(modelName), QLatin1String(what),
                                                                        QLatin1String(suffix)));
      };
      // The popups are windows of their own: each drawn where it stands over the dimmed pad.
      auto shoot = [&](const QList<QWidget*>& layers, const char* what) {
        // Lets pending layout and paint events run, so the picture shows the state the calls
        // before it asked for.
        app.processEvents();
        // A failed save is only counted, so the remaining pictures are still written and the exit
        // code reports the failure.
        if (!ShotLayers(pad, layers).save(name(what))) ++failures;
      };
      // Common set-up for the unit popups. Texts, icon and title go in before Layout, and the
      // popup is placed last, once its layout is done. The caller still has to show it and fill in
      // its data.
      auto prepare = [&](DialogBase& d, int code, const QStringList& buttons, const QString& icon) {
        // Set before show(), so Qt treats the popup as visible, with its events and layout,
        // without putting a window on the display.
        d.setAttribute(Qt::WA_DontShowOnScreen);
        d.SetButtonTexts(buttons);
        d.SetTitleIcon(icon);
        d.SetTitleText(pads::ItemTitle(code));
        d.Layout(code);
        d.MovePopupTo(kPlaceRightCentre);
      };
      const QStringList cancelOk{pads::PadText("SET_BTN_CANCEL", "Cancel"), pads::PadText("SET_BTN_OK", "OK")};
      const QStringList close{pads::PadText("SET_BTN_CLOSE", "Close")};

      // Code 25 is the first main branch and reads control mode 7; code 26 is the second and reads
      // control mode 8.
      for (int code : {25, 26}) {
        DialogMosa branch(&pad);
        prepare(branch, code, close, code == 25 ? QStringLiteral("Mosa1.png") : QStringLiteral("Mosa2.png"));
        // SetBody stores control mode 1 for the Ka7-E and 0 for the Ka7-A, so the same popup is
        // pictured as drivable on the first and not drivable on the second.
        branch.SetDrivable(g_sMetaData.iControlMode[code == 25 ? 7 : 8] != 0);
        branch.SetSubBranchPresent(code == 25);
        branch.SetMirrored(false);
        branch.Refresh(true);
        branch.show();
        shoot({&branch}, code == 25 ? "branch1" : "branch2");
      }
      {
        DialogEpiLed led(&pad);
        prepare(led, 22, cancelOk, QStringLiteral("Fervolux_Pos.png"));
        led.show();
        led.UpdateData(true);
        shoot({&led}, "epiled");
        // Held while another host locks the body, with what the user switched.
        led.Hold(QStringLiteral("Locked"));
        // The same popup is drawn a second time, so this picture differs from the one before only
        // by the hold.
        shoot({&led}, "epiled_locked");
      }
      {
        DialogFervolux fibre(&pad);
        prepare(fibre, 24, cancelOk, QStringLiteral("Fervolux_Pos.png"));
        fibre.show();
        fibre.UpdateData();
        shoot({&fibre}, "fibrelight");
      }
      // Only model 0 has the Brisa bit in its mask, so the Ka7-A passes write no illuminator
      // pictures.
      if (model == 0) {
        DialogBrisa brisa(&pad);
        prepare(brisa, 72, cancelOk, QStringLiteral("Fervolux_Pos.png"));
        brisa.show();
        brisa.UpdateData();
        shoot({&brisa}, "illuminator_sync");
        // Switches the open popup to its second form. The two clicks and UpdateData come after the
        // change so that they act under the new setting, which is put back to 0 once the picture
        // is taken.
        g_sDedicated.iSet1238 = 1;
        brisa.buttonClicked(13);
        brisa.buttonClicked(15);
        brisa.UpdateData();
        shoot({&brisa}, "illuminator_async");
        g_sDedicated.iSet1238 = 0;
      }
      {
        DialogModeList modes(&pad);
        modes.setAttribute(Qt::WA_DontShowOnScreen);
        const char* names[8] = {"BF", "Epi-FL DAPI", "Epi-FL GFP", "Ph", "DIC", "(Unset)", "(Unset)", "(Unset)"};
        // Rows 5 to 7, the unset ones, get 1 as third argument and the others 0. The last argument
        // is 4 for row 0, 8 for row 1 and 0 for the rest.
        for (int m = 0; m < 8; ++m) modes.AddRow(QString::fromLatin1(names[m]), m, m >= 5 ? 1 : 0, m < 2 ? 1 << (m + 2) : 0);
        modes.Layout(1);
        modes.SetButtonEnabled(1, false);
        modes.MovePopupTo(kPlaceRightCentre);
        modes.show();
        modes.ChooseRow(2);
        shoot({&modes}, "modelist");
        // The same popup is used again for the second list, so the eight old rows must go first.
        // It is laid out anew with code 2 but not placed again.
        modes.ClearItems();
        modes.AddRow(QStringLiteral("Live cells GFP"), 0);
        modes.AddRow(QStringLiteral("Fixed DAPI / FITC"), 1);
        modes.Layout(2);
        shoot({&modes}, "modelist_tablet");
      }
      if (model == 0) {
        DialogXYZList positions(&pad);
        positions.setAttribute(Qt::WA_DontShowOnScreen);
        // Each row is seven fields split by tabs: a name, then three pairs of a flag and a value.
        // Where the flag is 0 the value stays empty, but its tab is kept so that later fields do
        // not shift; M3, for example, has only its third value, 3980.00.
        positions.AddRow(QStringLiteral("M1\t1\t1250.0\t1\t-830.5\t1\t4215.30"), 0);
        positions.AddRow(QStringLiteral("M2\t1\t-400.0\t1\t95.0\t0\t"), 1);
        positions.AddRow(QStringLiteral("M3\t0\t\t0\t\t1\t3980.00"), 2);
        positions.AddRow(QStringLiteral("M4\t0\t\t0\t\t0\t"), 3, 1);
        positions.Layout(1);
        positions.MovePopupTo(kPlaceRightCentre);
        positions.show();
        shoot({&positions}, "positionlist");
      }
      {
        DialogObjectiveList objectives(&pad);
        objectives.setAttribute(Qt::WA_DontShowOnScreen);
        objectives.SetTitleText(pads::PadText("SET_ITM_0037", "Objective"));
        objectives.iSelectedValue = 4;
        objectives.RebuildRows(4);
        objectives.MovePopupTo(kPlaceRightCentre);
        objectives.show();
        objectives.Layout(107);
        shoot({&objectives}, "objectivelist");
        // Clicks the filter button by its object name, as a tap would, to open its choice list.
        // That list belongs to the shared popups and not to this dialog, so it is passed as a
        // second layer.
        QMetaObject::invokeMethod(objectives.findChild<CustomPushButton*>(QStringLiteral("subItem5")), "click");
        shoot({&objectives, &shared.list}, "objectivelist_magnification");
        // Closes the shared list before this dialog is destroyed, because the list lives on until
        // the end of the pass.
        objectives.ShowSubDialog(false, -1);
        objectives.hide();
      }
      {
        DialogPrgFuncList functions(&pad);
        functions.setAttribute(Qt::WA_DontShowOnScreen);
        functions.SetTitleText(QStringLiteral("FnL"));
        functions.iSelectedValue = model == 0 ? 72 : 173;
        // The filters are set before RebuildRows so that the rows are built with them. Both start
        // at the dashes, and on the Ka7-E the category is then narrowed to one entry.
        functions.sCategory = functions.sSubCategory = QStringLiteral("-----");
        if (model == 0) functions.sCategory = QStringLiteral("Light Path");
        functions.RebuildRows(-1);
        functions.MovePopupTo(kPlaceRightCentre);
        functions.show();
        functions.Layout(0);
        shoot({&functions}, "functionlist");
        functions.hide();
      }
      // The small screen: the filter dialogs, the epi LED and the LED illuminator.
      g_iScreenType = 2;
      {
        // A new popup is built instead of reusing the earlier one, so that its constructor as well
        // as its layout sees the small screen type.
        DialogEpiLed led(&pad);
        prepare(led, 22, cancelOk, QStringLiteral("Fervolux_Pos.png"));
        led.show();
        led.UpdateData(true);
        shoot({&led}, "epiled_phone");
      }
      if (model == 0) {
        DialogBrisa brisa(&pad);
        prepare(brisa, 72, cancelOk, QStringLiteral("Fervolux_Pos.png"));
        // Set before show and UpdateData, so the popup is filled in its asynchronous form from the
        // start; no clicks are needed here.
        g_sDedicated.iSet1238 = 1;
        brisa.show();
        brisa.UpdateData();
        shoot({&brisa}, "illuminator_async_phone");
        g_sDedicated.iSet1238 = 0;
      }
      {
        DialogObjectiveList objectives(&pad);
        objectives.setAttribute(Qt::WA_DontShowOnScreen);
        // The filter dialog is a window of its own and does not take this attribute from the list,
        // so it must be set on both.
        objectives.FilterDialog()->setAttribute(Qt::WA_DontShowOnScreen);
        objectives.SetTitleText(pads::PadText("SET_ITM_0037", "Objective"));
        objectives.RebuildRows(2);
        objectives.MovePopupTo(kPlaceRightCentre);
        objectives.show();
        objectives.Layout(107);
        shoot({&objectives}, "objectivelist_phone");
        // Sends the search button's code straight to the list, which opens the filter dialog drawn
        // as the upper layer in the next picture.
        objectives.buttonClicked(DialogRefineList::kSearchCode);
        shoot({&objectives, objectives.FilterDialog()}, "objectivefilter_phone");
        objectives.ShowSubDialog(false, -1);
      }
      {
        DialogPrgFuncList functions(&pad);
        functions.setAttribute(Qt::WA_DontShowOnScreen);
        functions.FilterDialog()->setAttribute(Qt::WA_DontShowOnScreen);
        functions.SetTitleText(QStringLiteral("FnR"));
        functions.sCategory = functions.sSubCategory = QStringLiteral("-----");
        if (model == 0) functions.sCategory = QStringLiteral("MODE");
        functions.RebuildRows(-1);
        functions.MovePopupTo(kPlaceRightCentre);
        functions.show();
        functions.Layout(0);
        functions.buttonClicked(DialogRefineList::kSearchCode);
        shoot({&functions, functions.FilterDialog()}, "functionfilter_phone");
        functions.ShowSubDialog(false, -1);
      }
      // The shared popups and the pad are destroyed at the end of this pass, so the global host
      // pointer is cleared while they still exist.
      SetSharedPopupHost(nullptr);
    }
  }
  // Clears the active link while the link object, a local of main, is still alive.
  SetActiveLinkView(nullptr);
  // Gives 0 only if every picture was saved and 1 if at least one save failed.
  return failures == 0 ? 0 : 1;
}
