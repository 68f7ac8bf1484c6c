// Pictures of the device popups opened over the home pad of a Ka7-E body: the
// nosepiece's circular popup (with a selected mode's marks), the filter
// turret and light path on the circle, a turret list popup, the lamp dial and
// the lamp bar, and the settings dialogs a long press opens over a turret
// popup (objective with its list, filter cube, condenser, light-path name); written as PNG files into the folder given as the only
// argument.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTextStream>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DialogEdit.h"
#include "DialogLight.h"
#include "DialogList.h"
#include "DialogPositionSettings.h"
#include "DialogTurret.h"
#include "DialogTurretList.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "OpenPopup.h"
#include "PadBody.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "ShotPicture.h"
#include "Startup.h"

namespace {

class ShotLink : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString&) const override { return true; }
  uint8_t StatusByte(int, int) const override { return 0; }
};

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
  g_sData.iNosepiece = 3;
  g_sData.iTurret1Pos = 2;
  g_sData.iCondenser = 3;
  g_sData.iLightPath = 2;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 62;
  link.mask = ACC_ZSTAGE | ACC_XYSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
              ACC_LIGHTPATH | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA | ACC_DIA_LAMP | ACC_EYEPIECE_CAMERAPORT;
  g_sDedicated.sSystemName = QStringLiteral("Ka7-E  Lab 2.14");
  g_sMetaData.sObjective[1].sPartCode = QStringLiteral("PF10-03");
  g_sMetaData.sObjective[1].sDICPrism = QStringLiteral("DIC10");
  g_sMetaData.sPositionName[kNameDICPrism][1] = {QStringLiteral("DIC10"), QStringLiteral("DIC10")};
  // The catalogues the settings dialogs offer.
  QmcCatalogue& k = g_sMetaData.sCatalogue;
  k.sObjectives = {QmcObjective{}};
  k.sObjectives[0].dMagnification = 0;
  k.sObjectives[0].dNA = 0;
  for (int i = 0; i < 6; ++i) k.sObjectives << g_sMetaData.sObjective[i];
  const char* codes[] = {"PF4-013", "PF10-03", "PA20-075", "PA40-095", "PA60-14", "PA100-145"};
  for (int i = 0; i < 6; ++i) {
    k.sObjectives[i + 1].sPartCode = QString::fromLatin1(codes[i]);
    g_sMetaData.sObjective[i].sPartCode = k.sObjectives[i + 1].sPartCode;
  }
  auto names = [](std::initializer_list<const char*> list, std::initializer_list<const char*> desc = {}) {
    QList<QmcPositionName> out;
    auto d = desc.begin();
    for (const char* n : list) {
      const QString name = QString::fromUtf8(n);
      out << QmcPositionName{name, d != desc.end() ? QString::fromUtf8(*d++) : name};
    }
    return out;
  };
  k.sNames[QmcCatalogue::kFilterCubes] =
      names({"-----", "DAPI", "FITC", "TRITC"},
            {"-----:-----:-----", "EX360-370:DM400:EM420", "EX470-495:DM505:EM510", "EX530-550:DM570:EM575"});
  k.sNames[QmcCatalogue::kExFilters] = names({"-----", "EX360-370", "EX470-495", "EX530-550"});
  k.sNames[QmcCatalogue::kDichroicMirrors] = names({"-----", "DM400", "DM505", "DM570"});
  k.sNames[QmcCatalogue::kBarrierFilters] = names({"-----", "EM420", "EM510", "EM575"});
  k.sNames[QmcCatalogue::kCondensers] = names({"-----", "OPEN", "Ph1", "Ph2", "Ph3", "N1", "N2", "NR"});
  g_sMetaData.sPositionName[kNameTurret1][0].sDescription = QStringLiteral("EX360-370:DM400:EM420");
}

bool Save(QWidget& pad, QWidget& popup, const QString& path) { return ShotPicture(pad, &popup).save(path); }

