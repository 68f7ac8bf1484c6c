/*
 * Shows the simulator's state as a window of controls and lets the user change it. A handler
 * typically writes the store, marks a change counter where one applies and calls SignalAndPost,
 * which wakes waiters and posts window messages. Refresh is the way back: it loads the widgets
 * from the store, and OnRefreshAll also decides which of them are enabled. Both find widgets
 * through the ids that the constructor enters in ctl_ and pairs_, so an id has to match in all
 * three places. The free functions hold the collar, tool tip and equipment logic apart from the
 * widgets.
 */
#include "SimSettingsWindow.h"

#include <QDialog>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>
#include <QVBoxLayout>
#include <cstdio>

#include "SimMainWindow.h"
#include "SimOpticsDialogs.h"
#include "SimPrgButtonsDialog.h"
#include "KeyFunctions.h"
#include "SimBodyRules.h"

namespace ka7::simwin {

using namespace sim::lv;
namespace img = sim::img;

// Keeps the two roles distinct: if the other shutter already has the chosen role, it moves to the
// next one in the cycle 1, 2, 3, 1. With mine = 1 and other = 2, choosing 2 gives mine = 2 and
// other = 2 % 3 + 1 = 3. An other value that does not clash, 0 included, stays as it is.
void PickShutterRole(int& mine, int& other, int role) {
  mine = role;
  if (other == role) other = role % 3 + 1;
}

// Lays out two groups of 40 one-byte counters as ten lines of four columns, so numbers run down
// the columns. The first line of the second group shows bytes 40, 50, 60 and 70 as Gr2-01, Gr2-11,
// Gr2-21 and Gr2-31.
std::string CounterInfoText(const sim::CKa7SimData& s) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "Mic Update Counter:0x%04X\n\n", static_cast<unsigned>(s.Live(UpdateCounter)) & 0xFFFF);
  out += line;
  uint8_t c[80];
  // One copy takes all 80 bytes, so the text is built from a local array and not from 80 separate
  // reads.
  s.CopyLive(ChangeCounters, c, sizeof c);
  for (int block = 0; block < 2; ++block) {
    for (int i = 1; i <= 10; ++i) {
      const int b = block * 40;
      std::snprintf(line, sizeof line, "Gr%d-%02d:0x%02X  Gr%d-%02d:0x%02X  Gr%d-%02d:0x%02X  Gr%d-%02d:0x%02X\n",
                    block + 1, i, c[b + i - 1], block + 1, i + 10, c[b + i + 9], block + 1, i + 20, c[b + i + 19],
                    block + 1, i + 30, c[b + i + 29]);
      out += line;
    }
    if (block == 0) out += "\n";
  }
  return out;
}

// Lists the Z memory of the six nosepiece positions and puts a star before the one that is the
// current target. A target outside 1 to 6 simply leaves every line without a star.
std::string ZCollarTipText(const sim::CKa7SimData& s) {
  std::string out;
  char line[80];
  std::snprintf(line, sizeof line, "EnableCollar:%d\n", s.Img(img::ZStage_EnableCollar));
  out += line;
  const int p = s.Live(st::NosepieceTarget);
  for (int n = 1; n <= 6; ++n) {
    out += n == p ? "*" : " ";
    // The entries are four bytes apart, so position 3 is read at Collar1 + 8.
    const int v = s.Img(img::ZStage_Collar1 + 4 * (n - 1));
    if (v == kNoCollarMemory) std::snprintf(line, sizeof line, " Pos%d:None\n", n);
    else std::snprintf(line, sizeof line, " Pos%d:%d\n", n, v);
    out += line;
  }
  return out;
}

// Stores the live Z position for the current nosepiece target and switches the collar on. The
// target must be checked first, because it becomes an offset: 0 would write four bytes before the
// table and 7 just behind it.
void ZCollarSet(sim::CKa7SimData& s) {
  const int p = s.Live(st::NosepieceTarget);
  if (p < 1 || p > 6) return;
  s.SetImg(img::ZStage_Collar1 + 4 * (p - 1), s.Live(st::ZStage_Pos));
  s.SetImg(img::ZStage_EnableCollar, 1);
  s.MarkChangedGr1(3, 3, true);
  s.SignalChange(true);
}

// Forgets the current position alone. The enable flag stays as it was, even when no other position
// has a memory left; ZCollarClearAll is what resets it.
void ZCollarClear(sim::CKa7SimData& s) {
  const int p = s.Live(st::NosepieceTarget);
  if (p < 1 || p > 6) return;
  s.SetImg(img::ZStage_Collar1 + 4 * (p - 1), kNoCollarMemory);
  s.MarkChangedGr1(3, 3, true);
  s.SignalChange(true);
}

// Needs no target check, as it walks all six entries whatever the nosepiece does.
void ZCollarClearAll(sim::CKa7SimData& s) {
  for (int n = 0; n < 6; ++n) s.SetImg(img::ZStage_Collar1 + 4 * n, kNoCollarMemory);
  s.SetImg(img::ZStage_EnableCollar, 0);
  s.MarkChangedGr1(3, 3, true);
  s.SignalChange(true);
}

namespace {
// Byte offsets of the X and Y tables in the image. Six entries of four bytes fill 24 bytes, so the
// X table ends exactly where the Y table starts, and an X index beyond position 6 would overwrite
// Y values.
constexpr int kXyX = 2816, kXyY = 2840;
}

// Stores X and Y for the current target. A flag for each position, not a reserved coordinate,
// tells whether the entry counts, so a stored 0,0 remains different from no memory.
void XyCollarSet(sim::CKa7SimData& s) {
  const int p = s.Live(st::NosepieceTarget);
  if (p < 1 || p > 6) return;
  s.SetImg(img::XYCoaxial_Revolver1_Enabled + 4 * (p - 1), 1);
  s.SetImg(kXyX + 4 * (p - 1), s.Live(st::XStage_Pos));
  s.SetImg(kXyY + 4 * (p - 1), s.Live(st::YStage_Pos));
  s.SetImg(img::XYCoaxial_Enabled, 1);
  s.MarkChangedGr1(3, 4, false);
}

