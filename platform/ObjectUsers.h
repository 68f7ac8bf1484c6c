#pragma once
// The processes that use a set of named objects (segments, mutexes, events),
// told by a shared lock on a small file in the private endpoint folder. A named
// object of this platform outlives its last user, unlike a Win32 one: the last
// user to leave removes the set. The kernel drops the lock of a user that dies,
// so a crashed user never keeps the set alive for the others.
#include <functional>
#include <string>

namespace ka7::platform {

class ObjectUsers {
 public:
  explicit ObjectUsers(std::string name) : name_(std::move(name)) {}
  ~ObjectUsers();
  ObjectUsers(const ObjectUsers&) = delete;
  ObjectUsers& operator=(const ObjectUsers&) = delete;

  // Joins the users, waiting at most timeoutMs while a leaver removes the set.
  // False without a private runtime folder, or when the wait ran out.
  bool Join(int timeoutMs = 2000);
  bool joined() const { return fd_ >= 0; }
  // Leaves. When nobody else uses the set, `removeSet` runs first, before any
  // other process can join again.
  void Leave(const std::function<void()>& removeSet);

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace ka7::platform
