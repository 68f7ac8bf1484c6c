/*
 * Threads that log only format a line and put it on a queue under a mutex; one writer thread takes
 * the lines off and does the file work, so a slow disk does not hold up callers. Before a line is
 * written the writer looks at the open file and goes on to the next number when that file is too
 * large or was deleted, which also prunes old files. Folder, prefix, tag and limits are read
 * without the lock, so set them before Start.
 */
#include "Logger.h"

#include "Folders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace ka7::log {
namespace {

// The date as one number, yyyymmdd in local time, so that it compares directly with the date
// ParseName takes from a file name.
int Today() {
  const time_t t = std::time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  return (lt.tm_year + 1900) * 10000 + (lt.tm_mon + 1) * 100 + lt.tm_mday;
}

std::string Stamp() {
  const auto now = std::chrono::system_clock::now();
  const time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  tm lt{};
  localtime_r(&t, &lt);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, ms);
  return buf;
}

// The steady clock does not jump when the system time is set, so the durations of TraceScope stay
// right.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "<prefix>_yyyymmdd(nnnn).txt": returns the date and number, or false.
bool ParseName(const std::string& name, const std::string& prefix, int* date, int* number) {
  // Nineteen characters follow the prefix: '_' at 0, the date at 1 to 8, '(' at 9, the number at
  // 10 to 13 and ").txt" at 14. The strict test keeps a longer prefix's files out of the pruning.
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

CLogger& Logger() {
  static CLogger logger;
  return logger;
}

CLogger::~CLogger() { Stop(); }

void CLogger::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  platform::MakeDirs(folder_, 0700);
}

void CLogger::Start() {
  if (running_) return;
  // running_ stays false on this path, so Write drops its lines before queueing them.
  if (maxCount_ <= 0) {
    DeleteOldFiles();
    return;
  }
  OpenDayFile();
  DeleteOldFiles();
  stop_ = false;
  running_ = true;
  writer_ = std::thread([this] { WriterThread(); });
}

void CLogger::Stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex: otherwise the writer could test the condition, miss the notification
    // and sleep on, and the join would not return.
    stop_ = true;
  }
  cv_.notify_all();
  writer_.join();
  running_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CLogger::Write(int level, const char* text) {
  if (!running_ || !Passes(level) || maxCount_ <= 0 || !text) return;
  std::string line = Stamp() + " " + tag_ + " " + text;
  // With the line end added a line has at most 512 bytes.
  if (line.size() > 510) line.resize(510);
  line += "\r\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || queue_.size() >= 998) return;  // a full queue drops rather than blocks
    queue_.push_back(std::move(line));
  }
  cv_.notify_one();
}

void CLogger::WriteW(int level, const char16_t* text) {
  if (!text) return;
  std::string narrow;
  // A UTF-16 unit outside ASCII becomes '?', so a surrogate pair gives two.
  for (const char16_t* p = text; *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
  Write(level, narrow.c_str());
}

void CLogger::VPrintf(int level, const char* format, va_list args) {
  if (!running_ || !Passes(level)) return;
  char buf[512];
  std::vsnprintf(buf, sizeof buf, format, args);
  Write(level, buf);
}

void CLogger::Printf(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  VPrintf(level, format, a);
  va_end(a);
}

void CLogger::WriteRaw(const std::string& text) {
  CheckFile();
  if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) {
    // Nowhere to report a failing log; the line is lost.
  }
}

void CLogger::WriterThread() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  char exe[1024] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0) exe[0] = 0;
  // Written directly, not queued, so these lines precede anything queued since Start.
  for (const std::string& h : {std::string("Start Log ------------------------------------"), std::string(host),
                               std::string(exe)})
    WriteRaw(Stamp() + " " + tag_ + " " + h + "\r\n");
  for (;;) {
    std::string line;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopped and drained
      line = std::move(queue_.front());
      queue_.pop_front();
    }
    WriteRaw(line);
  }
  WriteRaw(Stamp() + " " + tag_ + " End Log --------------------------------------\r\n");
}

