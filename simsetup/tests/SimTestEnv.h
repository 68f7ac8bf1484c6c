#pragma once
// Private folders and object names for one test: tests run in parallel, each in
// its own process, so each gets its own data and runtime folders and its own
// prefix for shared objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "TempFolders.h"

namespace ka7::simtest {

class ScopedTestEnv {
 public:
  ScopedTestEnv() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info ? info->test_suite_name() : "t") + "_" + (info ? info->name() : "x");
    for (char& c : tag)
      if (c == '/') c = '_';
    std::string tmpl = ka7test::TempRoot() + "/ka7simtest.XXXXXX";
    root_ = ::mkdtemp(tmpl.data());
    data_ = root_ + "/data";
    runtime_ = root_ + "/run";
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    prefix_ =
        ka7test::RunPrefix() + "ka7st_" + std::to_string(::getpid()) + "_" + std::to_string(std::hash<std::string>{}(tag) % 100000) + "_";
    ::setenv("KA7_IPC_PREFIX", prefix_.c_str(), 1);
  }
  // Only in the process that made it: a forked child that ends through exit
  // leaves the folder and objects to its parent.
  ~ScopedTestEnv() {
    if (::getpid() != owner_) return;
    ka7test::RemoveFolder(root_);
    std::error_code ec;
    // Named objects outlive their processes: drop this test's own.
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) std::filesystem::remove(e.path(), ec);
  }
  const std::string& root() const { return root_; }
  const std::string& data() const { return data_; }
  const std::string& runtime() const { return runtime_; }

 private:
  std::string root_, data_, runtime_, prefix_;
  pid_t owner_ = ::getpid();
};

}  // namespace ka7::simtest
