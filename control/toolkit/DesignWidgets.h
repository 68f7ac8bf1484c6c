#pragma once
// The skin widgets every form, pad and popup is built of: labels, buttons and
// (in DesignCustom.h) custom widgets, created by a design code and found again
// by object name through the form's DesignManage.
#include "DesignCode.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractScrollArea;
class QPainter;

// A line drawn over a widget, with optional dots at its ends.
struct ConnectorLine {
  int32_t startX = 0;
  int32_t startY = 0;
  int32_t endX = 0;
  int32_t endY = 0;
  QColor lineColor;
  QColor dotOutlineColor;
  int32_t width = 1;
  int32_t route = 0;     // 0 straight, 1 and 2 right-angle bend, 3 and 4 45-degree bend
  int32_t dotFlags = 0;  // bit 0 dot at the start, bit 1 at the end
};

class DesignBase : public QWidget {
  Q_OBJECT
 public:
  explicit DesignBase(QWidget* parent = nullptr);
  bool event(QEvent* e) override;

  DesignCode designCode = 0;
  QAbstractScrollArea* scrollArea = nullptr;
  QStringList texts;
  int fontPixelSize = 0;
  int smallFontPixelSize = 0;
  bool bold = true;
  QColor backColor = QColor(0, 0, 0, 0);
  QColor textColor;
  QColor borderColor = QColor(0, 0, 0, 0);
  QColor glowColor = QColor(0, 0, 0, 0);
  int textFlags = kTextCentred;
  QRect textRect;
  int textFit = 0;
  QString imageName;
  QRect imageRect;
  bool mirrored = false;
  QImage image;
  QImage disabledImage;
  QImage pressedImage;
  QPixmap pixmap;
  bool imageLoaded = false;
  bool disabledImageMade = false;
  bool pressedImageLoaded = false;
  bool usePixmap = false;
  bool firstHitOnly = false;
  bool passive = false;
  int group = 0;
  int borderWidth = 0;
  int insetBorderWidth = 0;
  QList<ConnectorLine> lines;
  QRect markRect;
  QColor markColor = QColor(0, 0, 0, 0);
  bool markIsEllipse = false;

  virtual void Destroy();
  virtual void Draw(QPainter* painter);
  virtual bool HitMove(const QPoint& pos);
  virtual bool HitPress(const QPoint& pos);
  virtual bool HitRelease(const QPoint& pos);
  virtual void setEnabled(bool enabled);

  void setText(const QString& text, bool repaint = false);
  void SetTextC(const char* text, bool repaint = false);
  void SetTexts(const QStringList& list, bool repaint = false);
  QString GetText() const;
  // The width of `text` in the widget's own font.
  int TextWidth(const QString& text) const;
  // The font its texts are drawn in.
  QFont TextFont() const;
  void ResizeWithImageRect(int width, int height);
  void ResizeWithTextRect(int width, int height);
  void SetImage(const QString& name, bool repaint = false);
  void MakeDisabledImage(int percent);
  void SetImageDirect(const QString& path);

  // The rectangle in which the widget takes touches, in form coordinates; empty when hidden.
  QRect HitRect() const;
  bool HitTest(const QPoint& pos) const;

  // The content image folders SetImage searches, in order, after the name itself.
  static const QStringList& ImageFolders();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Text lines of the plain layout in `rect`.
  void DrawTextLines(QPainter* painter, const QRect& rect);
  // The content image in `imageRect`; `pressFill`: the press look is on.
  void DrawImage(QPainter* painter, bool keepAspect, bool pressFill);
  void DrawLinesAndBorder(QPainter* painter);
  QColor EffectiveTextColor(const QColor& color) const;
  // Set while a paint lays a light fill (press fill, checked row) under the text:
  // a light text colour is then drawn dark so that it stays readable.
  bool lightUnderText_ = false;
};

class DesignLabel : public DesignBase {
 public:
  explicit DesignLabel(QWidget* parent = nullptr);
  int stepCount = 0;
  int stepIndex = 0;
  QColor stepColor;
  QColor stepTrackColor;
  bool stepTextRight = false;
  bool errorBadge = false;
  QPoint errorBadgePos;

  void Draw(QPainter* painter) override;
};

class DesignButton : public DesignBase {
  Q_OBJECT
 public:
  explicit DesignButton(QWidget* parent = nullptr);
  bool down = false;
  bool pressed = false;
  bool checked = false;
  bool sensored = false;
  bool focusAfterClick = false;
  QPoint pressPos;

  void Draw(QPainter* painter) override;
  bool HitMove(const QPoint& pos) override;
  bool HitPress(const QPoint& pos) override;
  bool HitRelease(const QPoint& pos) override;

 signals:
  void clicked();
  void focused();

 protected:
  ButtonTouchState TouchState() const;
  void ApplyTouch(const ButtonTouchState& s, const TouchOutcome& out);
  // The text step of Draw, by layout.
  void DrawButtonText(QPainter* painter);
};

class DesignManage {
 public:
  DesignManage() = default;
  virtual ~DesignManage();
  DesignManage(const DesignManage&) = delete;
  DesignManage& operator=(const DesignManage&) = delete;

  QList<QPointer<DesignBase>> widgets;
  bool firstHitOnly = false;

  DesignBase* Create(QWidget* parent, DesignCode code, const QString& name, QAbstractScrollArea* scrollArea);
  DesignBase* find(const QString& name) const;
  void Clear();
  bool MouseMove(const QPoint& pos);
  bool MousePress(const QPoint& pos);
  bool MouseRelease(const QPoint& pos);
};

// Typed lookup: the widget of that name when it has the wanted class.
template <typename T>
T* FindDesign(const DesignManage& manage, const QString& name) {
  return dynamic_cast<T*>(manage.find(name));
}
