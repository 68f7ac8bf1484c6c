#pragma once
// The base of the pad pages: finds the page's pad buttons by name, gives them
// their status icon, caption, enabled and display-only state, error badges
// and channel bars, and turns their taps into actions. The rules live in
// PadItems, PadActions and ModeSelection; this class only applies them.
#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

#include "CheckMode.h"
#include "DesignWidgets.h"
#include "PadActions.h"
#include "PadItems.h"
#include "SendOutcome.h"

class DesignCustom;
class InertiaScroll;
class QScrollArea;
class QScrollBar;
class QTimeLine;
class DesignLabel;
class DialogCheckList;
class DialogModeList;
class DialogMode;
struct QmcModeEntry;
struct TabletModeEntry;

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
  // The mode list: the tab shown (0 the body's modes, 1 the program's), the
  // mode the editor or a deletion works on (-1 a new one), the timer that
  // keeps body modes from being edited just after they were written, and a
  // custom mode whose epi LED part went first.
  int listPageShown = 0;
  int editIndex = -1;
  QElapsedTimer modeTimer;
  bool pendingCustomMode = false;
  // 74 while the question to delete a custom mode is open.
  int messageFor = 0;
  CheckMode checkMode;

  DesignCustom* PadButton(int code) const;

  virtual void OnPageShown();
  virtual void RebuildButtons() {}
  virtual bool IsCheckModeSet() const { return false; }
  virtual void AdjustLayoutForMode() {}
  virtual int FormId() const { return 0; }
  virtual void UpdateButton(int code);
  void UpdateButtonByCode(int code) { UpdateButton(code); }
  void UpdateAllButtons();
  void UpdateStatusIcon(int code);
  void UpdateCaption(int code);
  void EnableButtons(uint64_t accessoryMask);
  // Whether the main window can show that form (a title button that switches
  // to a form not built yet looks disabled).
  bool CanSwitchTo(int formId) const;
  void UpdateProgramButtons();
  void MarkDeviations(uint64_t usageMask);
  bool IsModeSelected() const;
  void UpdateModeButton();
  bool ClearModeSelection(bool refresh);
  uint64_t GetModeDifference() const;
  void MarkModeDeviations();
  void RefreshModeList();
  void FillModeList();
  virtual bool ResetCheckMode(bool refresh);
  virtual void RecheckCheckMode();
  virtual bool IsCheckModeUnitValid(int code) const;
  virtual QList<int> CheckModePositions(int code) const;
  QList<int> ModePositionsForItem(int code) const;
  void UpdateCheckButton();
  virtual QStringList CheckModeAdvice(int code) const;
  // What the mode editor saved: a program mode (appended when editIndex is no
  // valid index, else replacing that mode; then saved to the settings file)
  // or the body mode number editIndex. False when the name is empty.
  bool SaveEditedCustomMode(const TabletModeEntry& entry);
  bool SaveEditedBodyMode(const QmcModeEntry& entry);
  // Once per page: in a start mode whose settings file keeps no tablet
  // modes, the user is told so.
  void TellIfModesNotKept();
  // Opens the mode editor on the mode the list chose: a program mode at
  // editIndex (a new one when that is no valid index) from the Tablet tab,
  // else body mode editIndex.
  void OpenModeEditor(DialogMode* editor);
  // The editor's bottom buttons: "Save" (1) checks the name, collects the
  // mode and saves it (the editor stays open on a refused name); every
  // button then closes the editor.
  void modeEditorClicked(DialogMode* editor, int index);
  DialogModeList* ModeListDialog() const { return modeList_; }
  DialogCheckList* CheckListDialog() const { return checkList_; }
  void ShowAccDialog(int code) { emit doShowAccDialog(code); }
  virtual void OnCommandCompleted(bool isAck);
  // A send of this page's ended unanswered (lost with the link, or not sent):
  // what it waits for of it (the rest of a custom mode) will not come, and no
  // later queue's end stands in for it.
  void OnSendLost();
  void ClearCaptureBusy() { actions.CancelCaptures(); }
  // A camera frame for a capture in progress: written (JPEG with Exif for the
  // camera control unit, else PNG) and announced; a null frame does nothing.
  // Returns the file written (empty when none was).
  QString SaveCapture(const QPixmap& frame);
  // The answer of a modeless message box this page asked.
  virtual void MessageBoxAnswered(int code) { Q_UNUSED(code); }

  // The channel bars of items 22 and 72 (created by the page).
  QList<DesignLabel*> epiLedBars;
  QList<DesignLabel*> brisaBars;
  // Gives pad button 22 or 72 its four channel bars; other codes get none.
  void CreateChannelBars(DesignCustom* button, int code);
  // Where the bars of items 22 and 72 go, in their buttons' coordinates; a
  // page that never sets them keeps the home pad's place.
  void SetChannelBarAreas(const pads::BarArea& epiLed, const pads::BarArea& brisa);
  // The scroll area "scrollButtonArea" and its content "ButtonArea" that hold
  // a page's pad buttons; only a horizontal scroll bar, and that as needed.
  QScrollArea* CreateButtonScrollArea(bool horizontalBar, QWidget** content);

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
  void listRemoconClicked(int index);
  void listRemoconTapAndHold(int index);
  void listRemoconPageChanged(int index);
  void listRemoconSelectChanged(int index);
  void listRemoconSubButtonClicked(int index, int type);
  void listRemoconMessageBoxResult(int iCode);
  void modeDialogClicked(int index);
  void checkFlSettingDialogClicked(int index, int selected);
  virtual void onChangeErrorAcc(uint mask);

 protected:
  // A drag of a button area's bar, pressed at `position` (along the bar):
  // stops the snap and the fling; returns the value the drag starts from.
  static int BeginDrag(QScrollBar* bar, int position, QTimeLine* snapLine, InertiaScroll* inertia);
  // The finger at `position` in a drag pressed at `pressedAt` from `start`.
  static void DragTo(QScrollBar* bar, int start, int pressedAt, int position, InertiaScroll* inertia);
  // A released drag of a button area, its bar now at `start`: a fling plays
  // out through `inertia` by `target`, the distance to the spot `snap` gives
  // for where the fling ends; else `snapLine` runs from `start` to `target`,
  // the spot `snap` gives for `start`, 500 ms a `pitch`. True while that
  // animation runs, false when the drag is over.
  static bool SnapAfterDrag(QScrollBar* bar, int start, int pitch, InertiaScroll* inertia, QTimeLine* snapLine,
                            const std::function<int(int)>& snap, int& target);
  // A frame of that animation; true at its last.
  static bool SnapFrame(QScrollBar* bar, int start, int target, int frame, int endFrame);
  // A frame of the fling; the fling stops at either end of the bar.
  static void FlingFrame(QScrollBar* bar, int start, int frame, InertiaScroll* inertia);
  virtual void ShowSubDialog(bool open, int code);
  // Asks whether to bring Z back to its focus (code 19); false without the shared list.
  bool AskRefocus();
  void Refresh(const QList<int>& codes);
  void UpdateBars();
  bool ownBarAreas_ = false;
  pads::BarArea epiLedBarArea_, brisaBarArea_;
  // Opens or closes the page's own list dialogs (74, 114); false for other codes.
  bool ShowOwnList(int code);
  void PrepareCheckList();
  // Reads every epi LED channel again for a list that compares with them.
  void ReadEpiLedChannels();
  // A row of the mode list chosen; `then` hears the end of what it sent
  // (a refusal said before it sent anything too).
  void ChooseBodyModeRow(int mode, std::function<void(const SendEnd&)> then = {});
  void ChooseCustomModeRow(int index, std::function<void(const SendEnd&)> then = {});
  // The mode chosen (`page`, `index`) was not taken by the body: the one
  // marked before it (`beforePage`, `beforeIndex`, -1 none) is marked again,
  // unless another was chosen since.
  void TakeBackModeChoice(int page, int index, int beforePage, int beforeIndex);
  bool toldModesNotKept_ = false;
  // The mode list in use: the main window's shared one, or the page's own
  // when no shared list is installed.
  DialogModeList* modeList_ = nullptr;
  DialogModeList* ownModeList_ = nullptr;
  DialogCheckList* checkList_ = nullptr;
};