// Drops the flag and both coordinates of the current target, and leaves the common enable flag and
// the other positions alone.
void XyCollarClear(sim::CKa7SimData& s) {
  const int p = s.Live(st::NosepieceTarget);
  if (p < 1 || p > 6) return;
  s.SetImg(img::XYCoaxial_Revolver1_Enabled + 4 * (p - 1), 0);
  s.SetImg(kXyX + 4 * (p - 1), 0);
  s.SetImg(kXyY + 4 * (p - 1), 0);
  s.MarkChangedGr1(3, 4, false);
}

void XyCollarClearAll(sim::CKa7SimData& s) {
  s.SetImg(img::XYCoaxial_Enabled, 0);
  for (int n = 0; n < 6; ++n) {
    s.SetImg(img::XYCoaxial_Revolver1_Enabled + 4 * n, 0);
    s.SetImg(kXyX + 4 * n, 0);
    s.SetImg(kXyY + 4 * n, 0);
  }
  s.MarkChangedGr1(3, 4, false);
}

// Uses the layout of ZCollarTipText, but the flag of each position decides between coordinates and
// None.
std::string XyCollarTipText(const sim::CKa7SimData& s) {
  std::string out;
  char line[80];
  std::snprintf(line, sizeof line, "EnableCollar:%d\n", s.Img(img::XYCoaxial_Enabled));
  out += line;
  const int p = s.Live(st::NosepieceTarget);
  for (int n = 1; n <= 6; ++n) {
    out += n == p ? "*" : " ";
    if (s.Img(img::XYCoaxial_Revolver1_Enabled + 4 * (n - 1)) != 0)
      std::snprintf(line, sizeof line, " Pos%d:%d,%d\n", n, s.Img(kXyX + 4 * (n - 1)), s.Img(kXyY + 4 * (n - 1)));
    else
      std::snprintf(line, sizeof line, " Pos%d:None\n", n);
    out += line;
  }
  return out;
}

// Takes a button number from 1. The name is narrowed one character at a time, which keeps plain
// ASCII intact; a null result from the lookup gives an empty name. Any non-zero flag reads as
// disabled.
std::string ButtonTipText(const sim::CKa7SimData& s, int n) {
  constexpr int kPrgButtonDisable = 24248;
  std::string name;
  for (const char16_t* t = sim::LookupKeyFunctionName(s.Img(img::PrgButtonFunction + 4 * (n - 1))); t && *t; ++t)
    name.push_back(static_cast<char>(*t));
  return "JobID: " + name + (s.Img(kPrgButtonDisable + 4 * (n - 1)) != 0 ? " [Disable]" : " [Enable]");
}

std::string IoLineTipText(const sim::CKa7SimData& s, bool ext, int n) {
  // Per-line settings of the two boxes (the I/O command family keeps them there).
  constexpr int kControlType = 24688, kExtensionType = 24720, kControlFunction = 24896, kExtensionFunction = 24928,
                kControlEdge = 24992;
  static const char* const kTypes[7] = {"0:None", "1:Signal", "2:Motorized-Status", "3:Zlk JP", "4:ZLK Vicinity-JP",
                                        "5:ZLK UpDown-JP", "6:ZLK Surface"};
  char b[160];
  std::string out;
  const int mask = s.Live(ext ? rz::Extension_Box : rz::Control_Box);
  std::snprintf(b, sizeof b, (mask >> (n - 1)) & 1 ? "I/O%d  [1:Output]\n" : "I/O%d  [0:Input]\n", n);
  out += b;
  const int type = s.Img((ext ? kExtensionType : kControlType) + 4 * (n - 1));
  // The range check protects the table of seven names; an unknown type prints a question mark.
  std::snprintf(b, sizeof b, "Type  [%s]\n", type >= 0 && type <= 6 ? kTypes[type] : "?");
  out += b;
  const int wave = s.Img((ext ? img::Extension_BoxWave : img::Control_BoxWave) + 4 * (n - 1));
  out += wave == 1 ? "Wave  [1:Negative]\n" : "Wave  [0:Positive]\n";
  std::snprintf(b, sizeof b, "Pulse [%dmsec]\n", s.Img((ext ? img::Extension_BoxPulse : img::Control_BoxPulse) + 4 * (n - 1)));
  out += b;
  const int edge = s.Img(ext ? img::Extension_BoxEdge : kControlEdge);
  if ((edge >> (n - 1)) & 1) out += "Edge  [L:Rising]\n";
  else if ((edge >> (n + (ext ? 7 : 3))) & 1) out += "Edge  [H:Falling]\n";
  else out += "Edge  [0:None]\n";
  std::string name;
  for (const char16_t* t = sim::LookupKeyFunctionName(s.Img((ext ? kExtensionFunction : kControlFunction) + 4 * (n - 1)));
       t && *t; ++t)
    name.push_back(static_cast<char>(*t));
  out += "JobID " + name + "\n";
  return out;
}

// Formats a record of eight code bytes and one kind byte as a list row. Row 0 reads record 1, as
// the row + 1 shows. Row 5 with code ABC and kind X begins with 05:ABC, is padded to eight code
// characters and ends in a comma and X.
std::string EquipmentRow(const sim::CKa7SimData& s, int row) {
  uint8_t rec[9] = {};
  s.ImgBytes(img::ManualUnits + img::ManualUnitSize * (row + 1), rec, 9);
  // The ninth byte stays zero, so a code that uses all eight bytes is still terminated.
  char code[9] = {};
  std::memcpy(code, rec, 8);
  for (char& c : code)
    if (c != 0 && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) c = '?';
  char kind = static_cast<char>(rec[8]);
  if (static_cast<unsigned char>(kind) < 0x20 || static_cast<unsigned char>(kind) > 0x7E) kind = ' ';
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%-8s,%c", row, code, kind);
  return out;
}

