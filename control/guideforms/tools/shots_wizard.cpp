// Pictures of the guide wizard, written as PNG files into the folder given as
// the only argument: each kind of page (the guide's first page, a choice
// page, a question, a live page, a stand picture, the diorama, the branch
// units and the stand with their buttons, the spectrum graph with its dye
// choice, a page while the body works, a custom guide being edited, the
// phone's group list and menu, the guide step dialog) on a tablet and a phone
// screen, in English and Japanese.
#include <array>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTextStream>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DialogEdit.h"
#include "DialogGuide.h"
#include "FakeBody.h"
#include "FormAssistWizard.h"
#include "GuideState.h"
#include "Ka7UsageBits.h"
#include "LanguageTable.h"
#include "MsgBoxRules.h"
#include "PictureTool.h"
#include "MainWindowServices.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ScenarioSet.h"
#include "ShotPicture.h"
#include "Startup.h"
#include "WizardHost.h"
#include "ToolUsage.h"

namespace {

int failures = 0;

class QuietWindow : public MainWindowServices {
 public:
  void Transition(int, int) override {}
  int CurrentFormId() const override { return 3000; }
  int ShowMessageBox(const QStringList&, int) override { return kMsgOk; }
  int ShowMessage(const QString&, int) override { return kMsgOk; }
  void ShowMessageBoxModeless(const QStringList&, int) override {}
  void ShowMessageModeless(const QString&, int) override {}
  void ConnectCancel() override {}
};

// A simulated camera, so that live pages show their live tile.
class PictureHost : public WizardHost {
 public:
  int LinkState() const override { return 8; }
  void ControlCamera(int) override {}
  bool IsAssistCameraOpen() const override { return true; }
  bool IsAssistCameraStreaming() const override { return true; }
  bool IsAssistCameraSimulated() const override { return true; }
  void SetCamAutoGain(bool) override {}
  void UpdateAssistCameraOverlay(bool) override {}
  void UpdateCameraOutputSize() override {}
  void ClearCameraOutputRect() override {}
  bool SaveMainWindowShot(const QString&) override { return true; }
};

void Save(QWidget& page, const QString& path, QWidget* popup = nullptr) {
  if (!ShotPicture(page, popup).save(path)) ++failures;
}

// A live frame as the compositor hands it over: a bright-field view with a
// phase ring mark.
QPixmap LiveFrame() {
  QPixmap pm(1280, 960);
  pm.fill(QColor(20, 20, 20));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(640, 480, 620);
  g.setColorAt(0, QColor(235, 232, 220));
  g.setColorAt(0.8, QColor(190, 186, 172));
  g.setColorAt(1, QColor(20, 20, 20));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(640, 480), 620, 620);
  p.setBrush(QColor(150, 160, 140, 160));
  for (const QPointF c : {QPointF(480, 380), QPointF(760, 420), QPointF(620, 620), QPointF(900, 640)})
    p.drawEllipse(c, 90, 60);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 213, 0), 10));
  p.drawEllipse(QPointF(640, 480), 300, 300);
  return pm;
}

ButtonSlot Button(int code, const QString& label, bool enabled = true, int kind = 0) {
  ButtonSlot b;
  b.code = code;
  b.label = label;
  b.shown = enabled ? 1 : 0;
  b.kind = kind;
  return b;
}

QString T(const char* key) { return LanguageTable::instance().TextAssist(QString::fromLatin1(key)); }

// The page of frame `frame` of group `group`, as the engine builds it, with
// what the picture needs on top.
FrameView Page(int group, int frame) {
  FrameView v;
  v.position[0] = frame;
  v.position[1] = group;
  CAutoMode* engine = g_pAutoMode;
  engine->BuildBlockButtons(v);
  for (int i = 0; i < v.blockCount; ++i) v.blockButtons[i].selected = i == group;
  engine->StepFinish(v);
  return v;
}

struct Shooter {
  QDir out;
  QString tag;
  bool phone = false;
  PictureHost host;

