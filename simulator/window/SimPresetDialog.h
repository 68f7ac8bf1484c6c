/*
 * Declares the dialog and its accessors. A row index runs from 0 to 25 and is not checked, while
 * presets count from 1.
 */
#pragma once
// The mode preset editor: name, use flags and values of the eight presets.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "SimData.h"
#include "SimPanelRules.h"

namespace ka7::simwin {

class SimPresetDialog : public QDialog {
  Q_OBJECT
 public:
  SimPresetDialog(sim::CKa7SimData& store, QWidget* owner);
  CModePresetModel& model() { return model_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* valueEdit(int row) const { return values_[row]; }
  QCheckBox* useBox(int row) const { return used_[row]; }
  QComboBox* presetList() const { return list_; }
  void accept() override;

 private:
  void showPreset(int n);
  void storeShown();
  sim::CKa7SimData& s_;
  CModePresetModel model_;
  QComboBox* list_;
  QLineEdit* name_;
  QLineEdit* values_[26];
  QCheckBox* used_[26];
  // Preset whose values the widgets hold; storeShown writes to this number, so it may change only
  // after the fields are reloaded.
  int shown_ = 1;
};

}  // namespace ka7::simwin