// Writes the record that EquipmentRow reads for the same row. The buffer starts zeroed, so a
// shorter code leaves nothing of the old one behind; a longer code is cut to eight bytes, and an
// empty kind is stored as 0. Rows outside 0 to 99 are ignored.
void EquipmentEdit(sim::CKa7SimData& s, int row, const std::string& code, const std::string& kind) {
  if (row < 0 || row > 99) return;
  uint8_t rec[9] = {};
  std::memcpy(rec, code.data(), code.size() < 8 ? code.size() : 8);
  rec[8] = kind.empty() ? 0 : static_cast<uint8_t>(kind[0]);
  s.SetImgBytes(img::ManualUnits + img::ManualUnitSize * (row + 1), rec, 9);
}

// Builds the window column by column with the helper lambdas below and wires each control to its
// handler. Handlers hang on clicked, activated and similar user signals, which stay silent when
// code sets a value, so Refresh can load the widgets without writing the store again.
SimSettingsWindow::SimSettingsWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner)
    : QWidget(owner, Qt::Window), s_(store), main_(main), settings_(store) {
  setWindowTitle("Ka7 Device simulator");
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  QWidget* page = ScrolledPage(this);
  auto* grid = new QGridLayout(page);
  int col = 0;
  QVBoxLayout* colBox = nullptr;
  // Has to run before the first group, since group adds its box to colBox, which starts as null.
  auto nextColumn = [&] {
    colBox = new QVBoxLayout;
    grid->addLayout(colBox, 0, col++, Qt::AlignTop);
  };
  auto group = [&](const char* t) {
    auto* g = new QGroupBox(t, this);
    colBox->addWidget(g);
    auto* l = new QVBoxLayout(g);
    l->setContentsMargins(6, 4, 6, 4);
    return std::make_pair(g, l);
  };
  auto comboIn = [&](QWidget* g, QLayout* l, int id) {
    auto* c = new QComboBox(g);
    c->setMinimumWidth(140);
    ctl_[id] = c;
    l->addWidget(c);
    return c;
  };
  // The two buttons get a parent widget of their own because Qt makes radio buttons exclusive
  // among siblings; directly in the group box they would switch off other pairs. The callback gets
  // true for the first button and false for the second. pairs_ is keyed by the first id, while
  // ctl_ knows both.
  auto pairIn = [&](QWidget* g, QBoxLayout* l, int idA, const char* a, int idB, const char* b,
                    std::function<void(bool)> fn) {
    auto* box = new QWidget(g);
    auto* hl = new QHBoxLayout(box);
    hl->setContentsMargins(0, 0, 0, 0);
    RadioPair p{new QRadioButton(a, box), new QRadioButton(b, box)};
    hl->addWidget(p.a);
    hl->addWidget(p.b);
    hl->addStretch();
    pairs_[idA] = p;
    ctl_[idA] = p.a;
    ctl_[idB] = p.b;
    connect(p.a, &QRadioButton::clicked, this, [fn](bool on) { if (on) fn(true); });
    connect(p.b, &QRadioButton::clicked, this, [fn](bool on) { if (on) fn(false); });
    l->addWidget(box);
  };
  auto check = [&](QWidget* g, QLayout* l, int id, const char* t, std::function<void(bool)> fn) {
    auto* c = new QCheckBox(t, g);
    ctl_[id] = c;
    l->addWidget(c);
    connect(c, &QCheckBox::clicked, this, fn);
    return c;
  };

  nextColumn();
  {
    auto [g, l] = group("Microscope");
    auto* row = new QHBoxLayout;
    auto* op = new QPushButton("Operation", g);
    auto* st = new QPushButton("Setting", g);
    st->setEnabled(false);
    row->addWidget(op);
    row->addWidget(st);
    l->addLayout(row);
    connect(op, &QPushButton::clicked, this, [this] {
      // Does nothing when the owner is not the main window, as the cast then returns null.
      if (auto* m = qobject_cast<SimMainWindow*>(parentWidget())) m->SwapWindows(0);
    });
    check(g, l, 1159, "IsAvailable", [this](bool on) {
      settings_.SetAvailable(on);
      SignalAndPost(true);
    });
    check(g, l, 1160, "Simulate a I/O trigger", [this](bool on) { settings_.SetSimulateIOTrigger(on); });
  }
  {
    auto [g, l] = group("DIA Halogen");
    auto* c = comboIn(g, l, 1164);
    c->addItem("0:UnMonut", 0);
    c->addItem("1:Mount", 1);
    connect(c, qOverload<int>(&QComboBox::activated), this, [this, c] {
      const int v = ComboData(c);
      // The two lamps exclude each other here: choosing 0 removes the halogen lamp and mounts the
      // LED, and choosing 1 does the reverse.
      s_.SetLive(acc::Dia_Halogen, v);
      s_.SetLive(acc::Dia_LED, v == 0 ? 1 : 0);
      s_.MarkChangedGr1(5, 7, true);
      SignalAndPost();
    });
  }
  {
    auto [g, l] = group("Shutter");
    for (int k = 0; k < 2; ++k) {
      auto* c = comboIn(g, l, k ? 1175 : 1173);
      c->addItem("1:EPI", 1);
      c->addItem("2:DIA", 2);
      c->addItem("3:AUX", 3);
      connect(c, qOverload<int>(&QComboBox::activated), this, [this, c, k] {
        int a = s_.Live(acc::Shutter1), b = s_.Live(acc::Shutter2);
        // The arguments swap for the second list, so the shutter being edited is always the one
        // that keeps the chosen role and the other gives way.
        if (k == 0) PickShutterRole(a, b, ComboData(c)); else PickShutterRole(b, a, ComboData(c));
        s_.SetLive(acc::Shutter1, a);
        s_.SetLive(acc::Shutter2, b);
        SignalAndPost();
      });
    }
  }
  {
    auto [g, l] = group("Nosepiece Dir");
    auto* c = comboIn(g, l, 1209);
    c->addItem("0:Rotary", 0);
    c->addItem("1:Return", 1);
    c->addItem("2:Special", 2);
    connect(c, qOverload<int>(&QComboBox::activated), this, [this, c] {
      s_.SetImg(img::NosepieceDir, ComboData(c));
      s_.MarkChangedGr1(3, 0, true);
      SignalAndPost();
    });
    // The stored values do not follow the order of the ids, so Refresh repeats this mapping; a
    // change here must be made there too.
    const struct { int id; const char* t; int v; } r[] = {
        {1217, "Enable", 1}, {1215, "Disable(Without Memory)", 0}, {1216, "Disable(With Memory)", 2}};
    for (const auto& x : r) {
      auto* b = new QRadioButton(x.t, g);
      ctl_[x.id] = b;
      l->addWidget(b);
      const int v = x.v;
      connect(b, &QRadioButton::clicked, this, [this, v](bool on) {
        if (!on) return;
        s_.SetImg(img::NosepieceDirEnable, v);
        SignalAndPost();
      });
    }
  }
  nextColumn();
  {
    auto [g, l] = group("Stage limits");
    auto* gl = new QGridLayout;
    // The order of these rows is the order of lim in Refresh, which fills limits_ by index. Lower
    // limits are negative, so they need the signed edit kind.
    const struct { int id; const char* t; EditKind k; double lo, hi; } e[] = {
        {1211, "X Up:", EditKind::UnsignedInt, 10000, 570000},  {1220, "X Low:", EditKind::SignedInt, -570000, -10000},
        {1212, "Y Up:", EditKind::UnsignedInt, 10000, 375000},  {1225, "Y Low:", EditKind::SignedInt, -375000, -10000},
        {1232, "Z Up:", EditKind::UnsignedInt, 100000, 1000000}};
    for (int i = 0; i < 5; ++i) {
      limits_[i] = new SimEdit(e[i].id, g);
      limits_[i]->setup(e[i].k, 7, e[i].lo, e[i].hi);
      limits_[i]->setMaximumWidth(110);
      gl->addWidget(new QLabel(e[i].t, g), i, 0);
      gl->addWidget(limits_[i], i, 1);
      connect(limits_[i], &SimEdit::committed, this, [this](int id, int v) {
        // One handler serves all five fields and picks the command by id; 1232, the Z limit, takes
        // the last branch. Unlike most controls in this window, a limit goes through RunCommand
        // and is not written to the store directly.
        const int code = id == 1211 ? 0x1208 : id == 1212 ? 0x120C : id == 1220 ? 0x1308 : id == 1225 ? 0x130C : 0x1304;
        main_.RunCommand(code, v, 0);
        SignalAndPost();
      });
    }
    l->addLayout(gl);
    pairIn(g, l, 1256, "X Enable", 1255, "Disable", [this](bool on) {
      s_.SetImg(img::XStage_EnableLimit, on ? 1 : 0);
      s_.MarkChangedGr1(3, 6, true);
      SignalAndPost();
    });
    pairIn(g, l, 1258, "Y Enable", 1257, "Disable", [this](bool on) {
      s_.SetImg(img::YStage_EnableLimit, on ? 1 : 0);
      s_.MarkChangedGr1(3, 7, true);
      SignalAndPost();
    });
    pairIn(g, l, 1260, "Z Enable", 1259, "Disable", [this](bool on) {
      s_.SetImg(img::ZStage_EnableLimit, on ? 1 : 0);
      s_.MarkChangedGr1(3, 5, true);
      SignalAndPost();
    });
  }
  {
    auto [g, l] = group("Camera Power");
    pairIn(g, l, 1146, "ON", 1145, "OFF", [this](bool on) {
      s_.SetLive(st::Camera, on ? 1 : 0);
      SignalAndPost();
    });
  }
  {
    auto [g, l] = group("XY Knob Speed");
    pairIn(g, l, 1272, "Normal", 1274, "Low", [this](bool normal) {
      settings_.SetXYKnobSpeed(normal ? 0 : 1);
      SignalAndPost();
    });
  }
  {
    auto [g, l] = group("Optics");
    auto* obj = new QPushButton("Objective", g);
    auto* other = new QPushButton("Other", g);
    l->addWidget(obj);
    l->addWidget(other);
    connect(obj, &QPushButton::clicked, this, [this] {
      // The dialog lives on the stack while exec blocks this handler. Being a child of the window,
      // it is also found by hideEvent, which can end it.
      SimObjectiveDialog d(s_, this);
      d.exec();
    });
    connect(other, &QPushButton::clicked, this, [this] {
      SimOtherNamesDialog d(s_, this);
      d.exec();
    });
  }
  {
    auto [g, l] = group("Equipment");
    equipment_ = new QListWidget(g);
    QFont mono("monospace");
    mono.setStyleHint(QFont::TypeWriter);
    equipment_->setFont(mono);
    equipment_->setMinimumHeight(120);
    // The list row doubles as the record row, so the items must stay unsorted and complete. Later
    // changes in the store reach the texts through OnRefreshAll.
    for (int r = 0; r < 100; ++r) equipment_->addItem(Latin(EquipmentRow(s_, r)));
    l->addWidget(equipment_);
    auto* row = new QHBoxLayout;
    equipCode_ = new QLineEdit(g);
    equipCode_->setMaxLength(8);
    equipKind_ = new QLineEdit(g);
    equipKind_->setMaxLength(1);
    equipKind_->setMaximumWidth(40);
    row->addWidget(equipCode_);
    row->addWidget(equipKind_);
    l->addLayout(row);
    connect(equipment_, &QListWidget::currentRowChanged, this, [this](int r) {
      // The row is -1 when nothing is selected, and there is no record to load then.
      if (r < 0) return;
      uint8_t rec[9] = {};
      s_.ImgBytes(img::ManualUnits + img::ManualUnitSize * (r + 1), rec, 9);
      // A code of eight characters has no terminator in the record, so the length is capped at 8.
      // This loads the raw code, not the row text with its replaced characters.
      const std::string code(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), 8));
      equipCode_->setText(Latin(code));
      equipKind_->setText(rec[8] ? QString(QChar(rec[8])) : QString());
    });
    // Shared by both fields, because code and kind are stored as one record. The row text is then
    // read back from the store, so the list shows what was kept.
    auto commit = [this] {
      const int r = equipment_->currentRow();
      if (r < 0) return;
      EquipmentEdit(s_, r, Narrow(equipCode_->text()), Narrow(equipKind_->text()));
      equipment_->item(r)->setText(Latin(EquipmentRow(s_, r)));
    };
    connect(equipCode_, &QLineEdit::editingFinished, this, commit);
    connect(equipKind_, &QLineEdit::editingFinished, this, commit);
  }
  {
    auto [g, l] = group("Button");
    auto* b = new QPushButton("...", g);
    l->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this] {
      SimPrgButtonsDialog d(s_, main_, this);
      d.exec();
    });
  }
  nextColumn();
  {
    auto [g, l] = group("Z Escape");
    // Left empty on purpose: the choices depend on the PWS unit, and Refresh fills them.
    comboIn(g, l, 1234);
    connect(combo(1234), qOverload<int>(&QComboBox::activated), this, [this] {
      s_.SetImg(img::ZStage_EscapePos, ComboData(combo(1234)));
      s_.MarkChangedGr1(5, 7, true);
      SignalAndPost();
    });
    auto* gl = new QGridLayout;
    for (int n = 0; n < 6; ++n) {
      auto* box = new QWidget(g);
      auto* hl = new QHBoxLayout(box);
      hl->setContentsMargins(0, 0, 0, 0);
      RadioPair p{new QRadioButton("ON", box), new QRadioButton("OFF", box)};
      hl->addWidget(new QLabel(QString("%1:").arg(n + 1), box));
      hl->addWidget(p.a);
      hl->addWidget(p.b);
      // ON and OFF take neighbouring ids, 1241 and 1242 for position 1 up to 1251 and 1252 for
      // position 6. OnRefreshAll relies on this run of twelve.
      pairs_[1241 + 2 * n] = p;
      ctl_[1241 + 2 * n] = p.a;
      ctl_[1242 + 2 * n] = p.b;
      gl->addWidget(box, n / 2, n % 2);
      const int off = img::ZStage_EscapeSetting + 4 * n;
      auto set = [this, off](bool on) {
        s_.SetImg(off, on ? 1 : 0);
        s_.MarkChangedGr1(3, 1, true);
        SignalAndPost();
      };
      connect(p.a, &QRadioButton::clicked, this, [set](bool c) { if (c) set(true); });
      connect(p.b, &QRadioButton::clicked, this, [set](bool c) { if (c) set(false); });
    }
    l->addLayout(gl);
    auto* row = new QHBoxLayout;
    const struct { int id; const char* t; void (*fn)(sim::CKa7SimData&); } zc[] = {
        {1423, "Set-ZCollar", ZCollarSet}, {1425, "Clear-ZCollar", ZCollarClear}, {1424, "Clear-ZCollar All", ZCollarClearAll}};
    for (const auto& x : zc) {
      auto* b = new QPushButton(x.t, g);
      ctl_[x.id] = b;
      row->addWidget(b);
      auto fn = x.fn;
      // The three actions share one handler through the function pointer. The tool tip of the
      // clicked button is rebuilt at once, so it shows the new memory while the mouse is still
      // over it.
      connect(b, &QPushButton::clicked, this, [this, fn, b] {
        fn(s_);
        b->setToolTip(Latin(ZCollarTipText(s_)));
      });
    }
    l->addLayout(row);
    auto* row2 = new QHBoxLayout;
    const struct { int id; const char* t; void (*fn)(sim::CKa7SimData&); } xc[] = {
        {1426, "Set-XYCollar", XyCollarSet}, {1428, "Clear-XYCollar", XyCollarClear},
        {1427, "Clear-XYCollar All", XyCollarClearAll}};
    for (const auto& x : xc) {
      auto* b = new QPushButton(x.t, g);
      ctl_[x.id] = b;
      row2->addWidget(b);
      auto fn = x.fn;
      connect(b, &QPushButton::clicked, this, [this, fn, b] {
        fn(s_);
        b->setToolTip(Latin(XyCollarTipText(s_)));
      });
    }
    l->addLayout(row2);
  }
  {
    auto [g, l] = group("Condenser Shutter");
    comboIn(g, l, 1254);
    for (int n = 1; n <= 7; ++n) combo(1254)->addItem(QString("%1:").arg(n), n);
    connect(combo(1254), qOverload<int>(&QComboBox::activated), this, [this] {
      s_.SetImg(img::Condenser_ShutterPos, ComboData(combo(1254)));
      SignalAndPost();
    });
  }
  {
    auto [g, l] = group("Observation");
    // A bit of -1 means that the switch has no change counter bit to mark, which is the case for
    // Auto.
    const struct { int a, b, off, bit; const char* t; } en[] = {
        {1271, 1273, rz::ObservationRevolver_Enable, 0, "Revolver"},
        {1277, 1279, rz::ObservationTurretShutter_Enable, 4, "Turret"},
        {1284, 1282, rz::ObservationAuto_Enable, -1, "Auto"}};
    for (const auto& x : en) {
      l->addWidget(new QLabel(x.t, g));
      const int off = x.off, bit = x.bit;
      pairIn(g, l, x.a, "Enable", x.b, "Disable", [this, off, bit](bool on) {
        s_.SetLive(off, on ? 1 : 0);
        if (bit >= 0) s_.MarkChangedGr2(2, bit, true);
        SignalAndPost();
      });
    }
    auto* gl = new QGridLayout;
    // These two lists pick an objective for viewing and editing and are not stored themselves. The
    // first one applies to the ON and OFF buttons, the second to the position lists, so the two
    // halves of a row can refer to different objectives.
    obs1_ = new QComboBox(g);
    obs2_ = new QComboBox(g);
    for (int p = 1; p <= 6; ++p) {
      obs1_->addItem(QString("%1:").arg(p), p);
      obs2_->addItem(QString("%1:").arg(p), p);
    }
    gl->addWidget(new QLabel("Objective", g), 0, 0);
    gl->addWidget(obs1_, 0, 1);
    gl->addWidget(obs2_, 0, 2);
    const char* units[7] = {"Condenser:", "FL1:", "FL2:", "FL1 Shutter:", "FL2 Shutter:", "BA1:", "BA2:"};
    // Highest position of each unit, in the order of the labels. A top of 1 marks a shutter, whose
    // list starts at 0; the others start at 1.
    const int tops[7] = {7, 6, 6, 1, 1, 7, 7};
    for (int e = 0; e < 7; ++e) {
      gl->addWidget(new QLabel(units[e], g), e + 1, 0);
      auto* box = new QWidget(g);
      auto* hl = new QHBoxLayout(box);
      hl->setContentsMargins(0, 0, 0, 0);
      RadioPair p{new QRadioButton("ON", box), new QRadioButton("OFF", box)};
      hl->addWidget(p.a);
      hl->addWidget(p.b);
      pairs_[5000 + e] = p;
      gl->addWidget(box, e + 1, 1);
      auto* c = new QComboBox(g);
      for (int v = tops[e] == 1 ? 0 : 1; v <= tops[e]; ++v) c->addItem(QString("%1:").arg(v), v);
      ctl_[5100 + e] = c;
      gl->addWidget(c, e + 1, 2);
      auto follow = [this, e](bool on) {
        // Each unit owns 64 bytes: flags from 3100 and positions 32 bytes later, four bytes for
        // each objective. For FL2, e = 2, and objective 3 the flag is at 3100 + 128 + 8 = 3236 and
        // the position at 3268.
        s_.SetImg(3100 + 64 * e + 4 * (ComboData(obs1_) - 1), on ? 1 : 0);
        SignalAndPost();
      };
      connect(p.a, &QRadioButton::clicked, this, [follow](bool c2) { if (c2) follow(true); });
      connect(p.b, &QRadioButton::clicked, this, [follow](bool c2) { if (c2) follow(false); });
      connect(c, qOverload<int>(&QComboBox::activated), this, [this, e, c] {
        s_.SetImg(3132 + 64 * e + 4 * (ComboData(obs2_) - 1), ComboData(c));
        SignalAndPost();
      });
    }
    // Choosing another objective changes no data, but the rows must be reloaded, or they would go
    // on showing the values of the previous one.
    connect(obs1_, qOverload<int>(&QComboBox::activated), this, [this] { Refresh(); });
    connect(obs2_, qOverload<int>(&QComboBox::activated), this, [this] { Refresh(); });
    l->addLayout(gl);
  }
  nextColumn();
  {
    auto [g, l] = group("Command response");
    auto* c = comboIn(g, l, 1383);
    for (int i = 1; i <= 9; ++i) c->addItem(QString("Err.%1").arg(i), i);
    c->setCurrentIndex(1);
    auto* set = check(g, l, 1156, "Set", [this, c](bool on) {
      // Ticking the box sets the selected code with a count of 1, and clearing it sets the count
      // to 0. Changing the list alone replaces the code and leaves the count untouched.
      settings_.SetInjectedError(c->currentIndex() + 1, on ? 1 : 0);
    });
    connect(c, qOverload<int>(&QComboBox::activated), this, [this, set](int idx) {
      s_.SetImg(img::InjectErrorCode, idx + 1);
      (void)set;
    });
    check(g, l, 1157, "No Res", [this](bool on) { settings_.SetNoResponse(on); });
  }
  {
    auto [g, l] = group("Counters");
    // The change counters show in the tool tip of "Counter info".
    counters_ = new QLabel("Counter info", g);
    ctl_[1454] = counters_;
    l->addWidget(counters_);
  }
  {
    auto [g, l] = group("Optical zoom");
    pairIn(g, l, 1310, "1.0x / 1.5x", 1312, "1.0x / 2.0x", [this](bool first) {
      // The zoom is kept as two name slots. The first is the same for both choices; Refresh tells
      // them apart by looking for 2.0 in the second.
      s_.SetImgText(img::OPT_Zoom, img::NameSlot, "1.0x,1.0x");
      s_.SetImgText(img::OPT_Zoom + img::NameSlot, img::NameSlot, first ? "1.5x,1.5x" : "2.0x,2.0x");
      s_.MarkChangedGr1(1, 3, true);
      SignalAndPost(true);
    });
  }
  {
    auto [g, l] = group("I/O Trigger");
    auto* gl = new QGridLayout;
    for (int i = 0; i < 24; ++i) {
      // The first 8 boxes are control box lines and the other 16 extension box lines. For i = 17
      // the extension bit is 9, which is labelled 10 and sits in grid row 2, column 1.
      const bool ext = i >= 8;
      const int bit = ext ? i - 8 : i;
      auto* c = new QCheckBox(QString("%1").arg(bit + 1), g);
      ctl_[6000 + i] = c;
      gl->addWidget(c, ext ? 1 + bit / 8 : 0, bit % 8);
      connect(c, &QCheckBox::clicked, this, [this, ext, bit](bool on) {
        const int off = ext ? rz::Extension_Box : rz::Control_Box;
        int32_t v = s_.Live(off);
        // Changes a single bit of the mask and keeps the other lines as they are.
        v = on ? (v | (1 << bit)) : (v & ~(1 << bit));
        s_.SetLive(off, v);
        SignalAndPost();
      });
    }
    l->addWidget(new QLabel("ControlBox I/O 1-8, then ExtensionBox I/O 1-16", g));
    l->addLayout(gl);
  }
  {
    auto [g, l] = group("Body buttons");
    auto* gl = new QGridLayout;
    const char* names[8] = {"FnL", "FnR", "Joy F1", "Joy F2", "Joy F3", "Joy F4", "Joy F5", "Joy F6"};
    for (int i = 0; i < 8; ++i) {
      auto* b = new QPushButton(names[i], g);
      ctl_[7000 + i] = b;
      gl->addWidget(b, i / 4, i % 4);
      // The first two buttons work without the joystick unit. The unit is read once, when the
      // window is built.
      if (i >= 2 && s_.Live(acc::JOY) == 0) b->setEnabled(false);
      connect(b, &QPushButton::clicked, this, [this, i] {
        CBodyControls body(s_, main_);
        body.PressButton(i + 1);
      });
    }
    l->addLayout(gl);
  }
  // Kept out of sight: a reset to the factory state is for service use only.
  auto* reset = new QPushButton("Simulator Reset", this);
  reset->hide();
  ctl_[1007] = reset;
  connect(reset, &QPushButton::clicked, this, [this] { ResetSimulator(); });
  FitToScreen(this);
}

