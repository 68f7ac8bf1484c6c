/*
 * Shows one of three simulated units at a time and lets the user change it. The shared store holds
 * the state: a user's action writes to the selected unit there, directly or through rules_, and
 * RefreshAll fills the controls from a fresh copy of that unit's record. A 200 ms timer runs Poll
 * over the three units, so that changes found in the store reach the screen too. Handlers that
 * call RequestPage4 write the store first and set the event afterwards. Closing the window only
 * hides it, and polling goes on.
 */
#include "SimBrisaPanel.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstring>

#include "SimUtil.h"

namespace ka7::simwin {

namespace {
// Text of a fixed array of n units: stops at the first zero or after n, so an array filled to its
// last unit is not read past its end.
QString W(const char16_t* t, int n) {
  int len = 0;
  while (len < n && t[len]) ++len;
  return QString::fromUtf16(t, len);
}
}  // namespace

SimBrisaPanel::SimBrisaPanel(sim::CKa7SimData& store, QWidget* owner)
    : QWidget(owner, Qt::Window), s_(store), b_(store.Brisa), rules_(store.Brisa) {
  setWindowTitle("Brisa Simulator");
  auto* g = new QGridLayout(this);
  // Next free grid row. Only the last cell of a row uses r++, so a control added to a row has to
  // come before that one.
  int r = 0;
  auto* devBox = new QGroupBox("Device", this);
  auto* dl = new QHBoxLayout(devBox);
  for (int i = 0; i < 3; ++i) {
    dev_[i] = new QRadioButton(QString::number(i + 1), devBox);
    dl->addWidget(dev_[i]);
    connect(dev_[i], &QRadioButton::clicked, this, [this, i](bool on) {
      if (!on) return;
      // The selection moves first, because RefreshAll and the other handlers all work on unit_.
      unit_ = i;
      RefreshAll();
    });
  }
  dev_[0]->setChecked(true);
  g->addWidget(devBox, r++, 0, 1, 4);
  sync_ = new QComboBox(this);
  // The item's index is the stored mode, so the order matters: Async is 1, the value
  // UpdateEnabling tests for.
  sync_->addItems({"Sync", "Async", "Vis"});
  use_ = new QComboBox(this);
  use_->addItems({"Bio", "Industry"});
  g->addWidget(new QLabel("Mode", this), r, 0);
  g->addWidget(sync_, r, 1);
  g->addWidget(new QLabel("Application", this), r, 2);
  g->addWidget(use_, r++, 3);
  trigger_ = new QCheckBox("Trigger enable", this);
  multi_ = new QCheckBox("Multi select", this);
  g->addWidget(trigger_, r, 0, 1, 2);
  g->addWidget(multi_, r++, 2, 1, 2);
  for (int i = 0; i < 4; ++i) {
    sw_[i] = new QCheckBox(QString("Switch%1").arg(i + 1), this);
    inten_[i] = new QLineEdit(this);
    inten_[i]->setMaxLength(3);
    inten_[i]->setValidator(new QIntValidator(0, 999, inten_[i]));
    inten_[i]->setMaximumWidth(60);
    bar_[i] = new QSlider(Qt::Horizontal, this);
    bar_[i]->setMinimumWidth(220);
    // The slider stops at 100 while the edit takes up to 999: a stored 250 reads 250 in the edit
    // and puts the slider at its right end.
    bar_[i]->setRange(0, 100);
    bar_[i]->setTickInterval(10);
    bar_[i]->setTickPosition(QSlider::TicksBelow);
    bar_[i]->setPageStep(10);
    bar_[i]->setSingleStep(1);
    g->addWidget(sw_[i], r, 0);
    g->addWidget(new QLabel(QString("Intensity%1").arg(i + 1), this), r, 1);
    g->addWidget(inten_[i], r, 2);
    g->addWidget(bar_[i], r++, 3);
    // The rules number the channels from 1, the widget arrays from 0.
    const int n = i + 1;
    connect(sw_[i], &QCheckBox::clicked, this, [this, n](bool on) {
      rules_.OnSwitch(unit_, n, on);
      RefreshAll();
      RequestPage4();
    });
    connect(inten_[i], &QLineEdit::textEdited, this, [this, n, i](const QString& t) {
      if (updating_) return;
      // A refused text is replaced by the stored intensity, and no page is requested.
      if (!rules_.OnIntensityText(unit_, n, t.toStdString())) {
        RefreshAll();
        return;
      }
      RefreshAll();
      RequestPage4();
      (void)i;
    });
    // Qt sends this signal when the slider's position has moved but its value has not, hence
    // sliderPosition below. RefreshAll then sets the stored intensity as value and position, so a
    // value the rules corrected is the one that stays.
    connect(bar_[i], &QSlider::actionTriggered, this, [this, n, i](int action) {
      using S = CBrisaPanelRules::Scroll;
      // Single steps and jumps to either end have no code of their own here and go in as Other,
      // still with the new position.
      const S code = action == QAbstractSlider::SliderPageStepSub ? S::PageLeft
                     : action == QAbstractSlider::SliderPageStepAdd ? S::PageRight
                     : action == QAbstractSlider::SliderMove ? S::Thumb : S::Other;
      rules_.OnTrackbar(unit_, n, code, bar_[i]->sliderPosition());
      RefreshAll();
      RequestPage4();
    });
  }
  buzzer_ = new QCheckBox("Buzzer", this);
  display_ = new QCheckBox("Remocon display", this);
  g->addWidget(buzzer_, r, 0);
  g->addWidget(display_, r++, 1);
  text_ = new QLineEdit(this);
  text_->setMaxLength(15);
  g->addWidget(new QLabel("Remocon text", this), r, 0);
  g->addWidget(text_, r++, 1, 1, 2);
  ref_ = new QLineEdit(this);
  ref_->setReadOnly(true);
  g->addWidget(new QLabel("DA", this), r, 0);
  g->addWidget(ref_, r++, 1, 1, 3);
  rconn_ = new QCheckBox("Remocon connect", this);
  mconn_ = new QCheckBox("Mic connect", this);
  g->addWidget(rconn_, r, 0);
  g->addWidget(mconn_, r++, 1);
  ver_ = new QLineEdit(this);
  ver_->setMaxLength(6);
  sum_ = new QLineEdit(this);
  sum_->setMaxLength(4);
  prog_ = new QLineEdit(this);
  prog_->setMaxLength(8);
  g->addWidget(new QLabel("CPU Version", this), r, 0);
  g->addWidget(ver_, r++, 1);
  g->addWidget(new QLabel("CPU Check Sum", this), r, 0);
  g->addWidget(sum_, r++, 1);
  g->addWidget(new QLabel("CPU Program", this), r, 0);
  g->addWidget(prog_, r++, 1);
  auto* save = new QPushButton("Save to ini", this);
  auto* load = new QPushButton("Load from ini", this);
  g->addWidget(save, r, 0);
  g->addWidget(load, r++, 1);

  connect(multi_, &QCheckBox::clicked, this, [this](bool on) { b_.SetMultiSelect(unit_, on); RequestPage4(); });
  // Trigger enable decides which switches can be used, so the controls are redrawn here; the
  // neighbouring check boxes change nothing else on the panel.
  connect(trigger_, &QCheckBox::clicked, this, [this](bool on) { b_.SetTriggerEnable(unit_, on); RefreshAll(); RequestPage4(); });
  connect(display_, &QCheckBox::clicked, this, [this](bool on) { b_.SetRemoconDisplay(unit_, on); RequestPage4(); });
  connect(buzzer_, &QCheckBox::clicked, this, [this](bool on) { b_.SetBuzzer(unit_, on); RequestPage4(); });
  connect(rconn_, &QCheckBox::clicked, this, [this](bool on) { b_.SetRemoconConnect(unit_, on); RequestPage4(); });
  connect(mconn_, &QCheckBox::clicked, this, [this](bool on) { b_.SetMicConnect(unit_, on); RequestPage4(); });
  // The redraw runs for a refused mode as well: it puts the box back on the stored one.
  connect(sync_, qOverload<int>(&QComboBox::activated), this, [this](int m) {
    if (rules_.OnSyncMode(unit_, m)) RequestPage4();
    RefreshAll();
  });
  connect(use_, qOverload<int>(&QComboBox::activated), this, [this](int a) {
    if (rules_.OnUseType(unit_, a)) RequestPage4();
    RefreshAll();
  });
  // utf16() gives a zero-terminated text that lives only as long as t. The 15 characters allowed
  // plus the terminator make the 16 units RefreshSettings copies back.
  connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!updating_) b_.SetRemoconText(unit_, reinterpret_cast<const char16_t*>(t.utf16()));
  });
  connect(ver_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (updating_) return;
    b_.SetCpuVersion(unit_, reinterpret_cast<const char16_t*>(t.utf16()));
    RefreshAll();
  });
  connect(sum_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // Hex digits in either case are taken, and only the low 16 bits are kept: "1f" is stored as
    // 0x001F.
    if (!updating_) b_.SetCpuCheckSum(unit_, static_cast<int32_t>(simsetup::HexToUInt(t.toUpper().toLatin1().constData()) & 0xFFFF));
  });
  connect(prog_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!updating_) b_.SetCpuProgram(unit_, reinterpret_cast<const char16_t*>(t.utf16()));
  });
  connect(save, &QPushButton::clicked, this, [this] { b_.SaveFromShared(); });
  connect(load, &QPushButton::clicked, this, [this] {
    b_.ReloadFromFile();
    for (int i = 0; i < 3; ++i) RequestPage4();
    RefreshAll();
  });
  setText(ref_, QString("Ref[%1]").arg(simsetup::kBrisaFileName));
  RefreshAll();
  connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_.start(200);
}

