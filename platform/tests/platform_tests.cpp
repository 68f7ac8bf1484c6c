#include "FileOps.h"
#include "Folders.h"
#include "InstanceLock.h"
#include "TerminationSignal.h"
#include "MemoryMap.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "Profile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/times.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include "TempFolders.h"

using namespace ka7::platform;

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1); else ::unsetenv(name_.c_str());
  }
 private:
  std::string name_, old_;
  bool had_ = false;
};

// A folder of the test's own, gone with it.
struct TestFolder : ka7test::TempFolder {
  TestFolder() : TempFolder("ka7plat") {}
};

// A child process that does `setUp` and then waits until it is killed; its id
// once `setUp` has succeeded, -1 when it failed.
pid_t ChildThatWaits(const std::function<bool()>& setUp) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const char ok = setUp() ? 'y' : 'n';
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  const bool held = child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
  ::close(ready[1]);
  if (!held && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return held ? child : -1;
}

// A child process that takes the lock `make` builds and holds it until it is
// killed; its id once it holds the lock, -1 when it could not take it.
pid_t ChildHoldingLock(const std::function<std::unique_ptr<InstanceLock>()>& make) {
  std::unique_ptr<InstanceLock> lock;  // the child's, held while it waits
  return ChildThatWaits([&] {
    lock = make();
    return lock->acquire() == InstanceLock::Result::Acquired;
  });
}

}  // namespace

TEST(PlatformFolders, XdgVariablesAndFallbacks) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    ScopedEnv cfg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(DataHome(), "/x/data");
    EXPECT_EQ(ConfigHome(), "/x/config");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv cfg("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(DataHome(), "/home/tester/.local/share");
    EXPECT_EQ(ConfigHome(), "/home/tester/.config");
  }
}

TEST(PlatformFolders, ExpandsProgramDataAndSeparators) {
  ScopedEnv data("XDG_DATA_HOME", "/x/data");
  EXPECT_EQ(ExpandWindowsPath("%programdata%\\Orvel\\Shared\\Data\\Ka7"), "/x/data/Orvel/Shared/Data/Ka7");
  EXPECT_EQ(ExpandWindowsPath("%ProgramData%\\a"), "/x/data/a");
  EXPECT_EQ(ExpandWindowsPath("plain\\path"), "plain/path");
  EXPECT_EQ(SharedDataFolder(), "/x/data/Orvel/Shared/Data/Ka7");
}

TEST(PlatformFolders, IpcPrefixFromEnvironmentOrUid) {
  {
    ScopedEnv p("KA7_IPC_PREFIX", "t1_");
    EXPECT_EQ(IpcName("OrvelKa7Control"), "t1_OrvelKa7Control");
    EXPECT_EQ(IpcName("a/b c"), "t1_a_b_c");
  }
  ScopedEnv p("KA7_IPC_PREFIX", nullptr);
  EXPECT_EQ(IpcPrefix(), "ka7_" + std::to_string(getuid()) + "_");
}

TEST(PlatformFolders, RuntimeDirFallbackIsPrivate) {
  ScopedEnv rt("XDG_RUNTIME_DIR", nullptr);
  const std::string dir = RuntimeDir();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  if (dir != "/tmp") {
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  }
}

