#pragma once
// The background painters of the skin engine, shared by labels, buttons and
// custom widgets. Slice images come from ":/Design/" through the image cache.
#include <QColor>
#include <QRect>
#include <QString>

class QPainter;
class QImage;

namespace skin {

// ":/Design/" + name through the image cache (null when missing).
QImage DesignImage(const QString& name);

void PaintPlain(QPainter* p, const QRect& rect, const QColor& color);
void PaintCover(QPainter* p, const QRect& rect, const QColor& color);
// Nine-slice of `prefix` into `target`; returns the corner size (0 when the corner is missing).
int PaintNine(QPainter* p, const QString& prefix, const QRect& target);
// Eight-slice ("frm_" families): the nine-slice without its center.
int PaintEight(QPainter* p, const QString& prefix, const QRect& target);
void PaintThreeH(QPainter* p, const QString& prefix, const QRect& target);
void PaintThreeV(QPainter* p, const QString& prefix, const QRect& target);
// ":/Design/" + name scaled over `target`; false when it does not load.
bool PaintStretched(QPainter* p, const QString& name, const QRect& target);
// The press fill: opaque rgb(192,192,192) over `rect`.
void PaintPressFill(QPainter* p, const QRect& rect);
// The veil: white at alpha 192 over `rect`.
void PaintVeil(QPainter* p, const QRect& rect);
// Soft round glow inside `rect`.
void PaintGlow(QPainter* p, const QRect& rect, const QColor& color);
// One digit image per character of `text`, centred in `textRect`.
void PaintDigits(QPainter* p, const QString& text, const QRect& textRect);
// Mark image (":/Design/" + name + ".png" or "_outline.png") into `rect`.
void PaintMarkImage(QPainter* p, const QString& name, bool checked, const QRect& rect);

}  // namespace skin
