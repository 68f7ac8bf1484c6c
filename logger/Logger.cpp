#include "Logger.h"

#include "AppendFile.h"
#include "ProcessInfo.h"
#include "FileOps.h"
#include "Folders.h"
#include "ModulePath.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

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

std::string Narrow(const char16_t* text) {
  std::string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = '?';
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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
    readIndex_ = writeIndex_ = 0;
    pending_ = 0;
  }
  cleanupQuit_ = cleanupRequested_ = false;
  running_ = true;
  writer_ = std::thread([this] { WriterThread(); });
  cleanup_ = std::thread([this] { CleanupThread(); });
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
  running_ = false;
  file_.Close();
}

std::string CLogger::Line(const std::string& text) {
  std::string line = Stamp() + " " + tag_ + " " + text;
  // A line longer than its 512-byte buffer is cut, never split across lines.
  if (line.size() > kLineBytes - 2) line.resize(kLineBytes - 2);
  return line + "\r\n";
}

void CLogger::Enqueue(const std::string& line) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  // A full queue holds the producer back in 10 ms steps; a stop drops the line.
  while (!stop_ && pending_ >= kQueueSlots - 1) queueSpace_.wait_for(lock, std::chrono::milliseconds(10));
  if (stop_) return;
  slots_[static_cast<size_t>(writeIndex_)].assign(line);
  writeIndex_ = (writeIndex_ + 1) % kQueueSlots;
  ++pending_;
  lock.unlock();
  queueEvent_.notify_one();
}

void CLogger::Write(int level, const char* text) {
  if (!running_ || !Passes(level) || maxCount_ <= 0 || !text) return;
  Enqueue(Line(text));
}

void CLogger::WriteW(int level, const char16_t* text) {
  if (!text) return;
  Write(level, Narrow(text).c_str());
}

void CLogger::VPrintf(int level, const char* format, va_list args) {
  if (!running_ || !Passes(level)) return;
  char buf[kLineBytes];
  std::vsnprintf(buf, sizeof buf, format, args);
  Write(level, buf);
}

void CLogger::Printf(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  VPrintf(level, format, a);
  va_end(a);
}

void CLogger::WriteToFile(const std::string& text) {
  if (text.empty() || maxCount_ <= 0) return;
  CheckFile();
  if (file_.isOpen() && !file_.Write(text.data(), text.size())) {
    // Nowhere to report a failing log; the line is lost and the next write tries again.
  }
}

void CLogger::WriterThread() {
  const std::string host = platform::HostName();
  const std::string exe = platform::ExecutablePath();
  const std::string exeName = exe.substr(exe.find_last_of('/') + 1);
  // No version resources here: the program's name stands alone.
  for (const std::string& h : {std::string("Start Log ------------------------------------"), host, exe,
                               exeName + " Version:"})
    WriteToFile(Line(h));
  std::string line;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueEvent_.wait(lock, [&] { return stop_ || pending_ > 0; });
      if (pending_ == 0) break;  // stopped and drained
      line.swap(slots_[static_cast<size_t>(readIndex_)]);
      readIndex_ = (readIndex_ + 1) % kQueueSlots;
      --pending_;
    }
    queueSpace_.notify_one();
    WriteToFile(line);
    line.clear();
  }
  WriteToFile(Line("End Log --------------------------------------"));
}

void CLogger::CleanupThread() {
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

void CLogger::CheckFile() {
  const int64_t now = Tick();
  if (file_.isOpen() && now - lastExistenceCheck_ >= kExistenceCheckMs) {
    lastExistenceCheck_ = now;
    // Deleted under us: reopening without creating fails, so a new file follows.
    if (!platform::PathExists(path_)) file_.Open(path_, platform::AppendFile::Mode::Existing);
  }
  if (file_.isOpen()) {
    const int64_t size = file_.Size();
    if (size >= 0 && static_cast<uint64_t>(size) <= sizeLimit_) return;
    file_.Close();
  }
  const int today = Today();
  if (fileDate_ != 0 && fileDate_ != today) fileNumber_ = 0;
  ++fileNumber_;
  const std::string path = DayFileName(today, fileNumber_);
  file_.Open(path, platform::AppendFile::Mode::CreateTruncate);
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    path_ = path;
  }
  fileDate_ = today;
  lastExistenceCheck_ = now;
  if (cleanup_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(cleanupMutex_);
      cleanupRequested_ = true;
    }
    cleanupEvent_.notify_one();
  }
}

void CLogger::OpenDayFile() {
  const int today = Today();
  int highest = 0;
  for (const platform::FolderFile& f : platform::ListFolderFiles(folder_)) {
    int date = 0, number = 0;
    if (ParseName(f.name, prefix_, &date, &number) && date == today) highest = std::max(highest, number);
  }
  fileNumber_ = highest;
  fileDate_ = today;
  if (highest > 0) {
    const std::string path = DayFileName(today, highest);
    if (file_.Open(path, platform::AppendFile::Mode::Existing)) {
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
  // The file being written is the newest whatever its time stamp says.
  std::sort(files.begin(), files.end(), [&](const Entry& a, const Entry& b) {
    if ((a.path == current) != (b.path == current)) return a.path == current;
    return a.mtime > b.mtime;
  });
  for (size_t i = keep; i < files.size(); ++i)
    if (files[i].path != current || keep == 0) platform::RemoveFile(files[i].path);
}

TraceScope::TraceScope(const char* name, const char* format, ...) : live_(Logger().Writes(8)) {
  // Scopes open on every call, also on the request path: with nothing to write
  // they cost no text, no clock and no system call.
  if (!live_) return;
  name_ = name ? name : "";
  threadId_ = platform::CurrentThreadId();
  startMs_ = SteadyMs();
  if (format) {
    char buf[kLineBytes];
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
  if (!live_) return;
  Logger().Printf(8, "%s%s - end  [thread id=0x%X, time=%dms]", name_.c_str(), text_.c_str(), threadId_,
                  static_cast<int>(SteadyMs() - startMs_));
}

void TraceScope::Print(const char* format, ...) {
  if (!Logger().Writes(8)) return;
  char buf[kLineBytes];
  va_list a;
  va_start(a, format);
  std::vsnprintf(buf, sizeof buf, format, a);
  va_end(a);
  Logger().Printf(8, "%s%s", name_.c_str(), buf);
}

}  // namespace ka7::log
