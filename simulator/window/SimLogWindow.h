#pragma once
// The log replay window: the loaded lines of a day log, replayed one at a time.
#include <QCheckBox>
#include <QListWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::simwin {

class SimLogWindow : public QWidget {
  Q_OBJECT
 public:
  SimLogWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner);
  void setLines(const std::vector<std::string>& lines);
  void showLog();
  bool everShown() const { return everShown_; }
  void ReplaySelectedLine();
  QListWidget* list() const { return list_; }
  QCheckBox* nextLine() const { return next_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void selectKind(int kind);
  sim::CKa7SimData& s_;
  sim::CKa7SimCmdEvent& main_;
  QListWidget* list_;
  QCheckBox* next_;
  std::vector<std::string> lines_;
  bool everShown_ = false;
};

}  // namespace ka7::simwin
