#pragma once
// The observation-mode editor popup (the main window's shared popup 82): one
// row per device the edited mode covers, each value chosen in the shared list
// popup (110) or typed in the shared text entry (111), and the two buttons
// "Current" and "Clear all". The opener handles "Cancel" (0) and "Save" (1):
// on Save it asks CheckName and collects the mode. The rules live in
// ModeEditor; this class builds the rows, lays them out and forwards.
#include <QPointer>

#include "DialogSettings.h"
#include "ModeEditor.h"

class QRegularExpressionValidator;

class DialogMode : public DialogSettings {
  Q_OBJECT
 public:
  explicit DialogMode(QWidget* parent = nullptr);

  modeedit::ModeEditor editor;
  int openItem = 0;

  // Set before Layout: a tablet mode (true) or a microscope mode.
  void SetTablet(bool on) { editor.tablet = on; }
  bool IsTablet() const { return editor.tablet; }
  int ModeIndex() const { return editor.modeIndex; }
  uint64_t GetEditedUsageMask() const { return editor.EditedUsageMask(); }
  static uint64_t GetItemUsageBit(int code, bool tablet) { return modeedit::ItemUsageBit(code, tablet); }

  // Prepares the dialog for mode `index` (of the kind SetTablet chose).
  void Layout(int index) override;
  void BuildItems();
  void LayoutRows();
  void Refresh();
  void TakeCurrent();
  void ClearAll();
  // False, after "Please enter the name.", when the name is empty.
  bool CheckName();
  TabletModeEntry CollectTabletMode();
  QmcModeData CollectMicroscopeMode();
  // The values the rows hold now.
  modeedit::ItemValues ItemValuesNow() const;

 signals:
  void subDialogOpened(bool bOpened, int code);

 public slots:
  void buttonClicked(int code) override;
  void listDialogClicked(int index);
  void editDialogClicked(int index);
  void scrollDefinited();
  void ShowSubDialog(bool open, int code);

 private:
  void SetItemEnabled(int code, bool enabled);
  void SetRowVisible(int code, bool visible);
};
