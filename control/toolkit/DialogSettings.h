#pragma once
// The base of the popups that edit a record as rows of a caption and a value:
// row geometry from the screen layout, factories for five kinds of row widget
// named by row number, and placement that stacks the rows down the content.
#include "DialogBase.h"

class QAbstractScrollArea;
class CustomEditButton;
class CustomPushButton;
class DesignCustom;

struct SettingsRowMetrics {
  int contentWidth = 0;
  int rowHeight = 0;
  int itemWidth = 0;
  int itemHeight = 0;
  int rowInset = 0;
  int labelWidth = 0;
  int itemX = 0;
};
SettingsRowMetrics ComputeSettingsRows(int contentWidth, double scale, int screenType);

class DialogSettings : public DialogScroll {
  Q_OBJECT
 public:
  explicit DialogSettings(QWidget* parent = nullptr);

  SettingsRowMetrics rows;

  void Layout(int mode) override;
  void Clear() override;

  DesignBase* AddRowLabel(int n, const QString& text, QWidget* parent, QAbstractScrollArea* clip);
  DesignButton* AddLabelItem(int n, const QString& text, int alignment, QWidget* parent, QAbstractScrollArea* clip);
  CustomEditButton* AddEditItem(int n, QWidget* parent);
  CustomPushButton* AddPopupItem(int n, QWidget* parent);
  DesignCustom* AddCheckItem(int n, QWidget* parent, QAbstractScrollArea* clip);

  QString ItemText(int n) const;
  void SelectPopupText(int n, const QString& text, int fallbackValue, Qt::CaseSensitivity cs);
  void SelectSegmentValue(int n, int value, int fallbackValue);

  void PlaceLabelRow(int n, int& y);
  void PlaceItemPair(int n, int m, int& y, int k);
  void PlaceRows(int header, int first, int last, int& y, int k);

 public slots:
  virtual void buttonClicked(int code) { Q_UNUSED(code); }

 private:
  QWidget* RowWidget(const QString& name) const;
  CustomPushButton* PopupItem(int n) const;
};

// The item accessors of the settings dialogs, over the rows named "subItem"
// followed by the item code anywhere below `dialog`:
// the text of the edit item (empty when there is none),
QString GetItemText(const QWidget* dialog, int code);
void SetItemText(QWidget* dialog, int code, const QString& text);
// the value of the popup item's current entry (-1 when there is no item or
// no current entry),
int GetItemValue(const QWidget* dialog, int code);
// and the choice of the entry that carries `value`, else the one that
// carries `fallback`, else none.
void SetItemValue(QWidget* dialog, int code, int value, int fallback);
