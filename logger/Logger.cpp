#include "Logger.h"

#include "AppendFile.h"
#include "LineFormat.h"
#include "ProcessInfo.h"
#include "FileOps.h"
#include "Folders.h"
#include "ModulePath.h"

#include "ThreadPolicy.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace ka7::log {
namespace {

constexpr size_t kLineBytes = 512;

int SystemToday() {
  const time_t t = std::time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  return (lt.tm_year + 1900) * 10000 + (lt.tm_mon + 1) * 100 + lt.tm_mday;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "<prefix>_yyyymmdd(nnnn).txt": the date and number, or false.
bool ParseName(const std::string& name, const std::string& prefix, int* date, int* number) {
  if (name.size() != prefix.size() + 19 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  if (rest[0] != '_' || rest[9] != '(' || rest.compare(14, 5, ").txt") != 0) return false;
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
    if (rest[i] < '0' || rest[i] > '9') return false;
  *date = std::stoi(rest.substr(1, 8));
  *number = std::stoi(rest.substr(10, 4));
  return true;
}

}  // namespace

namespace {

// Hands each UTF-8 byte of a UTF-16 text to `put` (a lone surrogate becomes
// '?'); stops early when `put` returns false.
template <class Put>
void ToUtf8(const char16_t* text, Put put) {
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = '?';
    }
    bool more = true;
    if (c < 0x80) {
      more = put(static_cast<char>(c));
    } else if (c < 0x800) {
      more = put(static_cast<char>(0xC0 | c >> 6)) && put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      more = put(static_cast<char>(0xE0 | c >> 12)) && put(static_cast<char>(0x80 | ((c >> 6) & 0x3F))) &&
             put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      more = put(static_cast<char>(0xF0 | c >> 18)) && put(static_cast<char>(0x80 | ((c >> 12) & 0x3F))) &&
             put(static_cast<char>(0x80 | ((c >> 6) & 0x3F))) && put(static_cast<char>(0x80 | (c & 0x3F)));
    }
    if (!more) return;
  }
}

}  // namespace

std::string Narrow(const char16_t* text) {
  std::string out;
  if (text)
    ToUtf8(text, [&](char c) {
      out += c;
      return true;
    });
  return out;
}

size_t WholeUtf8Length(const char* text, size_t length) {
  // Back over at most three continuation bytes to the byte that leads them.
  size_t lead = length;
  while (lead > 0 && length - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return length;
  const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // An ASCII byte before stray continuation bytes: nothing was cut there.
  if (need == 1) return length;
  return length - (lead - 1) < need ? lead - 1 : length;
}

size_t NarrowInto(char* out, size_t size, const char16_t* text) {
  if (size == 0) return 0;
  size_t n = 0;
  if (!text) {
    out[0] = 0;
    return 0;
  }
  // Names and most texts are ASCII: one byte each until the first that is not.
  while (*text && *text < 0x80 && n + 1 < size) out[n++] = static_cast<char>(*text++);
  bool cut = false;
  if (*text && n + 1 < size)
    ToUtf8(text, [&](char c) {
      if (n + 1 >= size) {
        cut = true;
        return false;
      }
      out[n++] = c;
      return true;
    });
  if (cut) n = WholeUtf8Length(out, n);
  out[n] = 0;
  return n;
}

CLogger& Logger() {
  static CLogger logger;
  return logger;
}

namespace {

// The logger whose queued lines a fatal signal puts in the file first.
std::atomic<CLogger*> g_signalLogger{nullptr};

void FlushOnFatalSignal(int signo) {
  if (CLogger* log = g_signalLogger.load()) log->FlushFromSignal();
  // The default action next: the handler was reset on entry (SA_RESETHAND).
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

// Only for signals nobody handles yet: a host's or a sanitizer's own handlers
// stay as they are. Taken back when the logger stops (the driver library may be
// unloaded, its handler with it).
std::mutex g_signalsLock;
std::vector<int> g_signalsTaken;

void InstallFatalSignalFlush() {
  std::lock_guard<std::mutex> lock(g_signalsLock);
  if (!g_signalsTaken.empty()) return;
  for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old{};
    if (::sigaction(signo, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction act{};
    act.sa_handler = FlushOnFatalSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND | SA_NODEFER;
    if (::sigaction(signo, &act, nullptr) == 0) g_signalsTaken.push_back(signo);
  }
}

void UninstallFatalSignalFlush() {
  std::lock_guard<std::mutex> lock(g_signalsLock);
  for (int signo : g_signalsTaken) {
    struct sigaction now{};
    // Set by someone else since: theirs stays.
    if (::sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == FlushOnFatalSignal)
      ::signal(signo, SIG_DFL);
  }
  g_signalsTaken.clear();
}

// The calling thread's id, asked of the system once per thread (each ask is a
// system call, and every scope trace names its thread); a forked child, whose
// thread has a new id, asks again.
std::atomic<unsigned> g_forks{0};

unsigned CachedThreadId() {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }); });
  thread_local unsigned id = 0;
  thread_local unsigned forks = ~0u;
  const unsigned now = g_forks.load(std::memory_order_relaxed);
  if (forks != now) {
    id = platform::CurrentThreadId();
    forks = now;
  }
  return id;
}

