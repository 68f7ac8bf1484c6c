#pragma once
// Helpers shared by the camera tests: the log written to a private folder,
// ZIP archives made in memory, and bounded waiting for another thread.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdint>
#include <functional>
#include <vector>

// Points the program's log writer at a fresh folder for the life of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList Lines() const;
  // Lines containing `text`.
  QStringList Matching(const QString& text) const;

 private:
  QTemporaryDir dir_;
};

// A one-entry ZIP archive with raw deflate data.
QByteArray MakeZipArchive(const QByteArray& content, const QByteArray& name = "x.xml");

// Polls `done` every 10 ms until it holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Discovery in these tests reaches only interfaces a test names; this is the
// state between tests (set for the whole run by a global test environment).
void NoDiscoveryInterfaces();

// Whether this thread may open packet sockets (CAP_NET_RAW in effect).
bool HasNetRaw();

// Takes CAP_NET_RAW out of this thread's effective set for the life of the
// object; threads started meanwhile inherit the loss. Nothing to do for a
// thread without it.
class WithoutNetRaw {
 public:
  WithoutNetRaw();
  ~WithoutNetRaw();
  WithoutNetRaw(const WithoutNetRaw&) = delete;
  WithoutNetRaw& operator=(const WithoutNetRaw&) = delete;

 private:
  bool dropped_ = false;
};

// An Ethernet frame (zero addresses, as on loopback) holding an IPv4 UDP
// datagram; `optionWords` extra 32-bit words of IP options. Addresses and
// ports in host order.
std::vector<uint8_t> EthernetUdpFrame(uint32_t source, uint32_t destination, uint16_t sourcePort,
                                      uint16_t destinationPort, const std::vector<uint8_t>& payload,
                                      int optionWords = 0);