void CLogger::CheckFile() {
  // An open file is kept while it still has a name and is not over the limit. The size is tested
  // before the write, so a file can end one line above it; a change of date alone does not start a
  // new file.
  if (fd_ >= 0) {
    struct stat st{};
    if (::fstat(fd_, &st) == 0 && st.st_nlink > 0 && static_cast<uint64_t>(st.st_size) <= kFileSizeLimit) return;
    ::close(fd_);
    fd_ = -1;
  }
  const int today = Today();
  // The first file opened on another day gets number 1 again.
  if (fileDate_ != 0 && fileDate_ != today) fileNumber_ = 0;
  ++fileNumber_;
  char name[64];
  // The remainder keeps the number at the four digits ParseName demands.
  std::snprintf(name, sizeof name, "_%08d(%04d).txt", today, fileNumber_ % 10000);
  path_ = folder_ + prefix_ + name;
  fileDate_ = today;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  DeleteOldFiles();
}

void CLogger::OpenDayFile() {
  const int today = Today();
  int highest = 0;
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      int date = 0, number = 0;
      if (ParseName(e->d_name, prefix_, &date, &number) && date == today) highest = std::max(highest, number);
    }
    ::closedir(d);
  }
  fileNumber_ = highest;
  fileDate_ = today;
  // Goes on with today's last file: if 0003 is the highest, it is opened for appending, and
  // CheckFile moves to 0004 when it is full or could not be opened. With none found CheckFile
  // creates 0001.
  if (highest > 0) {
    char name[64];
    std::snprintf(name, sizeof name, "_%08d(%04d).txt", today, highest);
    path_ = folder_ + prefix_ + name;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  CheckFile();
}

void CLogger::DeleteOldFiles() {
  struct Entry {
    std::string path;
    timespec mtime;
  };
  std::vector<Entry> files;
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      int date = 0, number = 0;
      if (!ParseName(e->d_name, prefix_, &date, &number)) continue;
      struct stat st{};
      const std::string p = folder_ + e->d_name;
      if (::stat(p.c_str(), &st) == 0) files.push_back({p, st.st_mtim});
    }
    ::closedir(d);
  }
  const size_t keep = maxCount_ > 0 ? static_cast<size_t>(maxCount_) : 0;
  if (files.size() <= keep) return;
  // Newest first, so the entries from `keep` on are the oldest; the current file is spared
  // wherever it lands.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    return a.mtime.tv_sec != b.mtime.tv_sec ? a.mtime.tv_sec > b.mtime.tv_sec : a.mtime.tv_nsec > b.mtime.tv_nsec;
  });
  for (size_t i = keep; i < files.size(); ++i)
    if (files[i].path != path_) ::unlink(files[i].path.c_str());
}

TraceScope::TraceScope(const char* name, const char* format, ...)
    : name_(name ? name : ""), threadId_(static_cast<unsigned>(::syscall(SYS_gettid))), startMs_(NowMs()) {
  if (format) {
    char buf[512];
    va_list a;
    va_start(a, format);
    std::vsnprintf(buf, sizeof buf, format, a);
    va_end(a);
    text_ = buf;
  }
  if (name_.size() > 127) name_.resize(127);
  Logger().Printf(8, "%s%s - start[thread id=0x%X]", name_.c_str(), text_.c_str(), threadId_);
}

TraceScope::~TraceScope() {
  Logger().Printf(8, "%s%s - end  [thread id=0x%X, time=%dms]", name_.c_str(), text_.c_str(), threadId_,
                  static_cast<int>(NowMs() - startMs_));
}

void TraceScope::Print(const char* format, ...) {
  char buf[512];
  va_list a;
  va_start(a, format);
  std::vsnprintf(buf, sizeof buf, format, a);
  va_end(a);
  Logger().Printf(8, "%s%s", name_.c_str(), buf);
}

}  // namespace ka7::log
