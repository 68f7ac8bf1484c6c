#include "LibraryAttach.h"

#include "Folders.h"
#include "Logger.h"
#include "ProcessInfo.h"
#include "Profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include <pthread.h>

namespace ka7::driver {

std::string GetSharedDataFolderA() { return platform::SharedDataFolder(); }

std::string SdkSettings::File() { return GetSharedDataFolderA() + "/Ka7SdkSettings.ini"; }
std::string SdkSettings::LogFolder() { return GetSharedDataFolderA() + "/Log/"; }
int SdkSettings::ClampLogLevel(int v) { return std::max(v, 1); }
int SdkSettings::ClampLogMaxCount(int v) { return std::clamp(v, 0, 500); }
int SdkSettings::ClampBusyWaitTime(int v) { return std::clamp(v, 0, 8000); }
int SdkSettings::LogLevel() { return ClampLogLevel(platform::GetProfileInt(File(), "LOG", "Log_Level", 10)); }
int SdkSettings::LogMaxCount() { return ClampLogMaxCount(platform::GetProfileInt(File(), "LOG", "Log_MaxCount", 100)); }
int SdkSettings::BusyWaitTime() { return ClampBusyWaitTime(platform::GetProfileInt(File(), "BUSY", "WAIT_TIME", 1500)); }
// The file is shared: a speed outside what the pumps run at is brought into their range.
int SdkSettings::ClampPwssSpeed(int v) { return std::clamp(v, 1, 25); }
int SdkSettings::ClampPwsaSpeed(int v) { return std::clamp(v, 1, 75); }
int SdkSettings::PwssSpeed() { return ClampPwssSpeed(platform::GetProfileInt(File(), "PWS", "PWSS_Speed", 2)); }
int SdkSettings::PwsaSpeed() { return ClampPwsaSpeed(platform::GetProfileInt(File(), "PWS", "PWSA_Speed", 20)); }
int SdkSettings::CcPulse() { return platform::GetProfileInt(File(), "ACCESSORY", "CC_PULSE", 500); }

LogIndexReservation::LogIndexReservation(int indexes) {
  char name[64];
  for (int i = 1; i <= indexes; ++i) {
    std::snprintf(name, sizeof name, "Global\\KA7SDK_MIC_PLOCK_LOG_C0826_%d.MUTEX", i);
    auto lock = std::make_unique<platform::InstanceLock>(name);
    if (lock->acquire() == platform::InstanceLock::Result::Acquired) {
      index_ = i;
      lock_ = std::move(lock);
      return;
    }
  }
  index_ = 1;  // all taken: index 1 without holding it
}

namespace {

std::once_flag g_attach;
int g_indexes = kLogIndexes;
// A plain pointer: released by DetachLibrary, never by a static destructor whose
// turn against the unload handler is unknown.
LogIndexReservation* g_index = nullptr;
// The process that attached: a forked child inherits its log index and its
// lock, whose release there would release the parent's hold as well.
std::atomic<uint32_t> g_attachedIn{0};
// Taken by a forked child's first call that attaches it; no thread of the
// child holds it at the fork (made afresh there).
std::mutex g_childAttach;
[[maybe_unused]] const int g_forkHandler =
    ::pthread_atfork(nullptr, nullptr, [] { new (&g_childAttach) std::mutex(); });

// The settings file's level and count for the logger.
void SetLogLimits() {
  log::Logger().SetLevel(SdkSettings::LogLevel());
  log::Logger().SetMaxCount(SdkSettings::LogMaxCount());
}

// The logger started on the files of the index `g_index` holds.
void StartLogger() {
  auto& L = log::Logger();
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "DebugKa7Mic_%02d", g_index->index());
  L.SetFolder(SdkSettings::LogFolder());
  L.SetPrefix(prefix);
  L.SetTag("Zor2");
  // The processes beyond the indexes write the files of index 1 with its
  // holder: all of them take turns at the file and keep its size limit.
  L.SetShared(g_index->index() == 1);
  L.Start();  // with a count of 0 this only deletes the prefix's files
  if (!g_index->held())
    L.Printf(1, "All %d log indexes are held by other processes: this one writes the files of index 1 with them.",
             g_indexes);
}

}  // namespace

void AttachLibrary() {
  std::call_once(g_attach, [] {
    g_index = new LogIndexReservation(g_indexes);
    g_attachedIn = platform::CurrentProcessId();
    SetLogLimits();
    if (!log::Logger().running()) StartLogger();
  });
}

void AttachInForkedChild() {
  const uint32_t self = platform::CurrentProcessId();
  if (g_attachedIn.load() == 0 || g_attachedIn.load() == self) return;
  std::lock_guard<std::mutex> lock(g_childAttach);
  const uint32_t parent = g_attachedIn.load();
  if (parent == self) return;
  // The parent's index and its lock stay the parent's: forgotten here, not
  // released. The logger's threads and file went with the fork (Logger.cpp).
  const std::string parentPrefix = log::Logger().prefix();
  g_index = new LogIndexReservation(g_indexes);
  g_attachedIn = self;
  SetLogLimits();
  if (log::Logger().running()) return;
  StartLogger();
  log::Logger().Printf(1, "This process was forked from process %u (log files %s): it writes log files of its own (%s).",
                       parent, parentPrefix.c_str(), log::Logger().prefix().c_str());
}

void DetachLibrary() {
  if (g_index && g_attachedIn.load() != platform::CurrentProcessId()) return;
  log::Logger().Stop();
  delete g_index;
  g_index = nullptr;
}

int AttachedLogIndex() { return g_index ? g_index->index() : 0; }

void SetLogIndexesForTests(int indexes) { g_indexes = std::clamp(indexes, 1, kLogIndexes); }

}  // namespace ka7::driver
