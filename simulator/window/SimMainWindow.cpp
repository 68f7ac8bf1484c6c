/*
 * Builds the simulator's main window and keeps its controls in step with the data store. Build
 * creates the controls and enters them in ctl_ and pairs_ under numeric ids, which the other
 * methods use to find them. User input goes through act_ into the store or the command object, and
 * comes back as a posted refresh: OnStatusChanged reloads values, OnRefreshAll also rebuilds
 * lists, ranges and enabling. Refreshing must not trigger actions, so it blocks slider signals and
 * otherwise relies on signals that only user input sends. The window also swaps places with the
 * settings window, loads dropped logs and tracks started set-up programs.
 */
#include "SimMainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "SimBodyWindow.h"
#include "SimBrisaPanel.h"
#include "SimLogWindow.h"
#include "SimLogReplay.h"
#include "SimPresetDialog.h"
#include "SimSettingsWindow.h"
#include "SimSetupLaunch.h"
#include "SimStacking.h"

namespace ka7::simwin {

using namespace sim::lv;
namespace img = sim::img;

namespace {

QString Fmt(int v) { return QString::number(v); }

// The eight mode preset names (15-byte texts from 24028 + 15 n).
std::string PresetName(sim::CKa7SimData& s, int n) { return s.ImgText(24028 + 15 * n, 15); }

}  // namespace

SimMainWindow::SimMainWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* parent)
    : QWidget(parent), s_(store), main_(main), act_(store, main) {
  setupFolder_ = OwnFolder();
  // Has to come before the calls below: they look controls up in ctl_ and edits_, which Build
  // fills.
  Build();
  settings_ = new SimSettingsWindow(store, main, this);
  body_ = new SimBodyWindow(store, main, this);
  // Made only if the accessory is present at this moment; otherwise brisa_ stays null, and its
  // users test for that.
  if (s_.Live(acc::Brisa) != 0) brisa_ = new SimBrisaPanel(store, this);
  log_ = new SimLogWindow(store, main, this);
  // Caption and the buttons that depend on the body (once).
  const int type = s_.ControllerType;
  char ver[64] = {};
  // A result of 0 means no version text, and the title shows "-" instead.
  if (sim::GetSimulatorVersion(ver) == 0) std::snprintf(ver, sizeof ver, "-");
  // Any type other than A and U is titled Ka7-E.
  const char* model = type == sim::kBodyA ? "Ka7-A" : type == sim::kBodyU ? "Ka7-U" : "Ka7-E";
  setWindowTitle(QString("%1 Device simulator(Ver %2)").arg(model, ver));
  ctl_[1018]->setEnabled(s_.Live(acc::Brisa) != 0);
  if (type == sim::kBodyA) ctl_[1004]->setEnabled(false);
  setAcceptDrops(true);
  // Lists, ranges and enabling are set here, but not the current values; those come with the first
  // refresh after the window is visible.
  FillLists();
  SetSliderRanges();
  SetupEditFields();
  EnableControls();
  FitToScreen(this);
}

SimMainWindow::~SimMainWindow() {
  // A run that has ended is collected; one still running is left to itself.
  for (auto& run : setupRuns_) {
    // The notifier is switched off before its run goes, so that it no longer watches a descriptor
    // owned by the run's process.
    if (run->ended) run->ended->setEnabled(false);
    run->process.HasEnded();
  }
}

QComboBox* SimMainWindow::combo(int id) const {
  auto it = ctl_.find(id);
  // Null for an unknown id and also for an id whose control is not a combo box.
  return it == ctl_.end() ? nullptr : qobject_cast<QComboBox*>(it->second);
}

