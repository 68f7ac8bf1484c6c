#include "LogWriter.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "AppConfig.h"
#include "AppVersion.h"
#include "DataFolders.h"
#include "ProcessFlags.h"

LogWriter g_LogWriter;

namespace {

constexpr qint64 kMiB = 1048576;
// How often the open file is looked at again (size, and whether it was deleted).
constexpr qint64 kFileCheckMs = 1000;
// "ka7control_yyyyMMdd-hhmmss.log"
constexpr int kStandardNameLength = 30;
const char kLineTimeFormat[] = "yyyy-MM-dd hh:mm:ss.zzz";
const char kCompactTimeFormat[] = "yyyyMMddhhmmss";

QString rulerLine() {
  QString line = QStringLiteral(" -Ruler-{");
  for (int i = 0; i < 4; ++i) line += QStringLiteral(" 0 1 2 3 4 5 6 7 8 9 A B C D E F");
  line += QStringLiteral(" }");
  return line;
}

// Seconds of the day from characters 9..14 of the compact date-time text.
int secondsOfDay(const QString& compact) {
  const int h = compact.mid(8, 2).toInt();
  const int m = compact.mid(10, 2).toInt();
  const int s = compact.mid(12, 2).toInt();
  return h * 3600 + m * 60 + s;
}

bool allDigits(QStringView text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The date in characters 12..19 of a standard name; invalid when not a real date.
QDate nameDate(const QString& name) {
  const QStringView digits = QStringView(name).mid(11, 8);
  if (digits.size() != 8 || !allDigits(digits)) return {};
  return QDate(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
}

}  // namespace

LogWriter::LogWriter() : config_(&g_appConfig) {}

LogWriter::~LogWriter() {
  // Shutdown normally joins the thread; a writer destroyed while it still runs
  // must not take the process down with it.
  if (isRunning()) {
    stop();
    wait();
  }
}

void LogWriter::setConfig(const AppConfig* config) { config_ = config ? config : &g_appConfig; }

void LogWriter::setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

void LogWriter::setFolder(const QString& newFolder) {
  QMutexLocker lock(&mutex);
  folder = newFolder;
  folderFixed_ = true;
}

void LogWriter::setFlushPeriodMs(int ms) { flushPeriodMs_ = std::max(ms, 1); }

void LogWriter::setFolderShared(bool shared) {
  QMutexLocker lock(&mutex);
  folderShared_ = shared;
}

// The local time of now. Asking for the local time looks at the system's zone
// file each time; the zone's offset is asked once per second and thread instead.
QDateTime LogWriter::now() const {
  if (clock_) return clock_();
  thread_local qint64 second = std::numeric_limits<qint64>::min();
  thread_local int offset = 0;
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  if (s != second) {
    offset = QDateTime::fromSecsSinceEpoch(s).offsetFromUtc();
    second = s;
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

QString LogWriter::currentFilePath() const {
  QMutexLocker lock(&mutex);
  return filePath;
}

void LogWriter::init() {
  {
    QMutexLocker lock(&mutex);
    maxFileSize = config_->logSimpleName ? 0 : std::max<qint64>(config_->logRemakeSizeMega, 0) * kMiB;
    if (!folderFixed_) folder = GetDataFolder();
  }
  deleteOldLogs();
  {
    QMutexLocker lock(&mutex);
    makeFileName();
    stopFlag = false;
  }
}

QString LogWriter::stampedPath(const QDateTime& time) const {
  return folder + QStringLiteral("/ka7control") + time.toString(QStringLiteral("_yyyyMMdd-hhmmss")) +
         QStringLiteral(".log");
}

// Holds `mutex`.
void LogWriter::makeFileName() {
  file_.close();
  if (config_->logSimpleName) {
    filePath = folder + QStringLiteral("/ka7control.log");
    nameMade_ = true;  // one name, whoever else writes
    if (QFileInfo::exists(filePath)) RemoveFile(filePath);
  } else {
    nameFile(now());
  }
  qDebug().noquote() << "### log file path:" << filePath;
}

// Holds `mutex`.
void LogWriter::nameFile(const QDateTime& time) {
  nameTime_ = time;
  filePath = stampedPath(time);
  nameMade_ = false;
}

// Holds `mutex`.
bool LogWriter::openNamedFile(QIODevice::OpenMode mode) {
  // Another program's file is never written into: at the first open of a
  // name the file is made, and a name taken moves on by a second (a minute
  // of names at most; then the line is lost).
  const bool claim = folderShared_ && !nameMade_;
  for (int tries = 0; tries < 60; ++tries) {
    file_.setFileName(filePath);
    if (file_.open(claim ? mode | QIODevice::NewOnly : mode)) {
      nameMade_ = true;
      return true;
    }
    if (!claim || !QFileInfo::exists(filePath)) return false;
    nameFile(nameTime_.addSecs(1));
    qDebug().noquote() << "### log file path:" << filePath;
  }
  return false;
}

QStringList LogWriter::listLogFiles(bool onlyStandardNames) const {
  QString dirPath;
  {
    QMutexLocker lock(&mutex);
    dirPath = folder;
  }
  QStringList result;
  if (dirPath.isEmpty()) return result;
  const QDir dir(dirPath);
  if (!dir.exists()) return result;

  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("ka7control_.*\\.log")),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : entries) {
    if (!pattern.match(name).hasMatch()) continue;
    if (onlyStandardNames && name.size() != kStandardNameLength) continue;
    result << name;
  }
  std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
    const int byCase = QString::compare(a, b, Qt::CaseInsensitive);
    return byCase != 0 ? byCase < 0 : a < b;
  });
  return result;
}

