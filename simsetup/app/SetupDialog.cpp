/*
 * Builds the set-up dialog and runs it as a program, moving unit choices between the settings
 * store and the rows on screen. The store s_ holds the settings, rows_ works out each row's
 * choices, value and enabled state, and ShowRows copies that state into the widgets. Handlers
 * therefore change the store or rows_ first and call ShowRows afterwards. Row edits stay in rows_
 * until OK reads them into the store and saves it; Cancel clears the loaded mark, which the
 * program's closing save depends on.
 */
#include "SetupDialog.h"

#include <QApplication>
#include <algorithm>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "SampleBody.h"
#include "TileIcon.h"

namespace ka7::simsetup {

using namespace sim::lv;
namespace img = sim::img;

CSetupDialog::CSetupDialog(sim::CKa7SimData& store, int okDelayMs, QWidget* parent)
    : QDialog(parent), s_(store), okDelayMs_(okDelayMs) {
  setWindowTitle("OrvelKa7SimSetup");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Device", this));
  device_ = new QComboBox(this);
  // The order matters: the constructor later selects index 0 or 1 directly, while SelectedBody
  // reads the attached body value.
  device_->addItem("Ka7-E", kBodyE);
  device_->addItem("Ka7-A", kBodyA);
  device_->setMinimumWidth(180);
  top->addWidget(device_);
  top->addStretch();
  show_ = new QCheckBox("ShowSimulator", this);
  show_->setLayoutDirection(Qt::RightToLeft);
  lan_ = new QCheckBox("LAN", this);
  lan_->setLayoutDirection(Qt::RightToLeft);
  top->addWidget(show_);
  top->addSpacing(12);
  top->addWidget(lan_);
  v->addLayout(top);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  v->addWidget(line);
  // The unit rows scroll when the screen is lower than they are: the dialog
  // keeps its top row and its buttons on the screen.
  rowsArea_ = new QScrollArea(this);
  rowsArea_->setFrameShape(QFrame::NoFrame);
  rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rowsArea_->setWidgetResizable(true);
  auto* rows = new QWidget(rowsArea_);
  auto* grid = new QGridLayout(rows);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  for (int n = 1; n <= kRows; ++n) {
    int row, col;
    // Rows 1 to 20 fill the left pair of columns and 21 to 40 the right. Below them 41 and 45 go
    // left, in grid rows 20 and 21, and the others right: 42 lands in row 20, 43 in row 21.
    if (n <= 20) row = n - 1, col = 0;
    else if (n <= 40) row = n - 21, col = 2;
    else if (n == 41) row = 20, col = 0;
    else if (n == 45) row = 21, col = 0;
    else row = 20 + (n - 42), col = 2;
    labels_[n] = new QLabel(kRowSpecs[n].label, rows);
    labels_[n]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lists_[n] = new QComboBox(rows);
    lists_[n]->setMinimumWidth(200);
    grid->addWidget(labels_[n], row, col);
    grid->addWidget(lists_[n], row, col + 1);
    // activated comes from a user's choice only, so filling the lists from code doesn't run the
    // row rules.
    connect(lists_[n], qOverload<int>(&QComboBox::activated), this, [this, n] { OnRowChanged(n); });
  }
  grid->setColumnMinimumWidth(1, 200);
  grid->setColumnMinimumWidth(3, 200);
  rowsArea_->setWidget(rows);
  v->addWidget(rowsArea_, 1);
  auto* ver = new QHBoxLayout;
  ver->addWidget(new QLabel("Main Version", this));
  version_ = new QComboBox(this);
  version_->setEditable(true);
  for (const char* t : kMainVersions) version_->addItem(t);
  version_->setMinimumWidth(180);
  ver->addWidget(version_);
  ver->addStretch();
  v->addLayout(ver);
  auto* buttons = new QHBoxLayout;
  auto* reset = new QPushButton("Reset sim data", this);
  auto* def = new QPushButton("Default", this);
  auto* ok = new QPushButton("OK", this);
  // Without this, Enter in the version field could press one of these buttons as well as finish
  // the edit.
  for (QPushButton* b : {reset, def, ok}) b->setAutoDefault(false);
  buttons->addWidget(reset);
  buttons->addStretch();
  buttons->addWidget(def);
  buttons->addWidget(ok);
  v->addLayout(buttons);
  FitToScreen();
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(def, &QPushButton::clicked, this, [this] { OnDefault(); });
  connect(reset, &QPushButton::clicked, this, [this] { OnResetSimData(); });
  connect(device_, qOverload<int>(&QComboBox::activated), this, [this] { OnDeviceChanged(); });
  // Typed text counts once the field is left or Enter is pressed; row 18 is then handled as if the
  // user had chosen it.
  connect(version_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    rows_.SetMainVersion(version_->currentText().toStdString());
    OnRowChanged(18);
  });

