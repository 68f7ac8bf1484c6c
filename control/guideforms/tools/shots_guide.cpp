// Pictures of the guide screens, written as PNG files into the folder given as
// the only argument: the assist guide form on a tablet and a phone screen in
// English and Japanese (with the methods in rows of 4 + 1 and 3 + 2), its
// custom-guide mode and popups, and the spectrum graph of a few dyes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>

#include "AgUtilities.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "FakeBody.h"
#include "FilterGraph.h"
#include "FormAssistGuide.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "PictureTool.h"
#include "ProcessFlags.h"
#include "ScenarioSet.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "UserScenarioFile.h"
#include "ToolUsage.h"

namespace {

int failures = 0;

void Save(QWidget& page, const QString& path, QWidget* popup = nullptr) {
  if (!ShotPicture(page, popup).save(path)) ++failures;
}

void ShowDisplay(std::initializer_list<int> hidden) {
  g_appConfig.observationDisp.fill(true);
  for (int slot : hidden) g_appConfig.observationDisp[size_t(slot)] = false;
}

// The form of one screen, filled and laid out.
void ShootForm(const QDir& out, const QString& name, QSize size, int screenType) {
  g_iScreenType = screenType;
  FormAssistGuide form;
  form.setAttribute(Qt::WA_DontShowOnScreen);
  form.resize(size);
  form.show();
  form.activate();
  QApplication::processEvents();
  Save(form, out.filePath(name + QStringLiteral(".png")));
  // The end of the grid: the adjustment guides.
  QScrollBar* bar = form.ScrollArea()->verticalScrollBar();
  if (bar->maximum() > 0) {
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    Save(form, out.filePath(name + QStringLiteral("_end.png")));
  }
}

// A page of the graph: the dye's name over the graph, as the wizard shows it.
void ShootGraph(const QDir& out, const QString& name, int screenType, const QString& folder, const QString& file,
                int mode, double exLow, double exHigh, double emLow, double emHigh, int marker) {
  g_iScreenType = screenType;
  const bool phone = screenType >= 2;
  QWidget page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, QColor(48, 48, 48));
  page.setPalette(palette);
  page.resize(phone ? QSize(392, 222) : QSize(652, 371));
  auto* title = new QLabel(file.chopped(4), &page);
  title->setStyleSheet(QStringLiteral("color: white; font-size: %1px; font-weight: bold;").arg(phone ? 14 : 20));
  title->setGeometry(10, 4, page.width() - 20, phone ? 24 : 36);
  auto* graph = new FilterGraph(&page);
  graph->setGeometry(10, phone ? 32 : 48, phone ? 372 : 612, phone ? 180 : 311);
  FrameView& v = graph->View();
  v.dyeFrameKind = mode;
  v.dye.folder = folder;
  v.dye.fileName = file;
  v.dye.exLow = exLow;
  v.dye.exHigh = exHigh;
  v.dye.emLow = emLow;
  v.dye.emHigh = emHigh;
  v.dye.wavelength = marker;
  page.show();
  graph->LoadDyeSpectrum();
  QApplication::processEvents();
  Save(page, out.filePath(name + QStringLiteral(".png")));
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_guide OUTPUT_FOLDER\n"
    "Pictures of the assist guide form on a tablet and a phone screen in English and Japanese, its\n"
    "custom-guide mode and popups, and the spectrum graph of a few dyes, written as PNG files into\n"
    "OUTPUT_FOLDER.\n"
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
  SetGuideTextSource([](const QString& id) { return LanguageTable::instance().TextAssist(id); });

  // A body without the Vrex and IMSI parts: their buttons are grey, with badges.
  FakeBody body;
  body.body = 0;
  body.checks[GuideQuery::CheckVrex] = {0, 3};
  body.checks[GuideQuery::CheckIMSI] = {0, 6};
  ScenarioSet set;
  set.SetEquipment(&body);
  SetGuideScenarios(&set);
  g_appConfig.supportSimulator = true;
  g_appConfig.testAssistDisplayObs = true;
  g_appConfig.assistUserCustom = true;
  if (!WriteUserScenario({QStringLiteral("Live cells GFP 40x"), QStringLiteral("Tissue DAPI/FITC")})) ++failures;

