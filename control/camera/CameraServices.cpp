/*
 * Names control codes for the log and keeps the one process-wide pointer to the camera services,
 * null until SetCameraServices is called.
 */
#include "CameraServices.h"

namespace {
CameraServices* g_services = nullptr;
}

QString CameraControlName(int code) {
  static const char* const kNames[] = {
      "CAMERA_CONTROL_START",      "CAMERA_CONTROL_RESTART",   "CAMERA_CONTROL_ONESHOT",
      "CAMERA_CONTROL_STOP",       "CAMERA_CONTROL_CONNECT",   "CAMERA_CONTROL_CONNECT_ANY",
      "CAMERA_CONTROL_DISCONNECT", "CAMERA_CONTROL_INITIALISE", "CAMERA_CONTROL_TERMINATE",
      "CAMERA_CONTROL_POWERON",    "CAMERA_CONTROL_POWEROFF",  "CAMERA_CONTROL_FIND",
      "CAMERA_CONTROL_PING"};
  // The table is indexed by the code, so it must keep the enum's order; a code added after
  // CAMERA_CONTROL_PING needs this bound moved too.
  if (code >= 0 && code <= CAMERA_CONTROL_PING) return QString::fromLatin1(kNames[code]);
  return QStringLiteral("CAMERA_CONTROL_Unknown(%1)").arg(code);
}

void SetCameraServices(CameraServices* services) { g_services = services; }
CameraServices* GetCameraServices() { return g_services; }
