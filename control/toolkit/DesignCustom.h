#pragma once
// The custom skin widget: a skin button whose look and touch rules follow its
// kind (1-34): separators, area backgrounds, pad buttons, tiles, the picture
// with a ripple, the segmented selector, list rows, status panels, level bars.
#include "DesignWidgets.h"

#include <QVariant>
#include <memory>

class QTimeLine;

class DesignCustom : public DesignButton {
  Q_OBJECT
 public:
  explicit DesignCustom(QWidget* parent = nullptr);
  ~DesignCustom() override;

  int customKind = 0;
  bool displayOnly = false;
  bool errorBadge = false;
  bool deleteMark = false;
  int labelBadge = 0;
  int badgePlacement = 34;
  bool checkMark = false;
  int stateIndex = -1;
  int rippleRadius = 0;
  double rippleOpacity = 0.0;
  QPoint rippleCenter;
  QTimeLine* timeLine = nullptr;
  std::unique_ptr<QImage> stateImages[3];
  QStringList segmentTexts;
  QList<QVariant> segmentValues;
  QList<QRect> segmentRects;
  QList<bool> segmentEnabled;
  int selectedSegment = 0;
  int pressedSegment = -1;
  int rows = 1;
  int rowNumber = 0;
  QRect panelRect;
  QRect panelBodyRect;
  QRect panelTitleRect;
  QList<QRect> panelTextRects;
  QList<QRect> panelImageRects;
  double level = 0.0;
  // Kind 34: the colour of the level bar.
  QColor barColor = QColor(255, 213, 0);

  void Destroy() override;
  void Draw(QPainter* painter) override;
  bool HitMove(const QPoint& pos) override;
  bool HitPress(const QPoint& pos) override;
  bool HitRelease(const QPoint& pos) override;

  void SetCustomKind(int kind);
  void SetStateImages(const QImage& first, const QImage& second, const QImage& third);
  void SetStateIndex(int index);
  void StartRipple(int state, double xPercent, double yPercent);
  int ListHeight(int rowHeight) const;
  int SegmentAt(const QPoint& point) const;

  // Panel painters (status panels, kinds 21-33).
  void PaintPanelBackground(QPainter* p);
  void PaintPanelTitle(QPainter* p, const QString& text);
  void PaintPanelText(QPainter* p, const QString& text, int i, bool lit, int alignment);
  void PaintTextIn(QPainter* p, const QString& text, const QRect& rect, const QColor& colour, int pixelSize,
                   int alignment);
  void PaintPanelImage(QPainter* p, const QString& name, int i);
  void PaintImageCentred(QPainter* p, const QString& name, const QRect& rect);

 signals:
  void PreSelectChanged(int before);

 public slots:
  void effectCircle(int frame);

 private:
  bool TakesTouches() const;
  void DrawPadButton(QPainter* p);
  void DrawSegments(QPainter* p);
  void DrawRipple(QPainter* p);
  void DrawBadge(QPainter* p);
  void DrawStatusPanel(QPainter* p);
  // An empty text rectangle takes the frame's inner area (corner `corner`).
  void FillTextRectFromFrame(int corner, const QRect& target);
  void DeleteEffects();
};