// Still writes through b_, so the store must outlive the panel.
SimBrisaPanel::~SimBrisaPanel() {
  poll_.stop();
  // The units outlive the window in their file.
  b_.SaveFromShared();
}

// The events are indexed from 0, so page 4 is entry 3.
void SimBrisaPanel::RequestPage4() { s_.PageRequestEvent[3].Set(); }

// An equal text is left alone because QLineEdit::setText moves the cursor to the end and drops the
// selection, which would disturb a user typing while Poll redraws. updating_ is up during the
// change so that the edit handlers ignore it.
void SimBrisaPanel::setText(QLineEdit* e, const QString& t) {
  if (e->text() == t) return;
  updating_ = true;
  e->setText(t);
  updating_ = false;
}

void SimBrisaPanel::RefreshIdentity(const simsetup::BrisaUnitRecord& r) {
  char16_t v[7], p[9];
  std::memcpy(v, r.cpuVersion, sizeof v);
  std::memcpy(p, r.cpuProgram, sizeof p);
  setText(ver_, W(v, 7));
  int32_t sum;
  // Copied as bytes, which asks no alignment of the field inside the record; the other integers
  // are read the same way.
  std::memcpy(&sum, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, cpuCheckSum), 4);
  // At least four digits: 0x1F shows as 001F.
  setText(sum_, QString::asprintf("%04X", static_cast<unsigned>(sum)));
  setText(prog_, W(p, 9));
  // Blocked so that filling the boxes from the record is not signalled as a change; the blockers
  // release at the end of the scope.
  const QSignalBlocker b1(rconn_), b2(mconn_);
  rconn_->setChecked(r.remoconConnect != 0);
  mconn_->setChecked(r.micConnect != 0);
}

