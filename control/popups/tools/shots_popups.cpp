// Pictures of the device popups opened over the home pad of a Ka7-E body: the
// nosepiece's circular popup (with a selected mode's marks), the filter
// turret and light path on the circle, a turret list popup, the lamp dial and
// the lamp bar, and the settings dialogs a long press opens over a turret
// popup (objective with its list, filter cube, condenser, light-path name);
// then the lamp dial and the objective and filter cube settings held while
// another host locks the body, in English and Japanese. Written as PNG files
// into the folder given as the only argument.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include "ActiveLink.h"
#include "BodyTestSupport.h"
#include "DialogEdit.h"
#include "DialogLight.h"
#include "DialogList.h"
#include "DialogPositionSettings.h"
#include "DialogTurret.h"
#include "DialogTurretList.h"
#include "FormRemocon.h"
#include "HomeMetrics.h"
#include "HomePadShots.h"
#include "LanguageTable.h"
#include "OpenPopup.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

// The Ka7-E of the home pad's pictures with its system name, a DIC prism and
// the catalogues of the settings dialogs.
void SetBody(ka7test::ScriptedBodyLink& link) {
  // The common picture body comes first, as the lines below replace single entries of it.
  ka7test::SetKa7EPictureBody(link);
  g_sDedicated.sSystemName = QStringLiteral("Ka7-E  Lab 2.14");
  g_sMetaData.sObjective[1].sPartCode = QStringLiteral("PF10-03");
  g_sMetaData.sObjective[1].sDICPrism = QStringLiteral("DIC10");
  g_sMetaData.sPositionName[kNameDICPrism][1] = {QStringLiteral("DIC10"), QStringLiteral("DIC10")};
  // The catalogues the settings dialogs offer.
  QmcCatalogue& k = g_sMetaData.sCatalogue;
  // The catalogue opens with an empty objective, so the objective of position i sits at i + 1. The
  // magnification and aperture of that first entry are set to 0 explicitly.
  k.sObjectives = {QmcObjective{}};
  k.sObjectives[0].dMagnification = 0;
  k.sObjectives[0].dNA = 0;
  for (int i = 0; i < 6; ++i) k.sObjectives << g_sMetaData.sObjective[i];
  const char* codes[] = {"PF4-013", "PF10-03", "PA20-075", "PA40-095", "PA60-14", "PA100-145"};
  for (int i = 0; i < 6; ++i) {
    // The part code is written to the catalogue and to the position alike, so the settings dialog
    // can find the mounted objective in its list. Position 1, for example, is index 0 of the
    // body's table and index 1 of the catalogue.
    k.sObjectives[i + 1].sPartCode = QString::fromLatin1(codes[i]);
    g_sMetaData.sObjective[i].sPartCode = k.sObjectives[i + 1].sPartCode;
  }
  // Builds a list of names with descriptions. Where the second list is absent or shorter, the name
  // serves as its own description, so "OPEN" is described as "OPEN" while "DAPI" gets its three
  // filter parts.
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
  // This is the same text as the description of DAPI in the catalogue above, so the cube in
  // position 1 agrees with an entry the dialog offers.
  g_sMetaData.sPositionName[kNameTurret1][0].sDescription = QStringLiteral("EX360-370:DM400:EM420");
}

bool Save(QWidget& pad, QWidget& popup, const QString& path) { return ShotPicture(pad, &popup).save(path); }

