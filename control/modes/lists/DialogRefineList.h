#pragma once
// The single-choice lists with a filter: the objective list (code 112) and
// the program-function list (code 113). On the larger screens the filter
// items stand on a panel left of the rows and filter at once; on the small
// screen a search button opens a filter dialog (a second refine list of the
// same items) whose choices apply on its OK. The items' choices and the text
// entry open in the main window's shared list (110) and text entry (111); a
// cover closes whatever is open.
//
// Use by a caller: take the list by its code from the shared-popup host
// (PrepareSubDialog drops its earlier wiring, title and rows), connect
// PressedPopupButton, selectChanged (then call UpdateSelection) and
// subDialogOpened, set the title, the chosen value and the filters, call
// RebuildRows, show, then Layout with the caller's item code. OK (1) gives
// the value of the last checked row (SelectedValue()).
#include <QVariant>

#include "DialogList.h"
#include "ListFilters.h"

class CustomEditButton;
class CustomPushButton;
class DialogEdit;

class DialogRefineList : public DialogList {
  Q_OBJECT
 public:
  explicit DialogRefineList(QWidget* parent = nullptr);

  static constexpr int kSearchCode = 4001;
  static constexpr int kCoverCode = 4002;

  int iCode = 0;           // the caller's item code, carried in subDialogOpened
  int iRequestedCode = 0;  // the last ShowSubDialog request
  int iOpenedCode = -1;    // what the filter dialog reports open, -1 none

  // The list's layout: frame, rows, the filter panel (larger screens) or the
  // search button (small screen), the cover. -1 keeps iCode.
  void Layout(int code) override;
  virtual void BuildRefinePanel() {}
  virtual void RebuildRows(int code);
  // Opens the sub-dialog of `code` or, with open false, closes what is open.
  virtual void ShowSubDialog(bool open, int code);
  // The chosen value and "OK" after a selection change.
  virtual void UpdateSelection();
  // The last checked row (-1 none) and its value as an integer.
  int LastCheckedRow() const;
  int LastCheckedRowValue() const;
  // The filter dialog of a list; null for a filter dialog.
  DialogRefineList* FilterDialog() const;
  // Hides every popup this list opened and the list itself.
  void HideAll();

 public slots:
  virtual void buttonClicked(int code) { Q_UNUSED(code); }
  virtual void listDialogClicked(int index) { Q_UNUSED(index); }
  virtual void editDialogClicked(int index) { Q_UNUSED(index); }
  virtual void refineDialogClicked(int index) { Q_UNUSED(index); }
  void onSubDialogOpened(bool bOpened, int code);

 signals:
  void subDialogOpened(bool bOpened, int code);

 protected:
  // The base part of ShowSubDialog: the cover, the request, drag scrolling.
  void ShowSubDialogBase(bool open, int code);
  // The list's ShowSubDialog; `choices` the item codes that open the shared
  // list, `editItem` the one that opens the text entry (0 none).
  void ShowListSubDialog(bool open, int code, const QList<int>& choices, int editItem);
  // A filter dialog's ShowSubDialog.
  void ShowFilterSubDialog(bool open, int code, const QList<int>& choices, int editItem);
  // Fills the filter dialog from the list's filters once it is laid out.
  virtual void CopyFiltersToDialog(DialogRefineList* dialog) { Q_UNUSED(dialog); }
  // The shared choice list filled with item n's entries, wired and shown.
  bool OpenSharedChoice(int n, bool queued, bool alignRight);
  bool OpenSharedEdit(int n, bool queued, bool alignRight, int reportedCode);
  void HideSharedChoice();
  void HideSharedEdit();
  // The shared list's last checked row: its text and value (invalid: none).
  bool SharedChoice(QString* text, QVariant* value) const;
  QString SharedEditText() const;


 public:
  // Filter items: caption n, control n, Clear n + 1 (n odd).
  DesignBase* AddRefineLabel(int n, const QString& text, QWidget* parent, int alignment);
  CustomPushButton* AddRefineChoice(int n, QWidget* parent);
  CustomEditButton* AddRefineEdit(int n, QWidget* parent);
  DesignButton* AddRefineClearButton(int n, QWidget* parent);
  void PlaceRefinePair(int n, int& y);
  void PlaceRefineRow(int n, int& y);
  // Disables (or enables) caption, control and Clear of item n.
  void SetRefineItemEnabled(int n, bool enabled);

  CustomPushButton* Choice(int n) const;
  CustomEditButton* Edit(int n) const;
  void FillChoice(int n, const QList<lists::ChoiceRow>& rows);
  // The first entry of `value`, else of `fallback`, else none.
  void SelectRefineValue(int n, const QVariant& value, const QVariant& fallback = QVariant());
  void SelectChoiceByText(int n, const QString& text);
  QVariant ChoiceValue(int n) const;
  QString ChoiceText(int n) const;
  void SetRefineEditText(int n, const QString& text);
  QString RefineEditText(int n) const;

 protected:
  // After a filter change: the rows again and the layout that shows them.
  void Refilter() {
    RebuildRows(-1);
    Layout(-1);
  }
  // Checks the first row of `value`, none when no row has it.
  void CheckRowOfValue(int value);
  // Takes `dialog` as this list's filter dialog: named, with Cancel and OK,
  // its OK and Cancel answered queued, its popups' reports followed.
  void AdoptFilterDialog(DialogRefineList* dialog, const QString& name);
  // The frame of a filter dialog: a scrolling area; the running y for the rows.
  int LayoutFilterFrame(int code);
  void FinishFilterFrame(int y);
  void CreateCover();
  void SetCoverVisible(bool visible);
  // "OK" enabled exactly when a row is checked; true when one is.
  bool UpdateOkButton();
  static bool SmallScreen();
};