// Returns false, with nothing changed, if the user declines. The lock is held over all four steps,
// so a thread that takes it cannot meet a half-reset store; the inner block releases it before
// anyone is notified. The settings files go first, so that the final load does not bring the old
// values back.
bool SimSettingsWindow::ResetSimulator() {
  if (!Answerer().Ask(this, "Ka7 SIM Initialize", "Are you sure you want to initialize?")) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(s_.StoreLock);
    s_.DeleteSettingsFiles();
    s_.SetDefaults();
    s_.ResetStatus();
    s_.LoadSettings();
  }
  SignalAndPost(true);
  return true;
}

// Returns null for an unknown id or one that is not a combo box. Most callers use the result
// unchecked, so their ids must be registered by the constructor. The find call also avoids adding
// empty entries to the map.
QComboBox* SimSettingsWindow::combo(int id) const {
  auto it = ctl_.find(id);
  return it == ctl_.end() ? nullptr : qobject_cast<QComboBox*>(it->second);
}

// Sets the event before posting, and reads the window handle once, so the check and both posts use
// the same pointer. A message number of 0 is skipped. Callers pass true when enabled states or the
// equipment list may have changed as well, because only the second message asks for those.
void SimSettingsWindow::SignalAndPost(bool all) {
  s_.ChangeEvent.Set();
  if (sim::ISimWindowSink* w = s_.WindowHandle.load()) {
    if (s_.StatusChangedMsg) w->PostMessage(s_.StatusChangedMsg);
    if (all && s_.RefreshAllMsg) w->PostMessage(s_.RefreshAllMsg);
  }
}