  std::unique_ptr<FormAssistWizard> Make() {
    g_iScreenType = phone ? 2 : 0;
    auto form = std::make_unique<FormAssistWizard>();
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->resize(phone ? QSize(684, 388) : QSize(1024, 695));
    form->show();
    return form;
  }
  QString Name(const QString& page) const {
    return out.filePath(QStringLiteral("wizard_%1_%2_%3.png").arg(page, phone ? "phone" : "tablet", tag));
  }
  void Shoot(const QString& page, const FrameView& view, const std::function<void(FormAssistWizard&)>& after = {},
             const std::function<QWidget*(FormAssistWizard&)>& popup = {}) {
    auto form = Make();
    g_sWizardView = view;
    form->Refresh(-2);
    if (after) after(*form);
    QApplication::processEvents();
    Save(*form, Name(page), popup ? popup(*form) : nullptr);
  }
};

void ShootAll(Shooter& s) {
  // The guide's first page: the objectives to choose from (a top view).
  {
    FrameView v;
    FrameView next;
    QmcData request;
    g_pAutoMode->StepMain(v, -1, next, request);
    s.Shoot("first", next);
  }
  // A choice page: the observation port, with the groups of the guide.
  {
    FrameView v = Page(0, 1);
    v.message = T("XGM0002");
    v.frameCount = 5;
    v.buttonRows = 3;
    const char* ports[] = {"Eye", "L100", "R100", "B", "Side"};
    for (int i = 0; i < 5; ++i) v.frameButtons[i] = Button(400 + i, QString::fromLatin1(ports[i]), i != 2, 0);
    v.frameButtons[0].selected = 1;
    v.navigationButtons[1].shown = 1;
    s.Shoot("choice", v);
  }
  // A question with an extra button and the help buttons.
  {
    FrameView v = Page(1, 2);
    v.message = T("XGM0006");
    v.choiceCount = 2;
    v.choiceButtons[0] = Button(200, T("XBT0001"));
    v.choiceButtons[1] = Button(201, T("XBT0002"));
    v.extendCode = 1;
    v.extendText = T("XEX0001");
    s.Shoot("question", v);
  }
  // A live page with its guide mark and the motorized badge.
  {
    FrameView v = Page(1, 7);
    v.message = T("XGM0012");
    v.live = 1;
    v.liveEffect = 1;
    v.operationKind = 2;
    v.tipsCount = 2;
    v.tipsButtons[0] = Button(300, T("XBT0009"));
    v.tipsButtons[1] = Button(301, T("XBT0032"));
    s.Shoot("live", v, [](FormAssistWizard& f) { f.ShowImage(LiveFrame(), f.CurrentLiveEffect(true), false); });
    // The same picture enlarged.
    s.Shoot("live_large", v, [](FormAssistWizard& f) {
      f.buttonClicked(2510);
      f.ShowImage(LiveFrame(), f.CurrentLiveEffect(true), false);
    });
  }
  // A page with the part of the stand to use highlighted, and an intelligent unit's alert.
  {
    FrameView v = Page(2, 0);
    v.message = T("XGM0014");
    v.image = QStringLiteral("Ka7-E-1-front.png");
    v.accessoryArea = 700;
    v.operationKind = 1;
    g_appConfig.awMicImage = true;
    s.Shoot("stand_area", v);
    g_appConfig.awMicImage = false;
  }
  // The stand with a button at each part (the tablet draws the picture).
  {
    FrameView v = Page(2, 1);
    v.message = T("XGM0014");
    v.dioramaType = 1;
    v.frameCount = 5;
    const char* parts[] = {"Eyepieces", "Focus (right)", "Panel", "Focus (left)", "Stage"};
    for (int i = 0; i < 5; ++i) v.frameButtons[i] = Button(400 + i, QString::fromLatin1(parts[i]));
    s.Shoot("stand", v);
  }
  // The epi branch units, both layers.
  {
    FrameView v = Page(2, 2);
    v.message = T("XGM0014");
    v.dioramaType = 4;
    v.frameCount = 6;
    const char* modules[] = {"LED", "Fervolux", "Brisa", "LED 2", "Module 2", "Module 3"};
    for (int i = 0; i < 6; ++i) v.frameButtons[i] = Button(400 + i, QString::fromLatin1(modules[i]));
    s.Shoot("branches", v);
  }
  // A diorama: a picture of the frame with the buttons on its parts.
  {
    FrameView v = Page(2, 3);
    v.message = T("XGM0014");
    v.dioramaImage = QStringLiteral("Ka7-A-2-right.png");
    v.frameCount = 3;
    const QRect areas[] = {QRect(560, 160, 300, 160), QRect(460, 560, 420, 120), QRect(860, 820, 140, 140)};
    const char* names[] = {"Head", "Nosepiece", "Focus"};
    for (int i = 0; i < 3; ++i) {
      v.frameButtons[i] = Button(400 + i, QString::fromLatin1(names[i]));
      v.frameButtons[i].rect = areas[i];
      v.frameButtons[i].StartX = areas[i].center().x();
      v.frameButtons[i].StartY = areas[i].center().y();
      v.frameButtons[i].DioramaOut = 3;
    }
    s.Shoot("diorama", v);
    // The same page without its picture: the buttons stand in a grid.
    v.dioramaImage = QStringLiteral("NoSuchPicture.png");
    s.Shoot("diorama_missing", v);
  }
  // The spectrum graph with the dye choice.
  {
    g_iGuideIndex = 3;
    FrameView v = Page(1, 2);
    v.message = T("XGM0011");
    v.dyeFrameKind = 2;
    v.dye.set = 1;
    v.dye.value[0] = 0;
    v.dye.value[1] = 2;
    v.dye.value[2] = 0;
    v.dye.exLow = 450;
    v.dye.exHigh = 490;
    v.dye.emLow = 500;
    v.dye.emHigh = 550;
    v.dye.wavelength = 470;
    s.Shoot("graph", v);
    g_iGuideIndex = 0;
  }
  // While the body works.
  {
    FrameView v = Page(0, 1);
    v.message = T("XGM0002");
    s.Shoot("waiting", v, [](FormAssistWizard& f) {
      // The cover of a wait, as the step leaves it.
      f.Manage().find(QStringLiteral("GhostButton"))->setText(T("ASS1015"));
      f.Manage().find(QStringLiteral("GhostButton"))->setGeometry(f.rect());
      f.Manage().find(QStringLiteral("GhostButton"))->show();
    });
  }
  // A custom guide being edited: its page operations (tablet), its group list and menu (phone).
  {
    g_iCustomGuideMode = 3;
    FrameView v = Page(1, 1);
    v.message = T("XGM0005");
    v.image = QStringLiteral("Ka7-E-2-right.png");
    if (s.phone) {
      s.Shoot("custom", v);
      s.Shoot("group_list", v, [](FormAssistWizard& f) { f.buttonClicked(3010); });
      g_iCustomGuideMode = 0;
      s.Shoot("menu", v, [](FormAssistWizard& f) { f.buttonClicked(3011); });
    } else {
      s.Shoot("custom", v, [](FormAssistWizard& f) { f.buttonClicked(3009); });
      s.Shoot("step_dialog", v, [](FormAssistWizard& f) {
        f.buttonClicked(2520);
        f.GuideStepDialog()->buttonClicked(1);
      }, [](FormAssistWizard& f) { return static_cast<QWidget*>(f.GuideStepDialog()); });
      FrameView top = v;
      top.blockButtons[1].shown = 0;
      s.Shoot("message_editor", top, [](FormAssistWizard& f) { f.buttonClicked(2520); },
              [](FormAssistWizard& f) { return static_cast<QWidget*>(f.MessageEditor()); });
    }
    g_iCustomGuideMode = 0;
  }
}