void LogWriter::deleteOldLogs() {
  // The settings loader keeps the value within 1..365; hold to that here too so a
  // record without defaults never deletes today's files.
  const int days = std::clamp(config_->logBackupDays, 1, 365);
  const QDate cutOff = now().date().addDays(-days);
  QString dirPath;
  {
    QMutexLocker lock(&mutex);
    dirPath = folder;
  }
  for (const QString& name : listLogFiles(true)) {
    const QDate date = nameDate(name);
    if (!date.isValid() || date < cutOff) RemoveFile(dirPath + QLatin1Char('/') + name);
  }
}

// Holds `mutex`.
bool LogWriter::openForWrite() {
  if (filePath.isEmpty()) {  // before init(): the line is lost
    file_.close();
    return false;
  }
  const QDateTime time = now();
  if (file_.isOpen() && file_.fileName() == filePath &&
      (!lastCheck_.isValid() || qAbs(lastCheck_.msecsTo(time)) >= kFileCheckMs)) {
    lastCheck_ = time;
    const QFileInfo info(filePath);
    if (!info.exists()) file_.close();  // deleted under us: made anew below
    else fileSize_ = info.size();
  }
  const bool open = file_.isOpen() && file_.fileName() == filePath;
  const qint64 size = open ? fileSize_ : QFileInfo(filePath).size();
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
  bool reopen = !open;
  if (maxFileSize > 0 && size >= maxFileSize) {
    const QString next = stampedPath(time);
    // A second rotation within one second gets the same name; starting that file
    // afresh would throw away what the first rotation wrote, so keep appending.
    if (next != filePath) {
      nameFile(time);
      qDebug().noquote() << "### log file path:" << filePath;
      // A file of that name already there (a run of that second) is
      // appended to, never emptied.
      reopen = true;
    }
  }
  if (!reopen) return true;
  file_.close();
  // A file appended to may end in a line cut off (a run killed while writing,
  // a full disk): the next line starts on a line of its own.
  QByteArray endOfCut;
  if (!folderShared_ || nameMade_) {
    QFile peek(filePath);
    char last = '\n';
    if (peek.open(QIODevice::ReadOnly) && peek.size() > 0 && peek.seek(peek.size() - 1) && peek.getChar(&last) &&
        last != '\n')
      endOfCut = last == '\r' ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
  }
  if (!openNamedFile(mode)) return false;
  fileSize_ = file_.size();
  lastCheck_ = time;
  if (!endOfCut.isEmpty()) append(endOfCut);
  return file_.isOpen();
}

