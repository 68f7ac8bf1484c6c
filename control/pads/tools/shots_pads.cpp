// Pictures of the home pad of each simulated body (Ka7-E, Ka7-A, Ka7-U) in a
// plausible state, and the composed microscope picture of each variant,
// written as PNG files into the folder given as the only argument.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTextStream>
#include <cstring>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "FormRemocon.h"
#include "EquipmentRules.h"
#include "HomeMetrics.h"
#include "HomePadShots.h"
#include "Ka7UsageBits.h"
#include "MicroscopePicture.h"
#include "PadBody.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "ProcessFlags.h"
#include "Startup.h"
#include "QmcRecords.h"
#include "ShotBodies.h"
#include "ToolUsage.h"

namespace {
using shots::ShotLink;
using shots::SetBody;
using shots::Save;

// The body's stored modes and the program's own, as a lab would have them.
void SetModes() {
  InitQmcModeData(g_sMode);
  for (QmcModeEntry& e : g_sMode.sEntry) e.uiDataUsageMask = 0;
  auto mode = [](int n, const char* name, int nose, int cond, int turret) {
    QmcModeEntry& e = g_sMode.sEntry[n];
    e.sName = QString::fromLatin1(name);
    e.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER) |
                        KA7_USAGE_MASK(KA7_DATA_BIT_TURRET1POS);
    e.iNosepiece = nose;
    e.iCondenser = cond;
    e.iTurret1Pos = turret;
  };
  mode(0, "BF 10x", 2, 1, 4);
  mode(1, "Phase contrast 20x", 3, 3, 4);
  mode(2, "DIC 40x", 4, 6, 6);
  mode(3, "FITC 20x", 3, 1, 2);
  g_sDedicated.iSet0310[0] = 201;  // FnL runs mode 1
  g_sDedicated.iSet0310[3] = 204;  // Fn2 runs mode 4
  g_appConfig.tabletModes.clear();
  for (const char* name : {"Live GFP, low light", "DAPI fixed cells", "Brightfield check", "Phase 20x + FITC"}) {
    TabletModeEntry e;
    e.name = QString::fromLatin1(name);
    e.check.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
    e.check.iNosepiece = 3;
    g_appConfig.tabletModes << e;
  }
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_pads OUTPUT_FOLDER\n"
    "Pictures of the home pad of each simulated body (Ka7-E, Ka7-A, Ka7-U) and the composed\n"
    "microscope picture of each variant, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  ShotLink link;
  ka7test::StartPictureTool(link);
  app.setStyleSheet(LoadStyleSheet());
  int failures = 0;
  const char* names[] = {"Ka7-E", "Ka7-A", "Ka7-U"};
  for (int model = 0; model < 3; ++model) {
    SetBody(link, model);
    ka7test::UseHomePadDefaults();
    FormRemocon pad;
    ka7test::ShowHomePad(pad);
    app.processEvents();
    const QString file = out.filePath(QStringLiteral("pads_home_%1.png").arg(names[model]));
    if (!Save(pad, file)) ++failures;
    // The locked body shows its badge and ignores taps.
    if (model == 0) {
      g_sDedicated.iSet0224 = 1;
      pad.Refresh(false);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_Ka7-E_locked.png")))) ++failures;
      g_sDedicated.iSet0224 = 0;
      pad.Refresh(false);
      // After a tap on the nosepiece the picture ripples at the unit.
      pad.buttonFocused(5);
      app.processEvents();

      // The mode list on both tabs, then a mode chosen that the body does not match.
      SetModes();
      g_iBodyModel = 1;  // selecting only: the shot keeps the state it shows
      pad.listPageShown = 0;
      pad.buttonClicked(74);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_mode_list.png")), pad.ModeListDialog())) ++failures;
      pad.listRemoconPageChanged(2);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_mode_list_tablet.png")), pad.ModeListDialog())) ++failures;
      pad.listRemoconPageChanged(1);
      app.processEvents();
      pad.ModeListDialog()->ChooseRow(1);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_mode_differs.png")))) ++failures;
      pad.ClearModeSelection(true);
      g_iBodyModel = 0;

      // The check list with a method picked, then DIC in check mode (red,
      // badges on the units in the way) and bright field prepared (green).
      pad.buttonClicked(114);
      if (auto* list = pad.CheckListDialog()) {
        list->SetCheckedOnly(2);  // "3. Ph"
        list->Layout(-1);
        pad.listRemoconSelectChanged(2);
      }
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_check_list.png")), pad.CheckListDialog())) ++failures;
      pad.CloseSubDialogs();
      // Started without a link, nothing is prepared: the verdict shows the
      // body as it stands.
      g_bOffline = false;
      pad.checkMode.SetMode(8, 0);
      app.processEvents();
      pad.Refresh(false);
      pad.MarkDeviations(pad.checkMode.errorMask | pad.checkMode.accessoryMask);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_check_DIC.png")))) ++failures;
      pad.ResetCheckMode(true);
      g_bOffline = true;
      pad.checkMode.SetMode(1, 0);  // offline: the preparation lands in the mirror
      app.processEvents();
      pad.Refresh(false);
      app.processEvents();
      if (!Save(pad, out.filePath(QStringLiteral("pads_home_check_BF.png")))) ++failures;
      pad.ResetCheckMode(true);
    }
  }
  // The picture variants, front and side.
  struct Variant {
    const char* name;
    int model;
    bool two;
  };
  const Variant variants[] = {{"A1", 1, false}, {"A2", 1, true}, {"E1", 0, false}, {"E2", 0, true}};
  for (const Variant& v : variants) {
    pads::PictureConditions c;
    c.model = v.model;
    c.twoFilters = v.two;
    c.condenser = c.lens = c.polarizer = c.turret = true;
    c.twoTurrets = v.two;
    c.camL = c.camR = true;
    c.port = true;
    c.zStage = c.zDevice = v.model == 0;
    c.b3 = v.model == 0 && v.two;
    const QImage front = pads::ComposeView(pads::FrontParts(c, pads::PartSizeFromResources), pads::kFrontCanvas);
    const QImage side = pads::ComposeView(pads::SideParts(c, pads::PartSizeFromResources), pads::kSideCanvas);
    QImage both(front.width() + side.width(), side.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(QColor(30, 33, 38));
    QPainter p(&both);
    p.drawImage(0, 0, front);
    p.drawImage(front.width(), 0, side);
    p.end();
    if (!both.scaledToHeight(850, Qt::SmoothTransformation)
             .save(out.filePath(QStringLiteral("pads_picture_%1.png").arg(v.name))))
      ++failures;
  }
  SetActiveLinkView(nullptr);
  return failures ? 1 : 0;
}
