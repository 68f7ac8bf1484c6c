#pragma once
// The simulator settings window: availability, lamp and shutter roles, the
// nosepiece direction, stage limits, error injection and the change counters.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>
#include <map>

#include "SimCmdEvent.h"
#include "SimData.h"
#include "SimWidgets.h"
#include "SimWindowSettings.h"

namespace ka7::simwin {

// Picking role r for one shutter moves the other off it (1 to 2, 2 to 3, 3 to 1).
void PickShutterRole(int& mine, int& other, int role);
// The text of the "Counter info" tool tip.
std::string CounterInfoText(const sim::CKa7SimData& s);
// The tool tip of the Z collar buttons.
std::string ZCollarTipText(const sim::CKa7SimData& s);
// The Z collar buttons: set (memory of the target position := Z), clear one, clear all.
void ZCollarSet(sim::CKa7SimData& s);
void ZCollarClear(sim::CKa7SimData& s);
void ZCollarClearAll(sim::CKa7SimData& s);
inline constexpr int kNoCollarMemory = -999999999;
// The XY collar buttons: the XY-coaxial memory of the target position.
void XyCollarSet(sim::CKa7SimData& s);
void XyCollarClear(sim::CKa7SimData& s);
void XyCollarClearAll(sim::CKa7SimData& s);
std::string XyCollarTipText(const sim::CKa7SimData& s);
// Tool tips of the body buttons (1..8) and of the I/O trigger lines.
std::string ButtonTipText(const sim::CKa7SimData& s, int n);
std::string IoLineTipText(const sim::CKa7SimData& s, bool extension, int line);
// The rows of the manual-unit (equipment) list, "%02d:%-8s,%c".
std::string EquipmentRow(const sim::CKa7SimData& s, int row);
// An edit of a row: code (first 8 bytes, zero padded) and kind (first byte).
void EquipmentEdit(sim::CKa7SimData& s, int row, const std::string& code, const std::string& kind);

class SimSettingsWindow : public QWidget {
  Q_OBJECT
 public:
  SimSettingsWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner);
  void OnStatusChanged();
  void OnRefreshAll();
  QComboBox* combo(int id) const;
  // The hidden "Simulator Reset": after a Yes, the settings files go and the body
  // starts again from its defaults. False when the user said No.
  bool ResetSimulator();

 protected:
  void closeEvent(QCloseEvent* e) override;
  // A child dialog left open would outlive the hidden window (and keep its modal
  // loop running on the window thread): it ends with the window.
  void hideEvent(QHideEvent* e) override;

 private:
  void Refresh();
  void SignalAndPost(bool all = false);
  sim::CKa7SimData& s_;
  sim::CKa7SimCmdEvent& main_;
  sim::CKa7SimWindowSettings settings_;
  std::map<int, QWidget*> ctl_;
  std::map<int, RadioPair> pairs_;
  SimEdit* limits_[5] = {};
  QComboBox* obs1_ = nullptr;
  QListWidget* equipment_ = nullptr;
  QLineEdit* equipCode_ = nullptr;
  QLineEdit* equipKind_ = nullptr;
  QComboBox* obs2_ = nullptr;
  QLabel* counters_ = nullptr;
};

}  // namespace ka7::simwin