void SimMainWindow::Build() {
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  QWidget* page = ScrolledPage(this);
  auto* grid = new QGridLayout(page);
  grid->setSpacing(6);
  int col = 0, row = 0;
  QVBoxLayout* colBox = nullptr;
  // Opens the next column, with row staying 0. group adds to whatever colBox points at, so
  // nextColumn has to run before the first group; until then colBox is null.
  auto nextColumn = [&] {
    colBox = new QVBoxLayout;
    colBox->setSpacing(4);
    grid->addLayout(colBox, row, col++, Qt::AlignTop);
  };
  auto group = [&](const char* title, int id = 0) {
    auto* g = new QGroupBox(title, this);
    // Groups without an id are not entered in ctl_, so EnableControls cannot reach them and they
    // stay enabled.
    if (id) ctl_[id] = g;
    colBox->addWidget(g);
    return g;
  };
  auto comboIn = [&](QWidget* g, QLayout* l, int id) {
    auto* c = new QComboBox(g);
    c->setMinimumWidth(150);
    ctl_[id] = c;
    l->addWidget(c);
    return c;
  };
  auto pairIn = [&](QWidget* g, QBoxLayout* l, int idA, const char* a, int idB, const char* b,
                    std::function<void(bool)> onClick) {
    // Radio buttons exclude each other among siblings. A box of its own for each pair lets several
    // pairs share one group without switching each other off.
    auto* box = new QWidget(g);
    auto* hl = new QHBoxLayout(box);
    hl->setContentsMargins(0, 0, 0, 0);
    RadioPair p;
    p.a = new QRadioButton(a, box);
    p.b = new QRadioButton(b, box);
    hl->addWidget(p.a);
    hl->addWidget(p.b);
    hl->addStretch();
    ctl_[idA] = p.a;
    ctl_[idB] = p.b;
    // The pair is filed under the id of its first button alone; a refresh has to use that one,
    // such as 1116 and not 1117.
    pairs_[idA] = p;
    // Only a click that leaves the button checked acts.
    connect(p.a, &QRadioButton::clicked, this, [onClick](bool on) { if (on) onClick(true); });
    connect(p.b, &QRadioButton::clicked, this, [onClick](bool on) { if (on) onClick(false); });
    l->addWidget(box);
    return p;
  };
  auto vbox = [](QWidget* g) {
    auto* l = new QVBoxLayout(g);
    l->setContentsMargins(6, 4, 6, 4);
    l->setSpacing(2);
    return l;
  };
  // The handlers below capture setLive by value with [=]. They run long after Build has returned,
  // so capturing this local by reference would leave them dangling.
  auto setLive = [this](int off, int v) { act_.SetLiveField(off, v); };
  auto listAction = [this](QComboBox* c, std::function<void(int)> fn) {
    // activated is sent when the user picks an item, not when a refresh selects one, so a refresh
    // does not write back. The handler gets the item's data rather than its index: in the zoom
    // list index 0 carries the value 1.
    connect(c, qOverload<int>(&QComboBox::activated), this, [c, fn](int) { fn(ComboData(c)); });
  };

  // --- column 1: microscope, modes, nosepiece, condenser, path ---
  nextColumn();
  {
    auto* g = group("Mode");
    auto* l = vbox(g);
    longName_ = new QCheckBox("LongName", g);
    ctl_[1157] = longName_;
    l->addWidget(longName_);
    // The zero timer runs the full refresh from the event loop, after this click has been handled.
    // FillLists then reads the new state of the box and takes the other name field.
    connect(longName_, &QCheckBox::clicked, this, [this] { s_.SignalChange(true); QTimer::singleShot(0, this, [this] { OnRefreshAll(); }); });
  }
  {
    auto* g = group("Misroscope");
    auto* l = new QGridLayout(g);
    const struct { int id; const char* text; } b[] = {{1005, "Operation"}, {1006, "Setting"}, {1004, "Ka7-E Body"},
                                                      {1008, "Show Setup"}, {1018, "Brisa"}};
    int i = 0;
    for (const auto& x : b) {
      auto* p = new QPushButton(x.text, g);
      ctl_[x.id] = p;
      l->addWidget(p, i / 2, i % 2);
      ++i;
    }
    ctl_[1005]->setEnabled(false);
    connect(static_cast<QPushButton*>(ctl_[1006]), &QPushButton::clicked, this, [this] { SwapWindows(1); });
    connect(static_cast<QPushButton*>(ctl_[1004]), &QPushButton::clicked, this, [this] {
      if (body_->isVisible()) body_->hide(); else body_->show();
    });
    connect(static_cast<QPushButton*>(ctl_[1008]), &QPushButton::clicked, this, [this] { ShowSetup(); });
    connect(static_cast<QPushButton*>(ctl_[1018]), &QPushButton::clicked, this, [this] {
      if (!brisa_) return;
      if (brisa_->isVisible()) brisa_->hide();
      else {
        brisa_->show();
        brisa_->RefreshAll();
      }
    });
  }
  {
    auto* g = group("Mode");
    auto* l = new QGridLayout(g);
    // The ids are listed because they do not run evenly: 1280 is missing between 1278 and 1282.
    // Button 5 (id 1284) lands in row 1, column 1 of the grid.
    const int ids[8] = {1272, 1274, 1276, 1278, 1282, 1284, 1286, 1288};
    for (int i = 0; i < 8; ++i) {
      modeButtons_[i] = new QPushButton(g);
      modeButtons_[i]->setMinimumWidth(60);
      ctl_[ids[i]] = modeButtons_[i];
      l->addWidget(modeButtons_[i], i / 4, i % 4);
      connect(modeButtons_[i], &QPushButton::clicked, this, [this, i] { act_.RecallModePreset(i); });
    }
    auto* more = new QPushButton("...", g);
    ctl_[1455] = more;
    l->addWidget(more, 2, 3);
    connect(more, &QPushButton::clicked, this, [this] { OpenModePresetEditor(); });
  }
  {
    auto* g = group("Objective Lens", 1010);
    auto* l = new QHBoxLayout(g);
    auto* c = comboIn(g, l, 1011);
    auto* minus = new QPushButton("-", g);
    auto* plus = new QPushButton("+", g);
    minus->setFixedWidth(36);
    plus->setFixedWidth(36);
    ctl_[1410] = minus;
    ctl_[1411] = plus;
    l->addWidget(minus);
    l->addWidget(plus);
    listAction(c, [this](int n) { act_.SelectNosepiece(n); });
    // The step starts from the item shown in the list at the time of the click.
    connect(minus, &QPushButton::clicked, this, [this, c] { act_.StepNosepiece(ComboData(c), -1); });
    connect(plus, &QPushButton::clicked, this, [this, c] { act_.StepNosepiece(ComboData(c), +1); });
  }
  {
    auto* g = group("Condenser", 1044);
    auto* l = vbox(g);
    listAction(comboIn(g, l, 1045), [=](int v) { setLive(st::Condenser_Pos, v); });
  }
  {
    auto* g = group("Optical Path", 1054);
    auto* l = vbox(g);
    listAction(comboIn(g, l, 1062), [this](int v) { act_.SetLightPath(v); });
  }
  {
    auto* g = group("Optical Zoom", 1075);
    auto* l = vbox(g);
    listAction(comboIn(g, l, 1083), [=](int v) { setLive(st::OPT_Zoom, v); });
  }
  {
    auto* g = group("Eyepiece", 1076);
    auto* l = vbox(g);
    l->addWidget(new QLabel("Port:", g));
    listAction(comboIn(g, l, 1084), [=](int v) { setLive(st::Eyepiece_TubeBase_Port, v); });
    l->addWidget(new QLabel("Base:", g));
    listAction(comboIn(g, l, 1101), [=](int v) { setLive(st::Eyepiece_TubeBase, v); });
  }

  // --- column 2: switches and shutters ---
  nextColumn();
  {
    auto* g = group("ZLK", 1068);
    auto* l = vbox(g);
    pairIn(g, l, 1116, "ON", 1117, "OFF", [=](bool on) { setLive(rz::ZLK_Status_Switch, on ? 1 : 0); });
  }
  {
    auto* g = group("ZLK DM", 1069);
    auto* l = vbox(g);
    // This field counts the other way round from the others: 0 is IN and 1 is OUT. RefreshStatus
    // tests for 0 accordingly.
    pairIn(g, l, 1118, "IN", 1119, "OUT", [=](bool in) { setLive(rz::ZLK_Status_DM, in ? 0 : 1); });
  }
  {
    const struct { const char* t; int gid, a, b; ShutterRole r; } sh[] = {
        {"EPI Shutter", 1024, 1077, 1078, ShutterRole::Epi},
        {"DIA Shutter", 1086, 1088, 1089, ShutterRole::Dia},
        {"AUX Shutter", 1072, 1079, 1080, ShutterRole::Aux}};
    for (const auto& x : sh) {
      auto* g = group(x.t, x.gid);
      auto* l = vbox(g);
      const ShutterRole r = x.r;
      pairIn(g, l, x.a, "OPEN", x.b, "CLOSE", [this, r](bool open) { act_.SetShutter(r, open); });
    }
  }
  {
    auto* g = group("Mosa", 1174);
    auto* l = vbox(g);
    l->addWidget(new QLabel("1:", g));
    // The Mosa branches use 2 for IN and 1 for OUT; 0 shows neither button, see branch in
    // RefreshStatus.
    pairIn(g, l, 1154, "IN", 1153, "OUT", [=](bool in) { setLive(st::MOSA_MainBranch1, in ? 2 : 1); });
    l->addWidget(new QLabel("2:", g));
    pairIn(g, l, 1152, "IN", 1151, "OUT", [=](bool in) { setLive(st::MOSA_MainBranch2, in ? 2 : 1); });
    l->addWidget(new QLabel("Top/Bottom Change:", g));
    pairIn(g, l, 1170, "ON", 1172, "OFF", [this](bool on) {
      // ON numbers the first branch 1 and the second 2, OFF the reverse. These are accessory
      // fields, and one that is not fitted is left at 0.
      act_.SetAccessoryPair(acc::MOSA_MainBranch1, on ? 1 : 2, acc::MOSA_MainBranch2, on ? 2 : 1);
    });
    l->addWidget(new QLabel("Sub:", g));
    pairIn(g, l, 1150, "IN", 1149, "OUT", [=](bool in) { setLive(st::MOSA_SubBranch, in ? 2 : 1); });
  }
  {
    auto* g = group("Bertrand Lens");
    pairIn(g, vbox(g), 1059, "IN", 1061, "OUT", [=](bool in) { setLive(st::BertrandLens, in ? 1 : 0); });
  }
  {
    auto* g = group("Dic Prism", 1135);
    pairIn(g, vbox(g), 1137, "IN", 1136, "OUT", [=](bool in) { setLive(st::nDicPrism, in ? 1 : 0); });
  }
  {
    auto* g = group("Dic Polarizer", 1081);
    pairIn(g, vbox(g), 1100, "IN", 1099, "OUT", [=](bool in) { setLive(st::DicPolarizer, in ? 1 : 0); });
  }
  {
    auto* g = group("Analyzer Slot");
    pairIn(g, vbox(g), 1060, "IN", 1064, "OUT", [=](bool in) { setLive(st::Analyzer_Slot, in ? 1 : 0); });
  }

  // --- column 3: lamps, filters, epi ---
  nextColumn();
  // Builds a slider with its end labels and the edit field below it. The edit is also stored in
  // edits_ at editIndex, and SetupEditFields and RefreshStatus depend on that order: X, Y, Z, Dia,
  // ZLK offset, collar.
  auto sliderRow = [&](QWidget* g, QBoxLayout* l, int sliderId, int editId, const char* lo, const char* hi,
                       SliderId sid, EditId eid, int editIndex) {
    auto* box = new QWidget(g);
    auto* hl = new QHBoxLayout(box);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* lol = new QLabel(lo, box);
    auto* s = new QSlider(Qt::Horizontal, box);
    auto* hil = new QLabel(hi, box);
    s->setMinimumWidth(140);
    hl->addWidget(lol);
    hl->addWidget(s, 1);
    hl->addWidget(hil);
    ctl_[sliderId] = s;
    l->addWidget(box);
    auto* e = new SimEdit(editId, g);
    e->setMaximumWidth(110);
    ctl_[editId] = e;
    edits_[editIndex] = e;
    l->addWidget(e);
    connect(s, &QSlider::valueChanged, this, [this, sid, s](int v) {
      // valueChanged is also sent for changes made by the program. Dragging, focus or the mouse
      // over the slider is taken as the sign of a user's change, which covers keys and the wheel
      // too.
      if (s->isSliderDown() || s->hasFocus() || s->underMouse()) act_.OnSlider(sid, v);
    });
    connect(e, &SimEdit::committed, this, [this, eid](int, int v) { act_.OnEditDone(eid, v); });
    return s;
  };
  {
    auto* g = group("DIA", 1041);
    auto* l = vbox(g);
    pairIn(g, l, 1102, "ON", 1103, "OFF", [this](bool on) {
      // The lamp type is read at each click, so the handler follows a change of the accessory
      // while the window is open.
      act_.SetLiveField(act_.IsLedLamp() ? st::Dia_LED_Switch : st::Dia_Halogen_Switch, on ? 1 : 0);
    });
    sliderRow(g, l, 1050, 1051, "0", "2100", SliderId::Dia, EditId::Dia, 3);
  }
  {
    auto* g = group("ZLK Offset", 1070);
    sliderRow(g, vbox(g), 1108, 1111, "0", "40000", SliderId::ZlkOffset, EditId::ZlkOffset, 4);
  }
  {
    auto* g = group("Correction collar", 1073);
    sliderRow(g, vbox(g), 1112, 1115, "-6280", "13280", SliderId::Collar, EditId::Collar, 5);
  }
  {
    auto* g = group("Filter", 1012);
    auto* l = vbox(g);
    l->addWidget(new QLabel("1:", g));
    listAction(comboIn(g, l, 1013), [this](int n) { act_.SelectTurret(1, n); });
    pairIn(g, l, 1165, "OPEN", 1167, "CLOSE", [=](bool open) { setLive(st::Turret1_Shutter, open ? 1 : 0); });
    l->addWidget(new QLabel("2:", g));
    listAction(comboIn(g, l, 1014), [this](int n) { act_.SelectTurret(2, n); });
    pairIn(g, l, 1169, "OPEN", 1181, "CLOSE", [=](bool open) { setLive(st::Turret2_Shutter, open ? 1 : 0); });
    l->addWidget(new QLabel("Top/Bottom Change:", g));
    pairIn(g, l, 1020, "ON", 1021, "OFF", [this](bool on) {
      act_.SetAccessoryPair(acc::Turret1, on ? 1 : 2, acc::Turret2, on ? 2 : 1);
    });
  }
  {
    auto* g = group("BA Filter wheel", 1074);
    auto* l = vbox(g);
    listAction(comboIn(g, l, 1046), [=](int v) { setLive(st::FilterwheelBarrier1_Pos, v); });
    listAction(comboIn(g, l, 1047), [=](int v) { setLive(st::FilterwheelBarrier2_Pos, v); });
  }
  {
    auto* g = group("EPI", 1093);
    auto* l = vbox(g);
    l->addWidget(new QLabel("Unit:", g));
    listAction(comboIn(g, l, 1063), [=](int v) { setLive(st::Epi_LED_Unit, v); });
    // Each row holds the ids of ON, OFF and the brightness list of one LED.
    const int rows[4][3] = {{1105, 1107, 1067}, {1127, 1132, 1147}, {1129, 1133, 1148}, {1131, 1134, 1155}};
    for (int i = 0; i < 4; ++i) {
      // Switch and position fields repeat every 8 bytes: LED 4 (i = 3) lies 24 bytes after LED 1.
      // The handlers copy both offsets.
      const int sw = st::Epi_LED1_Switch + 8 * i, pos = st::Epi_LED1_Pos + 8 * i;
      pairIn(g, l, rows[i][0], "ON", rows[i][1], "OFF", [=](bool on) { setLive(sw, on ? 1 : 0); });
      listAction(comboIn(g, l, rows[i][2]), [=](int v) { setLive(pos, v); });
    }
  }

  // --- column 4: Fervolux, stages, PWS, TIRF ---
  nextColumn();
  {
    auto* g = group("Fervolux Shutter", 1094);
    pairIn(g, vbox(g), 1096, "OPEN", 1098, "CLOSE", [=](bool open) { setLive(st::Fervolux_Shutter, open ? 1 : 0); });
  }
  {
    auto* g = group("Fervolux", 1087);
    auto* l = vbox(g);
    pairIn(g, l, 1090, "ON", 1091, "OFF", [=](bool on) { setLive(st::Fervolux_Switch, on ? 1 : 0); });
    listAction(comboIn(g, l, 1092), [=](int v) { setLive(st::Fervolux_Pos, v); });
  }
  // Adds to sliderRow a read-only field with the distance from the last reset, and the reset
  // button. It returns the group's layout, so that the Z drive can append its Escape box.
  auto drive = [&](const char* title, int gid, int sliderId, int editId, int relId, int resetId, const char* lo,
                   const char* hi, SliderId sid, EditId eid, int editIndex) {
    auto* g = group(title, gid);
    auto* l = vbox(g);
    sliderRow(g, l, sliderId, editId, lo, hi, sid, eid, editIndex);
    auto* row2 = new QHBoxLayout;
    auto* rel = new QLineEdit(g);
    rel->setReadOnly(true);
    rel->setMaximumWidth(110);
    ctl_[relId] = rel;
    auto* reset = new QPushButton(resetId == 1420 ? "Z Reset" : "XY Reset", g);
    ctl_[resetId] = reset;
    row2->addWidget(rel);
    row2->addWidget(reset);
    l->addLayout(row2);
    connect(reset, &QPushButton::clicked, this, [this, resetId] {
      // Only id 1420 resets Z. The buttons under XDrive and YDrive both reset X and Y together.
      if (resetId == 1420) act_.ZReset(); else act_.XyReset();
    });
    return l;
  };
  // The end labels are in position units, while the slider itself runs in steps of 100, here from
  // -5700 to 5700.
  drive("XDrive", 1025, 1026, 1029, 1034, 1418, "-570000", "570000", SliderId::X, EditId::X, 0);
  drive("YDrive", 1030, 1032, 1036, 1043, 1419, "-375000", "375000", SliderId::Y, EditId::Y, 1);
  {
    auto* l = drive("ZDrive", 1031, 1037, 1040, 1058, 1420, "0", "1000000", SliderId::Z, EditId::Z, 2);
    // drive has just entered the group under 1031, so this line has to follow it.
    escape_ = new QCheckBox("Escape", static_cast<QWidget*>(ctl_[1031]));
    ctl_[1042] = escape_;
    l->addWidget(escape_);
    connect(escape_, &QCheckBox::clicked, this, [this](bool on) { act_.SetEscape(on); });
  }
  {
    auto* g = group("PWS unit", 1183);
    auto* l = new QGridLayout(g);
    l->addWidget(new QLabel("PWSS", g), 0, 0);
    // These three buttons are siblings in g and so form one exclusive set. The PWSA pair below
    // sits in a box of its own and is not part of it.
    pwss_[0] = new QRadioButton("ON", g);
    pwss_[1] = new QRadioButton("Reverse", g);
    pwss_[2] = new QRadioButton("OFF", g);
    const int ids[3] = {1186, 1190, 1187};
    for (int i = 0; i < 3; ++i) {
      ctl_[ids[i]] = pwss_[i];
      l->addWidget(pwss_[i], 0, i + 1);
    }
    connect(pwss_[0], &QRadioButton::clicked, this, [this](bool on) {
      if (!on) return;
      // Stays unchecked until a refresh shows what the command did.
      const QSignalBlocker b(pwss_[0]);
      // Qt does not let the checked button of an exclusive set be unchecked directly, so
      // exclusivity is lifted for that one step and restored before the command runs.
      pwss_[0]->setAutoExclusive(false);
      pwss_[0]->setChecked(false);
      pwss_[0]->setAutoExclusive(true);
      act_.PwssOn();
    });
    connect(pwss_[1], &QRadioButton::clicked, this, [=](bool on) { if (on) setLive(st::PWSS_Switch, 2); });
    connect(pwss_[2], &QRadioButton::clicked, this, [=](bool on) { if (on) setLive(st::PWSS_Switch, 0); });
    auto* pa = new QWidget(g);
    auto* pal = new QHBoxLayout(pa);
    pal->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel("PWSA", g), 1, 0);
    l->addWidget(pa, 1, 1, 1, 3);
    pairIn(pa, pal, 1188, "ON", 1189, "OFF", [=](bool on) { setLive(st::PWSA_Switch, on ? 1 : 0); });
    startBox_ = new QCheckBox("Start", g);
    stopBox_ = new QCheckBox("Stop", g);
    ctl_[1422] = startBox_;
    ctl_[1423] = stopBox_;
    l->addWidget(startBox_, 2, 1);
    l->addWidget(stopBox_, 2, 2);
    connect(startBox_, &QCheckBox::clicked, this, [=](bool on) { setLive(st::StartSwitch, on ? 1 : 0); });
    connect(stopBox_, &QCheckBox::clicked, this, [this](bool on) { act_.SetStopSwitch(on); });
    busy_ = new QLabel("Busy status : 0", g);
    ctl_[1524] = busy_;
    l->addWidget(busy_, 3, 0, 1, 4);
  }
  {
    auto* g = group("TIRF", 1095);
    auto* l = vbox(g);
    auto* c = comboIn(g, l, 1097);
    // The item data 0 to 2 is the module number that OnSlider and RefreshStatus use for their
    // offsets.
    for (int i = 0; i < 3; ++i) c->addItem(QString("TIRF%1").arg(i + 1), i);
    // Choosing a module writes nothing; it just loads that module's values into the sliders and
    // fields.
    connect(c, qOverload<int>(&QComboBox::activated), this, [this] { RefreshStatus(); });
    for (int xy = 0; xy < 2; ++xy) {
      auto* row = new QHBoxLayout;
      auto* s = new QSlider(Qt::Horizontal, g);
      auto* e = new QLineEdit(g);
      e->setReadOnly(true);
      e->setMaximumWidth(90);
      ctl_[xy ? 1071 : 1066] = s;
      ctl_[xy ? 1122 : 1120] = e;
      row->addWidget(new QLabel(xy ? "Y" : "X", g));
      row->addWidget(s, 1);
      row->addWidget(e);
      l->addLayout(row);
      const SliderId sid = xy ? SliderId::TirfY : SliderId::TirfX;
      connect(s, &QSlider::valueChanged, this, [this, s, sid, c](int v) {
        // The module is read from the list at each change, so one pair of sliders serves all three
        // modules.
        if (s->isSliderDown() || s->hasFocus() || s->underMouse()) act_.OnSlider(sid, v, ComboData(c));
      });
    }
  }
  (void)row;
}

