/*
 * Declares a window that keeps only the selection and polling state itself; the unit data stays in
 * the store it refers to, which must outlive it.
 */
#pragma once
// The LED illuminator panel: the three simulated units of the shared block.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <mutex>

#include "SimData.h"
#include "SimPanelRules.h"

namespace ka7::simwin {

class SimBrisaPanel : public QWidget {
  Q_OBJECT
 public:
  SimBrisaPanel(sim::CKa7SimData& store, QWidget* owner);
  ~SimBrisaPanel() override;
  // Redraws the selected unit from the store; edits not yet stored are overwritten.
  void RefreshAll();
  int unit() const { return unit_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void RequestPage4();
  void RefreshChannels(const simsetup::BrisaUnitRecord& r);
  void RefreshSettings(const simsetup::BrisaUnitRecord& r);
  void RefreshIdentity(const simsetup::BrisaUnitRecord& r);
  void UpdateEnabling(const simsetup::BrisaUnitRecord& r);
  void setText(QLineEdit* e, const QString& t);
  void Poll();
  sim::CKa7SimData& s_;
  simsetup::CBrisaSimStore& b_;
  // Works on the same store as b_, so changes made through either are seen by the next RefreshAll.
  CBrisaPanelRules rules_;
  // Index from 0; the buttons show it plus one.
  int unit_ = 0;
  // Last state word seen per unit, handed to CheckUnitChanged by Poll.
  uint32_t words_[3] = {};
  bool updating_ = false;
  QRadioButton* dev_[3];
  QComboBox* sync_;
  QComboBox* use_;
  QCheckBox *trigger_, *multi_, *buzzer_, *display_, *rconn_, *mconn_;
  QCheckBox* sw_[4];
  QLineEdit* inten_[4];
  QSlider* bar_[4];
  QLineEdit *text_, *ref_, *ver_, *sum_, *prog_;
  QTimer poll_;
};

}  // namespace ka7::simwin
