#pragma once
// The control program's one log writer: time-stamped lines filtered by level,
// appended at once (direct mode) or queued for its thread (every 3 seconds),
// day-stamped file names, size rotation and deletion of old files.
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

struct AppConfig;

class LogWriter : public QThread {
 public:
  LogWriter();
  ~LogWriter() override;

  // After the settings are read: size limit, folder, old files, file name.
  void init();
  void write(const char* text, int level);
  void writeLine(const QString& text, int level);
  void writeHex(const char* tag, const void* bytes, int count, int level);
  void writeMerge(const char* text);
  QStringList listLogFiles(bool onlyStandardNames) const;
  void stop();

  QString currentFilePath() const;

  // For tests: the settings record read for LOG keys (default g_appConfig),
  // the clock, the folder and the queue period.
  void setConfig(const AppConfig* config);
  void setClock(std::function<QDateTime()> clock);
  void setFolder(const QString& folder);
  void setFlushPeriodMs(int ms);
  // Whether another program may write its log into the same folder (its data
  // folder could not be locked). Then every file this writer starts is one
  // that no other has: a name taken already moves on to the next second's.
  // Before init().
  void setFolderShared(bool shared);

 protected:
  void run() override;

 private:
  void makeFileName();
  void deleteOldLogs();
  // Has the file open for the next write, rotating when the size limit is
  // reached. Holds `mutex`.
  bool openForWrite();
  // Appends to the open file and counts what it took. Holds `mutex`.
  void append(const QByteArray& bytes);
  QDateTime now() const;
  // folder + "/ka7control_yyyyMMdd-hhmmss.log" for the given time.
  QString stampedPath(const QDateTime& time) const;
  // Names the file of a start or a rotation at `time`. Holds `mutex`.
  void nameFile(const QDateTime& time);
  // Opens `filePath` in `mode`; in a shared folder the first open of a name
  // makes the file, moving on to a free name when it exists. Holds `mutex`.
  bool openNamedFile(QIODevice::OpenMode mode);
  // Decides, under `mutex`, whether a dump at `time` is followed by a ruler.
  bool takeRulerTurn(const QDateTime& time, int everySeconds);

  bool stopFlag = false;
  QStringList pendingLines;
  mutable QMutex mutex;
  QString folder;
  QString filePath;
  qint64 maxFileSize = 0;

  const AppConfig* config_;
  std::function<QDateTime()> clock_;
  QString lastRuler_ = QStringLiteral("00000000000000");
  int flushPeriodMs_ = 3000;
  bool folderFixed_ = false;  // setFolder() overrides the data folder in init()
  bool folderShared_ = false;
  QDateTime nameTime_;        // the time in the current file's name
  bool nameMade_ = false;     // the current name's file was made by this writer
  // The file stays open between lines, its size counted here; at most once a
  // second (and at every open) the size is taken from the file again, and a
  // file deleted meanwhile is made anew.
  QFile file_;
  qint64 fileSize_ = 0;
  QDateTime lastCheck_;
};

extern LogWriter g_LogWriter;