  // Opening: load, refresh the type's copies, show the values. Without any
  // settings file the simulated body starts as the configured sample body.
  sim::ApplySampleBodyOnFirstRun(s_);
  s_.LoadSettings();
  CopyToBodyTypeFiles(s_);
  ShowMainVersion();
  // Setting the index doesn't emit activated, so the refresh for the body type has to be called
  // explicitly.
  device_->setCurrentIndex(s_.ControllerType == kBodyA ? 1 : 0);
  RefreshForBodyType();
}

// Selects the first listed version that begins with the store's first unit version. When that is
// empty or nothing matches, the field is left blank, and rows_ receives the blank text too.
void CSetupDialog::ShowMainVersion() {
  const std::string first = FirstUnitVersion(s_);
  int vi = -1;
  for (int i = 0; i < version_->count(); ++i)
    if (!first.empty() && version_->itemText(i).startsWith(QString::fromLatin1(first.c_str()))) {
      vi = i;
      break;
    }
  version_->setCurrentIndex(vi);
  if (vi < 0) version_->setEditText(QString());
  rows_.SetMainVersion(version_->currentText().toStdString());
}

// Gives the rows what is left of the screen after the rest of the dialog. With rows needing 700,
// room for 600 and 150 taken by the rest, 450 is shown and the area scrolls; kFewestRowsHeight is
// the lower bound even if the screen is smaller.
void CSetupDialog::FitToScreen() {
  QWidget* rows = rowsArea_->widget();
  const int rowsHeight = rows->sizeHint().height();
  // The whole dialog as high as its rows need, at most the screen's free height.
  const QScreen* screen = this->screen();
  const int room = screen ? screen->availableGeometry().height() - kFrameAllowance : rowsHeight;
  const int others = sizeHint().height() - rowsArea_->sizeHint().height();
  const int shown = std::max(kFewestRowsHeight, std::min(rowsHeight, room - others));
  rowsArea_->setFixedHeight(shown);
  // The horizontal bar is switched off, so the width must leave space for the vertical one or it
  // would cover the lists.
  rowsArea_->setMinimumWidth(rows->sizeHint().width() + rowsArea_->verticalScrollBar()->sizeHint().width());
  adjustSize();
}

int CSetupDialog::SelectedBody() const { return device_->currentData().toInt() == kBodyA ? kBodyA : kBodyE; }

// The first matching word decides the colour; with no match the empty style sheet removes an
// earlier colour.
void CSetupDialog::ColourLabel(int n) {
  const QString t = lists_[n]->currentText();
  QString css;
  if (t.contains("UnMounted")) css = "color: rgb(200,10,10);";
  else if (t.contains("Intelligent")) css = "color: rgb(10,140,10);";
  else if (t.contains("Motorized")) css = "color: rgb(10,8,200);";
  labels_[n]->setStyleSheet(css);
}

void CSetupDialog::ShowRows() {
  for (int n = 1; n <= kRows; ++n) {
    QComboBox* c = lists_[n];
    const QSignalBlocker b(c);
    const auto& choices = rows_.Choices(n);
    // A list is rebuilt only if its count, first value or last text differs, so new choices must
    // differ in one of these to appear. The count test comes first, which keeps choices[0] and
    // back() from being read on an empty list.
    if (c->count() != static_cast<int>(choices.size()) ||
        (c->count() > 0 && c->itemData(0).toInt() != choices[0].value) ||
        (c->count() > 0 && c->itemText(c->count() - 1).toStdString() != choices.back().text)) {
      c->clear();
      for (const Choice& ch : choices) c->addItem(QString::fromStdString(ch.text), ch.value);
    }
    // A value missing from the choices gives index -1, and the list shows nothing selected.
    c->setCurrentIndex(c->findData(rows_.Value(n)));
    const bool on = rows_.Enabled(n);
    c->setEnabled(on);
    labels_[n]->setEnabled(on);
    ColourLabel(n);
  }
  const QSignalBlocker b1(show_), b2(lan_);
  show_->setChecked(s_.Img(img::ShowSimulator) == 1);
  lan_->setChecked(s_.Img(img::Protocol_LAN) == 1);
}

// Choices are filled for the body before the store's values are shown in them, and the store is
// normalized first so that the rows take the adjusted values.
void CSetupDialog::RefreshForBodyType() {
  setUpdatesEnabled(false);
  const int body = SelectedBody();
  rows_.Fill(body);
  NormalizeAccessories(s_, body);
  rows_.ShowStoreValues(s_);
  rows_.OnChanged(1);
  ShowRows();
  setUpdatesEnabled(true);
}

