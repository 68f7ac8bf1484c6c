#pragma once
// The network link: commands and their answers on one TCP connection to the
// body, status packets on a second one. Answers of other clients and repeated
// sequence numbers are dropped; a heartbeat keeps the link alive and a live
// check notices a body that has gone silent.
#include <QTcpSocket>

#include "WidgetMicroscopeBase.h"

class WidgetMicroscope : public WidgetMicroscopeBase {
  Q_OBJECT

 public:
  WidgetMicroscope();
  ~WidgetMicroscope() override;

  // Command and status ports (50000 and 50001 on a body).
  void SetPorts(int commandPort, int statusPort) {
    m_iCommandPort = commandPort;
    m_iStatusPort = statusPort;
  }
  // Port of the one-shot exchanges (50000 on a body).
  void SetQueryPort(int port) { m_iQueryPort = port; }

  bool ConnectAndGetSystemName(const QString& host, QString& name) override;
  bool ConnectAndGetMacAddress(const QString& host, QString& mac, int timeoutMs) override;
  void PauseStatusSocket() override;
  void ResumeStatusSocket() override;
  void CreateSocket() override;
  void DeleteSocket() override;
  void ConnectSocket() override;
  int Send(const uint8_t* frame, int length) override;
  void ConnectionCompleted() override;
  bool SendAndAwaitAnswer(const uint8_t* frame, int ms) override;

  // Whether an answer numbered `sequence` follows the last accepted one:
  // numbers run 1..32767 and wrap to 1, so "newer" is a short step forward
  // around the circle. A missed number does not stall later answers.
  static bool IsNewerSequence(uint16_t last, uint16_t sequence);

  QTcpSocket* CommandSocket() const { return m_socketCommand; }
  QTcpSocket* StatusSocket() const { return m_socketStatus; }

  bool m_bPausingStatus = false;
  uint16_t m_usLastSequence = 0;

 public slots:
  void CommandSockConnected() override;
  void CommandSockDisconnected() override;
  void CommandSockError() override;
  void CommandSockRead() override;
  void StatusSockConnected() override;
  void StatusSockDisconnected() override;
  void StatusSockError() override;
  void StatusSockRead() override;
  void checkMicroscopeLive();
  void execHeartBeat();

 private:
  void DeleteSockets(bool logSteps);
  bool OneShot(const QString& host, int connectTimeoutMs, bool systemName, QString& out);

  QTcpSocket* m_socketCommand = nullptr;
  QTcpSocket* m_socketStatus = nullptr;
  int m_iQueryPort = kDefaultCommandPort;
};