// Gives the English title straight from the item table, without the language table. An unknown
// code or an item without a text key gives an empty title.
QString Title(int code) {
  const pads::PadItem* item = pads::FindPadItem(code);
  return item && item->key ? QString::fromLatin1(item->english) : QString();
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_popups OUTPUT_FOLDER\n"
    "Pictures of the device popups over the home pad of a Ka7-E body and the settings dialogs a long\n"
    "press opens, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Help is answered before QApplication is created, so it works without a display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Declared before the pad and the popups, so the link outlives them.
  ka7test::ScriptedBodyLink link;
  ka7test::StartPictureTool(link);
  app.setStyleSheet(LoadStyleSheet());
  // The body's data must be in place before the pad is built and shown, as the pad and the popups
  // draw from it.
  SetBody(link);
  ka7test::UseHomePadDefaults();
  FormRemocon pad;
  ka7test::ShowHomePad(pad);
  app.processEvents();

  int failures = 0;
  // Events are handled first so that layouts settle before the picture is taken. A picture that
  // cannot be saved is counted and the run goes on. The popup is hidden afterwards so that it does
  // not stand in the next picture.
  auto shoot = [&](QWidget& popup, const char* name) {
    app.processEvents();
    if (!Save(pad, popup, out.filePath(QString::fromLatin1(name)))) ++failures;
    popup.hide();
  };
  // Shows one turret popup and takes its picture. The code must be one that FindTurretUnit knows,
  // because its result is used without a check. The position count is set before the popup is
  // shown, since the positions are laid out from it.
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
    // Stands in for the main window, from which the popups fetch their sub-dialogs by code. A
    // plain lookup leaves a dialog as it is. Preparing one resets the list and edit popups,
    // because different settings dialogs share them and a former use must not show through; an
    // unknown code gives null.
    struct Shared : SharedPopupHost {
      QMap<int, DialogBase*> byCode;
      DialogBase* GetSubDialog(int code) const override { return byCode.value(code, nullptr); }
      DialogBase* PrepareSubDialog(int code) override {
        DialogBase* d = byCode.value(code, nullptr);
        if (d && (code == kSharedListPopup || code == kSharedEditPopup)) ResetSharedPopup(d);
        return d;
      }
    } shared;
    shared.byCode = {{107, &objective}, {108, &filter}, {109, &optics}, {kSharedListPopup, &list},
                     {kSharedEditPopup, &edit}};
    // The host must be set before the first settings dialog opens, since the turret popups find
    // theirs through it.
    SetSharedPopupHost(&shared);
    // Takes the pad with several popups over it, given from the bottom to the top. Unlike shoot it
    // hides nothing, so that a further popup can be opened on the same stack for the next picture.
    auto stack = [&](const QList<QWidget*>& layers, const char* name) {
      app.processEvents();
      if (!ShotLayers(pad, layers).save(out.filePath(QString::fromLatin1(name)))) ++failures;
    };
    // Opens a turret popup and then its settings for one position, counted from 1, as a long press
    // would.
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
    // The popups are taken down in the reverse order of their opening: first the list, then the
    // settings. The next picture so starts from the turret popup alone.
    objective.buttonClicked(DialogPositionBase::kGhostCode);
    nosepiece.ShowOpticsDialog(false, 0);
    // An objective a host put at position 4 under a code no list has.
    QmcObjective& hosts = g_sMetaData.sObjective[3];
    // A copy, because the reference above writes straight into the body's table. It is put back
    // below, as the pictures of the locked body show position 4 again and expect the objective of
    // the catalogue there.
    const QmcObjective kept = hosts;
    // Clearing the record first keeps fields of the former objective, such as its prism, from
    // mixing with the host's.
    hosts = QmcObjective{};
    hosts.sPartCode = QStringLiteral("HOST0040");
    hosts.sSeries = QStringLiteral("Host");
    hosts.sImmersion = QStringLiteral("Dry");
    hosts.dMagnification = 40;
    hosts.dNA = 0.9;
    hosts.iZlkStatus = 2;
    open(nosepiece, 5, 4);
    objective.buttonClicked(3);
    stack({&nosepiece, &objective, &list}, "popups_objective_held_list.png");
    objective.buttonClicked(DialogPositionBase::kGhostCode);
    hosts = kept;
    nosepiece.ShowOpticsDialog(false, 0);
    nosepiece.hide();
    DialogTurret turret1(&pad);
    // Position 1 is the one whose filter description was filled in by SetBody.
    open(turret1, 7, 1);
    stack({&turret1, &filter}, "popups_filter_settings.png");
    turret1.ShowOpticsDialog(false, 0);
    turret1.hide();
    DialogTurret condenser(&pad);
    // The condenser and the light path share one settings dialog, so it is closed after the first
    // before it opens for the second.
    open(condenser, 6, 3);
    stack({&condenser, &optics}, "popups_condenser_settings.png");
    condenser.ShowOpticsDialog(false, 0);
    condenser.hide();
    DialogTurret path(&pad);
    open(path, 13, 2);
    optics.buttonClicked(4130);
    stack({&path, &optics, &edit}, "popups_light_path_name.png");
    optics.buttonClicked(DialogPositionBase::kGhostCode);
    path.ShowOpticsDialog(false, 0);
    path.hide();

    // Held while another host locks the body, with what the user did in them.
    QTemporaryDir data;
    LanguageTable& lang = LanguageTable::instance();
    lang.SetDataFolder(data.path());
    lang.LoadLanguage(QStringLiteral("1.0"));
    // From here on the pad texts come from the language table, which the loop below switches
    // between languages.
    pads::SetPadTextSource([](const QString& key) { return LanguageTable::instance().Text(key); });
    const QString locked = QStringLiteral("Locked");
    for (const auto& [language, suffix] : {std::pair{"English", "en"}, std::pair{"Japanese", "ja"}}) {
      lang.SetLanguage(QString::fromLatin1(language));
      // The texts are looked up after SetLanguage, as PadText answers in the language set at that
      // moment.
      const QStringList cancelOk{pads::PadText("SET_BTN_CANCEL", "Cancel"), pads::PadText("SET_BTN_OK", "OK")};
      // The suffix is copied into the capture because it comes from a structured binding, which
      // C++17 does not let a lambda capture by name.
      auto file = [&, suffix = suffix](const char* what) {
        return QStringLiteral("popups_%1_locked_%2.png").arg(QLatin1String(what), QLatin1String(suffix));
      };
      // These dialogs live through both passes and would keep the button texts of the former
      // language. The lamp dial and the turret popups are built anew in each pass.
      for (DialogBase* d : std::initializer_list<DialogBase*>{&objective, &filter, &list}) d->SetButtonTexts(cancelOk);
      DialogLight dial(&pad);
      dial.setAttribute(Qt::WA_DontShowOnScreen);
      dial.SetTitleIcon(QStringLiteral("DIA_LED_Intensity.png"));
      dial.SetButtonTexts(cancelOk);
      popups::ShowLampPopup(&dial, 18, pads::ItemTitle(18), false);
      // The value is changed behind the dial's back, so ShowValue has to draw it. This comes
      // before Hold, so the held dial shows the 70 the user had dialled and not the body's value.
      dial.value = 70;
      dial.ShowValue();
      dial.Hold(locked);
      app.processEvents();
      if (!Save(pad, dial, out.filePath(file("lamp_dial")))) ++failures;
      dial.hide();
      // Pictures a turret popup with its settings, both held. The change is entered before Hold,
      // as a user would have made it before the lock came.
      auto held = [&](DialogTurret& popup, int code, int position, DialogPositionBase& settings, int row, int value,
                      const char* what) {
        popup.setAttribute(Qt::WA_DontShowOnScreen);
        popup.SetButtonTexts({pads::PadText("SET_BTN_CLOSE", "Close")});
        popup.SetPositionCount(popups::FindTurretUnit(code)->positions);
        popups::ShowTurretPopup(&popup, code, pads::ItemTitle(code), pads::StatusIconFor(code), false, {});
        popup.ShowOpticsDialog(true, position);
        settings.SetPopupValue(row, value);
        // Choosing another cube also changes the filter parts shown below it. As the value is set
        // from code, the dialog is told to bring them up to date.
        if (&settings == &filter) filter.ShowFilterParts();
        // Both layers are held, because the turret popup remains visible behind its settings.
        popup.Hold(locked);
        settings.Hold(locked);
        app.processEvents();
        if (!ShotLayers(pad, {&popup, &settings}).save(out.filePath(file(what)))) ++failures;
        // The settings dialog outlives the turret popup it was opened from, so it is closed here,
        // before that popup is destroyed at the end of the pass.
        popup.ShowOpticsDialog(false, 0);
        popup.hide();
      };
      DialogTurret lenses(&pad);
      held(lenses, 5, 4, objective, 3, 2, "objective_settings");
      DialogTurret cubes(&pad);
      held(cubes, 7, 2, filter, 4145, 3, "filter_settings");
    }
    // The host and its dialogs are locals of this block, so the global pointer is cleared before
    // they go.
    SetSharedPopupHost(nullptr);
  }
  // The link is a local too: the active view is dropped before it is destroyed.
  SetActiveLinkView(nullptr);
  // One failed picture is enough for exit code 1, although the remaining ones were still
  // attempted. Wrong usage gives 2.
  return failures == 0 ? 0 : 1;
}
