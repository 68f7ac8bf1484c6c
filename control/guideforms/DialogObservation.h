#pragma once
// The custom observation and group editor over the assist guide: the chosen
// method's name and its ordered groups (up to eight rows), with New, Delete,
// rename and moves up and down. Every change goes at once into the program's
// scenario set; the guide screen keeps it on OK and reloads on Cancel.
#include <QStringList>
#include <array>

#include "DialogBase.h"
#include "ScenarioSet.h"

class QLineEdit;
class QScrollArea;

class DialogObservation : public DialogBase {
  Q_OBJECT
 public:
  static constexpr int kRows = 8;

  explicit DialogObservation(QWidget* parent = nullptr);

  void ResetSelection();
  void ReloadRules();
  void Layout(int mode) override;
  void RefreshList();
  void UpdateButtons();

  int SelectedRow() const { return selected_; }
  const QStringList& Groups() const { return groups_; }
  QLineEdit* MethodEdit() const { return methodEdit_; }
  QLineEdit* GroupEdit() const { return groupEdit_; }

 public slots:
  void SetSelectedList(int index);
  void btnClicked(int code);
  void edtObservationChanged(QString strText);
  void edtGroupChanged(QString strText);

 private:
  void RowClicked(int row);
  int ShownRows() const;
  QString MethodName() const;

  std::array<ObservationListEntry, ScenarioSet::kSlots> entries_{};
  QStringList groups_;
  int selected_ = -1;
  QLineEdit* methodEdit_ = nullptr;
  QLineEdit* groupEdit_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* inner_ = nullptr;
};