QString SimMainWindow::NameItem(int table, int n, bool longName) const {
  // Items count from 1 and slots from 0, so item 1 reads the slot at table itself. Field 0 of a
  // record is the long name, field 1 the short one.
  const std::string rec = s_.ImgText(table + img::NameSlot * (n - 1), img::NameSlot);
  return QString("%1:%2").arg(n).arg(Latin(ExtractField(rec, longName ? 0 : 1)));
}

void SimMainWindow::FillLists() {
  const bool ln = longName_->isChecked();
  auto fill = [this, ln](int id, int table, int count) {
    QComboBox* c = combo(id);
    const QSignalBlocker b(c);
    // Refilling loses the selected item, which is why OnRefreshAll calls RefreshStatus after
    // FillLists.
    c->clear();
    c->addItem("0:---------", 0);
    for (int n = 1; n <= count; ++n) c->addItem(NameItem(table, n, ln), n);
  };
  {
    QComboBox* c = combo(1011);
    const QSignalBlocker b(c);
    c->clear();
    const bool collar = s_.Live(acc::Correction_Collar) != 0;
    // The names here are field 0 in either name mode; LongName does not affect this list. Item 0
    // has no record and gets an empty one.
    for (int n = 0; n <= 6; ++n) {
      const std::string rec = n ? s_.ImgText(img::ObjectiveNames + img::NameSlot * (n - 1), img::NameSlot) : "";
      c->addItem(Latin(ObjectiveItemText(n, ExtractField(rec, 0), collar)), n);
    }
  }
  fill(1045, img::CondenserNames, 7);
  fill(1013, img::FilterBlock1_Names, 6);
  fill(1014, img::FilterBlock2_Names, 6);
  fill(1062, img::LightPath_Prism, 4);
  fill(1046, img::Ba1Filter_Names, 7);
  fill(1047, img::Ba2Filter_Names, 7);
  fill(1101, img::ExternalPH_Ring, 4);
  {
    QComboBox* c = combo(1083);
    const QSignalBlocker b(c);
    c->clear();
    // This list has no item 0, unlike those made by fill.
    for (int n = 1; n <= 2; ++n) c->addItem(NameItem(img::OPT_Zoom, n, ln), n);
  }
  // first is the data of the first item, and the others count up from it: "Camera" is 0, but "ND1"
  // is 1.
  auto fixed = [this](int id, std::initializer_list<const char*> items, int first) {
    QComboBox* c = combo(id);
    const QSignalBlocker b(c);
    c->clear();
    int n = first;
    for (const char* t : items) {
      c->addItem(QString("%1:%2").arg(n).arg(t), n);
      ++n;
    }
  };
  fixed(1084, {"Camera", "EYE"}, 0);
  fixed(1092, {"ND1", "ND2", "ND4", "ND8", "ND16", "ND32"}, 1);
  fixed(1063, {"---------", "UNIT1", "UNIT2", "UNIT3", "UNIT4"}, 0);
  for (int id : {1067, 1147, 1148, 1155}) fixed(id, {"10%", "20%", "40%", "60%", "80%", "100%"}, 1);
}

