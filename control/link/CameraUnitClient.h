#pragma once
// The control program's side of the camera control unit's conversation
// (start mode 6): its requests and notices to the unit's listener, and the
// microscope status it reports, sent again only when it changed.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct CameraUnitStatus {
  QStringList StatusLines;  // five
  int iNosepieceActive = 0;
  int iNosepieceCount = 0;
  int iNosepiecePosition = 0;
  QList<double> ObjectiveMagnifications;  // six
  QStringList ObjectiveTexts;             // six
  double dZoom = 0.0;

  // 21 values; empty unless there are five lines, six magnifications and six texts.
  QVariantList Encode() const;
  // Takes what a value list holds; fewer than 8 values change nothing.
  void Decode(const QVariantList& values);
  bool SameAs(const CameraUnitStatus& other) const;
};

class CameraUnitClient {
 public:
  // The unit's listener; tests point it elsewhere.
  explicit CameraUnitClient(const QString& endpoint = QString());

  // One request to the unit; nothing outside start mode 6. False when it was not sent.
  bool send(int reqId, int data, const QVariantList& list = {});

  void notifyStart() { send(1, 0); }
  // The screen goes back to the unit: the status, the capture notice when a
  // capture was saved, then the hand-back.
  void requestReturn(bool captureSaved, bool connected);
  void notifyLanguage(const QString& language);
  void resetAndNotifyRelease();
  void sendMicroscopeStatus(bool connected);
  void notifyBootStarted() { send(8, 1); }
  void notifySearchCompleted() { send(8, 2); }
  void notifyConnected(bool connected);
  void notifyDisconnected() { send(8, 4); }
  void notifyAddressFound() { send(8, 6); }
  void notifySearchStarted() { send(8, 7); }
  void notifySearchProgress() { send(8, 8); }
  // After a command completed: the nosepiece position the unit asked for,
  // once (`pending` is cleared), when the position is 1 or more.
  void notifyMode(bool& pending);

  static CameraUnitStatus buildStatusList();
  const CameraUnitStatus& LastSent() const { return lastSent_; }

 private:
  QString endpoint_;
  CameraUnitStatus lastSent_;
};
