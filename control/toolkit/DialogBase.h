#pragma once
// The frame of every popup: a frameless dialog drawn with skin widgets, with
// an optional title bar, a content area for the subclass and a bottom row of
// equal-width buttons reported by index. DialogScroll adds a vertical scroll
// area scrolled by dragging anywhere in it, with a kinetic fling.
#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

#include "DesignWidgets.h"
#include "InertiaScroll.h"
#include "PopupGeometry.h"

class QScrollArea;

class DialogBase : public QDialog {
  Q_OBJECT
 public:
  explicit DialogBase(QWidget* parent = nullptr);
  ~DialogBase() override;

  DesignManage design;
  QRect contentRect;
  QColor dialogBackColor = QColor(80, 80, 80);
  int resultCode = 0;
  bool closeByButton = false;
  bool titleHidden = false;
  bool keepButtonRow = false;
  bool buttonSeparators = true;
  QString titleText;
  QString titleIcon;
  QStringList buttonTexts;
  int contentLeftInset = 0;
  int buttonRowShrink = 0;
  bool errorIconShown = false;

  void SetTitle(const QString& text);
  void SetTitleText(const QString& text) { titleText = text; }
  void SetTitleIcon(const QString& name);
  void SetButtonTexts(const QStringList& texts) { buttonTexts = texts; }
  void SetBackColor(const QColor& colour);
  void ResetBackColor() { SetBackColor(QColor(80, 80, 80)); }
  void SetModalClose(bool on);
  void MovePopupTo(int flags);

  virtual void SetTitleError(bool on);
  virtual void SetErrorIconShown(bool on) { errorIconShown = on; }
  virtual void Layout(int mode);
  virtual void Clear();
  virtual void SetButtonEnabled(int index, bool enabled);

  // The geometry the last Layout used.
  const PopupFrameGeometry& FrameGeometry() const { return frame_; }

  // Held: the dialog stays with whatever was entered in it, greyed, taking
  // taps on its first button (Cancel) alone, and `note` says why in its
  // title bar. Release gives it back as it was.
  void Hold(const QString& note);
  void Release();
  bool Held() const { return !heldNote_.isEmpty(); }
  // What it takes goes to the body at once: while another host locks the
  // body it is held. Shown, it takes the note of the lock note source (empty:
  // no lock), which the main window installs; the window follows the lock
  // in the ones shown.
  bool holdWhileLocked = false;
  static void SetLockNoteSource(std::function<QString()> source);
  static QString LockNote();

 signals:
  void PressedPopupButton(int index);
  void signalSleep();

 public slots:
  virtual void SetPressedPopupButton(int index);
  virtual void slotsSleep() { Clear(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  DesignBase* MakeLabel(const QString& name, const QRect& rect, const QColor& back, QWidget* parent = nullptr);

 private:
  void ShowHeldNote();

  PopupFrameGeometry frame_;
  QString heldNote_;
  QList<QPointer<QWidget>> heldWidgets_;
  QPointer<QWidget> heldFocus_;
};

class DialogScroll : public DialogBase {
  Q_OBJECT
 public:
  explicit DialogScroll(QWidget* parent = nullptr);
  ~DialogScroll() override;

  QScrollArea* scrollArea = nullptr;
  QWidget* contentWidget = nullptr;
  bool dragging = false;
  int dragStartValue = 0;
  QPoint pressPos;
  InertiaScroll* inertia;
  bool dragScrollEnabled = true;

  void Layout(int mode) override;
  void Clear() override;
  // Whether a press at this screen point starts a drag of the scroll area.
  bool BeginDragAt(const QPoint& globalPos);

 signals:
  void scrollDefinite();

 public slots:
  void SetPressedPopupButton(int index) override;
  void scrollInertia(int frame);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Removes the scroll area and its content widget.
  void DropScrollArea();
  int DragThreshold() const;
};