void SimBrisaPanel::RefreshChannels(const simsetup::BrisaUnitRecord& r) {
  int32_t in[4], ref[4];
  std::memcpy(in, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, channelIntensity), 16);
  std::memcpy(ref, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, multiRef), 16);
  bool anyRef = false;
  for (int i = 0; i < 4; ++i) {
    const QSignalBlocker b1(sw_[i]), b2(bar_[i]);
    sw_[i]->setChecked(r.channelSwitch[i] != 0);
    setText(inten_[i], QString::number(in[i]));
    bar_[i]->setValue(in[i]);
    // Multi select has no flag of its own in this view: one reference of 0 or more among the four
    // ticks it, so -1, -1, 2, -1 shows it on.
    anyRef = anyRef || ref[i] >= 0;
  }
  const QSignalBlocker b(multi_);
  multi_->setChecked(anyRef);
}

void SimBrisaPanel::RefreshSettings(const simsetup::BrisaUnitRecord& r) {
  const QSignalBlocker b1(display_), b2(buzzer_), b3(trigger_), b4(sync_), b5(use_);
  display_->setChecked(r.remoconDisplay != 0);
  buzzer_->setChecked(r.buzzer != 0);
  trigger_->setChecked(r.triggerEnable != 0);
  int32_t sync, use;
  std::memcpy(&sync, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, syncMode), 4);
  std::memcpy(&use, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, useType), 4);
  sync_->setCurrentIndex(sync);
  use_->setCurrentIndex(use);
  char16_t t[16];
  std::memcpy(t, r.remoconText, sizeof t);
  setText(text_, W(t, 16));
  UpdateEnabling(r);
}