void SimMainWindow::SetSliderRanges() {
  const struct { int id, lo, hi; } r[] = {{1026, -5700, 5700}, {1032, -3750, 3750}, {1037, 0, 10000},
                                          {1050, 0, 2100},     {1108, 0, 4000},     {1112, -6280, 13280},
                                          {1066, -24320, 24320}, {1071, -24320, 24320}};
  for (const auto& x : r) {
    auto* s = static_cast<QSlider*>(ctl_[x.id]);
    // setRange moves a value that lies outside the new range. Blocking the signal keeps that
    // correction from reaching the store as if the user had made it.
    const QSignalBlocker b(s);
    s->setRange(x.lo, x.hi);
  }
}

void SimMainWindow::SetupEditFields() {
  // The limits for the three stages reach a little beyond the ends of the sliders, such as 570100
  // against 570000 for X; the other three fields match their sliders' ends.
  edits_[0]->setup(EditKind::SignedInt, 7, -570100, 570100);
  edits_[1]->setup(EditKind::SignedInt, 7, -375100, 375100);
  edits_[2]->setup(EditKind::SignedInt, 7, -10, 1000100);
  edits_[3]->setup(EditKind::UnsignedInt, 4, 0, 2100);
  edits_[4]->setup(EditKind::UnsignedInt, 5, 0, 40000);
  edits_[5]->setup(EditKind::SignedInt, 5, -6280, 13280);
  // Preset names count from 1, so button 0 shows the text at 24028 + 15 = 24043.
  for (int i = 0; i < 8; ++i) modeButtons_[i]->setText(Latin(PresetName(s_, i + 1)));
}

