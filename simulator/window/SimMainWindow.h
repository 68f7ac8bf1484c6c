#pragma once
// The simulator main window: the state of every unit of the simulated body, and
// the controls to change them by hand. What a control does is CSimMainActions'.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <QSocketNotifier>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Process.h"
#include "SimMainActions.h"
#include "SimSetupLaunch.h"
#include "SimWidgets.h"

namespace ka7::simwin {

class SimSettingsWindow;
class SimBodyWindow;
class SimBrisaPanel;
class SimLogWindow;

class SimMainWindow : public QWidget {
  Q_OBJECT
 public:
  SimMainWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* parent = nullptr);
  ~SimMainWindow() override;

  // ShowGui's window part: 1 shows (unless this or the settings window is
  // visible) and asks for a full refresh; anything else hides every window.
  void ShowFromCore(int show);
  void OnStatusChanged();
  void OnRefreshAll();
  // The swap with the settings window: lParam 1 shows the settings window here.
  void SwapWindows(int toSettings);
  // A drop of files (paths); true when a log was loaded.
  bool DropFiles(const std::vector<std::string>& paths, bool modifiersHeld);
  void ShowSetup();
  // How the last set-up program that ended left (none yet: nothing).
  std::optional<SetupOutcome> lastSetupOutcome() const { return lastSetupOutcome_; }
  void OpenModePresetEditor();

  int statusRefreshes() const { return statusRefreshes_; }
  int fullRefreshes() const { return fullRefreshes_; }
  SimSettingsWindow* settingsWindow() const { return settings_; }
  SimBodyWindow* bodyWindow() const { return body_; }
  SimBrisaPanel* brisaPanel() const { return brisa_; }
  SimLogWindow* logWindow() const { return log_; }
  // Tests point the set-up launch at another folder.
  void setSetupFolder(const std::string& f) { setupFolder_ = f; }
  QComboBox* combo(int id) const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void Build();
  void FillLists();
  void SetSliderRanges();
  void SetupEditFields();
  void RefreshStatus();
  void RefreshShutters();
  void EnableControls();
  QString NameItem(int table, int n, bool longName) const;
  void enable(std::initializer_list<int> ids, bool on);

  sim::CKa7SimData& s_;
  sim::CKa7SimCmdEvent& main_;
  CSimMainActions act_;
  std::map<int, QWidget*> ctl_;
  std::map<int, RadioPair> pairs_;
  SimEdit* edits_[6] = {};
  QPushButton* modeButtons_[8] = {};
  QCheckBox* longName_ = nullptr;
  QCheckBox* escape_ = nullptr;
  QCheckBox* startBox_ = nullptr;
  QCheckBox* stopBox_ = nullptr;
  QRadioButton* pwss_[3] = {};
  QLabel* busy_ = nullptr;
  SimSettingsWindow* settings_ = nullptr;
  SimBodyWindow* body_ = nullptr;
  SimBrisaPanel* brisa_ = nullptr;
  SimLogWindow* log_ = nullptr;
  std::string setupFolder_;
  // A started set-up program, collected as soon as it ends.
  struct SetupRun {
    platform::Process process;
    QSocketNotifier* ended = nullptr;
  };
  void SetupEnded(SetupRun* run);
  std::vector<std::unique_ptr<SetupRun>> setupRuns_;
  std::optional<SetupOutcome> lastSetupOutcome_;
  int statusRefreshes_ = 0, fullRefreshes_ = 0;
};

}  // namespace ka7::simwin