// Holds `mutex`.
void LogWriter::append(const QByteArray& bytes) {
  const qint64 written = file_.write(bytes);
  if (written > 0) fileSize_ += written;
  // A failed write: the line is lost, and the next one opens the file again.
  if (written != bytes.size()) file_.close();
}

void LogWriter::write(const char* text, int level) {
  if (level > config_->logLevel) return;
  if (!text) {
    qWarning("LogWriter::write: null text refused");
    return;
  }
  writeLine(QString::fromUtf8(text), level);
}

void LogWriter::writeLine(const QString& text, int level) {
  if (level > config_->logLevel) return;
  if (text.startsWith(QStringLiteral("###"))) {
    qDebug().noquote() << text;
    return;
  }
  const QString line = now().toString(QString::fromLatin1(kLineTimeFormat)) + QLatin1Char(' ') + text +
                       QStringLiteral("\r\n");

  QMutexLocker lock(&mutex);
  if (!config_->logDirect) {
    pendingLines << line;
    return;
  }
  // One write at once, unbuffered: a crash loses nothing already logged.
  if (openForWrite()) append(line.toUtf8());
}

bool LogWriter::takeRulerTurn(const QDateTime& time, int everySeconds) {
  const QString current = time.toString(QString::fromLatin1(kCompactTimeFormat));
  QMutexLocker lock(&mutex);
  if (current == lastRuler_) return false;
  // After midnight the difference is negative: no ruler until the time of day
  // again passes the last ruler's by the period.
  if (secondsOfDay(current) - secondsOfDay(lastRuler_) < everySeconds) return false;
  lastRuler_ = current;
  return true;
}

void LogWriter::writeHex(const char* tag, const void* bytes, int count, int level) {
  if (level > config_->logLevel) return;
  if (!bytes || count < 0) count = 0;

  QString line = QString::fromUtf8(tag ? tag : "").left(8).leftJustified(8, QLatin1Char(' '));
  line += QStringLiteral(": ");
  const auto* p = static_cast<const unsigned char*>(bytes);
  static const char digits[] = "0123456789ABCDEF";
  line.reserve(line.size() + 2 * count);
  for (int i = 0; i < count; ++i) {
    line += QLatin1Char(digits[p[i] >> 4]);
    line += QLatin1Char(digits[p[i] & 0x0F]);
  }
  writeLine(line, 1);

  const int ruler = config_->logCommandRuler;
  if (ruler <= 0) return;
  if (ruler == 1 || takeRulerTurn(now(), ruler)) writeLine(rulerLine(), 1);
}

void LogWriter::writeMerge(const char* text) {
  if (3 > config_->logLevel) return;
  writeLine(QStringLiteral("[[MRG]] ") + now().toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1Char('V') +
                GetVersionText(true) + QLatin1Char(' ') + QString::fromUtf8(text ? text : ""),
            3);
}

void LogWriter::stop() {
  QMutexLocker lock(&mutex);
  stopFlag = true;
}

void LogWriter::run() {
  if (config_->logDirect) return;
  for (;;) {
    QThread::msleep(static_cast<unsigned long>(flushPeriodMs_));
    QMutexLocker lock(&mutex);
    if (!pendingLines.isEmpty()) {
      if (openForWrite()) {
        QByteArray batch;
        for (const QString& line : std::as_const(pendingLines)) batch += line.toUtf8();
        append(batch);
      }
      pendingLines.clear();
    }
    if (stopFlag) {
      stopFlag = false;
      return;
    }
  }
}