void SimMainWindow::RefreshShutters() {
  const int a1 = s_.Live(acc::Shutter1), a2 = s_.Live(acc::Shutter2);
  const int s1 = s_.Live(st::Shutter1), s2 = s_.Live(st::Shutter2);
  const struct { int id; ShutterRole r; } p[] = {{1077, ShutterRole::Epi}, {1088, ShutterRole::Dia}, {1079, ShutterRole::Aux}};
  for (const auto& x : p) {
    const int v = ShutterPairState(a1, a2, s1, s2, x.r);
    // A result of -1 means leave the pair as it is; 0 clears both buttons.
    if (v >= 0) pairs_[x.id].show(v);
  }
}

// Copies the live state of the store into the controls, without rebuilding lists or enabling
// anything. It needs filled lists, because items are selected by their data.
void SimMainWindow::RefreshStatus() {
  auto sel = [this](int id, int v) { SelectComboItemByData(combo(id), v); };
  auto two = [this](int id, bool first) { pairs_[id].show(first ? 1 : 2); };
  // Translates the Mosa coding into that of a pair: 2 (IN) checks the first button, 1 (OUT) the
  // second, anything else neither.
  auto branch = [this](int id, int v) { pairs_[id].show(v == 2 ? 1 : v == 1 ? 2 : 0); };
  sel(1011, s_.Live(st::Nosepiece_Pos));
  sel(1045, s_.Live(st::Condenser_Pos));
  sel(1013, s_.Live(st::Turret1_Pos));
  two(1165, s_.Live(st::Turret1_Shutter) == 1);
  sel(1014, s_.Live(st::Turret2_Pos));
  two(1169, s_.Live(st::Turret2_Shutter) == 1);
  sel(1062, s_.Live(st::LightPath_Pos));
  sel(1046, s_.Live(st::FilterwheelBarrier1_Pos));
  sel(1047, s_.Live(st::FilterwheelBarrier2_Pos));
  sel(1083, s_.Live(st::OPT_Zoom));
  sel(1084, s_.Live(st::Eyepiece_TubeBase_Port));
  sel(1101, s_.Live(st::Eyepiece_TubeBase));
  sel(1092, s_.Live(st::Fervolux_Pos));
  sel(1063, s_.Live(st::Epi_LED_Unit));
  const int epiLists[4] = {1067, 1147, 1148, 1155};
  for (int i = 0; i < 4; ++i) sel(epiLists[i], s_.Live(st::Epi_LED1_Pos + 8 * i));
  // Shows ON unless one of the turrets is numbered for the swapped order; with no turret fitted,
  // it also shows ON. The Mosa pair below is tested the other way round and shows OFF when no
  // branch is fitted.
  two(1020, !(s_.Live(acc::Turret1) == 2 || s_.Live(acc::Turret2) == 1));
  two(1059, s_.Live(st::BertrandLens) == 1);
  two(1060, s_.Live(st::Analyzer_Slot) == 1);
  RefreshShutters();
  two(1096, s_.Live(st::Fervolux_Shutter) == 1);
  two(1090, s_.Live(st::Fervolux_Switch) == 1);
  const bool led = act_.IsLedLamp();
  two(1102, (led ? s_.Live(st::Dia_LED_Switch) : s_.Live(st::Dia_Halogen_Switch)) == 1);
  const int epiPairs[4] = {1105, 1127, 1129, 1131};
  for (int i = 0; i < 4; ++i) two(epiPairs[i], s_.Live(st::Epi_LED1_Switch + 8 * i) == 1);
  two(1116, s_.Live(rz::ZLK_Status_Switch) == 1);
  two(1118, s_.Live(rz::ZLK_Status_DM) == 0);
  branch(1154, s_.Live(st::MOSA_MainBranch1));
  branch(1152, s_.Live(st::MOSA_MainBranch2));
  two(1170, s_.Live(acc::MOSA_MainBranch1) == 1 || s_.Live(acc::MOSA_MainBranch2) == 2);
  branch(1150, s_.Live(st::MOSA_SubBranch));
  two(1137, s_.Live(st::nDicPrism) == 1);
  two(1100, s_.Live(st::DicPolarizer) == 1);
  auto slider = [this](int id, int v) {
    auto* s = static_cast<QSlider*>(ctl_[id]);
    // A slider the user is dragging is left alone, or it would jump back under the mouse. The
    // blocker keeps the new value from being sent to the store again.
    if (s->value() != v && !s->isSliderDown()) {
      const QSignalBlocker b(s);
      s->setValue(v);
    }
  };
  auto text = [this](int id, const QString& t) {
    auto* e = static_cast<QLineEdit*>(ctl_[id]);
    if (e->text() != t) e->setText(t);
  };
  const int x = s_.Live(st::XStage_Pos), y = s_.Live(st::YStage_Pos), z = s_.Live(st::ZStage_Pos);
  edits_[0]->setValue(x);
  // The division drops the remainder: -250 puts the slider at -2. As the slider's signal is
  // blocked, the store keeps -250 and the edit field shows it in full.
  slider(1026, x / 100);
  edits_[1]->setValue(y);
  slider(1032, y / 100);
  edits_[2]->setValue(z);
  slider(1037, z / 100);
  // Distance from the last reset: XyReset copies the position into Disp, which makes this 0.
  text(1034, Fmt(x - s_.Live(st::XStage_Disp)));
  text(1043, Fmt(y - s_.Live(st::YStage_Disp)));
  text(1058, Fmt(z - s_.Live(st::ZStage_Disp)));
  const int dia = led ? s_.Live(st::Dia_LED_Pos) : s_.Live(st::Dia_Halogen_Pos);
  edits_[3]->setValue(dia);
  slider(1050, dia);
  edits_[4]->setValue(s_.Live(rz::ZLK_Offset));
  slider(1108, s_.Live(rz::ZLK_Offset) / 10);
  edits_[5]->setValue(s_.Live(st::Correction_Collar_Pos));
  slider(1112, s_.Live(st::Correction_Collar_Pos));
  const bool esc = s_.Live(st::ZStage_Escape) != 0;
  if (escape_->isChecked() != esc) {
    const QSignalBlocker b(escape_);
    escape_->setChecked(esc);
  }
  // The chosen module decides which of the three entries, 8 bytes apart, is shown.
  const int m = ComboData(combo(1097));
  const int tx = s_.Live(au::TIRF1X + 8 * m), ty = s_.Live(au::TIRF1Y + 8 * m);
  text(1120, Fmt(tx));
  text(1122, Fmt(ty));
  slider(1066, tx);
  slider(1071, ty);
  const int pw = s_.Live(st::PWSS_Switch);
  for (int i = 0; i < 3; ++i) {
    const QSignalBlocker b(pwss_[i]);
    // Exclusivity is lifted so that each button can be set on its own. A value other than 0, 1 or
    // 2 leaves all three unchecked, which an exclusive set would not allow.
    pwss_[i]->setAutoExclusive(false);
    pwss_[i]->setChecked((i == 0 && pw == 1) || (i == 1 && pw == 2) || (i == 2 && pw == 0));
    pwss_[i]->setAutoExclusive(true);
  }
  two(1188, s_.Live(st::PWSA_Switch) != 0);
  // Tool tips in a fixed-width font, as plain text.
  auto tip = [](const std::string& t) { return t.empty() ? QString() : "<pre>" + Latin(t).toHtmlEscaped() + "</pre>"; };
  // Names from the records are escaped, so that characters such as < show as text. The pre tag
  // keeps the columns of the tip aligned, and an empty text removes the tip.
  ctl_[1011]->setToolTip(tip(ObjectiveTipText(s_)));
  ctl_[1116]->setToolTip(tip(ZlkTipText(s_)));
  ctl_[1117]->setToolTip(tip(ZlkTipText(s_)));
  const QString b = QString("Busy status : %1").arg(s_.Img(img::Ka7Busy));
  if (busy_->text() != b) busy_->setText(b);
}

