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

#include "DynamicLibrary.h"

TEST(PlatformDynamicLibrary, LoadsOnlyByAbsolutePath) {
  const std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&GetLastError));
  DynamicLibrary lib;
  // A bare name would be searched for by the loader: refused before it is tried.
  EXPECT_EQ(lib.Load("libka7_last_error_probe.so"), DynamicLibrary::Result::NotAbsolute);
  EXPECT_FALSE(lib.loaded());
  EXPECT_EQ(lib.Load(folder + "/libka7_no_such_library.so"), DynamicLibrary::Result::LoadFailed);
  EXPECT_FALSE(lib.error().empty());
  ASSERT_EQ(lib.Load(folder + "/libka7_last_error_probe.so"), DynamicLibrary::Result::Ok) << lib.error();
  EXPECT_EQ(lib.Load(folder + "/libka7_last_error_probe.so"), DynamicLibrary::Result::AlreadyLoaded);
  EXPECT_NE(lib.Function<void (*)(uint32_t)>("ka7_probe_set_last_error"), nullptr);
  EXPECT_EQ(lib.Symbol("ka7_probe_no_such_symbol"), nullptr);
  lib.Unload();
  EXPECT_FALSE(lib.loaded());
  EXPECT_EQ(lib.Symbol("ka7_probe_set_last_error"), nullptr);
}

#include <filesystem>
#include <sys/stat.h>
#include "TempFolders.h"

TEST(PlatformDynamicLibrary, RefusesAFileOthersCouldHaveReplaced) {
  const std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&GetLastError));
  const ka7test::TempFolder folderMade("k7dl");
  ASSERT_TRUE(folderMade.valid());
  const std::string& dir = folderMade.path();
  const std::string copy = dir + "/libka7_probe_copy.so";
  std::filesystem::copy_file(folder + "/libka7_last_error_probe.so", copy);
  ::chmod(copy.c_str(), 0755);
  {
    DynamicLibrary lib;
    EXPECT_EQ(lib.Load(copy), DynamicLibrary::Result::Ok) << lib.error();
  }
  struct Case {
    const char* what;
    mode_t file, folder;
  } cases[] = {{"file writable by others", 0757, 0700}, {"folder writable by others", 0755, 0707}};
  for (const Case& c : cases) {
    ::chmod(copy.c_str(), c.file);
    ::chmod(dir.c_str(), c.folder);
    DynamicLibrary lib;
    EXPECT_EQ(lib.Load(copy), DynamicLibrary::Result::Untrusted) << c.what;
    EXPECT_FALSE(lib.loaded()) << c.what;
  }
  // Our own group may write (a private group per user); a shared folder with
  // the sticky bit (as /tmp) keeps others from replacing our file.
  ::chmod(copy.c_str(), 0775);
  ::chmod(dir.c_str(), 01777);
  {
    DynamicLibrary lib;
    EXPECT_EQ(lib.Load(copy), DynamicLibrary::Result::Ok) << lib.error();
  }
}