// The local time "yyyy-mm-dd hh:mm:ss.mmm" of `ts`, 23 characters; the part up
// to the seconds is worked out once per second and thread.
size_t StampInto(char* out, const timespec& ts) {
  thread_local time_t cachedSecond = -1;
  thread_local char cached[64];
  if (ts.tv_sec != cachedSecond) {
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    std::snprintf(cached, sizeof cached, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    cachedSecond = ts.tv_sec;
  }
  std::memcpy(out, cached, 19);
  const int ms = static_cast<int>(ts.tv_nsec / 1000000);
  out[19] = '.';
  out[20] = static_cast<char>('0' + ms / 100);
  out[21] = static_cast<char>('0' + ms / 10 % 10);
  out[22] = static_cast<char>('0' + ms % 10);
  return 23;
}

}  // namespace

// A line built in place: stamp, blank, tag, blank, text, CR LF; a line longer
// than its 512-byte buffer is cut, never split across lines.
struct CLogger::LineBuffer {
  char data[kLineBytes];
  size_t size = 0;

  explicit LineBuffer(const CLogger& logger) {
    timespec now{};
    if (logger.wall_) [[unlikely]]
      now = logger.wall_();
    else
      ::clock_gettime(CLOCK_REALTIME, &now);
    size = StampInto(data, now);
    // The tag with its blanks; a tag too long for the line is cut before its last blank.
    const std::string& tag = logger.tag_;
    const size_t t = std::min(tag.size() - 1, kLineBytes - 2 - size - 1);
    std::memcpy(data + size, tag.data(), t);
    size += t;
    data[size++] = ' ';
    textStart = size;
  }
  size_t room() const { return kLineBytes - 2 - size; }
  void Append(const char* text) {
    const size_t n = ::strnlen(text, room());
    std::memcpy(data + size, text, n);
    size += n;
  }
  void Append(const char* text, size_t length) {
    const size_t n = std::min(length, room());
    std::memcpy(data + size, text, n);
    size += n;
  }
  void AppendFormat(const char* format, va_list args) { size += FormatInto(data + size, room() + 1, format, args); }
  void End() {
    // A text that filled the line may have been cut inside a character: the
    // line then ends before that character.
    bool cut = size >= kLineBytes - 2;
    cut |= EscapeControls();
    if (cut) size = textStart + WholeUtf8Length(data + textStart, size - textStart);
    data[size++] = '\r';
    data[size++] = '\n';
  }

