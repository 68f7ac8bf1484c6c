#pragma once
// The log writer shared by the driver library and the server: time-stamped lines
// filtered by level, queued by any thread and appended in batches by one writer
// thread to a day-stamped, numbered file that is replaced by the next number
// when it passes its size limit; a cleanup thread keeps only the newest files of
// the prefix. Queued lines reach the file within the flush delay, at a stop, at
// process exit, at a quick_exit() (with the end line) and before a fatal
// signal's default action.
#include "AppendFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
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
  // Lines wait at most this long before the writer puts them in the file, and
  // the writer is woken at once when this many lines or bytes wait: one write
  // per batch instead of one per line.
  static constexpr int kFlushDelayMs = 100;
  static constexpr int kBatchLines = 256;
  static constexpr size_t kBatchBytes = 64 * 1024;
  // A shared file's lock is held for one batch; a writer that holds it longer
  // (stopped) is not waited for beyond this.
  static constexpr int kSharedLockWaitMs = 1000;
  // How long a quick_exit() waits for the writer to put the queued lines and
  // the end line in the file (a shared file's lock, a slow disk).
  static constexpr int kQuickExitWaitMs = 2000;

  CLogger() = default;
  ~CLogger() override;
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // Set-up before Start. The folder is created when missing.
  void SetFolder(const std::string& folder);
  void SetPrefix(const std::string& prefix) { prefix_ = prefix; }
  void SetTag(const std::string& tag) { tag_ = " " + tag + " "; }
  void SetLevel(int level) { level_ = level; }
  void SetMaxCount(int count) { maxCount_ = count; }
  int level() const { return level_; }
  const std::string& folder() const { return folder_; }
  const std::string& prefix() const { return prefix_; }
  int maxCount() const { return maxCount_; }
  // Tests: a smaller size limit, and the tick and date sources (date as yyyymmdd).
  void SetFileSizeLimit(uint64_t bytes) { sizeLimit_ = bytes; }
  void SetClock(std::function<int64_t()> tickMs, std::function<int()> today);
  // Tests: the clock of the lines' time stamps (the system's real time by default).
  void SetWallClock(std::function<timespec()> now) { wall_ = std::move(now); }
  // Tests: how long lines may wait for the writer (kFlushDelayMs by default).
  void SetFlushDelayMs(int ms) { flushDelayMs_ = ms > 0 ? ms : 1; }
  // Other processes may write the same files (a log index they share): each
  // batch is written under the file's lock and by the file's own size, and a
  // full file is followed by the newest file of the day that another writer may
  // have begun already, or by a new one; no file is emptied.
  void SetShared(bool shared) { shared_ = shared; }
  bool shared() const { return shared_; }

  // Reopens today's last file (or starts the next), deletes old files and starts
  // the writer and cleanup threads; with a count of 0 it only deletes every file
  // of the prefix, so that nothing is written.
  void Start();
  // Drains the queue, writes the end line and joins both threads.
  void Stop();
  // As Stop, but waits at most `timeoutMs` for the writer's end line; true
  // when it is in the file. A writer that is not done in time is left (the
  // process ends next), and so is the clean-up thread.
  bool StopWithin(int timeoutMs);
  bool running() const { return running_; }
  // Has the writer put every line queued so far into the file, within `timeoutMs`;
  // false when it did not finish in time or does not run.
  bool Flush(int timeoutMs);
  // Puts the lines still queued into the file from a fatal signal's handler:
  // no allocation; waits at most about 0.2 s for the queue and for a batch on its
  // way, then gives up (the thread holding them may be the one that crashed).
  void FlushFromSignal();

  void WriteW(int level, const char16_t* text) override;
  void Write(int level, const char* text) override;
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrintf(int level, const char* format, va_list args);

  bool Passes(int level) const { return level < 0 || level <= level_; }
  // Whether a line of this level would be written now: callers skip building
  // costly texts (packet dumps) for lines that would be dropped.
  bool Writes(int level) const { return running_ && maxCount_ > 0 && Passes(level); }
  std::string currentFile();
  // Lines written to files so far and the writes they took (tests).
  uint64_t linesWritten() const { return linesWritten_; }
  uint64_t fileWrites() const { return fileWrites_; }

 private:
  friend class TraceScope;
  // A line is built in place: time stamp, tag, text, CR LF.
  struct LineBuffer;
  void Enqueue(const char* line, size_t length);
  // The process's logger across a fork (see there).
  static void BeforeFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
  // The process's logger at a quick_exit(): the host's threads stay where
  // they are (one may wait in a call on the body), the log ends whole.
  static void EndAtQuickExit();
  void WriterThread();
  void CleanupThread();
  // Writes a batch of whole lines, starting new files where the size limit says.
  void WriteBatch(const std::string& text, const std::vector<uint32_t>& lengths);
  void WriteOne(const std::string& line);
  void WriteSpan(const char* data, size_t size);
  void CheckExistence();
  void EndCutLine();
  void CheckFile();
  // The shared form: the open file taken under its lock, and the next file.
  void TakeSharedFile();
  void ReleaseSharedFile();
  void OpenNextSharedFile();
  // A new current file: its path and date kept, the cleanup asked to run.
  void BeganFile(const std::string& path, int today);
  // The highest number of the prefix's files of that date (0: none).
  int HighestNumberOf(int date) const;
  // A batch is due when enough lines or bytes wait, or someone waits for it. Under queueMutex_.
  bool Due() const;
  void OpenDayFile();
  void DeleteOldFiles();
  std::string Line(const std::string& text);
  std::string DayFileName(int date, int number) const;
  int64_t Tick() const;
  int Today() const;

  std::string folder_, prefix_ = "DebugKa7";
  std::string tag_ = " Ka7 ";  // with the blanks around it, as it stands in every line
  std::atomic<int> level_{10};
  std::atomic<int> maxCount_{100};
  uint64_t sizeLimit_ = kFileSizeLimit;
  std::function<int64_t()> tick_;
  std::function<int()> today_;
  std::function<timespec()> wall_;
  int flushDelayMs_ = kFlushDelayMs;

  // Writer-thread state (and set-up before it starts).
  std::mutex fileMutex_;  // guards path_ for readers of currentFile()
  int fileNumber_ = 0;
  int fileDate_ = 0;
  std::string path_;
  platform::AppendFile file_;
  int64_t fileSize_ = 0;  // of the open file, kept here instead of asked per line
  int64_t lastExistenceCheck_ = 0;
  bool shared_ = false;
  bool locked_ = false;  // the shared file's lock is ours (writer thread)
  std::atomic<uint64_t> linesWritten_{0}, fileWrites_{0};

  // The queue: whole lines one after another, with their lengths; the writer
  // takes all of it at once. Producers wait while kQueueSlots - 1 lines wait.
  std::mutex queueMutex_;
  std::condition_variable queueEvent_, queueSpace_, flushed_;
  std::string queued_;
  std::vector<uint32_t> queuedLengths_;
  uint64_t queuedTotal_ = 0;   // lines ever queued
  uint64_t writtenTotal_ = 0;  // of those, lines the writer has finished with
  // The writer sleeps with nothing queued (the next line wakes it), or for the
  // flush delay (only a due batch wakes it: lines that come meanwhile wait for it).
  bool writerIdle_ = false;
  bool writerWaiting_ = false;
  bool writerBusy_ = false;     // the writer holds a batch outside the lock
  bool writerEnded_ = false;    // the writer has written the end line
  int flushRequests_ = 0;       // callers of Flush waiting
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
  static constexpr size_t kNameBytes = 127;
  static constexpr size_t kDetailBytes = 511;
  // The start or end line: the name and detail, then the words of each.
  void Line(bool end) const;

  bool live_;
  unsigned threadId_ = 0;
  int64_t startMs_ = 0;
  size_t nameSize_ = 0, headSize_ = 0;
  // The name and the detail one after the other, kept for the end line (a
  // scope opens on every call: no allocation, the detail formatted once).
  char head_[kNameBytes + kDetailBytes + 1];
};

// UTF-16 to the narrow (UTF-8) form written to the log.
std::string Narrow(const char16_t* text);
// The same into `size` bytes, cut to size - 1 between characters and ended with
// a zero; returns the length written.
size_t NarrowInto(char* out, size_t size, const char16_t* text);
// The length of a UTF-8 text without the character its end cuts into (a lead
// byte whose continuation bytes are missing); `length` when it ends whole.
size_t WholeUtf8Length(const char* text, size_t length);

}  // namespace ka7::log
