// Pictures of the equipment editor, written as PNG files into the folder given
// as the only argument: for the Ka7-E, Ka7-A and Ka7-U in English and
// Japanese, the body picture (standard and stage-up), each area open, the part
// popup, a broken rule in the message line, and the phone's list of slots;
// and the custom observation editor of the assist guide.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DialogList.h"
#include "DialogObservation.h"
#include "GuideState.h"
#include "ScenarioSet.h"
#include "EquipmentCatalogue.h"
#include "EquipmentRules.h"
#include "FormEquipment.h"
#include "LanguageTable.h"
#include "PictureTool.h"
#include "ActiveLink.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

int failures = 0;

void Save(QWidget& page, const QString& path, QWidget* popup = nullptr) {
  if (!ShotPicture(page, popup).save(path)) ++failures;
}

// A body set up as the simulated sample: what the editor starts from.
void SampleBody(int model) {
  g_sDedicated = QmcDedicated{};
  const struct {
    int item;
    const char* textId;
  } parts[] = {{0, "ENA0003"},  {1, "ENA0101"},  {2, "ENA0205"},  {3, "ENA0304"},  {11, "ENA1102"},
               {13, "ENA1202"}, {14, "ENA1301"}, {20, "ENA2001"}, {21, "ENA2101"}, {50, "ENA5002"},
               {51, "ENA5102"}, {52, "ENA5201"}, {53, "ENA5203"}, {56, "ENA5403"}, {57, "ENA5403"}};
  for (const auto& p : parts) g_sDedicated.sPartCodeTable[p.item].sPartCode = CatalogueCode(p.textId);
  if (model != 0) g_sDedicated.sPartCodeTable[2].sPartCode = CatalogueCode("ENA0204");
  if (model != 0) g_sDedicated.sPartCodeTable[13].sPartCode = CatalogueCode("ENA1201");
  g_sDedicated.sPartCodeTable[10].sPartCode = QStringLiteral("Unmount");
  SetStageUpText(g_sDedicated, false);
}

void Shoot(const QDir& out, const QString& folder, int model, const QString& tag) {
  const QString base = QStringLiteral("equipment_%1_%2").arg(QStringList{"E", "A", "U"}[model], tag);
  g_iBodyModel = model;
  g_iScreenType = 0;
  SampleBody(model);
  {
    FormEquipment form;
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.SetDescriptionFolder(folder);
    form.resize(1280, 800);
    form.show();
    form.Refresh();
    QApplication::processEvents();
    Save(form, out.filePath(base + QStringLiteral("_body.png")));
    const char* names[] = {"pillar", "core", "eyepiece", "ba", "upper", "lower"};
    for (int area : {0, 1, 2, 3, 5}) {
      if (!form.Description().AreaOfKind(area)) continue;
      form.buttonClicked(5119 + area);
      QApplication::processEvents();
      Save(form, out.filePath(base + QStringLiteral("_%1.png").arg(QString::fromLatin1(names[area]))));
      form.buttonClicked(5100);
    }
    // The part popup of the condenser, then a broken rule in the pillar.
    form.buttonClicked(5119);
    form.buttonClicked(5126 + 2);
    QApplication::processEvents();
    Save(form, out.filePath(base + QStringLiteral("_popup.png")), form.Popup());
    form.HidePopup();
    form.Description().FindItem(2)->chosen = 0;
    form.buttonClicked(5100);  // the rule keeps the area open and shows why
    QApplication::processEvents();
    Save(form, out.filePath(base + QStringLiteral("_rule.png")));
    // Stage-up: the upper tier and the upper turret appear.
    form.Refresh();
    form.buttonClicked(5107);
    QApplication::processEvents();
    Save(form, out.filePath(base + QStringLiteral("_stageup.png")));
    form.buttonClicked(5119 + 4);
    QApplication::processEvents();
    Save(form, out.filePath(base + QStringLiteral("_upper.png")));
  }
  if (model == 2) return;
  g_iScreenType = 2;
  FormEquipment phone;
  phone.setAttribute(Qt::WA_DontShowOnScreen);
  phone.SetDescriptionFolder(folder);
  phone.resize(540, 960);
  phone.show();
  phone.Refresh();
  QApplication::processEvents();
  Save(phone, out.filePath(base + QStringLiteral("_phone.png")));
}

// The custom observation editor over a page of the guide screen's size, the
// second group selected.
void ShootObservationEditor(const QDir& out, const QString& tag) {
  g_iScreenType = 0;
  QWidget page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(1280, 800);
  page.setStyleSheet(QStringLiteral("background: rgb(30, 33, 38);"));
  page.show();
  DialogObservation dialog(&page);
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  dialog.SetBackColor(QColor(0, 56, 144));
  dialog.SetTitle(LanguageTable::instance().TextAssist(QStringLiteral("ASS2026")));
  dialog.SetButtonTexts({LanguageTable::instance().Text(QStringLiteral("SET_BTN_CANCEL")),
                         LanguageTable::instance().Text(QStringLiteral("SET_BTN_OK"))});
  dialog.ResetSelection();
  dialog.ReloadRules();
  dialog.MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  dialog.show();
  dialog.Layout(0);
  dialog.SetSelectedList(101);
  QApplication::processEvents();
  Save(page, out.filePath(QStringLiteral("equipment_observation_editor_%1.png").arg(tag)), &dialog);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_equipment OUTPUT_FOLDER\n"
    "Pictures of the equipment editor of the Ka7-E, Ka7-A and Ka7-U in English and Japanese, and the\n"
    "custom observation editor of the assist guide, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir home;
  ka7test::UsePictureDataFolder(home, kExecDefault);
  app.setStyleSheet(LoadStyleSheet());
  LanguageTable& lang = ka7test::UsePictureTexts(app);
  // The shipped description files, as the program copies them at start.
  const QString folder = home.path() + QStringLiteral("/equipment");
  QDir().mkpath(folder);
  for (int model = 0; model < 3; ++model) {
    const QString name = EquipmentDescription::FileName(model);
    if (!QFile::copy(QStringLiteral(":/Microscope/") + name, folder + QLatin1Char('/') + name)) ++failures;
  }
  // Offline: the popup offers every part.
  g_bOffline = true;
  g_appConfig.supportSimulator = true;
  ScenarioSet scenarios;
  if (!scenarios.ReloadModel(1, QStringLiteral(":/AssistGuide/XML/WizardMode.xml"))) ++failures;
  SetGuideScenarios(&scenarios);
  g_iGuideIndex = 0;
  for (const char* language : {"English", "Japanese"}) {
    lang.SetLanguage(QString::fromLatin1(language));
    lang.SetLanguageAssist(QString::fromLatin1(language));
    const QString tag = QString::fromLatin1(language) == QLatin1String("English") ? "en" : "ja";
    for (int model = 0; model < 3; ++model) Shoot(out, folder, model, tag);
    ShootObservationEditor(out, tag);
  }
  SetGuideScenarios(nullptr);
  if (failures) err << failures << " pictures failed\n";
  return failures ? 1 : 0;
}