 private:
  size_t textStart = 0;  // where the text begins, after the stamp and the tag
  // A text may carry line breaks or other control characters (a host's command
  // name, a body's answer): they are written as escapes, so that every line of
  // the file is one the logger began. A backslash is doubled, so that a text
  // holding a backslash and an "r" never reads as an escaped line break.
  // True when the escapes did not all fit and the text was cut.
  bool EscapeControls() {
    size_t kept = textStart;
    while (kept < size && !kEscaped[static_cast<unsigned char>(data[kept])]) ++kept;
    if (kept == size) return false;
    char escaped[kLineBytes];
    size_t n = 0;
    const size_t room = kLineBytes - 2 - kept;
    for (size_t i = kept; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      char e[4] = {static_cast<char>(c)};
      size_t k = 1;
      if (kEscaped[c]) {
        e[0] = '\\';
        if (c == '\r' || c == '\n' || c == '\\') {
          e[1] = c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
          k = 2;
        } else {
          e[1] = 'x';
          e[2] = "0123456789ABCDEF"[c >> 4];
          e[3] = "0123456789ABCDEF"[c & 15];
          k = 4;
        }
      }
      // The line is cut before an escape that does not fit whole.
      if (n + k > room) {
        std::memcpy(data + kept, escaped, n);
        size = kept + n;
        return true;
      }
      std::memcpy(escaped + n, e, k);
      n += k;
    }
    std::memcpy(data + kept, escaped, n);
    size = kept + n;
    return false;
  }
  // The bytes written as escapes: control characters but the tab, DEL, and the backslash.
  static constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = c != '\t';
    t[0x7F] = true;
    t['\\'] = true;
    return t;
  }();
};

CLogger::~CLogger() { Stop(); }

void CLogger::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  platform::MakeDirs(folder_, 0700);
}

void CLogger::SetClock(std::function<int64_t()> tickMs, std::function<int()> today) {
  tick_ = std::move(tickMs);
  today_ = std::move(today);
}

int64_t CLogger::Tick() const { return tick_ ? tick_() : SteadyMs(); }
int CLogger::Today() const { return today_ ? today_() : SystemToday(); }

std::string CLogger::DayFileName(int date, int number) const {
  char name[64];
  std::snprintf(name, sizeof name, "_%08d(%04d).txt", date, number % 10000);
  return folder_ + prefix_ + name;
}

std::string CLogger::currentFile() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return path_;
}

void CLogger::Start() {
  if (running_ || folder_.empty()) return;
  if (maxCount_ <= 0) {
    DeleteOldFiles();
    return;
  }
  OpenDayFile();
  DeleteOldFiles();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = false;
    queued_.clear();
    queued_.reserve(kBatchBytes + kLineBytes);
    queuedLengths_.clear();
    queuedLengths_.reserve(kQueueSlots);
    queuedTotal_ = writtenTotal_ = 0;
    flushRequests_ = 0;
    writerIdle_ = writerWaiting_ = writerBusy_ = writerEnded_ = false;
  }
  cleanupQuit_ = cleanupRequested_ = false;
  running_ = true;
  if (const int err = platform::TryStartThread(writer_, [this] { WriterThread(); }); err != 0) {
    // Said in the file, written here: without its writer nothing more is logged.
    running_ = false;
    WriteOne(Line("CLogger: the log writer thread cannot be started; nothing more is logged.[Err." +
                  std::to_string(err) + "]"));
    file_.Close();
    return;
  }
  if (const int err = platform::TryStartThread(cleanup_, [this] { CleanupThread(); }); err != 0)
    Printf(-1, "CLogger: the clean-up thread cannot be started; old log files stay.[Err.%d]", err);
  if (this == &Logger()) {
    g_signalLogger = this;
    InstallFatalSignalFlush();
    static std::once_flag once;
    std::call_once(once, [] {
      ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
      std::at_quick_exit(EndAtQuickExit);
    });
  }
}

// A process that ends with quick_exit() runs no static destructor and no exit
// handler: its lines, and the end line, are put in the file here.
void CLogger::EndAtQuickExit() { Logger().StopWithin(kQuickExitWaitMs); }

// A fork copies the queue's lock as it stands: it is taken before, so that no
// thread the child does not have holds it there.
void CLogger::BeforeFork() { Logger().queueMutex_.lock(); }

void CLogger::AfterForkInParent() { Logger().queueMutex_.unlock(); }