void SimMainWindow::enable(std::initializer_list<int> ids, bool on) {
  for (int id : ids) {
    // An id without a control is passed over, so the lists may name controls that Build did not
    // make.
    auto it = ctl_.find(id);
    if (it != ctl_.end()) it->second->setEnabled(on);
  }
}

void SimMainWindow::EnableControls() {
  // An accessory field other than 0 counts as fitted, whatever its number, so a turret numbered 2
  // enables its controls like one numbered 1.
  auto a = [this](int off) { return s_.Live(off) != 0; };
  enable({1010, 1011, 1410, 1411, 1135, 1137, 1136}, a(acc::Nosepiece));
  enable({1044, 1045}, a(acc::Condenser));
  enable({1054, 1062}, a(acc::LightPath));
  enable({1068, 1116, 1117, 1069, 1118, 1119, 1070, 1108, 1111}, a(acc::ZLK));
  enable({1081, 1100, 1099}, a(acc::DicPolarizer));
  enable({1075, 1083}, a(acc::OPT_Zoom));
  enable({1076, 1084, 1101}, a(acc::Eyepiece_TubeBase));
  enable({1041, 1102, 1103, 1050, 1051}, a(acc::Dia_LED) || a(acc::Dia_Halogen));
  enable({1073, 1112, 1115}, a(acc::Correction_Collar));
  enable({1093, 1063, 1105, 1107, 1067, 1127, 1132, 1147, 1129, 1133, 1148, 1131, 1134, 1155}, a(acc::Epi_LED));
  enable({1094, 1096, 1098, 1087, 1090, 1091, 1092}, a(acc::Fervolux));
  enable({1025, 1026, 1029}, a(acc::XStage));
  enable({1030, 1032, 1036}, a(acc::YStage));
  enable({1031, 1037, 1040, 1042}, a(acc::ZStage));
  enable({1154, 1153}, a(acc::MOSA_MainBranch1));
  enable({1152, 1151}, a(acc::MOSA_MainBranch2));
  enable({1150, 1149}, a(acc::MOSA_SubBranch1));
  enable({1013, 1165, 1167}, a(acc::Turret1));
  enable({1014, 1169, 1181}, a(acc::Turret2));
  enable({1046}, a(acc::FilterwheelBarrier1));
  enable({1047}, a(acc::FilterwheelBarrier2));
  enable({1183, 1186, 1190, 1187, 1188, 1189, 1422, 1423}, a(acc::PWSUnit));
  enable({1095, 1097, 1066, 1120, 1071, 1122}, a(acc::TIRF1) || a(acc::TIRF2) || a(acc::TIRF3));
  enable({1174, 1170, 1172}, a(acc::MOSA_MainBranch1) || a(acc::MOSA_MainBranch2));
  // The group is enabled if either turret is fitted. A child disabled by its own call above stays
  // grey all the same: with only Turret2 fitted, list 1013 remains off inside the enabled group.
  enable({1012, 1020, 1021}, a(acc::Turret1) || a(acc::Turret2));
  enable({1074}, a(acc::FilterwheelBarrier1) || a(acc::FilterwheelBarrier2));
  const int a1 = s_.Live(acc::Shutter1), a2 = s_.Live(acc::Shutter2);
  enable({1024, 1077, 1078}, ShutterGroupEnabled(a1, a2, ShutterRole::Epi));
  enable({1086, 1088, 1089}, ShutterGroupEnabled(a1, a2, ShutterRole::Dia));
  enable({1072, 1079, 1080}, ShutterGroupEnabled(a1, a2, ShutterRole::Aux));
}

