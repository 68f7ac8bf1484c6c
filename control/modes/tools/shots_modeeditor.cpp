// Pictures of the observation-mode editor over the home pad of a Ka7-E body:
// a new tablet mode, a microscope mode whose turrets drive the dia and epi
// shutters, the choice list of the nosepiece (position 5 held back by the
// body) and the name entry; written as PNG files into the folder given as
// the only argument.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "DialogMode.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "LanguageTable.h"
#include "MaskBit.h"
#include "PadBody.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "Startup.h"

namespace {

class ShotLink : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString&) const override { return true; }
  // Status page 3 bytes 5 and 6: the nosepiece holds position 5 back.
  uint8_t StatusByte(int page, int index) const override { return page == 3 && (index == 5 || index == 6) ? 17 : 0; }
};


using ka7::Bit;

void Names(int list, const QStringList& names) {
  for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[list][i].sName = i < names.size() ? names[i] : QString();
  g_sMetaData.uiMetaDataUsageMask |= 1ull << MetaDataBitOfNameList(list);
}

void Objective(int i, const char* series, double mag, double na, const char* imm) {
  QmcObjective& o = g_sMetaData.sObjective[i];
  o.sSeries = QString::fromLatin1(series);
  o.dMagnification = mag;
  o.dNA = na;
  o.sImmersion = QString::fromLatin1(imm);
  o.uiFlags = 1 | 2;
}

void SetBody(ShotLink& link) {
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  g_iBodyModel = 0;
  g_bOffline = true;
  Objective(0, "PlanFL", 4, 0.13, "Dry");
  Objective(1, "PlanFL", 10, 0.3, "Dry");
  Objective(2, "PlanApo", 20, 0.75, "Dry");
  Objective(3, "PlanApo", 40, 0.95, "Dry");
  Objective(4, "PlanApo", 60, 1.4, "Oil");
  Objective(5, "PlanApo", 100, 1.45, "Oil");
  g_sMetaData.uiMetaDataUsageMask |= 1;
  Names(kNameCondenser, {"OPEN", "Ph1", "Ph2", "Ph3", "N1", "N2", "NR"});
  Names(kNameTurret1, {"DAPI", "FITC", "TRITC", "OPEN", "-----", "ANALYZER"});
  Names(kNameLightPath, {"E100", "R100", "AUX", "L100"});
  Names(kNameBarrier1, {"OPEN", "BA420", "BA515", "BA590", "BA650", "ND4", "ND16"});
  g_sData.uiDataUsageMask = Bit(0) | Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5) | Bit(8) | Bit(9) | Bit(10) |
                            Bit(11) | Bit(24) | Bit(26) | Bit(27) | Bit(28) | Bit(39) | Bit(40) | Bit(41);
  g_sData.iNosepiece = 3;
  g_sData.iTurret1Pos = 2;
  g_sData.iCondenser = 3;
  g_sData.iLightPath = 2;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 62;
  g_sData.iBarrier1 = 3;
  link.mask = ACC_ZSTAGE | ACC_XYSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
              ACC_LIGHTPATH | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA | ACC_DIA_LAMP | ACC_EYEPIECE_CAMERAPORT;
  // The body's second mode: a phase contrast set-up with both shutters.
  InitQmcModeData(g_sMode);
  QmcModeEntry& m = g_sMode.sEntry[1];
  m.sName = QStringLiteral("Ph 20x");
  m.uiDataUsageMask = Bit(3) | Bit(8) | Bit(9) | Bit(10) | Bit(11) | Bit(26) | Bit(27) | Bit(4);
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

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) {
    err << "usage: shots_modes <output folder>\n";
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  ShotLink link;
  SetActiveLinkView(&link);
  InstallPadBodyView();
  InitAccessoryTable();
  UiScale = 1.0f;
  ExecType = kExecDefault;
  app.setStyleSheet(LoadStyleSheet());
  QTemporaryDir data;
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(data.path());
  lang.LoadLanguage(QStringLiteral("1.0"));
  lang.SetLanguage(QStringLiteral("English"));
  SetBody(link);
  g_iScreenType = 0;
  pads::UseScreenTypeMetrics(0);
  g_appConfig.remoconButton.clear();
  DefaultRemoconButtons(g_appConfig.remoconButton, true, true);
  FormRemocon pad;
  pad.resize(1280, 800);
  pad.setAttribute(Qt::WA_DontShowOnScreen);
  pad.show();
  pad.Relayout();
  pad.Refresh(false);
  pad.UpdateMicroscopePicture();
  OwnedSharedPopups popups(&pad);
  SetSharedPopupHost(&popups);
  DialogMode editor(&pad);
  editor.setAttribute(Qt::WA_DontShowOnScreen);
  editor.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
  app.processEvents();

  int failures = 0;
  auto shoot = [&](const QList<QWidget*>& layers, const char* name) {
    app.processEvents();
    QImage img(pad.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(30, 33, 38));
    pad.render(&img);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0, 0, 0, 110));
    // Each popup is a window of its own: drawn where it stands over the page.
    for (QWidget* w : layers)
      if (w->isVisible()) w->render(&p, w->pos() - pad.mapToGlobal(QPoint(0, 0)));
    p.end();
    if (!img.save(out.filePath(QString::fromLatin1(name)))) ++failures;
  };
  auto open = [&](bool tablet, int index) {
    editor.SetTablet(tablet);
    editor.Layout(index);
    editor.MovePopupTo(130);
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
  // The same mode in Japanese.
  lang.SetLanguage(QStringLiteral("Japanese"));
  open(false, 1);
  shoot({&editor}, "modes_editor_microscope_japanese.png");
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
    phone.MovePopupTo(130);
    phone.show();
    shoot({&phone}, "modes_editor_phone.png");
  }
  SetSharedPopupHost(nullptr);
  SetActiveLinkView(nullptr);
  return failures == 0 ? 0 : 1;
}