// The writer and the clean-up thread, the open file and the lines queued are
// the parent's: the child writes nothing into them (its copy of the file is
// closed, so that a start in the child begins files of its own prefix), and
// its end joins no thread of the parent (neither joined nor detached here,
// they are only forgotten). The
// conditions those threads waited on count waiters the child does not have,
// so that their end would wait for ever: they are made afresh, as are the
// locks the threads may have held.
void CLogger::AfterForkInChild() {
  CLogger& log = Logger();
  log.running_ = false;
  log.stop_ = true;
  log.queued_.clear();
  log.queuedLengths_.clear();
  new (&log.writer_) std::thread();
  new (&log.cleanup_) std::thread();
  new (&log.queueEvent_) std::condition_variable();
  new (&log.queueSpace_) std::condition_variable();
  new (&log.flushed_) std::condition_variable();
  new (&log.cleanupEvent_) std::condition_variable();
  new (&log.cleanupMutex_) std::mutex();
  new (&log.fileMutex_) std::mutex();
  log.file_.Close();
  log.locked_ = false;
  log.path_.clear();
  log.fileSize_ = 0;
  log.fileNumber_ = log.fileDate_ = 0;
  log.queueMutex_.unlock();
}

void CLogger::Stop() {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      stop_ = true;
    }
    queueEvent_.notify_all();
    queueSpace_.notify_all();
    writer_.join();
  }
  if (cleanup_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(cleanupMutex_);
      cleanupQuit_ = true;
    }
    cleanupEvent_.notify_all();
    cleanup_.join();
  }
  CLogger* self = this;
  if (g_signalLogger.compare_exchange_strong(self, nullptr)) UninstallFatalSignalFlush();
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    flushed_.notify_all();
  }
  file_.Close();
}

bool CLogger::StopWithin(int timeoutMs) {
  if (!writer_.joinable()) return false;
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    stop_ = true;
    queueEvent_.notify_all();
    queueSpace_.notify_all();
    if (!flushed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return writerEnded_; }))
      return false;
  }
  writer_.join();  // past its end line
  running_ = false;
  // Old files may be on their way out: the clean-up is told, not waited for.
  {
    std::lock_guard<std::mutex> lock(cleanupMutex_);
    cleanupQuit_ = true;
  }
  cleanupEvent_.notify_all();
  return true;
}

std::string CLogger::Line(const std::string& text) {
  LineBuffer line(*this);
  line.Append(text.c_str());
  line.End();
  return std::string(line.data, line.size);
}

bool CLogger::Due() const {
  return queuedLengths_.size() >= static_cast<size_t>(kBatchLines) || queued_.size() >= kBatchBytes ||
         flushRequests_ > 0;
}

void CLogger::Enqueue(const char* line, size_t length) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  // A full queue holds the producer back in 10 ms steps; a stop drops the line.
  while (!stop_ && queuedLengths_.size() >= static_cast<size_t>(kQueueSlots - 1)) {
    writerIdle_ = writerWaiting_ = false;
    queueEvent_.notify_one();
    queueSpace_.wait_for(lock, std::chrono::milliseconds(10));
  }
  if (stop_) return;
  queued_.append(line, length);
  queuedLengths_.push_back(static_cast<uint32_t>(length));
  ++queuedTotal_;
  // An idle writer is woken by the first line (it then gives the batch its
  // time), a waiting one when the batch is full; not for every line.
  const bool wake = writerIdle_ || (writerWaiting_ && Due());
  if (wake) writerIdle_ = writerWaiting_ = false;
  lock.unlock();
  if (wake) queueEvent_.notify_one();
}

bool CLogger::Flush(int timeoutMs) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  if (!running_ || !writer_.joinable()) return false;
  const uint64_t target = queuedTotal_;
  ++flushRequests_;
  writerIdle_ = writerWaiting_ = false;
  queueEvent_.notify_one();
  const bool done = flushed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                      [&] { return writtenTotal_ >= target || !running_; });
  --flushRequests_;
  return done && writtenTotal_ >= target;
}

