#pragma once
// The objective settings dialog and the other optics names dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <vector>

#include "SimOpticsRules.h"

namespace ka7::simwin {

class SimObjectiveDialog : public QDialog {
  Q_OBJECT
 public:
  SimObjectiveDialog(sim::CKa7SimData& store, QWidget* owner, const std::string& cataloguePath = {});
  CObjectiveModel& model() { return model_; }
  QComboBox* position() const { return pos_; }
  QComboBox* orderBox() const { return order_; }
  void Update();
  void Default();
  // The catalogue match for the order number shown; true when one was found.
  bool MatchCatalogue();

 private:
  void ShowPosition(int p);
  void ShowView(const ObjectiveView& v);
  ObjectiveView ReadView() const;
  void StoreShown();
  sim::CKa7SimData& s_;
  CObjectiveModel model_;
  std::vector<std::string> catalogue_;
  QComboBox* pos_;
  QComboBox *order_, *mag_, *model_box_, *usage_, *type_, *zlk_, *collar_, *df_;
  QLineEdit *na_, *wd_;
  QComboBox* modules_[7];  // PH, ExPH, DIC, DIC slider, DIC HR, DIC slider HR, Vrex
  QCheckBox* mask_[9];
  std::string extra_;
  int shown_ = 1;
};

class SimOtherNamesDialog : public QDialog {
  Q_OBJECT
 public:
  SimOtherNamesDialog(sim::CKa7SimData& store, QWidget* owner, const std::string& folder = {});
  COtherNamesModel& model() { return model_; }
  QComboBox* positionList(int g) const { return pos_[g]; }
  QComboBox* shortBox(int g) const { return short_[g]; }
  QComboBox* longBox(int g) const { return long_[g]; }
  void Update();
  void StoreAll();
  void ShowAll();

 private:
  sim::CKa7SimData& s_;
  COtherNamesModel model_;
  QComboBox* pos_[6];
  QComboBox* short_[6];
  QComboBox* long_[6];
  int shown_[6] = {};
};

}  // namespace ka7::simwin
