#pragma once
// The base of the pad pages: finds the page's pad buttons by name, gives them
// their status icon, caption, enabled and display-only state, error badges
// and channel bars, and turns their taps into actions. The rules live in
// PadItems, PadActions and ModeSelection; this class only applies them.
#include <QList>
#include <QWidget>

#include "DesignWidgets.h"
#include "PadActions.h"

class DesignCustom;
class DesignLabel;

class FormRemoconBase : public QWidget {
  Q_OBJECT

 public:
  explicit FormRemoconBase(QWidget* parent = nullptr);
  ~FormRemoconBase() override;

  DesignManage manage;
  pads::PadActions actions;
  int nestedSubDialog = -1;
  bool suppressClick = false;
  int lastOpened = 166;
  int selectedModePage = 0;
  int selectedModeIndex = -1;
  int editSetIndex = -1;
  int followUp = -1;

  DesignCustom* PadButton(int code) const;

  virtual void OnPageShown();
  virtual void RebuildButtons() {}
  virtual bool IsCheckModeSet() const { return false; }
  virtual int FormId() const { return 0; }
  virtual void UpdateButton(int code);
  void UpdateButtonByCode(int code) { UpdateButton(code); }
  void UpdateAllButtons();
  void UpdateStatusIcon(int code);
  void UpdateCaption(int code);
  void EnableButtons(uint64_t accessoryMask);
  void UpdateProgramButtons();
  void MarkDeviations(uint64_t usageMask);
  bool IsModeSelected() const;
  void UpdateModeButton();
  void ShowAccDialog(int code) { emit doShowAccDialog(code); }
  virtual void OnCommandCompleted(bool isAck);
  void ClearCaptureBusy() { actions.FinishCapture(); }
  // The answer of a modeless message box this page asked.
  virtual void MessageBoxAnswered(int code) { Q_UNUSED(code); }

  // The channel bars of items 22 and 72 (created by the page).
  QList<DesignLabel*> epiLedBars;
  QList<DesignLabel*> brisaBars;

 signals:
  void imageSaved(QString strImage);
  void doShowAccDialog(int code);

 public slots:
  virtual void buttonClicked(int code);
  void diaLampClicked(int index);
  void xpronoClicked(int index);
  void brisaClicked(int index);
  void xtuvaClicked(int index);
  void closeClicked(int index);
  void refocusClicked(int index);
  void editDialogClicked(int index, const QString& entered);

 protected:
  virtual void ShowSubDialog(bool open, int code);
  void Refresh(const QList<int>& codes);
  void UpdateBars();
};