void CLogger::FlushFromSignal() {
  // The queue may be held, or a batch be on its way to the file, for a moment:
  // that is waited for a bounded time (the holder may be the thread that crashed).
  for (int tries = 0; tries < 200; ++tries) {
    if (queueMutex_.try_lock()) {
      // While the writer holds a batch it may be changing files: the file is its.
      if (!writerBusy_) {
        if (!queued_.empty() && file_.isOpen()) {
          // A shared file: its lock for a few tries, then the lines all the same.
          bool locked = !shared_;
          for (int i = 0; !locked && i < 20; ++i) {
            locked = file_.TryLock();
            timespec wait{0, 1000000};
            if (!locked) ::nanosleep(&wait, nullptr);
          }
          file_.Write(queued_.data(), queued_.size());
          if (shared_ && locked) file_.Unlock();
          queued_.clear();
          queuedLengths_.clear();
        }
        queueMutex_.unlock();
        return;
      }
      queueMutex_.unlock();
    }
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void CLogger::Write(int level, const char* text) {
  if (!running_ || !Passes(level) || maxCount_ <= 0 || !text) return;
  LineBuffer line(*this);
  line.Append(text);
  line.End();
  Enqueue(line.data, line.size);
}

void CLogger::WriteW(int level, const char16_t* text) {
  if (!text) return;
  if (!running_ || !Passes(level) || maxCount_ <= 0) return;
  // No line holds more than its buffer: the text is cut there.
  char narrow[kLineBytes];
  NarrowInto(narrow, sizeof narrow, text);
  Write(level, narrow);
}

void CLogger::VPrintf(int level, const char* format, va_list args) {
  if (!running_ || !Passes(level) || maxCount_ <= 0 || !format) return;
  // Formatted once, straight into the line.
  LineBuffer line(*this);
  line.AppendFormat(format, args);
  line.End();
  Enqueue(line.data, line.size);
}

void CLogger::Printf(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  VPrintf(level, format, a);
  va_end(a);
}

void CLogger::WriteSpan(const char* data, size_t size) {
  if (size == 0 || !file_.isOpen()) return;
  if (file_.Write(data, size)) {
    fileSize_ += static_cast<int64_t>(size);
  } else {
    // Nowhere to report a failing log; the lines are lost and the next batch tries again.
    const int64_t real = file_.Size();
    if (real >= 0) fileSize_ = real;
    EndCutLine();
  }
  ++fileWrites_;
}

void CLogger::WriteBatch(const std::string& text, const std::vector<uint32_t>& lengths) {
  if (maxCount_ <= 0 || lengths.empty()) return;
  if (shared_) TakeSharedFile();
  else CheckExistence();
  // Each line goes to the file that the size rule gives it (the file holds at
  // most the limit before its last line); the lines of one file go in one write.
  const char* data = text.data();
  size_t spanStart = 0, at = 0;
  for (const uint32_t length : lengths) {
    if (!file_.isOpen() || static_cast<uint64_t>(fileSize_) + (at - spanStart) > sizeLimit_) {
      WriteSpan(data + spanStart, at - spanStart);
      CheckFile();
      spanStart = at;
      if (!file_.isOpen()) {
        // No file to be had: this line is lost, the next one tries again.
        at += length;
        spanStart = at;
        continue;
      }
    }
    at += length;
    ++linesWritten_;
  }
  WriteSpan(data + spanStart, at - spanStart);
  if (shared_) ReleaseSharedFile();
}

void CLogger::WriteOne(const std::string& line) {
  WriteBatch(line, {static_cast<uint32_t>(line.size())});
}

void CLogger::WriterThread() {
  platform::NameThisThread("ka7 log writer");
  const std::string host = platform::HostName();
  const std::string exe = platform::ExecutablePath();
  const std::string exeName = exe.substr(exe.find_last_of('/') + 1);
  // No version resources here: the program's name stands alone.
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    writerBusy_ = true;  // the header lines go to the file outside the lock
  }
  for (const std::string& h : {std::string("Start Log ------------------------------------"), host, exe,
                               exeName + " Version:"})
    WriteOne(Line(h));
  std::string batch;
  std::vector<uint32_t> lengths;
  batch.reserve(kBatchBytes + kLineBytes);
  lengths.reserve(kQueueSlots);
  uint64_t taken = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      writerBusy_ = false;
      if (writtenTotal_ != taken) {
        writtenTotal_ = taken;
        flushed_.notify_all();
      }
      const auto waitForBatch = [&] {
        writerWaiting_ = true;
        queueEvent_.wait_for(lock, std::chrono::milliseconds(flushDelayMs_), [&] { return stop_ || Due(); });
        writerWaiting_ = false;
      };
      // After a batch the writer waits the flush delay before it goes idle:
      // while lines keep coming it is woken once per batch, not by the first
      // line of each. A line that comes meanwhile is in the file by its end.
      bool waited = false;
      if (!stop_ && queuedLengths_.empty() && taken > 0) {
        waitForBatch();
        waited = true;
      }
      while (!stop_ && queuedLengths_.empty()) {
        writerIdle_ = true;
        queueEvent_.wait(lock);
        writerIdle_ = false;
        waited = false;
      }
      // Lines wait: give more of them the flush delay to come, unless due now.
      if (!stop_ && !waited && !Due()) waitForBatch();
      if (queuedLengths_.empty()) {
        if (stop_) {
          writerBusy_ = true;  // the end line next
          break;               // stopped and drained
        }
        continue;
      }
      batch.swap(queued_);
      lengths.swap(queuedLengths_);
      queued_.clear();
      queuedLengths_.clear();
      taken = queuedTotal_;
      writerBusy_ = true;
    }
    queueSpace_.notify_all();
    WriteBatch(batch, lengths);
    batch.clear();
    lengths.clear();
  }
  WriteOne(Line("End Log --------------------------------------"));
  std::lock_guard<std::mutex> lock(queueMutex_);
  writtenTotal_ = queuedTotal_;
  writerBusy_ = false;
  writerEnded_ = true;
  flushed_.notify_all();
}

