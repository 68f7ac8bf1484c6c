// Pictures of the simulator's windows and of the set-up dialog, for a person to
// look at: shots_simulator <output folder>. The windows are made by the window
// library directly on this program's GUI thread, over a connected simulated body
// whose settings live in a private temporary folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "SetupDialog.h"
#include "SimBodyWindow.h"
#include "SimBrisaPanel.h"
#include "SimLogWindow.h"
#include "SimMain.h"
#include "SimMainWindow.h"
#include "SimOpticsDialogs.h"
#include "SimPresetDialog.h"
#include "SimPrgButtonsDialog.h"
#include "SimSettingsWindow.h"
#include "ToolUsage.h"

using namespace ka7;

namespace {

// Output folder from the command line. main sets it once before the first picture, and Shot puts a
// slash, the picture's name and .png behind it.
QString g_out;

// Writes one widget as a PNG. grab draws the widget as it stands, so the event loop is turned five
// times first to let the pending show, layout and paint events run. A picture that cannot be saved
// is reported on stderr and the run goes on; each path written goes to stdout. The widget is left
// showing, so callers hide it where that matters.
void Shot(QWidget* w, const char* name) {
  w->show();
  w->raise();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QString path = g_out + "/" + name + ".png";
  if (!w->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  else std::printf("%s\n", qPrintable(path));
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_simulator OUTPUT_FOLDER\n"
    "Pictures of the simulator's windows and the set-up dialog, written as PNG files into\n"
    "OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Help and the missing-argument message are answered before QApplication is built, so both work
  // without a display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  // Declared before the application and the body, so it is destroyed after them and the folder
  // outlives everything that writes into it. Every return below also removes it.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  // The environment is set before QApplication and the body exist, so that whatever reads it while
  // they start already finds the private folder.
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
  QDir().mkpath(home.path() + "/run");
  // The XDG rules want the runtime folder open to its owner only, and Qt checks this when it looks
  // the folder up.
  QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The process id keeps two runs at the same time apart: process 1234 gets the prefix
  // ka7shots_1234_. applicationPid is static and may be called before QApplication exists.
  qputenv("KA7_IPC_PREFIX", QByteArray("ka7shots_") + QByteArray::number(QCoreApplication::applicationPid()) + "_");
  QApplication app(argc, argv);

  int result = 0;
  {
    sim::CKa7SimMain body;
    // Set before Connect, so the unit counts as present while connecting, and again after it, so
    // the windows find it set whatever Connect did to the live values.
    body.Store.SetLive(sim::lv::acc::Brisa, 1);
    if (body.Connect() != 0) return 1;
    body.Store.SetLive(sim::lv::acc::Brisa, 1);
    body.Store.SetLive(sim::lv::acc::TIRF1, 1);
    body.Store.SetLive(sim::lv::acc::Epi_LED, 1);
    body.Store.SetLive(sim::lv::acc::PWSUnit, 1);
    body.Store.SetLive(sim::lv::acc::Correction_Collar, 1);
    body.Store.SetLive(sim::lv::st::Nosepiece_Pos, 2);
    body.Store.SetLive(sim::lv::st::XStage_Pos, 125000);
    body.Store.SetLive(sim::lv::st::ZStage_Pos, 402500);
    body.Store.Brisa.OpenSharedMemory();
    // Optics names as an installation would have them (ours, for the pictures).
    const char* objectives[6][2] = {
        {"PLN4X001,4,0.10,1,PLN4X,18.5,BIO,ACH,", "0,1,,,,,,,0,"},
        {"PLN10X01,10,0.25,2,PLN10X,10.6,BIO,ACH,", "0,5,Ph1,,,,,,0,"},
        {"APO20X01,20,0.75,2,APO20X,0.6,BIO,APO,", "0,9,,,U,DIC20,,,0,"},
        {"APO40X01,40,0.95,2,APO40X,0.18,BIO,APO,", "0,11,Ph2,,U,DIC40,,,0,"},
        {"APO60X01,60,1.42,3,APO60XO,0.15,BIO,APO,", "1,75,,,U,DIC60,,,2,"},
        {"TIRF100X,100,1.49,3,TIRF100,0.12,BIO,APO,", "2,65,,,,,,,0,"}};
    // Each name has a slot of 128 bytes, so slot n starts at 128 * n, the third one at 256. An
    // objective uses the same slot number in two tables, one for each half of its record.
    for (int n = 0; n < 6; ++n) {
      body.Store.SetImgText(sim::img::ObjectiveNames + 128 * n, 128, objectives[n][0]);
      body.Store.SetImgText(sim::img::ObjectiveNames2 + 128 * n, 128, objectives[n][1]);
    }
    // The doubled backslash puts two characters into the text, a backslash and the letter e, and
    // not an escape character.
    const char* condensers[7] = {"Bright field\\e,BF\\e", "Phase 1\\e,PH1\\e", "Phase 2\\e,PH2\\e",
                                 "Phase 3\\e,PH3\\e", "DIC\\e,DIC\\e", "Dark field\\e,DF\\e", "Open\\e,OPEN\\e"};
    for (int n = 0; n < 7; ++n) body.Store.SetImgText(sim::img::CondenserNames + 128 * n, 128, condensers[n]);
    const char* cubes[6] = {"Blue excitation\\e,BLUE\\e", "Green excitation\\e,GREEN\\e", "UV excitation\\e,UV\\e",
                            "Empty\\e,----\\e", "Red excitation\\e,RED\\e", "Mirror\\e,MIRROR\\e"};
    for (int n = 0; n < 6; ++n) {
      body.Store.SetImgText(sim::img::FilterBlock1_Names + 128 * n, 128, cubes[n]);
      body.Store.SetImgText(sim::img::FilterBlock2_Names + 128 * n, 128, cubes[n]);
    }
    {
      // The inner block destroys the main window and the dialogs before Disconnect, while the
      // store and the body they refer to are still connected.
      simwin::SimMainWindow w(body.Store, body);
      w.show();
      w.OnRefreshAll();
      Shot(&w, "simulator_main");
      w.settingsWindow()->show();
      w.settingsWindow()->OnRefreshAll();
      Shot(w.settingsWindow(), "simulator_settings");
      w.settingsWindow()->hide();
      // 1458 is the area labelled Nosepiece right. With it hovered, the picture also shows a lit
      // control and its label.
      w.bodyWindow()->setHover(1458);
      Shot(w.bodyWindow(), "simulator_body");
      // The panel pointer can be null, and then this one picture is left out.
      if (w.brisaPanel()) {
        w.brisaPanel()->RefreshAll();
        Shot(w.brisaPanel(), "simulator_brisa");
      }
      // A small log of our own driver format, loaded as a drop would.
      const std::string log = (home.path() + "/DebugKa7_shot.log").toStdString();
      // The stream is a temporary that ends with this statement, which flushes and closes the file
      // before DropFiles opens it. Naming the stream would leave the text in its buffer.
      std::ofstream(log) << "2026-12-12 22:00:00.000 Ka7 Start Log ------------------------------------\r\n"
                         << "2026-12-12 22:00:00.120 Ka7  Send[0] ->: 0100D98000000000,0000000000000000\r\n"
                         << "2026-12-12 22:00:00.131 Ka7  Recv[0] <-: 01A0D98000000003,0000000000000000 <OK>\r\n"
                         << "2026-12-12 22:00:00.250 Ka7  NewStatus[1] : 0110000000000000,0003000000000000\r\n"
                         << "2026-12-12 22:00:00.400 Ka7  Send[0] ->: 0100118000000007,0000000000000000\r\n"
                         << "2026-12-12 22:00:00.409 Ka7  Recv[0] <-: 01E7118000000000,0000000000000000 <NG:1180-E7>\r\n";
      w.DropFiles({log}, true);
      // Rows count from 0, so this selects the third one.
      w.logWindow()->list()->setCurrentRow(2);
      Shot(w.logWindow(), "simulator_log_replay");
      w.logWindow()->hide();
      // The dialogs live on the stack with the main window as parent. Declared after it, they are
      // destroyed first and take themselves off its child list; the other way round the parent
      // would delete stack objects.
      simwin::SimPresetDialog preset(body.Store, &w);
      Shot(&preset, "simulator_mode_presets");
      simwin::SimPrgButtonsDialog prg(body.Store, body, &w);
      Shot(&prg, "simulator_programmable_buttons");
      simwin::SimObjectiveDialog obj(body.Store, &w);
      Shot(&obj, "simulator_objectives");
      simwin::SimOtherNamesDialog other(body.Store, &w);
      Shot(&other, "simulator_other_names");
    }
    body.Disconnect();
  }
  {
    // The set-up dialog gets a store of its own, made after the body's block has ended, so none of
    // the names set above reach it.
    sim::CKa7SimData store;
    simsetup::CSetupDialog setup(store, 0);
    Shot(&setup, "simsetup_dialog");
    setup.deviceList()->setCurrentIndex(1);
    // Called directly, so the dialog has followed the new choice before the picture is taken,
    // however its signals are connected.
    setup.OnDeviceChanged();
    Shot(&setup, "simsetup_dialog_ka7a");
    setup.OnCancel();
  }
  return result;
}