// Pages of the shipped guides as the engine builds them: the pictures of
// the fluorescence guide's choices, its dye and its bands, and the pages of
// hand operations.
void ShootShipped(Shooter& s, ScenarioSet& set) {
  struct Shipped {
    int slot, group, frame;
    const char* name;
    int hint = -1, hintFrame = -1;  // a page of the frame's help route
    int objectives = 2;             // objectives chosen: the observation one, and one for adjustment
  };
  const Shipped pages[] = {
      {3, 0, 0, "shipped_fl_attachment"}, {3, 0, 2, "shipped_fl_led"},       {3, 0, 1, "shipped_fl_dye"},
      {3, 0, 4, "shipped_fl_objective"},
      {3, 0, 6, "shipped_fl_port"},       {3, 0, 7, "shipped_fl_summary"},   {3, 2, 12, "shipped_fl_epi_stop"},
      {3, 2, 8, "shipped_fl_lower_shutter"}, {3, 3, 5, "shipped_fl_led_on"}, {3, 3, 6, "shipped_fl_epi_shutter"},
      {3, 3, 2, "shipped_fl_bands"},      {1, 3, 2, "shipped_ph_bertrand"},  {2, 3, 3, "shipped_dic_polarizer"},
      {2, 3, 4, "shipped_dic_prism"},     {2, 3, 5, "shipped_dic_analyzer"}, {0, 3, 2, "shipped_bf_aperture"},
      {0, 2, 3, "shipped_bf_field_stop"}, {0, 1, 20, "shipped_bf_eyepieces"},
      {0, 1, 4, "shipped_bf_dic_slider_out"}, {0, 1, 5, "shipped_bf_polarizer_out"},
      {0, 1, 9, "shipped_bf_lower_turret_open"}, {0, 1, 11, "shipped_bf_upper_shutter_closed"},
      {0, 1, 12, "shipped_bf_lower_shutter_closed"}, {0, 1, 15, "shipped_bf_side_barriers_open"},
      {6, 1, 4, "shipped_kohler_dic_slider_out"}, {6, 1, 12, "shipped_kohler_lower_shutter_closed"},
      {0, 2, 1, "shipped_bf_field_close"}, {0, 2, 2, "shipped_bf_field_focus"}, {0, 2, 4, "shipped_bf_field_open"},
      {1, 0, 0, "shipped_ph_start"},      {0, 0, 2, "shipped_bf_summary", -1, -1, 1},
      {0, 1, 17, "shipped_bf_help_1", 1, 0}, {0, 1, 17, "shipped_bf_help_2", 1, 1},
      // The pages each guide has for what the check of its method asks.
      {0, 1, 6, "shipped_bf_analyzer_out"}, {0, 1, 7, "shipped_bf_leds_off"}, {0, 3, 1, "shipped_bf_bertrand_out"},
      {2, 3, 7, "shipped_dic_lower_turret"}, {3, 2, 3, "shipped_fl_dic_slider_out"},
      {3, 2, 11, "shipped_fl_other_shutter_closed"}, {3, 3, 4, "shipped_fl_lamp_off"},
      {3, 2, 1, "shipped_fl_upper_turret"}, {3, 2, 2, "shipped_fl_lower_turret"},
      {1, 4, 0, "shipped_ph_bertrand_out"}, {7, 1, 20, "shipped_ring_bertrand_out"},
  };
  // Each page under its own guide's title, as the program shows it.
  std::array<ObservationListEntry, ScenarioSet::kSlots> methods;
  set.ReadCustomRules(methods);
  const QString title = g_sGuideTitle;
  for (const Shipped& p : pages) {
    const ObservationListEntry& slot = methods[size_t(p.slot)];
    g_sGuideTitle = !slot.Spare.isEmpty() ? slot.Spare : !slot.LangID.isEmpty() ? LanguageTable::instance().TextAssist(slot.LangID) : title;
    g_iGuideIndex = p.slot;
    g_pAutoMode = set.Slot(p.slot);
    g_pAutoMode->ObjectiveChoices = p.objectives == 1 ? QList<int32_t>{1} : QList<int32_t>{1, 1};
    g_pAutoMode->ObjectiveChoice = 1;
    // Only fluorescence chooses a filter cube, a tier and a light source.
    const bool fluorescence = p.slot == 3;
    g_pAutoMode->FilterCubeChoice = fluorescence ? 2 : -1;
    g_pAutoMode->PortChoices = {0};
    g_pAutoMode->AttachmentChoice = fluorescence ? 3 : -1;  // the lower tier
    g_pAutoMode->EpiPathChoice = fluorescence ? 1 : -1;     // LED2
    FrameView at;
    at.position[0] = p.frame;
    at.position[1] = p.group;
    at.position[5] = p.hint;
    at.position[4] = p.hintFrame;
    FrameView next;
    QmcData request;
    g_pAutoMode->StepView(at, -1, next, request);
    s.Shoot(QString::fromLatin1(p.name), next);
  }
  // A custom guide's sensor step, "BA wheel, specified by address 4", as the
  // step editor leaves it (its message the bare detail).
  {
    g_iGuideIndex = 0;
    g_pAutoMode = set.Slot(0);
    WizardFrame wheel;
    wheel.IsModification = 1;
    wheel.ComboAccessory = 5;
    wheel.ComboRule = 1;
    wheel.ComboValue = 3;
    wheel.ComboValueString = QStringLiteral("4");
    wheel.Message = QStringLiteral("4");
    FrameView v;
    v.position[0] = 1;
    v.position[1] = 1;
    g_pAutoMode->BuildBlockButtons(v);
    g_pAutoMode->AssembleView(v, wheel);
    g_pAutoMode->StepFinish(v);
    s.Shoot("custom_sensor_step", v);
  }
  // A page whose picture is refused: the tile names the file, not the path.
  {
    FrameView at;
    at.position[0] = 14;
    at.position[1] = 1;
    FrameView v;
    QmcData request;
    g_pAutoMode->StepView(at, -1, v, request);
    v.image = QStringLiteral("../../somewhere/else/Hand_Eyepieces.png");
    s.Shoot("picture_refused", v);
  }
  // The last page of bright field while the check still marks units: a
  // cube in the lower turret (Auto sets it) and the DIC slider in (by hand).
  {
    g_iGuideIndex = 0;
    g_pAutoMode = set.Slot(0);
    g_sGuideTitle = LanguageTable::instance().TextAssist(QStringLiteral("XOB0001"));
    FrameView at;
    at.position[1] = 3;
    at.position[0] = 4;
    FrameView v;
    QmcData request;
    g_pAutoMode->StepView(at, -1, v, request);
    CAutoMode::EndVerdict& end = g_pAutoMode->EndState;
    end = CAutoMode::EndVerdict{};
    end.marks = (uint64_t{1} << 6) | (uint64_t{1} << 34);
    end.settable = uint64_t{1} << 6;
    end.preparation.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_TURRET2POS);
    end.preparation.iTurret2Pos = 1;
    g_pAutoMode->Snapshot.Data.iDICPrism = 1;
    g_pAutoMode->ShowEndVerdict(v);
    s.Shoot("end_not_ready", v);
    end = CAutoMode::EndVerdict{};
    g_pAutoMode->Snapshot.Data.iDICPrism = 0;
  }
  g_sGuideTitle = title;
  g_iGuideIndex = 0;
  g_pAutoMode = set.Slot(0);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_wizard OUTPUT_FOLDER\n"
    "Pictures of each kind of page of the guide wizard on a tablet and a phone screen, written as PNG\n"
    "files into OUTPUT_FOLDER.\n"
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

  // A motorized Ka7-E body with six objectives.
  FakeBody body;
  body.body = 0;
  body.modes[ACC_NOSEPIECE] = 1;
  body.modes[ACC_SHUTTER_DIA] = 1;
  g_iBodyModel = 0;
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
  const double mags[] = {4, 10, 20, 40, 60, 100};
  const double nas[] = {0.13, 0.3, 0.45, 0.75, 1.4, 1.45};
  for (int i = 0; i < 6; ++i) {
    g_sMetaData.sObjective[i].dMagnification = mags[i];
    g_sMetaData.sObjective[i].dNA = nas[i];
    g_sMetaData.sObjective[i].uiFlags = 1;
    g_sMetaData.sObjective[i].sImmersion = i >= 4 ? QStringLiteral("Oil") : QStringLiteral("Dry");
  }
  // The ports the body names, which the port page offers.
  const char* ports[] = {"EYE", "R100", "B100", "L100"};
  for (int i = 0; i < 4; ++i) g_sMetaData.sPositionName[kNameLightPath][i].sName = QString::fromLatin1(ports[i]);
  // And the wavelengths of its LED unit, which the light source page offers.
  const int32_t leds[] = {385, 470, 555, 625};
  for (int i = 0; i < 4; ++i) g_sMetaData.iLedWavelength[i] = leds[i];
  // The filters of its BA wheel, which a custom guide's step names.
  const char* barriers[] = {"OPEN", "BA450", "BA520", "BA570"};
  for (int i = 0; i < 4; ++i) g_sMetaData.sPositionName[kNameBarrier2][i].sName = QString::fromLatin1(barriers[i]);
  body.modes[ACC_BARRIER2] = 1;
  // Its two filter turrets, turret 1 on the upper tier, as the bright field
  // pages that turn them to OPEN name them.
  const char* cubes[2][3] = {{"OPEN", "DAPI-S", "GFP-S"}, {"OPEN", "CFP-S", "YFP-S"}};
  for (int i = 0; i < 3; ++i) {
    g_sMetaData.sPositionName[kNameTurret1][i].sName = QString::fromLatin1(cubes[0][i]);
    g_sMetaData.sPositionName[kNameTurret2][i].sName = QString::fromLatin1(cubes[1][i]);
  }
  g_sMetaData.iControlMode[kCtlTurretPlacement] = 1;
  body.modes[ACC_TURRET1] = body.modes[ACC_TURRET2] = 1;
  // The DIC slider the body reports, moved by hand.
  body.modes[ACC_DIC_PRISM] = 0;
  // A fluorescence module of the same name on each tier of its epi unit.
  body.illuminatorTiers = 3;
  for (int i : {0, 3}) {
    body.illuminatorMounted[i] = true;
    body.illuminatorNames[i] = QStringLiteral("FL");
  }
  ScenarioSet set;
  set.SetEquipment(&body);
  SetGuideScenarios(&set);
  QuietWindow window;
  SetMainWindowServices(&window);
  Shooter shooter;
  shooter.out = out;
  SetWizardHost(&shooter.host);
  if (!set.ReloadModel(1, GetWizardModeXmlResource())) ++failures;

  for (const char* language : {"English", "Japanese"}) {
    lang.SetLanguage(QString::fromLatin1(language));
    lang.SetLanguageAssist(QString::fromLatin1(language));
    shooter.tag = QString::fromLatin1(language) == QLatin1String("English") ? "en" : "ja";
    set.ReloadModel(1, GetWizardModeXmlResource());
    set.ForEachSlot(~uint64_t(0), g_sMetaData, g_sData);
    g_iGuideIndex = 0;
    g_pAutoMode = set.Slot(0);
    g_pAutoMode->CountApplicableFrames();
    g_sGuideTitle = lang.TextAssist(QStringLiteral("XOB0001"));
    for (bool phone : {false, true}) {
      shooter.phone = phone;
      ShootAll(shooter);
      ShootShipped(shooter, set);
    }
  }
  SetWizardHost(nullptr);
  SetMainWindowServices(nullptr);
  SetGuideScenarios(nullptr);
  if (failures) err << failures << " pictures were not written\n";
  return failures ? 1 : 0;
}
