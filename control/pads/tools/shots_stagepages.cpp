// Pictures of the stage page in its display modes (with its memory dialog,
// limit list and list of sets), the elements pad and the two customisation
// pages, for each simulated body (Ka7-E, Ka7-A, Ka7-U), in English and
// Japanese, written as PNG files into the folder given as the only argument.
#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <memory>

#include "AppConfig.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "FormCustomize.h"
#include "FormRemoconElements.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "HomeMetrics.h"
#include "HomePadShots.h"
#include "Ka7UsageBits.h"
#include "LanguageTable.h"
#include "MsgBoxRules.h"
#include "ObservationModes.h"
#include "PadBody.h"
#include "PadHost.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "PadTexts.h"
#include "SharedPopups.h"
#include "ShotBodies.h"
#include "Startup.h"
#include "StoredPositions.h"
#include "ToolUsage.h"

namespace {

// The main window's shared popups, for the pages to borrow; nothing is sent.
class ShotWindow : public PadHost, public SharedPopupHost {
 public:
  // The popups are shown and laid out like real windows but never appear on the screen, so they
  // can be painted into the pictures.
  ShotWindow() {
    for (QWidget* w : std::initializer_list<QWidget*>{&list, &edit, &sets, &memory})
      w->setAttribute(Qt::WA_DontShowOnScreen);
    // The button texts are looked up once, here. The language must therefore be chosen before a
    // ShotWindow is made, and a later switch does not reach these three texts.
    sets.SetButtonTexts({pads::PadText("SET_BTN_CLOSE", "Close"), pads::PadText("LST_BTN_EDIT", "Edit"),
                         pads::PadText("LST_BTN_APPLY", "Apply")});
    // As high as the program's window leaves them on a 4:3 tablet.
    for (QWidget* w : std::initializer_list<QWidget*>{&list, &edit, &sets, &memory}) w->resize(w->width(), 640);
  }
  DialogList list;
  DialogEdit edit;
  DialogDisplayList sets;
  DialogXYZList memory;
  // Hands out the window's own members, so the caller gets a borrowed pointer that lives only as
  // long as this object. The method is const but callers change the dialogs, hence the casts.
  // Codes 104 and 1011 are the same numbers main passes to buttonClicked to open the sets and the
  // memory dialog; an unknown code gives null.
  DialogBase* GetSubDialog(int code) const override {
    switch (code) {
      case kSharedListPopup: return const_cast<DialogList*>(&list);
      case kSharedEditPopup: return const_cast<DialogEdit*>(&edit);
      case 104: return const_cast<DialogDisplayList*>(&sets);
      case 1011: return const_cast<DialogXYZList*>(&memory);
      default: return nullptr;
    }
  }
  // Drops every connection to the popup's button signal, whoever made it, so a page that borrowed
  // the popup earlier does not answer as well. Only the list and the text entry are reset; the
  // sets dialog keeps the button texts given in the constructor.
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* d = GetSubDialog(code);
    if (d) QObject::disconnect(d, &DialogBase::PressedPopupButton, nullptr, nullptr);
    if (code == kSharedListPopup || code == kSharedEditPopup) ResetSharedPopup(d);
    return d;
  }
  void Transition(int, int) override {}
  // Answers at once with Cancel, so a page that asks a question cannot stop the unattended run.
  int ShowMessage(const QString&, int) override { return kMsgCancel; }
  void ShowMessageModeless(const QString&, int, FormRemoconBase*) override {}
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {
    for (DialogBase* d : std::initializer_list<DialogBase*>{&list, &edit, &sets, &memory}) d->hide();
  }
  bool IsLinkBusy() const override { return false; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

// The stage where the simulated body keeps it: its travel ranges, a soft
// Z limit, a few stored positions and two named layouts of each pad.
void SetStage(int model, uint64_t accessories) {
  // What the body reports follows from what is mounted.
  uint64_t usage = 0;
  // Bits are only added to the shared mask here and none is cleared, so whatever stood in it
  // before the call stays.
  AccessoryToDataUsageMask(usage, accessories);
  g_sData.uiDataUsageMask |= usage;
  g_appConfig.cameraFieldWidth = 24000.0f;
  g_appConfig.cameraFieldHeight = 18000.0f;
  g_appConfig.cameraWidthFactor = 2.0f;
  QmcMetaData& m = g_sMetaData;
  m.iXRange[0] = m.iXSoftLimit[0] = -570000;
  m.iXRange[1] = m.iXSoftLimit[1] = 570000;
  m.iYRange[0] = m.iYSoftLimit[0] = -375000;
  m.iYRange[1] = m.iYSoftLimit[1] = 375000;
  // For X and Y the soft limits equal the travel range. The upper Z limit of 720000 lies below the
  // travel end of 1000000, so range and limit can be told apart, and the position of 512345 set
  // below lies inside both.
  m.iZRange[0] = m.iZSoftLimit[0] = 0;
  m.iZRange[1] = 1000000;
  m.iZSoftLimit[1] = 720000;
  m.uiMetaDataUsageMask |= (uint64_t(7) << 28);
  if (accessories & (ACC_ZSTAGE | ACC_XYSTAGE)) g_sData.uiDataUsageMask |= 0x7 | KA7_USAGE_MASK(KA7_DATA_BIT_ZESCAPE);
  if (model == 0)
    g_sData.uiDataUsageMask |= KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_SWITCH) | KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_DM);
  // The same X and Y as the last point of the trace added in main, so the drawn path ends where
  // the stage stands.
  g_sData.iXPos = 123450;
  g_sData.iYPos = -48200;
  g_sData.iZPos = 512345;
  g_sData.iZLKSwitch = 2;
  // The four entries cover the different ways a position can be filled: all three coordinates,
  // only the last two, none at all, and only the first.
  g_sDedicated.sStoredPos[0] = MemoryXYZ{0, 512000, 120000, -50000};
  g_sDedicated.sStoredPos[1] = MemoryXYZ{1, kUnsetCoordinate, -230000, 104000};
  g_sDedicated.sStoredPos[2] = MemoryXYZ{0, kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate};
  g_sDedicated.sStoredPos[3] = MemoryXYZ{2, 498700, kUnsetCoordinate, kUnsetCoordinate};
  g_listMemoryXYZ = {MemoryXYZ{0, 501200, 5000, 6000}, MemoryXYZ{1, kUnsetCoordinate, 310000, -120000}};
  // The configuration is global and SetStage runs again for each body and language, so the buttons
  // of the previous body are removed before the defaults are put in. The flag model < 2 is true
  // for Ka7-E and Ka7-A and false for Ka7-U.
  g_appConfig.xyzButton.clear();
  DefaultXyzButtons(g_appConfig.xyzButton, model < 2, true);
  // Both named layouts take the button list just built, so this has to come after
  // DefaultXyzButtons.
  g_appConfig.xyzLayouts = {PadLayout{kPadFormXyz, QStringLiteral("Shutters"), g_appConfig.xyzButton},
                            PadLayout{kPadFormXyz, QStringLiteral("Live cells"), g_appConfig.xyzButton}};
  g_appConfig.remoconButton.clear();
  DefaultRemoconButtons(g_appConfig.remoconButton, model < 2, true);
  g_appConfig.remoconLayouts = {PadLayout{kPadFormHome, QStringLiteral("FITC / DAPI"), g_appConfig.remoconButton}};
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_stagepages OUTPUT_FOLDER\n"
    "Pictures of the stage page in its display modes, the elements pad and the customisation pages of\n"
    "each simulated body, in English and Japanese, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Asked before QApplication is made, because that needs a display and the help text should come
  // without one.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  // Counted only now because QApplication takes the options it knows out of argv and lowers argc.
  // It must also stand before argv[1] is read as the folder.
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  shots::ShotLink link;
  ka7test::StartPictureTool(link);
  ExecType = kExecUnlimited;
  g_iScreenType = 0;
  pads::UseScreenTypeMetrics(0);
  app.setStyleSheet(LoadStyleSheet());
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(QString());
  lang.LoadLanguage(QStringLiteral("1.0"));
  // The text is looked up at each call, so one installation serves both languages: SetLanguage in
  // the loop is enough to change what the pads show.
  pads::SetPadTextSource([&lang](const QString& key) { return lang.Text(key); });
  // Made again for each language: the popups take their texts when made, as
  // the program's do at its start.
  std::unique_ptr<ShotWindow> window;
  int failures = 0;
  // Saves one page, with a popup over it if given. A failure is counted and the run goes on, so
  // one picture that cannot be written does not cost the others; main turns the count into exit
  // code 1.
  auto save = [&](QWidget& page, const QString& name, QWidget* popup = nullptr) {
    // A popup stands at the page's right edge, vertically centred, as the
    // program places it over its window.
    if (popup) {
      // On a 1280 x 800 page a popup 400 wide and 640 high gets its corner at 1280 - 400 - 12 =
      // 868 and (800 - 640) / 2 = 80.
      popup->move(page.mapToGlobal(QPoint(page.width() - popup->width() - 12, (page.height() - popup->height()) / 2)));
    }
    // Paints at once and then works off the queued events, so delayed layout and update requests
    // are done before the picture is taken.
    page.repaint();
    app.processEvents();
    if (!shots::Save(page, out.filePath(name + QStringLiteral(".png")), popup)) ++failures;
  };
  const char* models[] = {"Ka7-E", "Ka7-A", "Ka7-U"};
  const std::pair<const char*, const char*> languages[] = {{"English", "en"}, {"Japanese", "ja"}};
  for (const auto& [language, tag] : languages) {
    lang.SetLanguage(QString::fromLatin1(language));
    // Both host pointers are cleared before the window is replaced. The assignment below destroys
    // the previous ShotWindow, and a pointer left in place would then lead to a dead object.
    SetPadHost(nullptr);
    SetSharedPopupHost(nullptr);
    window = std::make_unique<ShotWindow>();
    SetPadHost(window.get());
    SetSharedPopupHost(window.get());
    for (int model = 0; model < 3; ++model) {
      shots::SetBody(link, model);
      // SetBody comes first: the mask read from the link here has to be the one of this body.
      SetStage(model, link.mask);
      // Gives for example Ka7-E_en, and with it file names such as stage_Ka7-E_en_map.png.
      const QString base = QStringLiteral("%1_%2").arg(QLatin1String(models[model]), QLatin1String(tag));

      // The stage page in each of its display modes.
      {
        g_appConfig.xyzPanelType = 1;
        FormXYZ stage;
        stage.setAttribute(Qt::WA_DontShowOnScreen);
        stage.resize(1280, 800);
        stage.show();
        stage.Retranslate(0);
        stage.Relayout();
        for (const QPoint& p : {QPoint(-150000, 200000), QPoint(-40000, 120000), QPoint(60000, 20000),
                                QPoint(123450, -48200)})
          stage.TrackPad()->AddLocusPoint(p);
        // Without any axis the info, map, memory and limit pictures are left out; the buttons,
        // hidden and sets pictures are written for every body.
        const bool axis = stage.moves.AnyAxis();
        if (axis) {
          save(stage, QStringLiteral("stage_%1_info").arg(base));
          stage.buttonClicked(1008);
          save(stage, QStringLiteral("stage_%1_map").arg(base));
          stage.buttonClicked(1007);
        }
        stage.menuClicked(2);
        save(stage, QStringLiteral("stage_%1_buttons").arg(base));
        stage.menuClicked(0);
        save(stage, QStringLiteral("stage_%1_hidden").arg(base));
        // Back to the buttons after the hidden picture, so the sets popup is shown over the same
        // mode for every body.
        stage.menuClicked(2);
        stage.buttonClicked(104);
        save(stage, QStringLiteral("stage_%1_sets").arg(base), &window->sets);
        // Closes the open popup before the next one is asked for; the same call stands after the
        // memory and limit pictures.
        stage.OpenSubDialog(false, 1023);
        if (axis) {
          stage.buttonClicked(1011);
          save(stage, QStringLiteral("stage_%1_memory").arg(base), &window->memory);
          // The page number is assigned directly, so the open dialog has to be filled again by
          // hand. It is set back to 0 once the dialog is closed.
          stage.iMemoryPage = 1;
          stage.FillMemoryDialog();
          save(stage, QStringLiteral("stage_%1_memory_tablet").arg(base), &window->memory);
          stage.OpenSubDialog(false, 1023);
          stage.iMemoryPage = 0;
          stage.buttonClicked(1039);
          save(stage, QStringLiteral("stage_%1_xy_limits").arg(base), &window->list);
          stage.OpenSubDialog(false, 1023);
        }
      }

      // The elements pad.
      {
        FormRemoconElements elements;
        elements.setAttribute(Qt::WA_DontShowOnScreen);
        elements.resize(1280, 800);
        elements.show();
        elements.Relayout();
        elements.Refresh(false);
        save(elements, QStringLiteral("elements_%1").arg(base));
      }
      // At the tablet window's size, with the light-source panel: the epi LED
      // with channels 2 and 3 on, then the LED illuminator with channel 4 at 40 %.
      if (model == 0) {
        // The light-source pictures change the shared records and the link's mask. All three are
        // copied first and put back at the end of the block, because the customisation pages that
        // follow read the same globals.
        const QmcData data = g_sData;
        const QmcDedicated dedicated = g_sDedicated;
        const uint64_t mask = link.mask;
        // Takes one bit out and sets bits 39 and 40. The cast to 64 bits is needed since shifting
        // a plain int that far is undefined.
        g_sData.uiDataUsageMask =
            (g_sData.uiDataUsageMask & ~KA7_USAGE_MASK(KA7_DATA_BIT_FERVOLUX_POS)) | (uint64_t(3) << 39);
        FormRemoconElements elements;
        elements.setAttribute(Qt::WA_DontShowOnScreen);
        elements.resize(1024, 695);
        elements.show();
        elements.Relayout();
        elements.Refresh(false);
        save(elements, QStringLiteral("elements_%1_tablet_epi_led").arg(base));
        // Every channel off: the panel still shows the light source.
        const QmcData lit = g_sData;
        // Only the switches go to zero. The usage bits stay set, so the channels are still
        // reported, just off.
        for (int32_t& channel : g_sData.iEpiLedSwitch) channel = 0;
        elements.Refresh(false);
        save(elements, QStringLiteral("elements_%1_tablet_epi_led_off").arg(base));
        g_sData = lit;
        // Starts again from the lit copy, then exchanges bits 39 and 40 for bits 42 and 43. The
        // accessory in the link's mask is exchanged too, so both sources name the same
        // illuminator.
        g_sData.uiDataUsageMask &= ~(uint64_t(3) << 39);
        g_sData.uiDataUsageMask |= uint64_t(3) << 42;
        link.mask = (link.mask & ~ACC_EPI_LED) | ACC_BRISA;
        g_sDedicated.iSet1238 = 1;
        // Index 3 is channel 4, as the arrays count from zero.
        g_sData.iBrisaSwitch[3] = 1;
        g_sData.iBrisaPos[3] = 40;
        g_sMetaData.iLedWavelength2[3] = 621;
        elements.Refresh(false);
        save(elements, QStringLiteral("elements_%1_tablet_led_illuminator").arg(base));
        g_sData = data;
        g_sDedicated = dedicated;
        link.mask = mask;
      }

      // The customisation pages, with a tile picked and the save prompt.
      {
        FormCustomize home;
        home.setAttribute(Qt::WA_DontShowOnScreen);
        home.resize(1280, 800);
        home.show();
        home.customSetIndex = 0;
        home.Enter(0);
        home.srcClicked(7);
        save(home, QStringLiteral("custom_home_%1").arg(base));
        home.srcClicked(7);
        if (model == 0) {
          // The hold is given in global coordinates, 20 pixels inside the corner of the cell, so
          // it lands on the cell itself.
          home.TapAndHoldAt(home.Cell(1, 1)->mapToGlobal(QPoint(20, 20)));
          save(home, QStringLiteral("custom_home_%1_delete_mode").arg(base));
          home.buttonClicked(0);
          home.buttonClicked(0);
          save(home, QStringLiteral("custom_home_%1_save").arg(base), &window->edit);
          home.OpenSaveNameDialog(false);
        }
        FormXyzCustomize stage;
        stage.setAttribute(Qt::WA_DontShowOnScreen);
        stage.resize(1280, 800);
        stage.show();
        stage.customSetIndex = -1;
        stage.Enter(1000);
        // Uses cell 11 when its code is 0 and cell 21 otherwise.
        stage.destClicked(stage.editor.CodeAt(11) ? 21 : 11);
        save(stage, QStringLiteral("custom_stage_%1").arg(base));
      }
    }
  }
  // The window and the link are locals of main. The global pointers to them are cleared before
  // they are destroyed, so nothing that runs during the teardown can reach them.
  SetSharedPopupHost(nullptr);
  SetPadHost(nullptr);
  SetActiveLinkView(nullptr);
  return failures ? 1 : 0;
}
