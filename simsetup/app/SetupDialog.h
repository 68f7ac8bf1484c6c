#pragma once
// The set-up dialog: body type, firmware version and the 45 accessory rows.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <functional>

#include "SetupRows.h"
#include "SimData.h"

namespace ka7::simsetup {

inline constexpr int kResultOk = 1002, kResultCancel = 2;

class CSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // okDelayMs: the pause after OK during which the stored values show.
  explicit CSetupDialog(sim::CKa7SimData& store, int okDelayMs = 1000, QWidget* parent = nullptr);
  CSetupRows& rows() { return rows_; }
  QComboBox* deviceList() const { return device_; }
  QComboBox* rowList(int n) const { return lists_[n]; }
  QComboBox* versionList() const { return version_; }
  QCheckBox* showBox() const { return show_; }
  QCheckBox* lanBox() const { return lan_; }
  // The scrolling area of the unit rows.
  QScrollArea* rowsArea() const { return rowsArea_; }

  void OnOK();
  void OnCancel();
  void OnDefault();
  void OnResetSimData();
  void OnDeviceChanged();
  // A row's list changed to its current choice.
  void OnRowChanged(int n);
  void reject() override { OnCancel(); }

 private:
  int SelectedBody() const;
  void RefreshForBodyType();
  void ShowRows();
  void ColourLabel(int n);
  // Selects the main version the store's first unit reports.
  void ShowMainVersion();
  // Sizes the rows' area so that the dialog fits the screen's free height.
  void FitToScreen();
  // Room left for the window frame and title; the rows show at least this high.
  static constexpr int kFrameAllowance = 48, kFewestRowsHeight = 160;
  sim::CKa7SimData& s_;
  CSetupRows rows_;
  QComboBox* device_;
  QComboBox* version_;
  QCheckBox* show_;
  QCheckBox* lan_;
  QComboBox* lists_[kRows + 1] = {};
  QLabel* labels_[kRows + 1] = {};
  QScrollArea* rowsArea_ = nullptr;
  int okDelayMs_;
  bool ending_ = false;
};

// The program: loads, shows the dialog and returns its result (1002 OK, 2 cancel).
// `drive`, when given, runs once the dialog is shown (tests press its buttons);
// `connected`, once the application holds its connection to the window system.
int RunSetupProgram(int argc, char** argv, const std::function<void(CSetupDialog&)>& drive = {},
                    const std::function<void()>& connected = {});

}  // namespace ka7::simsetup
