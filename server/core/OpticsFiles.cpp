// The optics database files the server publishes to its clients by number.
#include "MainObject.h"

#include "Logger.h"

namespace ka7::server {

int CSDKMainObject::GetOpticalFilePath(int number, char* text) {
  if (number < 0 || number > 6) return -11;
  // The optics files are not kept by this server yet: every file counts as missing.
  log::Logger().Printf(5, " GetOpticalFilePath(%d): the optics files are not available.", number);
  text[0] = 0;
  return -1;
}

}  // namespace ka7::server