// Takes over the chosen value and the current version text before the rules for row n run, then
// redraws all rows because one choice may alter others.
void CSetupDialog::OnRowChanged(int n) {
  rows_.Select(n, lists_[n]->currentData().toInt());
  rows_.SetMainVersion(version_->currentText().toStdString());
  rows_.OnChanged(n);
  ShowRows();
}

void CSetupDialog::OnDefault() {
  setUpdatesEnabled(false);
  const int body = SelectedBody();
  SetDefaultAccessories(s_, body);
  NormalizeAccessories(s_, body);
  rows_.ShowStoreValues(s_);
  rows_.Sweep();
  ShowRows();
  setUpdatesEnabled(true);
}

// Defaults go in before the sample body is laid over them. The version field is set again as well,
// since the store's unit versions may have changed.
void CSetupDialog::OnResetSimData() {
  s_.DeleteSettingsFiles();
  s_.SetDefaults();
  s_.ResetStatus();
  s_.LoadSettings();
  // The reset body is the configured sample body of the chosen type, the one
  // a first run meets: its own mounted units, not the "Default" column.
  const int body = SelectedBody();
  sim::ApplySampleBody(s_, body);
  setUpdatesEnabled(false);
  NormalizeAccessories(s_, body);
  rows_.ShowStoreValues(s_);
  rows_.Sweep();
  ShowMainVersion();
  ShowRows();
  setUpdatesEnabled(true);
}

// The store is switched to the new type's files before the refresh reads it. The second ShowRows
// displays what Sweep changed after the refresh had already drawn the rows.
void CSetupDialog::OnDeviceChanged() {
  const int body = SelectedBody();
  SwitchBodyTypeFiles(s_, body);
  RefreshForBodyType();
  rows_.Sweep();
  SetDefaultPrismNames(s_, body);
  ShowRows();
}

// Rows are read into the store, restricted for the body type and shown again, so the user sees the
// values as stored. The version is written after that and before saving, cut to 255 characters.
void CSetupDialog::OnOK() {
  if (ending_) return;
  const int body = SelectedBody();
  s_.SetImg(img::ShowSimulator, show_->isChecked() ? 1 : 0);
  s_.SetImg(img::Protocol_LAN, lan_->isChecked() ? 1 : 0);
  s_.ControllerType = body;
  rows_.ReadInto(s_);
  ApplyBodyTypeRestrictions(s_, body);
  rows_.ShowStoreValues(s_);
  ShowRows();
  WriteMainVersion(s_, version_->currentText().left(255).toStdString());
  SaveAllSettings(s_);
  // From here until the timer fires, further OK or Cancel calls return at once, so a saved result
  // can't be cancelled or saved twice.
  ending_ = true;
  // The stored values stay in view for a moment before the dialog ends.
  QTimer::singleShot(okDelayMs_, this, [this] { done(kResultOk); });
}

void CSetupDialog::OnCancel() {
  if (ending_) return;
  // Clearing this mark makes RunSetupProgram skip its last save, so cancelling doesn't write the
  // store there.
  s_.SettingsLoaded = 0;
  done(kResultCancel);
}

namespace {
// The set-up program's icon, drawn here: a check list in light lines on a dark tile.
QIcon SetupIcon() {
  // Three rows at heights 16, 32 and 48 on the 64-unit canvas, each a tick followed by a line.
  return icons::TileIcon([](QPainter& p) {
    for (int i = 0; i < 3; ++i) {
      const double y = 16 + 16 * i;
      p.drawLine(QPointF(12, y), QPointF(18, y + 5));
      p.drawLine(QPointF(18, y + 5), QPointF(26, y - 5));
      p.drawLine(QPointF(32, y), QPointF(52, y));
    }
  });
}
}  // namespace

// connected runs once the application object exists, before any window. drive is queued and runs
// inside exec, when the dialog's event loop is going. The inner block destroys the dialog before
// the closing save, while the store it refers to outlives it.
int RunSetupProgram(int argc, char** argv, const std::function<void(CSetupDialog&)>& drive,
                    const std::function<void()>& connected) {
  QApplication app(argc, argv);
  if (connected) connected();
  QApplication::setWindowIcon(SetupIcon());
  sim::CKa7SimData store;
  store.SetDefaults();
  int result;
  {
    CSetupDialog dialog(store);
    if (drive) QTimer::singleShot(0, &dialog, [&] { drive(dialog); });
    result = dialog.exec();
  }
  // The store's teardown: one more save while it is marked loaded.
  if (store.SettingsLoaded == 1) store.SaveSettings();
  return result;
}

}  // namespace ka7::simsetup
