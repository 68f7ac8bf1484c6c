// The last-error value is shared with a library loaded by absolute path.
#include "LastError.h"
#include "ModulePath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>

using namespace ka7::platform;

TEST(PlatformLastError, IsSharedWithALoadedLibrary) {
  const std::string path = ModuleFolderOf(reinterpret_cast<const void*>(&GetLastError)) + "/libka7_last_error_probe.so";
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto set = reinterpret_cast<void (*)(uint32_t)>(::dlsym(lib, "ka7_probe_set_last_error"));
  auto get = reinterpret_cast<uint32_t (*)()>(::dlsym(lib, "ka7_probe_get_last_error"));
  ASSERT_TRUE(set && get);
  set(1117);
  EXPECT_EQ(GetLastError(), 1117u);
  SetLastError(121);
  EXPECT_EQ(get(), 121u);
  // Still per thread across the boundary.
  uint32_t seen = 7;
  std::thread([&] { seen = get(); }).join();
  EXPECT_EQ(seen, 0u);
}
