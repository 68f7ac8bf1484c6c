#pragma once
// The log writer shared by the driver library and the server: time-stamped lines
// filtered by level, queued by any thread and appended by one writer thread to a
// day-stamped, numbered file that is replaced by the next number when it passes
// its size limit; a cleanup thread keeps only the newest files of the prefix.
#include "AppendFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  static constexpr int kQueueSlots = 999;
  static constexpr int kExistenceCheckMs = 5000;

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
  int level() const { return level_; }
  const std::string& folder() const { return folder_; }
  const std::string& prefix() const { return prefix_; }
  int maxCount() const { return maxCount_; }
  // Tests: a smaller size limit, and the tick and date sources (date as yyyymmdd).
  void SetFileSizeLimit(uint64_t bytes) { sizeLimit_ = bytes; }
  void SetClock(std::function<int64_t()> tickMs, std::function<int()> today);

  // Reopens today's last file (or starts the next), deletes old files and starts
  // the writer and cleanup threads; with a count of 0 it only deletes every file
  // of the prefix, so that nothing is written.
  void Start();
  // Drains the queue, writes the end line and joins both threads.
  void Stop();
  bool running() const { return running_; }

  void WriteW(int level, const char16_t* text) override;
  void Write(int level, const char* text) override;
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrintf(int level, const char* format, va_list args);

  bool Passes(int level) const { return level < 0 || level <= level_; }
  // Whether a line of this level would be written now: callers skip building
  // costly texts (packet dumps) for lines that would be dropped.
  bool Writes(int level) const { return running_ && maxCount_ > 0 && Passes(level); }
  std::string currentFile();

 private:
  void Enqueue(const std::string& line);
  void WriterThread();
  void CleanupThread();
  void WriteToFile(const std::string& text);
  void CheckFile();
  void OpenDayFile();
  void DeleteOldFiles();
  std::string Line(const std::string& text);
  std::string DayFileName(int date, int number) const;
  int64_t Tick() const;
  int Today() const;

  std::string folder_, prefix_ = "DebugKa7", tag_ = "Ka7";
  std::atomic<int> level_{10};
  std::atomic<int> maxCount_{100};
  uint64_t sizeLimit_ = kFileSizeLimit;
  std::function<int64_t()> tick_;
  std::function<int()> today_;

  // Writer-thread state (and set-up before it starts).
  std::mutex fileMutex_;  // guards path_ for readers of currentFile()
  int fileNumber_ = 0;
  int fileDate_ = 0;
  std::string path_;
  platform::AppendFile file_;
  int64_t lastExistenceCheck_ = 0;

  // The queue: slots reused in a ring, producers wait while it is full.
  std::mutex queueMutex_;
  std::condition_variable queueEvent_, queueSpace_;
  std::vector<std::string> slots_ = std::vector<std::string>(kQueueSlots);
  int readIndex_ = 0, writeIndex_ = 0;
  std::atomic<int> pending_{0};
  bool stop_ = false;
  std::atomic<bool> running_{false};
  std::thread writer_;

  std::mutex cleanupMutex_;
  std::condition_variable cleanupEvent_;
  bool cleanupRequested_ = false, cleanupQuit_ = false;
  std::thread cleanup_;
};

// The one logger of the process.
CLogger& Logger();

// Writes "<name><detail> - start[thread id=0x..]" at level 8 and, at the end of
// the scope, "<name><detail> - end  [thread id=0x.., time=Nms]".
class TraceScope {
 public:
  TraceScope(const char* name, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool live_;
  std::string name_, text_;
  unsigned threadId_ = 0;
  int64_t startMs_ = 0;
};

// UTF-16 to the narrow (UTF-8) form written to the log.
std::string Narrow(const char16_t* text);

}  // namespace ka7::log
