// A message on the camera control unit's local socket (another process of the
// user, up to 1 MiB): any bytes through the reader the listener runs, and what
// the program sends back read again as the unit reads it.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "CameraUnitLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= static_cast<size_t>(kCameraUnitMaxMessage)) return 0;  // refused unread
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QDataStream in(&bytes, QIODevice::ReadOnly);
  in.setVersion(kCameraUnitStreamVersion);
  CameraUnitMessage message;
  QString line;
  message.read(in, &line);

  CameraUnitMessage answer = message;
  answer.From = 2;
  QByteArray encoded = answer.encodeAnswer();
  QDataStream again(&encoded, QIODevice::ReadOnly);
  again.setVersion(kCameraUnitStreamVersion);
  CameraUnitMessage back;
  back.read(again, &line);
  if (back.From != 2 || back.ReqId != answer.ReqId || back.RspId != answer.RspId) __builtin_trap();
  if (answer.ReqId == 6 && back.MicData.size() != answer.MicData.size()) __builtin_trap();
  return 0;
}