void CLogger::CleanupThread() {
  platform::NameThisThread("ka7 log cleanup");
  std::unique_lock<std::mutex> lock(cleanupMutex_);
  for (;;) {
    cleanupEvent_.wait(lock, [&] { return cleanupQuit_ || cleanupRequested_; });
    if (cleanupRequested_) {
      cleanupRequested_ = false;
      lock.unlock();
      DeleteOldFiles();
      lock.lock();
      continue;
    }
    if (cleanupQuit_) break;
  }
}

void CLogger::CheckExistence() {
  const int64_t now = Tick();
  if (!file_.isOpen() || now - lastExistenceCheck_ < kExistenceCheckMs) return;
  lastExistenceCheck_ = now;
  // Deleted under us: reopening without creating fails, so a new file follows.
  if (!platform::PathExists(path_)) {
    if (file_.Open(path_, platform::AppendFile::Mode::Existing)) fileSize_ = std::max<int64_t>(file_.Size(), 0);
    return;
  }
  // Another writer of the same name may have added to it: the size from the file again.
  const int64_t real = file_.Size();
  if (real >= 0 && real != fileSize_) {
    fileSize_ = real;
    EndCutLine();  // that writer may have been killed in the middle of a line
  }
}

void CLogger::EndCutLine() {
  // A line cut off (its writer killed, a full disk) is ended here, so that the
  // next line starts on a line of its own instead of finishing that one.
  const int last = file_.LastByte();
  if (last < 0 || last == '\n') return;
  // Cut between CR and LF: the LF alone ends it.
  const size_t n = last == '\r' ? 1 : 2;
  if (file_.Write(&"\r\n"[2 - n], n)) fileSize_ += static_cast<int64_t>(n);
}

