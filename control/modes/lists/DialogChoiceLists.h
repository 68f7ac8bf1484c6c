#pragma once
// The objective list (code 112) and the program-function list (code 113)
// with their filter dialogs; see DialogRefineList for how a caller uses them.
#include "DialogRefineList.h"

class QRegularExpressionValidator;

class DialogObjectiveList : public DialogRefineList {
  Q_OBJECT
 public:
  explicit DialogObjectiveList(QWidget* parent = nullptr);

  int iPosition = 0;         // nosepiece position 1..6
  int iSelectedValue = 0;    // 0 empty, i catalogue entry, 10000 + j user entry
  int iSeries = 0;
  double dMagnification = 0;
  bool bZlkSupported = false;
  int iObservation = 0;
  QString sProductCode;

  // Clears the four filters and the product code.
  void ResetFilters();
  // Position 1..6, or -1 to keep iPosition.
  void RebuildRows(int position) override;
  void BuildRefinePanel() override;
  void UpdateSelection() override;
  void ShowSubDialog(bool open, int code) override;
  lists::ObjectiveFilter Filter() const;

 public slots:
  void buttonClicked(int code) override;
  void listDialogClicked(int index) override;
  void editDialogClicked(int index) override;
  void refineDialogClicked(int index) override;

 protected:
  void CopyFiltersToDialog(DialogRefineList* dialog) override;

 private:
  QRegularExpressionValidator* validator_;
};

class DialogObjectiveRefine : public DialogRefineList {
  Q_OBJECT
 public:
  explicit DialogObjectiveRefine(QWidget* parent = nullptr);
  void Layout(int code) override;
  void ShowSubDialog(bool open, int code) override;
  // The filter items of the objective list, built into `parent`.
  static void BuildItems(DialogRefineList* dialog, QWidget* parent, int alignment, QRegularExpressionValidator* validator);

  // The current entries' values (0, 0.0, false or empty where missing).
  int Observation() const { return ChoiceValue(1).toInt(); }
  int Series() const { return ChoiceValue(3).toInt(); }
  double Magnification() const { return ChoiceValue(5).toDouble(); }
  bool ZlkSupported() const { return ChoiceValue(7).toBool(); }
  QString ProductCode() const { return RefineEditText(9); }

  friend class DialogObjectiveList;

 public slots:
  void buttonClicked(int code) override;
  void listDialogClicked(int index) override;
  void editDialogClicked(int index) override;

 private:
  QRegularExpressionValidator* validator_;
};

class DialogPrgFuncList : public DialogRefineList {
  Q_OBJECT
 public:
  explicit DialogPrgFuncList(QWidget* parent = nullptr);

  int iSelectedValue = 0;
  bool bExcludeMarked = false;
  // A "-----" row (value 0, no function) leads the rows, whatever the filters.
  bool bOfferNone = false;
  QString sCategory;
  QString sSubCategory;

  void RebuildRows(int code) override;
  void BuildRefinePanel() override;
  void UpdateSelection() override;
  void ShowSubDialog(bool open, int code) override;
  void FillCategoryChoices();
  void FillSubCategoryChoices();

 public slots:
  void buttonClicked(int code) override;
  void listDialogClicked(int index) override;
  void refineDialogClicked(int index) override;

 protected:
  void CopyFiltersToDialog(DialogRefineList* dialog) override;

 private:
  lists::SelectionTitle title_;
};

class DialogPrgFuncRefine : public DialogRefineList {
  Q_OBJECT
 public:
  explicit DialogPrgFuncRefine(QWidget* parent = nullptr);

  bool bExcludeMarked = false;

  void Layout(int code) override;
  void ShowSubDialog(bool open, int code) override;
  // Choice 3 refilled for the category chosen in choice 1; its first entry chosen.
  void FillSubCategoryChoices();
  QString CategoryText() const { return ChoiceText(1); }
  QString SubCategoryText() const { return ChoiceText(3); }

  friend class DialogPrgFuncList;

 public slots:
  void buttonClicked(int code) override;
  void listDialogClicked(int index) override;
};
