// Pictures of the epi module choice and the branch initial position dialogs
// on a body with the Mosa epi unit (tablet and small-screen forms, upright
// and inverted stand, mirrored branch), written as PNG files into the folder
// given as the only argument.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTextStream>

#include "AppConfig.h"
#include "DialogCheckFlSetting.h"
#include "DialogEnv.h"
#include "DialogMosaInit.h"
#include "ModuleSampleBody.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

// The popup as it stands over the dimmed pad.
bool Save(QWidget& popup, const QString& path) {
  // The canvas has a fixed size whatever the popup measures. The popup is centred across it with
  // its top at 60: one 480 wide starts at x = (1280 - 480) / 2 = 400, and one wider than 1280 gets
  // a negative x and loses both edges.
  const QSize area(1280, 800);
  QImage img(area, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(30, 33, 38));
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(0, 0, 0, 110));
  popup.render(&p, QPoint((area.width() - popup.width()) / 2, 60));
  p.end();
  return img.save(path);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_modes OUTPUT_FOLDER\n"
    "Pictures of the epi module choice and the branch initial position dialogs, written as PNG files\n"
    "into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Answered before QApplication exists, so the help text needs no display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Fixed before any dialog is built, so the pictures share one scale.
  UiScale = 1.0f;
  app.setStyleSheet(LoadStyleSheet());
  int failures = 0;

  // Takes one picture of the module choice. The sample body is rebuilt on each call, so no picture
  // depends on the one before it. A tap of -1 shows the dialog as prepared from value; 0 or more
  // clicks that button first. A failed save is counted and the run goes on.
  auto epi = [&](int screenType, bool inverted, bool lowerOnly, int value, int tap, const char* name) {
    g_iScreenType = screenType;
    modesample::MosaBody(inverted);
    // Has to follow MosaBody, which mounts all six modules again.
    if (lowerOnly) modesample::LowerOnly();
    DialogCheckFlSetting d;
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Prepare(QStringLiteral("EPI Optical Path"), 0, value);
    d.Layout(0);
    d.show();
    if (tap >= 0) d.buttonClicked(tap);
    app.processEvents();
    if (!Save(d, out.filePath(QString::fromLatin1(name)))) ++failures;
  };
  epi(0, false, false, 1, -1, "modes_epi_module.png");
  epi(0, false, false, 1, 4, "modes_epi_module_chosen.png");
  epi(1, true, false, 3, -1, "modes_epi_module_inverted.png");
  epi(0, false, true, 0, -1, "modes_epi_module_lower_only.png");
  epi(2, false, false, 2, -1, "modes_epi_module_phone.png");

  // Takes one picture of the branch dialog; code 4291 gives it the Mosa1 title and icon, any other
  // code those of Mosa2.
  auto branch = [&](int screenType, int code, bool intelliOff, bool sub, bool mirrored, int value, int pathField,
                    const char* name) {
    g_iScreenType = screenType;
    modesample::MosaBody(false);
    // Set after MosaBody, which resets g_sData, and before SetModules is given the records. Both
    // branches get the same value, so the picture does not depend on which one code selects.
    g_sData.iMosaMainBranch1 = pathField;
    g_sData.iMosaMainBranch2 = pathField;
    DialogMosaInit d;
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.SetTitleText(code == 4291 ? QStringLiteral("Mosa1") : QStringLiteral("Mosa2"));
    d.SetTitleIcon(code == 4291 ? QStringLiteral("Mosa1.png") : QStringLiteral("Mosa2.png"));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Layout(code);
    d.SetIntelliOff(intelliOff);
    d.SetSubBranch(sub);
    d.SetMirrored(mirrored);
    d.SetValue(value);
    d.SetModules(g_sData, g_sMetaData, g_sDedicated);
    d.Refresh(true);
    d.show();
    app.processEvents();
    if (!Save(d, out.filePath(QString::fromLatin1(name)))) ++failures;
  };
  branch(0, 4291, true, true, false, 2, 1, "modes_branch_init.png");
  branch(0, 4292, true, false, true, 1, 2, "modes_branch_init_mirrored.png");
  branch(1, 4291, false, true, false, 3, 1, "modes_branch_init_intelligent.png");
  branch(2, 4291, true, true, false, 1, 2, "modes_branch_init_phone.png");
  // One failed save is enough for exit status 1; a missing folder argument gives 2.
  return failures == 0 ? 0 : 1;
}
