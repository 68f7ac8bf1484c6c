/*
 * Decides whether a file may be loaded as code by checking the file itself and then each folder up
 * to the root; the first failed check ends the walk and puts its reason in *why.
 */
#include "TrustedFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

bool OwnedAndClosed(const std::string& path, bool isFile, std::string* why) {
  struct stat st{};
  // lstat doesn't follow a link at the last step, so a link fails the type check below, whether
  // file or folder is expected.
  if (::lstat(path.c_str(), &st) != 0) {
    *why = "cannot look at " + path;
    return false;
  }
  if (isFile ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
    *why = path + (isFile ? " is not a regular file" : " is not a folder");
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    *why = path + " belongs to another user";
    return false;
  }
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // A sticky folder lets others add files but not replace ours.
  if (othersWrite && !(!isFile && (st.st_mode & S_ISVTX))) {
    *why = path + " can be written by others";
    return false;
  }
  return true;
}

}  // namespace

bool IsTrustedCodeFile(const std::string& path, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  if (path.empty() || path[0] != '/') {
    *why = "not an absolute path: " + path;
    return false;
  }
  // The folders are cut from the text, which must therefore name them without dot steps.
  if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) {
    *why = "not a plain path: " + path;
    return false;
  }
  if (!OwnedAndClosed(path, true, why)) return false;
  // For "/usr/lib/x.so" this checks "/usr/lib" and "/usr"; the next cut gives an empty string, so
  // the root is checked after the loop.
  for (std::string folder = path.substr(0, path.rfind('/')); !folder.empty();
       folder = folder.substr(0, folder.rfind('/')))
    if (!OwnedAndClosed(folder, false, why)) return false;
  return OwnedAndClosed("/", false, why);
}

}  // namespace ka7::platform