TEST(PlatformFolders, MakeDirsCreatesEveryLevel) {
  const TestFolder baseFolder;
  const std::string& base = baseFolder.path();
  EXPECT_TRUE(MakeDirs(base + "/a/b/c"));
  EXPECT_TRUE(MakeDirs(base + "/a/b/c"));  // existing: still true
  struct stat st{};
  EXPECT_EQ(::stat((base + "/a/b/c").c_str(), &st), 0);
  // A plain file in the way cannot become a folder.
  FILE* f = std::fopen((base + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(MakeDirs(base + "/file/sub"));
  EXPECT_FALSE(MakeDirs(""));
}

TEST(PlatformInstanceLock, SecondHolderRefusedUntilReleased) {
  const TestFolder runtime;
  ScopedEnv rt("XDG_RUNTIME_DIR", runtime.path().c_str());
  InstanceLock a("Guard"), b("Guard");
  EXPECT_EQ(a.acquire(), InstanceLock::Result::Acquired);
  EXPECT_EQ(b.acquire(), InstanceLock::Result::HeldByOther);
  a.release();
  EXPECT_EQ(b.acquire(), InstanceLock::Result::Acquired);
}

TEST(PlatformInstanceLock, KilledOwnerDoesNotBlockNextStart) {
  const TestFolder runtime;
  ScopedEnv rt("XDG_RUNTIME_DIR", runtime.path().c_str());
  const pid_t child = ChildHoldingLock([] { return std::make_unique<InstanceLock>("Guard"); });
  ASSERT_GT(child, 0);
  InstanceLock mine("Guard");
  EXPECT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.acquire(), InstanceLock::Result::Acquired);
}

// A lock kept beside the data guards it for every session, whatever its
// runtime folder; the one refused can tell who holds it.
TEST(PlatformInstanceLock, ALockBesideTheDataHoldsAcrossRuntimeFolders) {
  const TestFolder dataFolder;
  const std::string& data = dataFolder.path();
  const TestFolder firstRuntimeFolder, secondRuntimeFolder;
  const std::string &firstRuntime = firstRuntimeFolder.path(), &secondRuntime = secondRuntimeFolder.path();
  const pid_t child = ChildHoldingLock([&] {
    ::setenv("XDG_RUNTIME_DIR", firstRuntime.c_str(), 1);
    return std::make_unique<InstanceLock>(data, "Program.lock");
  });
  ASSERT_GT(child, 0);
  {
    ScopedEnv rt("XDG_RUNTIME_DIR", secondRuntime.c_str());
    InstanceLock mine(data, "Program.lock");
    EXPECT_EQ(mine.path(), data + "/Program.lock");
    EXPECT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
    EXPECT_EQ(mine.holder(), child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.acquire(), InstanceLock::Result::Acquired);
    EXPECT_EQ(mine.holder(), ::getpid());
  }
  // A folder where no lock file can be made is an error with its reason.
  InstanceLock nowhere(data + "/missing", "Program.lock");
  EXPECT_EQ(nowhere.acquire(), InstanceLock::Result::Error);
  EXPECT_EQ(nowhere.error(), ENOENT);
  EXPECT_EQ(nowhere.holder(), 0);
}

namespace {

// A child that takes the lock in `folder` and does `setUp` with it; its id
// once both are done, -1 when either failed. It holds the lock until killed,
// or, given `letGo`, until a byte can be read from that descriptor.
pid_t ChildHolding(const std::string& folder, const std::function<bool(InstanceLock&)>& setUp, int letGo = -1) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    InstanceLock lock(folder, "Program.lock");
    const bool held = lock.acquire() == InstanceLock::Result::Acquired && setUp(lock);
    const char ok = held ? 'y' : 'n';
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    char b = 0;
    if (held && (letGo < 0 || ::read(letGo, &b, 1) != 1))
      for (;;) ::pause();
    ::_exit(0);
  }
  char c = 0;
  const bool held = child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
  ::close(ready[1]);
  if (!held && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return held ? child : -1;
}

void EndChild(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace

// A start that finds the lock held waits only for a holder that has said it
// is ending: one that runs on refuses it at once, one that ends lets it in,
// one that stays ending past the bound refuses it once the bound is over.
TEST(PlatformInstanceLock, AStartWaitsOnlyForAHolderThatIsEnding) {
  const TestFolder dataFolder;
  const std::string& data = dataFolder.path();
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  enum class Holder { RunsOn, EndsWhenWaitedFor, StaysEnding };
  const struct {
    const char* name;
    Holder holder;
    InstanceLock::Wait expected;
    bool waited;
  } cases[] = {
      {"runs on", Holder::RunsOn, InstanceLock::Wait::HolderRunsOn, false},
      {"ends while waited for", Holder::EndsWhenWaitedFor, InstanceLock::Wait::Acquired, true},
      {"stays ending", Holder::StaysEnding, InstanceLock::Wait::HolderStillEnding, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The one that ends is told once the other waits; then it lets go.
    const pid_t child = ChildHolding(
        data,
        [&](InstanceLock& lock) {
          if (c.holder != Holder::RunsOn) lock.markEnding();
          return true;
        },
        c.holder == Holder::EndsWhenWaitedFor ? go[0] : -1);
    ASSERT_GT(child, 0);
    InstanceLock mine(data, "Program.lock");
    EXPECT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
    EXPECT_EQ(mine.holderEnding(), c.holder != Holder::RunsOn);
    int waits = 0;
    // Long enough for a loaded machine; only the one that stays ending takes it all.
    const int bound = c.holder == Holder::StaysEnding ? 300 : 60000;
    const InstanceLock::Wait got = mine.acquireOnceHolderEnds(bound, [&] {
      ++waits;
      if (c.holder == Holder::EndsWhenWaitedFor) {
        const char b = 'g';
        [[maybe_unused]] auto n = ::write(go[1], &b, 1);
      }
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(waits, c.waited ? 1 : 0);
    EXPECT_EQ(mine.held(), c.expected == InstanceLock::Wait::Acquired);
    mine.release();
    EndChild(child);
  }
  ::close(go[0]);
  ::close(go[1]);
}

// A holder asked to end by a signal says it is ending from the signal's
// handler, while it still holds the lock and before any of its threads has
// looked at the signal.
TEST(PlatformInstanceLock, ATerminationSignalMarksTheHolderEnding) {
  const TestFolder dataFolder;
  const std::string& data = dataFolder.path();
  const pid_t child = ChildHolding(data, [](InstanceLock& lock) {
    if (TerminationSignalFd() < 0) return false;
    lock.markEndingOnTerminationSignal();
    return true;  // the signal is never drained: only the handler runs
  });
  ASSERT_GT(child, 0);
  InstanceLock mine(data, "Program.lock");
  ASSERT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
  EXPECT_FALSE(mine.holderEnding());
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  // Read once per look: between the signal's delivery and its handler's mark
  // the holder reads as running on for a moment.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ending = false;
  while (!(ending = mine.holderEnding()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ending);
  EXPECT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther) << "the lock stays held while it ends";
  EndChild(child);
  EXPECT_EQ(mine.acquire(), InstanceLock::Result::Acquired);
  // A holder of its own that was never told to end runs on.
  InstanceLock other(data, "Program.lock");
  EXPECT_EQ(other.acquire(), InstanceLock::Result::HeldByOther);
  EXPECT_FALSE(other.holderEnding());
}

// A holder sent a signal that ends it, which it has not taken yet (it has
// not run since: here it blocks the signal), counts as ending already.
TEST(PlatformInstanceLock, AHolderWithAnEndingSignalNotYetTakenIsEnding) {
  const TestFolder dataFolder;
  const std::string& data = dataFolder.path();
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = ChildHolding(data, [sig](InstanceLock&) {
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, sig);
      return ::sigprocmask(SIG_BLOCK, &held, nullptr) == 0;
    });
    ASSERT_GT(child, 0);
    InstanceLock mine(data, "Program.lock");
    ASSERT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
    EXPECT_FALSE(mine.holderEnding());
    ASSERT_EQ(::kill(child, sig), 0);
    EXPECT_TRUE(mine.holderEnding());
    EXPECT_EQ(mine.acquire(), InstanceLock::Result::HeldByOther);
    EndChild(child);
  }
}

TEST(PlatformInstanceLock, UnusableFolderIsAnError) {
  ScopedEnv rt("XDG_RUNTIME_DIR", "/nonexistent/ka7/runtime");
  InstanceLock lock("Guard");
  EXPECT_EQ(lock.acquire(), InstanceLock::Result::Error);
  EXPECT_FALSE(lock.held());
}

TEST(PlatformTerminationSignal, SignalMakesDescriptorReadable) {
  const int fd = TerminationSignalFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(DrainTerminationSignal(), 0);
  ::raise(SIGTERM);
  EXPECT_EQ(DrainTerminationSignal(), SIGTERM);
  EXPECT_EQ(DrainTerminationSignal(), 0);
}

TEST(PlatformExclusiveFile, AlwaysANewPrivateFileNeverAPlantedOne) {
  const TestFolder baseFolder;
  const std::string& base = baseFolder.path();
  std::string path;
  {
    ExclusiveFile a, b;
    ASSERT_TRUE(a.Create(base, "work"));
    ASSERT_TRUE(b.Create(base, "work"));
    EXPECT_NE(a.path(), b.path());  // two at once never share a file
    EXPECT_EQ(a.path().rfind(base + "/work.", 0), 0u);
    struct stat st{};
    ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(a.Write("line 1\n"));
    EXPECT_TRUE(a.Write("line 2\n"));
    EXPECT_TRUE(a.Close());
    std::string text;
    ASSERT_TRUE(ReadFileBytes(a.path(), &text));
    EXPECT_EQ(text, "line 1\nline 2\n");
    a.Keep();
    path = b.path();
  }
  EXPECT_FALSE(FileExists(path));  // not kept: removed
  // A folder that is missing, or a link in place of the folder's entry, gives no file.
  ExclusiveFile c;
  EXPECT_FALSE(c.Create(base + "/missing", "work"));
  EXPECT_FALSE(c.Write("x"));
  ASSERT_EQ(::symlink((base + "/target").c_str(), (base + "/link").c_str()), 0);
  ExclusiveFile d;
  ASSERT_TRUE(d.Create(base, "link"));
  EXPECT_NE(d.path(), base + "/link");
  EXPECT_FALSE(FileExists(base + "/target"));
}

// Three pages: writable, read-only, writable. A range is writable only when every
// page it touches is, and the check changes no value.
TEST(PlatformMemoryMap, WritableOnlyWhereEveryTouchedPageAllowsIt) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<uint8_t*>(::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  std::memset(base, 0x5A, 3 * page);
  ASSERT_EQ(::mprotect(base + page, page, PROT_READ), 0);
  ASSERT_EQ(::munmap(base + 3 * page, page), 0);
  const struct {
    const char* what;
    size_t offset, length;
    bool writable;
  } cases[] = {
      {"first page", 0, page, true},
      {"last bytes of the first page", page - 3, 3, true},
      {"into the read-only page", page - 3, 4, false},
      {"read-only page", page + 10, 1, false},
      {"third page", 2 * page, page, true},
      {"all three pages", 0, 3 * page, false},
      {"into the unmapped page", 2 * page + 1, page, false},
  };
  for (const auto& c : cases) {
    const std::optional<bool> r = ka7::platform::IsWritableMemory(base + c.offset, c.length);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(*r, c.writable) << c.what;
  }
  for (size_t i = 0; i < 3 * page; ++i) ASSERT_EQ(base[i], 0x5A) << i;
  ::munmap(base, 3 * page);
}

// The process id is kept once asked; a forked child still names itself, not the
// parent whose id it inherited.
TEST(PlatformProcessInfo, AForkedChildNamesItselfNotItsParent) {
  const uint32_t parent = ka7::platform::CurrentProcessId();
  ASSERT_EQ(parent, static_cast<uint32_t>(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t own = ka7::platform::CurrentProcessId();
    ::_exit(own == static_cast<uint32_t>(::getpid()) && own != parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ka7::platform::CurrentProcessId(), parent);
}

// A file that already holds the bytes (and the mode) is left alone: the same
// file, not a new one; anything else is replaced in one step as before.
TEST(PlatformFileOps, WriteIfChangedLeavesAnEqualFileAlone) {
  const TestFolder dirFolder;
  const std::string& dir = dirFolder.path();
  const std::string path = dir + "/settings.bin";
  auto inode = [&] {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto mode = [&] {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  struct Case {
    const char* what;
    std::string bytes;
    unsigned mode;
    bool sameFile;
  };
  ASSERT_TRUE(WriteFileAtomicIfChanged(path, "abc", 3, 0644)) << "a missing file is made";
  const Case cases[] = {
      {"equal bytes and mode", "abc", 0644, true},
      {"other bytes", "abd", 0644, false},
      {"longer", "abdx", 0644, false},
      {"equal bytes again", "abdx", 0644, true},
      {"other mode", "abdx", 0600, false},
      {"empty", "", 0600, false},
      {"empty again", "", 0600, true},
  };
  for (const Case& c : cases) {
    const ino_t before = inode();
    ASSERT_TRUE(WriteFileAtomicIfChanged(path, c.bytes.data(), c.bytes.size(), c.mode)) << c.what;
    std::string now;
    ASSERT_TRUE(ReadFileBytes(path, &now)) << c.what;
    EXPECT_EQ(now, c.bytes) << c.what;
    EXPECT_EQ(mode(), c.mode) << c.what;
    EXPECT_EQ(inode() == before, c.sameFile) << c.what;
  }
  // The copy compares with its source the same way.
  ASSERT_TRUE(WriteFileAtomic(dir + "/src", "xyz", 3));
  ASSERT_TRUE(CopyFileAtomicIfChanged(dir + "/src", path));
  const ino_t copied = inode();
  ASSERT_TRUE(CopyFileAtomicIfChanged(dir + "/src", path));
  EXPECT_EQ(inode(), copied);
  EXPECT_FALSE(CopyFileAtomicIfChanged(dir + "/missing", path));
  // A folder in the way is not a file that holds the bytes.
  ASSERT_TRUE(MakeDirs(dir + "/folder"));
  EXPECT_FALSE(WriteFileAtomicIfChanged(dir + "/folder", "", 0, 0600));
}

// A file written only where none is: whatever is there (a file, a link, a
// folder) stays as it was, and no temporary is left behind either way.
TEST(PlatformFileOps, WriteIfAbsentNeverReplacesWhatIsThere) {
  const TestFolder dirFolder;
  const std::string& dir = dirFolder.path();
  ASSERT_TRUE(WriteFileAtomic(dir + "/mine", "user's", 6));
  ASSERT_EQ(::symlink((dir + "/mine").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_TRUE(MakeDirs(dir + "/folder"));
  const struct {
    const char* name;
    bool result;
    const char* after;  // what reading the name gives afterwards
  } cases[] = {
      {"new", true, "sample"},
      {"mine", true, "user's"},
      {"link", true, "user's"},
      {"missing/new", false, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    EXPECT_EQ(WriteFileAtomicIfAbsent(path, "sample", 6, 0644), c.result) << c.name;
    std::string now;
    if (c.after) {
      ASSERT_TRUE(ReadFileBytes(path, &now)) << c.name;
      EXPECT_EQ(now, c.after) << c.name;
    } else {
      EXPECT_FALSE(FileExists(path)) << c.name;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_nlink, 1u) << "the temporary name is gone";
  EXPECT_TRUE(WriteFileAtomicIfAbsent(dir + "/folder", "sample", 6));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder"));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 4u) << "mine, link, folder, new";
}

// New files get what the umask leaves of 0666, as every program's files do: a
// user whose umask keeps files private gets private files. A file asked to be
// private stays so under any umask; a settings file that is replaced keeps
// the mode its user gave it.
TEST(PlatformFileOps, NewFilesAreWrittenAsTheUmaskSays) {
  const TestFolder dirFolder;
  const std::string& dir = dirFolder.path();
  auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  ASSERT_TRUE(WriteFileAtomic(dir + "/source", "src", 3));
  const struct {
    unsigned umask, mode;
  } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const std::string at = dir + "/u" + std::to_string(c.umask);
    const mode_t before = ::umask(c.umask);
    EXPECT_EQ(UmaskedMode(), c.mode);
    const bool written = WriteFileAtomic(at + ".atomic", "a", 1) && WriteFileAtomicIfAbsent(at + ".absent", "b", 1) &&
                         WriteFileAtomicIfChanged(at + ".changed", "c", 1) &&
                         CopyFileAtomic(dir + "/source", at + ".copy") &&
                         CopyFileAtomicIfChanged(dir + "/source", at + ".copyifchanged") &&
                         WriteProfileString(at + ".ini", "S", "k", "v") &&
                         WriteFileAtomic(at + ".private", "p", 1, 0600);
    ::umask(before);
    ASSERT_TRUE(written);
    for (const char* file : {".atomic", ".absent", ".changed", ".copy", ".copyifchanged", ".ini"})
      EXPECT_EQ(mode(at + file), c.mode) << file;
    EXPECT_EQ(mode(at + ".private"), 0600u);
  }
  // Replaced, a settings file keeps the mode its user gave it.
  const std::string ini = dir + "/u" + std::to_string(077) + ".ini";
  ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
  const mode_t before = ::umask(002);
  const bool written = WriteProfileString(ini, "S", "k", "w");
  ::umask(before);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode(ini), 0640u);
  EXPECT_EQ(GetProfileString(ini, "S", "k", ""), "w");
}

// A process is told from a later one of the same id by its start time.
TEST(PlatformProcess, StartTimeNamesOneProcess) {
  const unsigned long long own = ProcessStartTime(::getpid());
  EXPECT_NE(own, 0u);
  EXPECT_EQ(ProcessStartTime(::getpid()), own);

  const pid_t child = ChildThatWaits([] { return true; });
  ASSERT_GT(child, 0);
  const unsigned long long childStart = ProcessStartTime(child);
  EXPECT_NE(childStart, 0u);
  EXPECT_GE(childStart, own);
  ::kill(child, SIGKILL);
  // Dead and not yet collected, and then gone: no start time either way.
  for (int i = 0; i < 10000 && !ProcessEnded(child); ++i) ::usleep(1000);
  ASSERT_TRUE(ProcessEnded(child));
  EXPECT_EQ(ProcessStartTime(child), 0u);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ProcessStartTime(child), 0u);

  long maxPid = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> maxPid;
  EXPECT_EQ(ProcessStartTime(static_cast<pid_t>(maxPid + 1)), 0u);
  EXPECT_EQ(ProcessStartTime(0), 0u);
  EXPECT_EQ(ProcessStartTime(-1), 0u);
}

// The processor times of a process are its user and system times, as the
// kernel gives them to the process itself: a look that takes a neighbouring
// field (the system time for the user time) judges a server at work in user
// mode, but stopped whenever it is looked at, as idle.
TEST(PlatformProcess, StatGivesTheUserAndTheSystemTime) {
  // User-mode work until the two times are well apart; bounded in work, not time.
  volatile unsigned long long sink = 0;
  tms now{};
  for (long round = 0; round < 100000 && (::times(&now), now.tms_utime < now.tms_stime + 20); ++round)
    for (int i = 0; i < 1000000; ++i) sink = sink + i;
  ASSERT_GE(now.tms_utime, now.tms_stime + 20);
  tms before{}, after{};
  ProcessStat stat;
  ::times(&before);
  ASSERT_TRUE(ReadProcessStat(::getpid(), &stat));
  ::times(&after);
  EXPECT_EQ(stat.state, 'R');
  EXPECT_GE(stat.userTicks, static_cast<unsigned long long>(before.tms_utime));
  EXPECT_LE(stat.userTicks, static_cast<unsigned long long>(after.tms_utime));
  EXPECT_GE(stat.systemTicks, static_cast<unsigned long long>(before.tms_stime));
  EXPECT_LE(stat.systemTicks, static_cast<unsigned long long>(after.tms_stime));
  EXPECT_EQ(stat.startTicks, ProcessStartTime(::getpid()));
  EXPECT_EQ(stat.parent, ::getppid());

  // A process stopped or ended and not yet collected is read as such.
  const pid_t child = ChildThatWaits([] { return true; });
  ASSERT_GT(child, 0);
  ::kill(child, SIGSTOP);
  for (int i = 0; i < 10000 && !ProcessStopped(child); ++i) ::usleep(1000);
  ASSERT_TRUE(ReadProcessStat(child, &stat));
  EXPECT_EQ(stat.state, 'T');
  EXPECT_EQ(stat.parent, ::getpid());
  ::kill(child, SIGKILL);
  for (int i = 0; i < 10000 && !ProcessEnded(child); ++i) ::usleep(1000);
  ASSERT_TRUE(ReadProcessStat(child, &stat));
  EXPECT_EQ(stat.state, 'Z');
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(ReadProcessStat(child, &stat));
}