// Decides what can be operated from the record alone, so it has to run after each change of mode,
// trigger or switches; RefreshSettings sees to that. Channel 1 keeps its intensity controls in
// every mode, channels 2 to 4 have theirs in mode 1 only. Trigger enable locks all four switches
// but not the intensities.
void SimBrisaPanel::UpdateEnabling(const simsetup::BrisaUnitRecord& r) {
  int32_t sync;
  std::memcpy(&sync, reinterpret_cast<const uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, syncMode), 4);
  use_->setEnabled(CBrisaPanelRules::UseTypeEnabled(r));
  const bool noTrig = r.triggerEnable == 0;
  sw_[0]->setEnabled(noTrig);
  int on = 0;
  for (int i = 0; i < 4; ++i) on += r.channelSwitch[i] != 0;
  for (int i = 1; i < 4; ++i) {
    sw_[i]->setEnabled(noTrig && sync == 1);
    inten_[i]->setEnabled(sync == 1);
    bar_[i]->setEnabled(sync == 1);
  }
  // Needs two lit channels: in mode 1 without trigger, switches 1 and 3 give on = 2 and free the
  // box, switch 1 alone does not.
  multi_->setEnabled(noTrig && sync == 1 && on >= 2);
}

void SimBrisaPanel::RefreshAll() {
  // Zeroed first, so that a field GetUnit does not fill reads as 0. The three parts are drawn from
  // this one copy and therefore agree with each other.
  simsetup::BrisaUnitRecord r{};
  b_.GetUnit(unit_, &r);
  RefreshIdentity(r);
  RefreshChannels(r);
  RefreshSettings(r);
}

void SimBrisaPanel::Poll() {
  for (int u = 0; u < 3; ++u) {
    uint32_t now = 0;
    const uint32_t mask = b_.CheckUnitChanged(u, words_[u], &now);
    if (mask == 0) continue;
    // Remembered before the redraw, so the next tick compares with the state just seen and the
    // same change is not handled twice.
    words_[u] = now;
    // A change in a unit not selected, or under a hidden window, is not drawn but still requests
    // the page. Selecting the unit redraws it; after hiding, the controls keep their old contents
    // until RefreshAll runs.
    if (u == unit_ && isVisible()) RefreshAll();
    RequestPage4();
  }
}

void SimBrisaPanel::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps Qt from closing the window, so the object, its selected unit and its
  // timer live on.
  e->ignore();
  hide();
}

}  // namespace ka7::simwin
