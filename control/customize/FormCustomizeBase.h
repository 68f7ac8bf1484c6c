#pragma once
// The common base of the two pages that arrange a pad's buttons: a title
// bar, a source area with one tile per pad function and a delete tile, a grid
// of destination cells, the flights that place, swap and delete functions, a
// delete-selection mode entered by a long press, and the prompt that names the
// layout and hands it to the main window. The rules are in CustomizeRules;
// the subclass gives the grid and how its areas scroll. The form switch and
// the message box are the pad host's (PadHost).
#include <QList>
#include <QPoint>
#include <QWidget>

#include "CustomizeRules.h"
#include "DesignWidgets.h"

class DesignCustom;
class DialogEdit;
class InertiaScroll;
class QRegularExpressionValidator;
class QScrollArea;
class QTimeLine;

class FormCustomizeBase : public QWidget {
  Q_OBJECT

 public:
  explicit FormCustomizeBase(customize::Pad pad, QWidget* parent = nullptr);
  ~FormCustomizeBase() override;

  DesignManage manage;
  customize::LayoutEditor editor;
  // The set being edited in the main window's list of this pad's sets; out
  // of range: the pad's stored layout (a save then adds a new set).
  int customSetIndex = -1;

  // The edited layout goes to `out`; the page's copy is emptied.
  void TakeLayout(QList<int>& out);
  void ClearLayout();
  void ResetEdit();
  void OpenSaveNameDialog(bool show);
  // The page's size changed (the main window calls it on every resize).
  virtual void Relayout() = 0;
  // The page is shown, coming from form `fromFormId` (-1 unknown).
  virtual void Enter(int fromFormId) = 0;

  // A finished long press at a screen point.
  void TapAndHoldAt(const QPoint& globalPos);
  DesignCustom* SourceTile(int code) const;
  DesignCustom* Cell(int column, int row) const;
  QScrollArea* SourceScrollArea() const { return srcScroll_; }
  QScrollArea* DestScrollArea() const { return destScroll_; }
  bool Animating() const;

 signals:
  void notificationSave(QString strName, bool bSave);

 public slots:
  void buttonClicked(int code);
  void srcClicked(int code);
  void destClicked(int grid);
  void effectSwap(int frame);
  void effectSet(int frame);
  void saveClicked(int index);
  void effectScroll(int frame);
  void scrollInertia(int frame);

 protected:
  // The phone layout (16:9) is in use: the pages lay out tighter.
  static bool Phone();
  virtual bool LeaveRequested();
  virtual QString SaveDialogTitle() const { return QStringLiteral("Save Display"); }
  virtual QString CurrentSetName() const { return {}; }
  virtual void DeleteModeChanged() {}
  virtual void BuildDestGrid() {}
  // Pitch of one cell in each area (for snapping).
  virtual int SourcePitch() const;
  virtual int DestPitch() const = 0;
  // The destination area scrolls vertically (stage page) or sideways (home page).
  virtual bool DestVertical() const = 0;

  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // Building, in the order the subclass calls them.
  void BuildPage();
  void BuildEffects();
  // Title bar, source band and background; returns the band the destination
  // area may take (y and height).
  void LayoutCommon(int& contentTop, int& contentHeight);
  // Screen types 0 and 1: the source tiles in columns left of the destination area.
  void LayoutSourceGrid();
  void RefreshSourceTiles();
  void RefreshDestCells();
  DesignCustom* CreateCell(QWidget* area, int column, int row);
  void SetTileIcon(DesignBase* w, int code) const;
  void SetIconImage(DesignBase* w, int code) const;
  void SetTileCaption(DesignBase* w, int code) const;
  customize::Availability CurrentAvailability() const;

  QScrollArea* srcScroll_ = nullptr;
  QWidget* srcArea_ = nullptr;
  QScrollArea* destScroll_ = nullptr;
  QWidget* destArea_ = nullptr;
  // Drag, snap and fling of either area.
  QPoint pressPoint;
  bool draggingSource = false;
  bool draggingDest = false;
  int scrollStart = 0;
  int scrollTarget = 0;
  bool inertiaOnSource = false;
  QTimeLine* scrollTimeLine = nullptr;
  InertiaScroll* inertia = nullptr;

 private:
  void StartButtonSet();
  void CancelSaveDialog();
  int SnapValue(bool source, int value) const;
  class QScrollBar* AreaBar(bool source) const;
  QTimeLine* swapTimeLine_ = nullptr;
  QTimeLine* setTimeLine_ = nullptr;
  QPoint animFrom_, animTo_;
  DesignBase* animWidgetA_ = nullptr;
  DesignBase* animWidgetB_ = nullptr;
  DesignBase* flyingTile_ = nullptr;
  QRegularExpressionValidator* nameValidator_ = nullptr;
};