void CLogger::CheckFile() {
  if (file_.isOpen() && static_cast<uint64_t>(fileSize_) <= sizeLimit_) return;
  if (shared_) {
    OpenNextSharedFile();
    return;
  }
  file_.Close();
  const int today = Today();
  if (fileDate_ != 0 && fileDate_ != today) fileNumber_ = 0;
  ++fileNumber_;
  const std::string path = DayFileName(today, fileNumber_);
  file_.Open(path, platform::AppendFile::Mode::CreateTruncate);
  fileSize_ = 0;
  BeganFile(path, today);
}

void CLogger::BeganFile(const std::string& path, int today) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    path_ = path;
  }
  fileDate_ = today;
  lastExistenceCheck_ = Tick();
  if (cleanup_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(cleanupMutex_);
      cleanupRequested_ = true;
    }
    cleanupEvent_.notify_one();
  }
}

int CLogger::HighestNumberOf(int date) const {
  int highest = 0;
  for (const platform::FolderFile& f : platform::ListFolderFiles(folder_)) {
    int fileDate = 0, number = 0;
    if (ParseName(f.name, prefix_, &fileDate, &number) && fileDate == date) highest = std::max(highest, number);
  }
  return highest;
}

void CLogger::TakeSharedFile() {
  if (!file_.isOpen()) return;
  locked_ = file_.Lock(kSharedLockWaitMs);
  if (file_.Removed()) {
    // Deleted (the oldest of the prefix, by another writer's cleanup): the next file follows.
    ReleaseSharedFile();
    file_.Close();
    return;
  }
  // The other writers' lines count towards the size, and one of them may have
  // been killed in the middle of a line.
  const int64_t real = file_.Size();
  if (real >= 0 && real != fileSize_) {
    fileSize_ = real;
    EndCutLine();
  }
}

void CLogger::ReleaseSharedFile() {
  if (locked_) file_.Unlock();
  locked_ = false;
}

void CLogger::OpenNextSharedFile() {
  ReleaseSharedFile();
  file_.Close();
  const int today = Today();
  if (fileDate_ != 0 && fileDate_ != today) fileNumber_ = 0;
  std::string path;
  // Each try takes a file that is full by the time it is locked as the one left;
  // a few tries are enough for the writers of one machine.
  for (int tries = 0; tries < 16; ++tries) {
    const int highest = HighestNumberOf(today);
    // A newer file than the one left may have room; else the next number is begun.
    const int number = highest > fileNumber_ ? highest : fileNumber_ + 1;
    path = DayFileName(today, number);
    fileNumber_ = number;
    if (!file_.Open(path, platform::AppendFile::Mode::Create)) break;
    locked_ = file_.Lock(kSharedLockWaitMs);
    fileSize_ = std::max<int64_t>(file_.Size(), 0);
    if (static_cast<uint64_t>(fileSize_) <= sizeLimit_ && !file_.Removed()) break;
    ReleaseSharedFile();
    file_.Close();
  }
  if (file_.isOpen()) EndCutLine();
  BeganFile(path, today);
}

void CLogger::OpenDayFile() {
  const int today = Today();
  const int highest = HighestNumberOf(today);
  fileNumber_ = highest;
  fileDate_ = today;
  fileSize_ = 0;
  if (highest > 0) {
    const std::string path = DayFileName(today, highest);
    if (file_.Open(path, platform::AppendFile::Mode::Existing)) {
      // A shared file's end is looked at under its lock.
      if (shared_) locked_ = file_.Lock(kSharedLockWaitMs);
      fileSize_ = std::max<int64_t>(file_.Size(), 0);
      EndCutLine();
      ReleaseSharedFile();
      std::lock_guard<std::mutex> lock(fileMutex_);
      path_ = path;
    }
  }
  lastExistenceCheck_ = Tick();
  CheckFile();
}

