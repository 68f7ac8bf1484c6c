#pragma once
// The full-window splash over the main window while a link boots, connects or
// reloads and while the network search runs: brand, product logo with the
// version, the product icon with a progress bar, the current message, the
// legal lines, and, when the search finds several bodies, their list with OK
// and Cancel. It decides nothing: it draws, keeps the list and the selection,
// hides itself on its timer and reports the user's answer through clicked().
#include <QDialog>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

#include "DesignWidgets.h"

class QScrollArea;

class DialogSplash : public QDialog {
  Q_OBJECT

 public:
  explicit DialogSplash(QWidget* parent);

  void AddMicList(const QString& text);
  void SetMicListText(int row, const QString& text);
  void ClearMicList();
  void HideMicList();
  void SetOkEnabled(bool on);
  void StartHideTimer(int ms);
  void StopHideTimer() { m_hideTimer.stop(); }
  // The value only within 0..1 (so -1 keeps the bar), the text only when not empty.
  void SetProgress(double value, const QString& text);
  void LayoutButtons();
  // Places row `row` and returns the height rows 0..row need.
  int LayoutMicRow(int row);

  double Progress() const { return m_progress; }
  QString Message() const { return m_message; }
  int SelectedRow() const { return m_selectedRow; }
  bool ClosedByUser() const { return m_closedByUser; }
  int RowCount() const { return int(m_micTexts.size()); }
  QStringList MicTexts() const { return m_micTexts; }
  bool HideTimerActive() const { return m_hideTimer.isActive(); }

  // The short version shown under the logo ("3.02").
  static QString VersionText();

 signals:
  void clicked(int code);

 public slots:
  void hideSplash();
  void onCancel();
  void onOK();
  void micListClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  DesignButton* MakeButton(const QString& name, const QString& caption, QWidget* parent, QScrollArea* scroll);
  DesignButton* Row(int row) const;
  void SizeListArea();
  int Scaled(double v) const;
  bool PhoneLayout() const;

  double m_progress = 0.0;
  QString m_message;
  QTimer m_hideTimer;
  QPixmap m_brand;
  QPixmap m_icon;
  QPixmap m_logo;
  int m_selectedRow = -1;
  bool m_closedByUser = false;
  QStringList m_micTexts;
  DesignManage m_design;
  DesignButton* m_cancel = nullptr;
  DesignButton* m_ok = nullptr;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_listArea = nullptr;
};