QString Title(int code) {
  const pads::PadItem* item = pads::FindPadItem(code);
  return item && item->key ? QString::fromLatin1(item->english) : QString();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) {
    err << "usage: shots_popups <output folder>\n";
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
  app.processEvents();

  int failures = 0;
  auto shoot = [&](QWidget& popup, const char* name) {
    app.processEvents();
    if (!Save(pad, popup, out.filePath(QString::fromLatin1(name)))) ++failures;
    popup.hide();
  };
  auto turret = [&](DialogTurretBase& popup, int code, const QList<int>& marks, bool error, const char* name) {
    popup.setAttribute(Qt::WA_DontShowOnScreen);
    popup.SetButtonTexts({QStringLiteral("Close")});
    popup.SetPositionCount(popups::FindTurretUnit(code)->positions);
    popups::ShowTurretPopup(&popup, code, Title(code), pads::StatusIconFor(code), error, marks);
    shoot(popup, name);
  };
  {
    DialogTurret nosepiece(&pad);
    turret(nosepiece, 5, {2, 5}, false, "popups_nosepiece.png");
    DialogTurret filters(&pad);
    turret(filters, 7, {}, true, "popups_filter_turret.png");
    DialogTurret path(&pad);
    turret(path, 13, {}, false, "popups_light_path.png");
    DialogLight dial(&pad);
    dial.setAttribute(Qt::WA_DontShowOnScreen);
    dial.SetTitleIcon(QStringLiteral("DIA_LED_Intensity.png"));
    dial.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    popups::ShowLampPopup(&dial, 18, Title(18), false);
    shoot(dial, "popups_lamp_dial.png");
  }
  // The phone forms: the list popup and the bar.
  g_iScreenType = 2;
  {
    DialogTurretList list(&pad);
    turret(list, 6, {4}, false, "popups_condenser_list.png");
    DialogTurretList noseList(&pad);
    turret(noseList, 5, {2}, false, "popups_nosepiece_list.png");
    DialogLightList bar(&pad);
    bar.setAttribute(Qt::WA_DontShowOnScreen);
    bar.SetTitleIcon(QStringLiteral("DIA_LED_Intensity.png"));
    bar.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    popups::ShowLampPopup(&bar, 18, Title(18), false);
    shoot(bar, "popups_lamp_bar.png");
  }
  // The settings a long press opens over a turret popup, with their lists.
  g_iScreenType = 0;
  {
    DialogObjective objective(&pad);
    DialogFilter filter(&pad);
    DialogOptics optics(&pad);
    DialogList list(&pad);
    DialogEdit edit(&pad);
    for (DialogBase* d : std::initializer_list<DialogBase*>{&objective, &filter, &optics, &list, &edit}) {
      d->setAttribute(Qt::WA_DontShowOnScreen);
      d->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    }
    struct Shared : SharedPopupHost {
      QMap<int, DialogBase*> byCode;
      DialogBase* GetSubDialog(int code) const override { return byCode.value(code, nullptr); }
      DialogBase* PrepareSubDialog(int code) override {
        DialogBase* d = byCode.value(code, nullptr);
        if (d && (code == 110 || code == 111)) ResetSharedPopup(d);
        return d;
      }
    } shared;
    shared.byCode = {{107, &objective}, {108, &filter}, {109, &optics}, {110, &list}, {111, &edit}};
    SetSharedPopupHost(&shared);
    auto stack = [&](const QList<QWidget*>& layers, const char* name) {
      app.processEvents();
      QImage img(pad.size(), QImage::Format_ARGB32_Premultiplied);
      img.fill(QColor(30, 33, 38));
      pad.render(&img);
      QPainter p(&img);
      p.fillRect(img.rect(), QColor(0, 0, 0, 110));
      for (QWidget* w : layers) w->render(&p, w->pos() - pad.mapToGlobal(QPoint(0, 0)));
      p.end();
      if (!img.save(out.filePath(QString::fromLatin1(name)))) ++failures;
    };
    auto open = [&](DialogTurret& popup, int code, int position) {
      popup.setAttribute(Qt::WA_DontShowOnScreen);
      popup.SetButtonTexts({QStringLiteral("Close")});
      popup.SetPositionCount(popups::FindTurretUnit(code)->positions);
      popups::ShowTurretPopup(&popup, code, Title(code), pads::StatusIconFor(code), false, {});
      popup.ShowOpticsDialog(true, position);
    };
    DialogTurret nosepiece(&pad);
    open(nosepiece, 5, 2);
    stack({&nosepiece, &objective}, "popups_objective_settings.png");
    objective.buttonClicked(3);
    stack({&nosepiece, &objective, &list}, "popups_objective_list.png");
    objective.buttonClicked(DialogPositionBase::kGhostCode);
    nosepiece.ShowOpticsDialog(false, 0);
    nosepiece.hide();
    DialogTurret turret1(&pad);
    open(turret1, 7, 1);
    stack({&turret1, &filter}, "popups_filter_settings.png");
    turret1.ShowOpticsDialog(false, 0);
    turret1.hide();
    DialogTurret condenser(&pad);
    open(condenser, 6, 3);
    stack({&condenser, &optics}, "popups_condenser_settings.png");
    condenser.ShowOpticsDialog(false, 0);
    condenser.hide();
    DialogTurret path(&pad);
    open(path, 13, 2);
    optics.buttonClicked(4130);
    stack({&path, &optics, &edit}, "popups_light_path_name.png");
    SetSharedPopupHost(nullptr);
  }
  SetActiveLinkView(nullptr);
  return failures == 0 ? 0 : 1;
}