// Loads the widgets from the store and the settings. It is called often, so it must not set off
// handlers; where a signal could matter, it is blocked. With the PWS unit present it also writes
// the store, as the escape block below shows.
void SimSettingsWindow::Refresh() {
  auto sel = [this](int id, int v) { SelectComboItemByData(combo(id), v); };
  sel(1164, s_.Live(acc::Dia_Halogen));
  sel(1173, s_.Live(acc::Shutter1));
  sel(1175, s_.Live(acc::Shutter2));
  sel(1209, s_.Img(img::NosepieceDir));
  const int en = s_.Img(img::NosepieceDirEnable);
  for (int id : {1215, 1216, 1217}) {
    auto* b = static_cast<QRadioButton*>(ctl_[id]);
    const QSignalBlocker bl(b);
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
    // lifted while the state is set. Values other than 0 and 2 show as Enable.
    b->setAutoExclusive(false);
    b->setChecked((id == 1215 && en == 0) || (id == 1216 && en == 2) || (id == 1217 && en != 0 && en != 2));
    b->setAutoExclusive(true);
  }
  const int lim[5] = {img::XStage_UpperLimit, img::XStage_LowerLimit, img::YStage_UpperLimit, img::YStage_LowerLimit,
                      img::ZStage_UpperLimit};
  for (int i = 0; i < 5; ++i) limits_[i]->setValue(s_.Img(lim[i]));
  pairs_[1256].show(s_.Img(img::XStage_EnableLimit) ? 1 : 2);
  pairs_[1258].show(s_.Img(img::YStage_EnableLimit) ? 1 : 2);
  pairs_[1260].show(s_.Img(img::ZStage_EnableLimit) ? 1 : 2);
  pairs_[1146].show(s_.Live(st::Camera) == 1 ? 1 : 2);
  // A single read serves all the settings shown below, so they come from the same snapshot.
  const sim::SimWindowSettingsView v = settings_.Read();
  pairs_[1272].show(v.xyKnobSpeed == 0 ? 1 : 2);
  auto box = [this](int id, bool on) {
    auto* c = static_cast<QCheckBox*>(ctl_[id]);
    if (c->isChecked() != on) {
      const QSignalBlocker b(c);
      c->setChecked(on);
    }
  };
  box(1159, v.isAvailable != 0);
  box(1160, v.simulateIOTrigger != 0);
  box(1156, v.injectErrorCount > 0);
  box(1157, v.noResponse != 0);
  // A code outside 1 to 9 has no entry, and the list then keeps its selection.
  if (v.injectErrorCode >= 1 && v.injectErrorCode <= 9) {
    const QSignalBlocker b(combo(1383));
    combo(1383)->setCurrentIndex(v.injectErrorCode - 1);
  }
  // The preformatted block keeps line breaks and columns, which a rich-text tool tip would
  // otherwise fold; escaping stops the text from being read as markup.
  counters_->setToolTip("<pre>" + Latin(CounterInfoText(s_)).toHtmlEscaped() + "</pre>");
  // Z escape distance: none to choose with the PWS unit.
  {
    QComboBox* c = combo(1234);
    const QSignalBlocker b(c);
    // Clearing loses the selection, so the stored distance has to be selected again after this
    // block. Signals are blocked while the list is empty and refilled.
    c->clear();
    if (s_.Live(acc::PWSUnit) != 0) {
      c->addItem("0:0", 0);
      // With the PWS unit all six escape switches are forced on in the store at each refresh. The
      // pairs are shown further down, after this write, so they display ON.
      for (int n = 0; n < 6; ++n) s_.SetImg(img::ZStage_EscapeSetting + 4 * n, 1);
    } else {
      c->addItem("0:50000", 50000);
      // Step n stands for n * 100000, so entry 3 offers 300000; the smallest distance, 50000, has
      // an entry of its own.
      for (int n = 1; n <= 9; ++n) c->addItem(QString("%1:%2").arg(n).arg(n * 100000), n * 100000);
    }
  }
  sel(1234, s_.Img(img::ZStage_EscapePos));
  sel(1254, s_.Img(img::Condenser_ShutterPos));
  for (int n = 0; n < 6; ++n) pairs_[1241 + 2 * n].show(s_.Img(img::ZStage_EscapeSetting + 4 * n) == 1 ? 1 : 2);
  pairs_[1271].show(s_.Live(rz::ObservationRevolver_Enable) == 1 ? 1 : 2);
  pairs_[1277].show(s_.Live(rz::ObservationTurretShutter_Enable) == 1 ? 1 : 2);
  pairs_[1284].show(s_.Live(rz::ObservationAuto_Enable) == 1 ? 1 : 2);
  for (int e = 0; e < 7; ++e) {
    // Same offsets as in the handlers of the constructor; the flag follows the first objective
    // list and the position the second.
    pairs_[5000 + e].show(s_.Img(3100 + 64 * e + 4 * (ComboData(obs1_) - 1)) == 1 ? 1 : 2);
    sel(5100 + e, s_.Img(3132 + 64 * e + 4 * (ComboData(obs2_) - 1)));
  }
  pairs_[1310].show(s_.ImgText(img::OPT_Zoom + img::NameSlot, img::NameSlot).find("2.0") != std::string::npos ? 2 : 1);
  for (int i = 0; i < 24; ++i) {
    const bool ext = i >= 8;
    const int bit = ext ? i - 8 : i;
    box(6000 + i, ((s_.Live(ext ? rz::Extension_Box : rz::Control_Box) >> bit) & 1) != 0);
  }
  for (int id : {1423, 1424, 1425}) ctl_[id]->setToolTip(Latin(ZCollarTipText(s_)));
  for (int id : {1426, 1427, 1428}) ctl_[id]->setToolTip(Latin(XyCollarTipText(s_)));
  auto pre = [](const std::string& t) { return "<pre>" + Latin(t).toHtmlEscaped() + "</pre>"; };
  for (int i = 0; i < 8; ++i) ctl_[7000 + i]->setToolTip(Latin(ButtonTipText(s_, i + 1)));
  for (int i = 0; i < 24; ++i) ctl_[6000 + i]->setToolTip(pre(IoLineTipText(s_, i >= 8, i >= 8 ? i - 7 : i + 1)));
}

