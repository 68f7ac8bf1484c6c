/*
 * Shows loaded log lines in a list and replays the selected one on the simulated body. setLines
 * fills lines_ and the list in the same order, so a row number is also an index into lines_.
 * ReplaySelectedLine relies on that: it passes the stored line to ReplayLogLine and may then move
 * the selection on. The show and hide events switch SimulationMode in the store.
 */
#include "SimLogWindow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "SimLogReplay.h"
#include "SimWidgets.h"

namespace ka7::simwin {

SimLogWindow::SimLogWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner)
    : QWidget(owner, Qt::Window), s_(store), main_(main) {
  setWindowTitle("Simulation Mode");
  resize(900, 480);
  auto* v = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* set = new QPushButton("Set", this);
  auto* up = new QPushButton("Status up", this);
  auto* down = new QPushButton("Status down", this);
  next_ = new QCheckBox("Next line", this);
  next_->setChecked(true);
  auto* start = new QPushButton("Start line", this);
  for (QWidget* w : {static_cast<QWidget*>(set), static_cast<QWidget*>(up), static_cast<QWidget*>(down),
                     static_cast<QWidget*>(next_), static_cast<QWidget*>(start)})
    bar->addWidget(w);
  bar->addStretch();
  v->addLayout(bar);
  list_ = new QListWidget(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(13);
  list_->setFont(mono);
  list_->setStyleSheet("QListWidget { color: rgb(20,30,20); }");
  v->addWidget(list_, 1);
  connect(set, &QPushButton::clicked, this, [this] { ReplaySelectedLine(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { ReplaySelectedLine(); });
  connect(up, &QPushButton::clicked, this, [this] {
    const int i = PreviousStatusLine(lines_, list_->currentRow());
    if (i >= 0) list_->setCurrentRow(i);
  });
  connect(down, &QPushButton::clicked, this, [this] { selectKind(static_cast<int>(LogLineKind::StatusPage)); });
  connect(start, &QPushButton::clicked, this, [this] { selectKind(static_cast<int>(LogLineKind::StartMarker)); });
}

void SimLogWindow::selectKind(int kind) {
  const int i = NextLineOfKind(lines_, list_->currentRow(), static_cast<LogLineKind>(kind));
  if (i >= 0) list_->setCurrentRow(i);
}

void SimLogWindow::setLines(const std::vector<std::string>& lines) {
  lines_ = lines;
  list_->setUpdatesEnabled(false);
  list_->clear();
  for (const std::string& l : lines) {
    std::string shown = l;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    // The row shows the text without its line end, while lines_ keeps the piece as read. Each
    // piece must give exactly one row, or rows and indices drift apart.
    list_->addItem(QString::fromUtf8(shown.c_str()));
  }
  list_->setUpdatesEnabled(true);
  if (!lines_.empty()) list_->setCurrentRow(0);
}

void SimLogWindow::showLog() {
  everShown_ = true;
  show();
  raise();
}

void SimLogWindow::ReplaySelectedLine() {
  const int row = list_->currentRow();
  if (row >= 0 && row < static_cast<int>(lines_.size())) {
    const std::string& line = lines_[static_cast<size_t>(row)];
    // Cut to 255 characters as ReplayLogLine does, so that both judge the same text.
    const LogLineKind kind = ClassifyLogLine(line.substr(0, 255));
    const ReplayResult r = ReplayLogLine(line, s_, main_);
    if (r == ReplayResult::CommandError) {
      Answerer().Inform(this, "Error", "Command error!");
    } else if (r != ReplayResult::Nothing && next_->isChecked()) {
      // Moves to the next line of the same kind: after a sent command, answers in between are
      // passed over. A command error or a line that did nothing leaves the selection where it is.
      selectKind(static_cast<int>(kind));
    }
  }
  // The first push button found is "Set", as it is created first.
  if (auto* b = findChild<QPushButton*>()) b->setFocus();
}

void SimLogWindow::showEvent(QShowEvent* e) {
  // SimulationMode follows the visibility of the window, so closing it also ends the mode through
  // hideEvent.
  s_.SimulationMode = 1;
  QWidget::showEvent(e);
}

void SimLogWindow::hideEvent(QHideEvent* e) {
  s_.SimulationMode = 0;
  QWidget::hideEvent(e);
}

}  // namespace ka7::simwin
