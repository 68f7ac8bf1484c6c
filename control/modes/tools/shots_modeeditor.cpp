// Pictures of the observation-mode editor over the home pad of a Ka7-E body:
// a new tablet mode, a microscope mode whose turrets drive the dia and epi
// shutters, the choice list of the nosepiece (position 5 held back by the
// body) and the name entry; written as PNG files into the folder given as
// the only argument.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include "ActiveLink.h"
#include "BodyTestSupport.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMode.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "HomePadShots.h"
#include "LanguageTable.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

using ka7::Bit;

// The Ka7-E of the home pad's pictures with its barrier filter, data flags
// and a second mode.
void SetBody(ka7test::ScriptedBodyLink& link) {
  ka7test::SetKa7EPictureBody(link);
  // Both bytes of page 3's nosepiece field 17: the nosepiece holds position 5 back.
  link.pages[2][ka7::status::page3::Nosepiece] = link.pages[2][ka7::status::page3::Nosepiece + 1] = 17;
  ka7test::SetPositionNames(kNameBarrier1, {"OPEN", "BA420", "BA515", "BA590", "BA650", "ND4", "ND16"});
  g_sData.uiDataUsageMask =
      Bit(KA7_DATA_BIT_ZPOSITION) | Bit(KA7_DATA_BIT_XPOSITION) | Bit(KA7_DATA_BIT_YPOSITION) |
      Bit(KA7_DATA_BIT_NOSEPIECE) | Bit(KA7_DATA_BIT_TURRET1POS) | Bit(KA7_DATA_BIT_TURRET1SHUTTER) |
      Bit(KA7_DATA_BIT_CONDENSER) | Bit(KA7_DATA_BIT_LIGHTPATH) | Bit(KA7_DATA_BIT_SHUTTER_EPI) |
      Bit(KA7_DATA_BIT_SHUTTER_DIA) | Bit(KA7_DATA_BIT_BARRIER1) | Bit(KA7_DATA_BIT_DIALAMP_SWITCH) |
      Bit(KA7_DATA_BIT_DIALAMP_POS) | Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT) | Bit(KA7_DATA_BIT_EPILED_POS) |
      Bit(KA7_DATA_BIT_EPILED_SWITCH) | Bit(KA7_DATA_BIT_BERTRAND_LENS);
  g_sData.iBarrier1 = 3;
  // The body's second mode: a phase contrast set-up with both shutters.
  InitQmcModeData(g_sMode);
  QmcModeEntry& m = g_sMode.sEntry[1];
  m.sName = QStringLiteral("Ph 20x");
  m.uiDataUsageMask = Bit(KA7_DATA_BIT_NOSEPIECE) | Bit(KA7_DATA_BIT_CONDENSER) | Bit(KA7_DATA_BIT_LIGHTPATH) |
                      Bit(KA7_DATA_BIT_SHUTTER_EPI) | Bit(KA7_DATA_BIT_SHUTTER_DIA) | Bit(KA7_DATA_BIT_DIALAMP_SWITCH) |
                      Bit(KA7_DATA_BIT_DIALAMP_POS) | Bit(KA7_DATA_BIT_TURRET1POS);
  m.iNosepiece = 3;
  m.iCondenser = 3;
  m.iLightPath = 1;
  m.iTurret1Pos = 4;
  m.iShutterA = 1;
  m.iShutterB = 0;
  m.iDIALampSwitch = 1;
  m.iDIALampPos = 70;
  g_sDedicated.iShutterTurret1 = 2;  // turret 1 drives the dia shutter
  g_sDedicated.iShutterTurret2 = 1;  // turret 2 the epi shutter
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_modeeditor OUTPUT_FOLDER\n"
    "Pictures of the observation-mode editor over the home pad of a Ka7-E body, written as PNG files\n"
    "into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  ka7test::ScriptedBodyLink link;
  ka7test::StartPictureTool(link);
  app.setStyleSheet(LoadStyleSheet());
  QTemporaryDir data;
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(data.path());
  lang.LoadLanguage(QStringLiteral("1.0"));
  lang.SetLanguage(QStringLiteral("English"));
  SetBody(link);
  ka7test::UseHomePadDefaults();
  FormRemocon pad;
  ka7test::ShowHomePad(pad);
  OwnedSharedPopups popups(&pad);
  // One line high, as the main window makes its shared entry.
  popups.edit.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  popups.edit.Layout(0);
  popups.edit.resize(popups.edit.width(),
                     popups.edit.height() - popups.edit.contentRect.height() + Scaled(60, DialogScale()));
  SetSharedPopupHost(&popups);
  DialogMode editor(&pad);
  editor.setAttribute(Qt::WA_DontShowOnScreen);
  editor.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
  app.processEvents();

  int failures = 0;
  auto shoot = [&](const QList<QWidget*>& layers, const char* name) {
    app.processEvents();
    if (!ShotLayers(pad, layers).save(out.filePath(QString::fromLatin1(name)))) ++failures;
  };
  auto open = [&](bool tablet, int index) {
    editor.SetTablet(tablet);
    editor.Layout(index);
    editor.MovePopupTo(kPlaceRightCentre);
    editor.show();
  };
  open(true, -1);
  shoot({&editor}, "modes_editor_tablet_new.png");
  open(false, 1);
  shoot({&editor}, "modes_editor_microscope.png");
  editor.buttonClicked(4);
  shoot({&editor, &popups.list}, "modes_editor_nosepiece_choice.png");
  editor.listDialogClicked(0);
  editor.buttonClicked(3);
  shoot({&editor, &popups.edit}, "modes_editor_name_entry.png");
  editor.editDialogClicked(0);
  open(true, -1);
  editor.buttonClicked(16);
  shoot({&editor, &popups.edit}, "modes_editor_intensity_entry.png");
  editor.editDialogClicked(0);
  // The same mode in Japanese, and its entries.
  lang.SetLanguage(QStringLiteral("Japanese"));
  open(false, 1);
  shoot({&editor}, "modes_editor_microscope_japanese.png");
  editor.buttonClicked(3);
  shoot({&editor, &popups.edit}, "modes_editor_name_entry_japanese.png");
  editor.editDialogClicked(0);
  open(true, -1);
  editor.buttonClicked(16);
  shoot({&editor, &popups.edit}, "modes_editor_intensity_entry_japanese.png");
  editor.editDialogClicked(0);
  lang.SetLanguage(QStringLiteral("English"));
  // The phone layout.
  g_iScreenType = 2;
  pads::UseScreenTypeMetrics(2);
  {
    DialogMode phone(&pad);
    phone.setAttribute(Qt::WA_DontShowOnScreen);
    phone.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
    phone.SetTablet(true);
    phone.Layout(-1);
    phone.MovePopupTo(kPlaceRightCentre);
    phone.show();
    shoot({&phone}, "modes_editor_phone.png");
    for (const char* language : {"Japanese", "English"}) {
      lang.SetLanguage(QString::fromLatin1(language));
      phone.Layout(-1);
      phone.buttonClicked(3);
      shoot({&phone, &popups.edit},
            language[0] == 'J' ? "modes_editor_phone_name_entry_japanese.png" : "modes_editor_phone_name_entry.png");
      phone.editDialogClicked(0);
    }
  }
  SetSharedPopupHost(nullptr);
  SetActiveLinkView(nullptr);
  return failures == 0 ? 0 : 1;
}