void SimMainWindow::ShowFromCore(int show) {
  if (show == 1) {
    // If the settings window is standing in for this one, it is left in front and this window
    // stays hidden.
    if (!isVisible() && !settings_->isVisible()) ShowBesideOthers(this);
    // The full refresh comes 200 ms after the show. If the window has been hidden by then,
    // OnRefreshAll passes the call to the settings window and does no more.
    QTimer::singleShot(200, this, [this] { OnRefreshAll(); });
    return;
  }
  hide();
  settings_->hide();
  if (brisa_) brisa_->hide();
}

void SimMainWindow::OnStatusChanged() {
  // Comes before the visibility test because the settings window may be shown while this one is
  // hidden. The counter below counts refreshes of this window alone.
  settings_->OnStatusChanged();
  if (!isVisible()) return;
  RefreshStatus();
  ++statusRefreshes_;
}

void SimMainWindow::OnRefreshAll() {
  settings_->OnRefreshAll();
  if (!isVisible()) return;
  // Painting is held back while the lists are emptied and refilled, so that the half-built state
  // does not flicker. Each path from here must reach the call that turns it on again.
  setUpdatesEnabled(false);
  FillLists();
  SetSliderRanges();
  SetupEditFields();
  // Has to follow FillLists, which resets the selections, and SetSliderRanges, as a slider cuts a
  // value to its present range.
  RefreshStatus();
  EnableControls();
  setUpdatesEnabled(true);
  update();
  ++fullRefreshes_;
}

