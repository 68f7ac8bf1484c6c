#pragma once
// A form as the screenshot tools draw it: the page on the program's dark
// background and, when a popup shows, the page dimmed under the popup, which
// (a window of its own) is drawn where it stands over the page; or under a
// stack of popups (ShotLayers), each over the one before.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QWidget>

inline QImage ShotPicture(QWidget& page, QWidget* popup = nullptr) {
  QImage img(page.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(30, 33, 38));
  page.render(&img);
  if (popup && popup->isVisible()) {
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0, 0, 0, 110));
    popup->render(&p, popup->pos() - page.mapToGlobal(QPoint(0, 0)));
  }
  return img;
}

inline QImage ShotLayers(QWidget& page, const QList<QWidget*>& layers) {
  QImage img(page.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(30, 33, 38));
  page.render(&img);
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(0, 0, 0, 110));
  for (QWidget* w : layers)
    if (w->isVisible()) w->render(&p, w->pos() - page.mapToGlobal(QPoint(0, 0)));
  p.end();
  return img;
}