  for (const char* language : {"English", "Japanese"}) {
    lang.SetLanguage(QString::fromLatin1(language));
    lang.SetLanguageAssist(QString::fromLatin1(language));
    const QString tag = QString::fromLatin1(language) == QLatin1String("English") ? "en" : "ja";
    // Every observation of the user's file.
    ShowDisplay({});
    ShootForm(out, "guide_form_tablet_" + tag, QSize(1024, 695), 0);
    ShootForm(out, "guide_form_phone_" + tag, QSize(684, 388), 2);
    // Five methods shown: rows of 4 + 1 on the tablet, 3 + 2 on the phone.
    ShowDisplay({5, 10, 11});
    ShootForm(out, "guide_form_five_tablet_" + tag, QSize(1024, 695), 0);
    ShootForm(out, "guide_form_five_phone_" + tag, QSize(684, 388), 2);
  }
  lang.SetLanguage(QStringLiteral("English"));
  lang.SetLanguageAssist(QStringLiteral("English"));
  ShowDisplay({});

  {  // Custom-guide mode and the popups of the title bar.
    g_iScreenType = 0;
    FormAssistGuide form;
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.resize(1024, 695);
    form.show();
    form.activate();
    form.buttonClicked(2009);
    QApplication::processEvents();
    Save(form, out.filePath("guide_popup_display.png"), form.ListA());
    form.popupButtonClicked(0);
    g_iCustomGuideMode = 1;
    form.updateView();
    QApplication::processEvents();
    Save(form, out.filePath("guide_form_custom.png"));
    form.buttonClicked(2008);
    QApplication::processEvents();
    Save(form, out.filePath("guide_popup_file_menu.png"), form.ListB());
    // Two saved settings, then the save dialog and the load list.
    form.popupButtonClicked(1);
    form.TextEntry()->lineEditor->setText(QStringLiteral("Oil 60x, GFP"));
    form.popupButtonClicked(1);
    form.buttonClicked(2008);
    form.popupButtonClicked(1);
    form.TextEntry()->lineEditor->setText(QStringLiteral("Teaching lab"));
    QApplication::processEvents();
    Save(form, out.filePath("guide_popup_save.png"), form.TextEntry());
    form.popupButtonClicked(1);
    form.buttonClicked(2008);
    form.ListB()->RowTapped(1, true);
    form.popupButtonClicked(1);
    QApplication::processEvents();
    Save(form, out.filePath("guide_popup_load.png"), form.ListA());
    form.popupButtonClicked(0);
    form.buttonClicked(2010);
    QApplication::processEvents();
    Save(form, out.filePath("guide_popup_delete_observations.png"), form.ListA());
    form.popupButtonClicked(0);
    g_iCustomGuideMode = 0;
  }

  // The spectrum graph: EGFP behind a 470/40 excitation and 525/50 emission
  // band with the 470 nm LED marked, DAPI's curves alone, propidium iodide on
  // its own two ranges, and the phone's smaller graph.
  ShootGraph(out, "guide_graph_tablet_egfp", 0, "Clontech", "EGFP.txt", 2, 450, 490, 500, 550, 470);
  ShootGraph(out, "guide_graph_tablet_dapi", 0, "Molecular Probes", "DAPI-DNA.txt", 1, 0, 9999, 0, 9999, 0);
  ShootGraph(out, "guide_graph_tablet_pi", 0, "Molecular Probes", "Propidium iodide-DNA.txt", 2, 530, 550, 590, 9999,
             530);
  ShootGraph(out, "guide_graph_phone_texasred", 2, "Molecular Probes",
             "Texas Red-X goat anti--150 mouse IgG antibody-pH 7.2.txt", 2, 540, 580, 600, 660, 565);
  SetGuideScenarios(nullptr);
  if (failures) err << failures << " pictures were not written\n";
  return failures ? 1 : 0;
}
