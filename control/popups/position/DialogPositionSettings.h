#pragma once
// The per-position settings dialogs that a long press on a turret popup opens:
// the objective of a nosepiece position, the filter cube of a filter-turret
// position and the name of a condenser, barrier-wheel, light-path or
// tube-base position. Each edits a copy of the metadata; OK stores the edited
// lists in the mirror and sends them, Cancel drops the copy.
#include <QHash>
#include <QList>

#include "DialogSettings.h"
#include "PositionSettings.h"
#include "QmcMetaData.h"

class QRegularExpressionValidator;

class DialogPositionBase : public DialogSettings {
  Q_OBJECT
 public:
  static constexpr int kNoItem = 4004;
  static constexpr int kGhostCode = 4002;

  explicit DialogPositionBase(QWidget* parent = nullptr);

  int itemCode = 166;
  QmcMetaData editMeta;
  int openItem = 0;

  // The rows for a unit's item code.
  void Layout(int code) override;
  // Starts an edit of one position: earlier unapplied edits are dropped.
  virtual void SetPosition(int position) = 0;
  // OK of the dialog.
  virtual void Apply() = 0;
  // Opens the choice list of a row, or (show false) closes what is open.
  virtual void ShowListDialog(bool show, int item);
  // The shared list a row's choice opens: the generic list (110) by default.
  virtual int ListDialogCode(int item) const;
  // The position chosen on the address row; -1 without one.
  int Position() const;
  // Row value access: the value of a choice row (-1 without a row or a choice).
  int PopupValue(int n) const;
  void SetPopupValue(int n, int value);

 signals:
  void subDialogOpened(bool bOpened, int code);

 public slots:
  void listDialogClicked(int index);

 protected:
  virtual void BuildRows(QWidget* content) = 0;
  virtual int AddressRow() const = 0;
  void BeginEdit(int position);
  // OK: the edit copy sent as the user left it, every position the user did
  // not change as the body holds it now.
  popups::Applied ApplyOwnEdits();
  // A choice made in the list of row `item`.
  virtual void ListChosen(int item, int value) = 0;

  void AddAddressRow(int count, int disabledSegment, QWidget* content);
  CustomPushButton* AddChoiceRow(int n, const QString& caption, QWidget* content);
  void AddClearRow(int n, QWidget* content);
  void FillChoices(int n, const QList<popups::NamedChoice>& choices);
  void SetRowEnabled(int n, bool enabled);
  void PlaceAll(const QList<int>& rowCodes);
  void CreateGhost();
  void SetGhostVisible(bool visible);
  static QString Text(const char* key, const char* english);

  QHash<int, QString> captions_;
  // The copy the edit began with.
  QmcMetaData openedMeta_;
};

class DialogObjective : public DialogPositionBase {
  Q_OBJECT
 public:
  explicit DialogObjective(QWidget* parent = nullptr) : DialogPositionBase(parent) {}
  bool changed = false;
  // What the objective list reports open of its own (-1 nothing).
  int openNestedDialog = -1;

  // The objective row opens the objective list with its filters (112).
  void ShowListDialog(bool show, int item) override;
  int ListDialogCode(int item) const override;

  void SetPosition(int position) override;
  void Apply() override;
  void buttonClicked(int code) override;

  void FillObjectiveList();
  void ShowObjectiveOfPosition();
  void FillPrismList();
  void SelectPrism();
  void TakeObjective();
  void TakePrism();

 protected:
  void BuildRows(QWidget* content) override;
  int AddressRow() const override { return 2; }
  void ListChosen(int item, int value) override;
};

class DialogFilter : public DialogPositionBase {
  Q_OBJECT
 public:
  explicit DialogFilter(QWidget* parent = nullptr) : DialogPositionBase(parent) {}

  void SetPosition(int position) override;
  void Apply() override;
  void buttonClicked(int code) override;

  void ShowFilterOfPosition();
  void ShowFilterParts();
  void TakeFilter();

 protected:
  void BuildRows(QWidget* content) override;
  int AddressRow() const override { return 4144; }
  void ListChosen(int item, int value) override;

 private:
  void ShowParts(const QString& description);
};

class DialogOptics : public DialogPositionBase {
  Q_OBJECT
 public:
  explicit DialogOptics(QWidget* parent = nullptr);

  void SetPosition(int position) override;
  void Apply() override;
  void ShowListDialog(bool show, int item) override;
  void buttonClicked(int code) override;

  void ShowOpticsName();
  void TakeOpticsName();
  bool IsTypedName() const;
  // The light path's name as the entry row holds it.
  QString EditText() const;

 public slots:
  void editDialogClicked(int index);

 protected:
  void BuildRows(QWidget* content) override;
  int AddressRow() const override { return 4129; }
  void ListChosen(int item, int value) override;

 private:
  QRegularExpressionValidator* validator_;
};
