#pragma once
// A body on loopback for the network link's tests: it answers every command
// frame with an acknowledgement from recorded bytes and sends recorded status
// pages when asked for them (pages 3 and 4 blank). Listens on the given address (loopback only).
// With `epiChannel` set (1..4) it carries the epi LED illuminator: "23F4,n"
// selects channel n, and page 2 shows the channel selected. With
// `holdAfterSelections` n, the request for page 2 after its n-th selection is
// held: neither answered nor served, as by a body busy with it (`held`).
// A frame whose code is in `atWork` is answered only when the test says its
// work has ended (`EndWork`), as a body answers a move once it has arrived.
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <set>
#include <vector>

#include "LinkFakes.h"

namespace linktest {

// Recorded status pages: a body with a motorized nosepiece, barrier wheel 1
// and a Z stage; nosepiece at 2, barrier at 3, Z at 12345.
inline const char kPage1[] =
    "45100000010000000000000000010000010000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000";
inline const char kPage2[] =
    "45200002000000030000000030390000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000";
// Answer arguments: the MAC address (5820) and empty registers 98, 100, 99 (1800).
inline const char kMacArgs[] = "0000 001A 002B 003C 004D 005E";
inline const char kRegisterArgs[] = "0062 2020202020202020 00 0064 4B4137424F4459 20 00 0063 2020202020202020 00";

inline std::vector<uint8_t> FromHex(const char* hex) { return Hex(hex); }

class ScriptedBody : public QObject {
 public:
  explicit ScriptedBody(const QHostAddress& address = QHostAddress::LocalHost, quint16 commandPort = 0,
                        quint16 statusPort = 0) {
    commandServer.listen(address, commandPort);
    statusServer.listen(address, statusPort);
    QObject::connect(&commandServer, &QTcpServer::newConnection, this, [this] {
      command = commandServer.nextPendingConnection();
      QObject::connect(command, &QTcpSocket::readyRead, this, [this, s = command] { OnCommand(s); });
    });
    QObject::connect(&statusServer, &QTcpServer::newConnection, this,
                     [this] { status = statusServer.nextPendingConnection(); });
    args[0x5820] = FromHex(kMacArgs);
    args[0x1800] = FromHex(kRegisterArgs);
  }
  int CommandPort() const { return commandServer.serverPort(); }
  int StatusPort() const { return statusServer.serverPort(); }
  void Write(QTcpSocket* s, const std::vector<uint8_t>& bytes) {
    if (s) s->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }

  void OnCommand(QTcpSocket* s) {
    while (s->bytesAvailable() >= qmc::kWireSize) {
      std::vector<uint8_t> frame(qmc::kWireSize);
      s->read(reinterpret_cast<char*>(frame.data()), qmc::kWireSize);
      received.push_back(frame);
      if (silent) continue;
      const uint16_t code = qmc::GetBE16(&frame[2]);
      if (code == 0x0200 && qmc::GetBE32(&frame[6]) == 2 && holdAfterSelections > 0 && !held &&
          epiSelections.size() == size_t(holdAfterSelections)) {
        held = true;
        continue;
      }
      if (atWork.count(code)) {
        working.push_back(AnswerTo(frame, args.count(code) ? args[code] : std::vector<uint8_t>{}));
        continue;
      }
      Write(s, AnswerTo(frame, args.count(code) ? args[code] : std::vector<uint8_t>{}));
      const uint32_t arg = qmc::GetBE32(&frame[6]);
      if (code == 0x23F4 && epiChannel != 0 && arg >= 1 && arg <= 4) {
        epiChannel = int(arg);
        epiSelections.push_back(epiChannel);
      }
      if (code == 0x0200) {
        if (arg == 1) Write(status, Page1());
        if (arg == 2) Write(status, Page2());
        if (arg == 3 || arg == 4) Write(status, Page(int(arg), {}));
      }
    }
  }

  // The work of the frames held ends: their answers go out, in order.
  void EndWork() {
    for (const auto& answer : working) Write(command, answer);
    working.clear();
  }

  std::vector<uint8_t> Page1() const {
    std::vector<uint8_t> p = FromHex(kPage1);
    if (epiChannel != 0) p[ka7::status::page1::Epi_LED] = 1;
    return p;
  }
  std::vector<uint8_t> Page2() const {
    std::vector<uint8_t> p = FromHex(kPage2);
    if (epiChannel != 0) p[ka7::status::page2::Epi_LED] = uint8_t(epiChannel);
    return p;
  }

  QTcpServer commandServer;
  QTcpServer statusServer;
  QTcpSocket* command = nullptr;
  QTcpSocket* status = nullptr;
  std::map<uint16_t, std::vector<uint8_t>> args;
  std::vector<std::vector<uint8_t>> received;
  bool silent = false;
  int epiChannel = 0;
  std::vector<int> epiSelections;
  int holdAfterSelections = 0;
  bool held = false;
  std::set<uint16_t> atWork;
  std::vector<std::vector<uint8_t>> working;
};

}  // namespace linktest