// A hidden window is not updated, so its controls can be out of date until a refresh runs while it
// is visible.
void SimSettingsWindow::OnStatusChanged() {
  if (isVisible()) Refresh();
}

// Runs Refresh and then sets which controls are usable for the units present. Painting is off in
// between, so the many changes appear in one step; the visibility test returns before that, so
// updates are never left switched off.
void SimSettingsWindow::OnRefreshAll() {
  if (!isVisible()) return;
  setUpdatesEnabled(false);
  Refresh();
  const int a1 = s_.Live(acc::Shutter1), a2 = s_.Live(acc::Shutter2);
  combo(1173)->setEnabled(a1 != 0);
  // The second list opens when its role is valid and differs from the first one, or when the first
  // role is above 3. Roles 1 and 2 enable it; roles 1 and 0 do not.
  combo(1175)->setEnabled(a1 > 3 || (a2 >= 1 && a2 <= 3 && a2 != a1));
  combo(1164)->setEnabled(s_.Live(acc::Dia_Halogen) || s_.Live(acc::Dia_LED));
  const bool np = s_.Live(acc::Nosepiece) != 0;
  for (int id : {1209, 1215, 1216, 1217, 1271, 1273, 1277, 1279}) ctl_[id]->setEnabled(np);
  obs1_->setEnabled(np);
  obs2_->setEnabled(np);
  // Must keep the order of the unit labels in the constructor, because e links a row to its unit.
  const int units[7] = {acc::Condenser, acc::Turret1, acc::Turret2, acc::Turret1_Shutter, acc::Turret2_Shutter,
                        acc::FilterwheelBarrier1, acc::FilterwheelBarrier2};
  for (int e = 0; e < 7; ++e) {
    // The settings are kept for each objective, so a row needs the nosepiece as well as its own
    // unit.
    const bool on = np && s_.Live(units[e]) != 0;
    pairs_[5000 + e].setEnabled(on);
    ctl_[5100 + e]->setEnabled(on);
  }
  const bool z = s_.Live(acc::ZStage) != 0;
  for (int n = 0; n < 12; ++n) ctl_[1241 + n]->setEnabled(z);
  for (int id : {1234, 1423, 1424, 1425}) ctl_[id]->setEnabled(z);
  for (int r = 0; r < 100; ++r) equipment_->item(r)->setText(Latin(EquipmentRow(s_, r)));
  combo(1254)->setEnabled(s_.Live(acc::Condenser) != 0);
  // Starts at 8 because only the extension lines depend on that box; the control box lines are
  // left as they are.
  for (int i = 8; i < 24; ++i) ctl_[6000 + i]->setEnabled(s_.Live(acc::Extension_Box) != 0);
  setUpdatesEnabled(true);
}

// Closing just hides the window, so its widgets and the maps that point to them live on and it can
// be shown again.
void SimSettingsWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
}

// Rejects visible child dialogs, which ends their exec loops. Otherwise a modal dialog could go on
// blocking input after its window is gone.
void SimSettingsWindow::hideEvent(QHideEvent* e) {
  for (QDialog* d : findChildren<QDialog*>())
    if (d->isVisible()) d->reject();
  QWidget::hideEvent(e);
}

}  // namespace ka7::simwin
