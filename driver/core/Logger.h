#pragma once
// The log writer shared by the driver library and the server: time-stamped lines
// filtered by level, queued and appended by a writer thread to a day-stamped,
// numbered file; the oldest files beyond the kept count are deleted.
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ka7::log {

class CLoggerIf {
 public:
  virtual ~CLoggerIf() = default;
  virtual void WriteW(int level, const char16_t* text) = 0;
  virtual void Write(int level, const char* text) = 0;
};

class CLogger : public CLoggerIf {
 public:
  static constexpr uint64_t kFileSizeLimit = 0x500000;

  CLogger() = default;
  ~CLogger() override;
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // Set-up before Start. The folder is created when missing.
  void SetFolder(const std::string& folder);
  void SetPrefix(const std::string& prefix) { prefix_ = prefix; }
  void SetTag(const std::string& tag) { tag_ = tag; }
  void SetLevel(int level) { level_ = level; }
  void SetMaxCount(int count) { maxCount_ = count; }

  // Opens today's next file and starts the writer; with a count of 0 only deletes
  // old files, so that nothing is written.
  void Start();
  // Drains the queue, writes the end line and joins the writer.
  void Stop();
  bool running() const { return running_; }

  void WriteW(int level, const char16_t* text) override;
  void Write(int level, const char* text) override;
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrintf(int level, const char* format, va_list args);

  bool Passes(int level) const { return level < 0 || level <= level_; }
  const std::string& currentFile() const { return path_; }

 private:
  void WriterThread();
  void WriteRaw(const std::string& text);
  void CheckFile();
  void OpenDayFile();
  void DeleteOldFiles();

  std::string folder_, prefix_ = "DebugKa7", tag_ = "Ka7";
  int level_ = 10;
  int maxCount_ = 100;
  int fileNumber_ = 0;
  int fileDate_ = 0;  // yyyymmdd of the current file
  std::string path_;
  int fd_ = -1;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool stop_ = false;
  bool running_ = false;
  std::thread writer_;
};

// The one logger of the process.
CLogger& Logger();

// Writes "<name><text> - start[...]" at level 8 and, at the end of the scope,
// "<name><text> - end  [..., time=Nms]".
class TraceScope {
 public:
  TraceScope(const char* name, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::string name_, text_;
  unsigned threadId_;
  int64_t startMs_;
};

}  // namespace ka7::log
