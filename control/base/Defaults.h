#pragma once
// Defaults of every setting, the working folders and the scan of the PC's
// network interfaces that also fixes the client id.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct AppConfig;

struct ScannedAddress {
  enum Protocol { IPv4, IPv6, Other };
  Protocol protocol = Other;
  QString text;          // address text
  QString mask;          // IPv4 mask text
  quint32 ipv4 = 0;      // IPv4 address, first octet most significant
  QByteArray ipv6;       // 16 bytes, network order
};

struct ScannedInterface {
  QString name;
  bool running = false;
  bool loopback = false;
  QList<ScannedAddress> addresses;
};

// The system's interfaces in the order it lists them.
QList<ScannedInterface> SystemNetworkInterfaces();
// Replaces the interface source (tests); an empty function restores the system's.
void SetNetworkInterfaceSource(std::function<QList<ScannedInterface>()> source);

// Fills the interface list, first address and mask, client id and start-up lines.
void ScanNetworkInterfaces(const QList<ScannedInterface>& interfaces, AppConfig& config);
// Broadcast text: octets under a 255 mask octet kept, the others 255; empty
// when the address or the mask is no IPv4 address.
QString BroadcastAddress(const QString& address, const QString& mask);

void SetDefaultSettings();