void CLogger::DeleteOldFiles() {
  struct Entry {
    std::string path;
    int64_t mtime;
  };
  std::vector<Entry> files;
  for (const platform::FolderFile& f : platform::ListFolderFiles(folder_)) {
    int date = 0, number = 0;
    if (ParseName(f.name, prefix_, &date, &number)) files.push_back({folder_ + f.name, f.modifiedNs});
  }
  const size_t keep = maxCount_ > 0 ? static_cast<size_t>(maxCount_) : 0;
  if (files.size() <= keep) return;
  const std::string current = currentFile();
  // The file being written is the newest whatever its time stamp says; files
  // written within the same clock tick (a batch can fill several) are told
  // apart by their names, which go by date and number.
  std::sort(files.begin(), files.end(), [&](const Entry& a, const Entry& b) {
    if ((a.path == current) != (b.path == current)) return a.path == current;
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.path > b.path;
  });
  for (size_t i = keep; i < files.size(); ++i)
    if (files[i].path != current || keep == 0) platform::RemoveFile(files[i].path);
}

TraceScope::TraceScope(const char* name, const char* format, ...) : live_(Logger().Writes(8)) {
  // Scopes open on every call, also on the request path: with nothing to write
  // they cost no text, no clock and no system call.
  if (!live_) return;
  threadId_ = CachedThreadId();
  startMs_ = SteadyMs();
  nameSize_ = name ? ::strnlen(name, kNameBytes) : 0;
  if (nameSize_) std::memcpy(head_, name, nameSize_);
  // Name and detail are cut between characters where they are cut.
  if (nameSize_ == kNameBytes) nameSize_ = WholeUtf8Length(head_, nameSize_);
  headSize_ = nameSize_;
  if (format) {
    va_list a;
    va_start(a, format);
    const size_t n = FormatInto(head_ + nameSize_, kDetailBytes + 1, format, a);
    va_end(a);
    // Up to a zero the detail may hold, as a C text goes.
    size_t detail = ::strnlen(head_ + nameSize_, n);
    if (detail == kDetailBytes) detail = WholeUtf8Length(head_ + nameSize_, detail);
    headSize_ += detail;
  }
  Line(false);
}

TraceScope::~TraceScope() {
  if (live_) Line(true);
}

namespace {

// Writes the digits of `value` at `out` (upper-case hex, or decimal with its
// sign) and returns the end.
char* PutHex(char* out, unsigned value) {
  char digits[8];
  char* d = digits + sizeof digits;
  do *--d = "0123456789ABCDEF"[value & 15];
  while (value >>= 4);
  while (d < digits + sizeof digits) *out++ = *d++;
  return out;
}

char* PutDecimal(char* out, int value) {
  if (value < 0) *out++ = '-';
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[10];
  char* d = digits + sizeof digits;
  do *--d = static_cast<char>('0' + magnitude % 10);
  while (magnitude /= 10);
  while (d < digits + sizeof digits) *out++ = *d++;
  return out;
}

}  // namespace

void TraceScope::Line(bool end) const {
  CLogger& L = Logger();
  if (!L.Writes(8)) return;
  CLogger::LineBuffer line(L);
  line.Append(head_, headSize_);
  // The words after the name and detail, made whole first (fixed pieces copy
  // without a call) and cut to the line's room once.
  char tail[64];
  char* t = tail;
  if (end) {
    std::memcpy(t, " - end  [thread id=0x", 21);
    t = PutHex(t + 21, threadId_);
    std::memcpy(t, ", time=", 7);
    t = PutDecimal(t + 7, static_cast<int>(SteadyMs() - startMs_));
    std::memcpy(t, "ms]", 3);
    t += 3;
  } else {
    std::memcpy(t, " - start[thread id=0x", 21);
    t = PutHex(t + 21, threadId_);
    *t++ = ']';
  }
  line.Append(tail, static_cast<size_t>(t - tail));
  line.End();
  L.Enqueue(line.data, line.size);
}

void TraceScope::Print(const char* format, ...) {
  CLogger& L = Logger();
  if (!L.Writes(8) || !format) return;
  CLogger::LineBuffer line(L);
  line.Append(head_, live_ ? nameSize_ : 0);
  const size_t at = line.size;
  va_list a;
  va_start(a, format);
  line.AppendFormat(format, a);
  va_end(a);
  line.size = at + ::strnlen(line.data + at, line.size - at);
  line.End();
  L.Enqueue(line.data, line.size);
}

}  // namespace ka7::log
