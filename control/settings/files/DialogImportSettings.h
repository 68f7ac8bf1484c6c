#pragma once
// Picks one of the exports in the export folder and which of its five parts
// to import. It only chooses: the settings form imports on "OK". It probes
// the chosen file part by part, without changing the program's settings,
// offers and ticks the parts the file holds and greys out the others.
#include <QString>

#include "DialogBase.h"
#include "RecordSettings.h"

class CustomPushButton;

class DialogImportSettings : public DialogScroll {
  Q_OBJECT
 public:
  // 0 the program's settings, 1 microscope settings data, 2 display,
  // 3 modes stored in the microscope, 4 tablet modes.
  static constexpr int kParts = 5;

  explicit DialogImportSettings(QWidget* parent = nullptr);
  ~DialogImportSettings() override;

  bool partChecks[kParts] = {false, false, false, false, false};
  bool full = false;
  int code = -1;

  void Layout(int itemCode) override;
  // The chosen export's name without folder or extension; empty when none.
  Q_INVOKABLE QString GetFileName() const;
  Q_INVOKABLE void ShowFileList(bool open);
  Q_INVOKABLE bool closeNestedPopup();
  // The ticked parts as the import takes them.
  ImportParts SelectedParts() const;
  // Part `part` (0 to 4) is ticked; the chosen file holds system data.
  Q_INVOKABLE bool IsPartChecked(int part) const { return part >= 0 && part < kParts && partChecks[part]; }
  Q_INVOKABLE bool IsFullFile() const { return full; }

 signals:
  void subDialogOpened(bool bOpened, int code);

 public slots:
  void buttonClicked(int buttonCode);
  void listDialogClicked(int index);

 private:
  void ProbeFile();
  void UpdateChecks(int index);
  CustomPushButton* FileButton() const;
  bool listOpen_ = false;
};
