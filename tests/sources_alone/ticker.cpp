/*
 * Declares a QObject with one signal, whose body moc writes into ticker.moc.
 */
#include <QObject>

class Ticker : public QObject {
  Q_OBJECT
 signals:
  void ticked();
};

#include "ticker.moc"