// 1 goes to the settings window and 0 comes back from it; any other value leaves both windows as
// they are and only refreshes this one. The window that appears takes over the geometry of the one
// that goes.
void SimMainWindow::SwapWindows(int toSettings) {
  if (toSettings == 1) {
    settings_->setGeometry(geometry());
    UnderOthersWhileAway(settings_);
    settings_->show();
    hide();
    // With settings_ as the context, Qt drops the timer call if that window is destroyed within
    // the 200 ms.
    QTimer::singleShot(200, settings_, [this] { settings_->OnRefreshAll(); });
  } else {
    if (toSettings == 0) {
      setGeometry(settings_->geometry());
      QWidget::show();
      settings_->hide();
    }
    QTimer::singleShot(200, this, [this] { OnRefreshAll(); });
  }
}

void SimMainWindow::closeEvent(QCloseEvent* e) {
  // The close box hides the window; the core shows it again.
  e->ignore();
  hide();
}

void SimMainWindow::keyPressEvent(QKeyEvent* e) {
  // Escape hides the window just as the close box does, and does not end the simulator.
  if (e->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(e);
}

void SimMainWindow::dragEnterEvent(QDragEnterEvent* e) {
  // Any URL is accepted here; dropEvent then sorts out those that are not local files.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void SimMainWindow::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
  // Before the replay window exists, Ctrl+Shift must be held: a stray drop does nothing.
  const bool mods = (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
                    (Qt::ControlModifier | Qt::ShiftModifier);
  DropFiles(paths, mods);
  e->acceptProposedAction();
}

bool SimMainWindow::DropFiles(const std::vector<std::string>& paths, bool modifiersHeld) {
  // The modifiers are needed until the replay window has been shown once; after that a plain drop
  // will do, even if the window is hidden again.
  if (!log_->everShown() && !modifiersHeld) return false;
  const std::string path = FirstKa7Log(paths);
  if (path.empty()) return false;
  log_->showLog();
  std::vector<std::string> lines;
  if (!ReadLogFile(path, &lines)) {
    // The window is already open at this point, so lines from an earlier drop are cleared rather
    // than left to look like the new file.
    log_->setLines({});
    return false;
  }
  log_->setLines(lines);
  return true;
}

void SimMainWindow::ShowSetup() {
  platform::Process p;
  const auto r = LaunchSetup(s_, setupFolder_, [this](const char* c, const char* t) { Answerer().Inform(this, c, t); }, &p);
  if (r != SetupLaunchResult::Started) return;
  auto run = std::make_unique<SetupRun>();
  // The process moves into the run first, because the notifier takes its descriptor from there.
  run->process = std::move(p);
  // The process descriptor turns readable when the program ends: it is
  // collected then, not left behind as a zombie until the next press.
  run->ended = new QSocketNotifier(run->process.fd(), QSocketNotifier::Read, this);
  // The plain pointer stays valid when the unique_ptr moves into the vector, and later when the
  // vector grows, as the run itself stays where it is on the heap. It ends with the erase in
  // SetupEnded.
  SetupRun* raw = run.get();
  connect(run->ended, &QSocketNotifier::activated, this, [this, raw] { SetupEnded(raw); });
  setupRuns_.push_back(std::move(run));
}

void SimMainWindow::SetupEnded(SetupRun* run) {
  // If the program has not ended after all, the run and its notifier stay in place for the next
  // activation.
  if (!run->process.HasEnded()) return;
  lastSetupOutcome_ = SetupOutcomeOf(run->process.WaitStatus());
  sim::SimLog("set-up program %d ended: %s", static_cast<int>(run->process.pid()),
              SetupOutcomeText(*lastSetupOutcome_));
  run->ended->setEnabled(false);
  // This runs inside the notifier's own signal, so the notifier must not be deleted at once;
  // deleteLater leaves that to the event loop.
  run->ended->deleteLater();
  for (auto it = setupRuns_.begin(); it != setupRuns_.end(); ++it)
    if (it->get() == run) {
      // The erase destroys the run, so run must not be used after it, and the loop stops because
      // its iterator is no longer valid.
      setupRuns_.erase(it);
      break;
    }
}

void SimMainWindow::OpenModePresetEditor() {
  SimPresetDialog d(s_, this);
  // exec runs an event loop of its own until the dialog closes, so queued refreshes still reach
  // this window meanwhile.
  d.exec();
}

}  // namespace ka7::simwin
