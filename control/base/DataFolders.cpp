#include "DataFolders.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>

#include "AppConfig.h"
#include "FileOps.h"
#include "LastError.h"
#include "Settings.h"
#include "Utilities.h"

namespace {

// Each folder is worked out once per run; later calls see the same text even
// when the folder has been removed in the meantime.
struct FolderCache {
  QMutex mutex;
  bool hasLocalBase = false;
  bool hasProgramBase = false;
  bool hasData = false;
  bool hasPictures = false;
  bool hasCameraUnit = false;
  QString localBase;
  QString programBase;
  QString data;
  QString pictures;
  QString cameraUnit;
  FolderWriteRefusal refusal;
  FolderWriteRefusal readRefusal;
};

FolderCache& Cache() {
  static FolderCache cache;
  return cache;
}

QString BaseFolder(const QString& key) {
  return ChooseBaseFolder(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation),
                          key);
}

QString LocalBaseLocked(FolderCache& c) {
  if (!c.hasLocalBase) {
    c.localBase = BaseFolder(QStringLiteral("appdata/local"));
    c.hasLocalBase = true;
  }
  return c.localBase;
}

// Removing the destination first would destroy the source when both name the
// same file.
bool IsSameFile(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

QString ChooseBaseFolder(const QStringList& locations, const QString& key) {
  if (locations.isEmpty()) return QString();
  for (qsizetype i = locations.size() - 1; i > 0; --i) {
    QString entry = locations.at(i);
    entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (entry.contains(key, Qt::CaseInsensitive)) return entry;
  }
  QString first = locations.first();
  first.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return first;
}

QString GetDataFolder() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  if (!c.hasData) {
    QString folder = LocalBaseLocked(c) + QStringLiteral("/Orvel");
    MakePath(folder);
    folder += QStringLiteral("/Ka7 Control");
    MakePath(folder);
    c.data = folder;
    c.hasData = true;
  }
  return c.data;
}

void ForgetDataFolders() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  c.refusal = FolderWriteRefusal();
  c.readRefusal = FolderWriteRefusal();
  c.hasLocalBase = c.hasProgramBase = c.hasData = c.hasPictures = c.hasCameraUnit = false;
  c.localBase.clear();
  c.programBase.clear();
  c.data.clear();
  c.pictures.clear();
  c.cameraUnit.clear();
}

QString GetProgramDataFolder() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  if (!c.hasProgramBase) {
    c.programBase = BaseFolder(QStringLiteral("ProgramData"));
    c.hasProgramBase = true;
  }
  return c.programBase;
}

QString GetPicturesFolder() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  if (!c.hasPictures) {
    c.pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                 QStringLiteral("/Ka7 Control");
    c.hasPictures = true;
  }
  return c.pictures;
}

QString GetCameraUnitImageFolder() {
  // Any writable folder serves; keeping it inside the data folder keeps every
  // file of the user in one place.
  const QString data = GetDataFolder();
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  if (!c.hasCameraUnit) {
    c.cameraUnit = data + QStringLiteral("/Qm88Images");
    MakePath(c.cameraUnit);
    c.hasCameraUnit = true;
  }
  return c.cameraUnit;
}

QString GetIniFilePath() { return GetDataFolder() + QStringLiteral("/ka7control.ini"); }

QString GetWizardModeXmlPath() { return GetDataFolder() + QStringLiteral("/WizardMode.xml"); }

QString GetWizardModeXmlResource() { return QStringLiteral(":/AssistGuide/XML/WizardMode.xml"); }

QString FreeCaptureFilePath(const QString& folder, const QString& suffix, const QDateTime& now) {
  // A minute of captures within one second is more than a finger makes.
  for (int second = 0; second < 60; ++second) {
    const QString path = folder + QStringLiteral("/Image") +
                         now.addSecs(second).toString(QStringLiteral("yyyyMMddhhmmss")) + suffix;
    if (!QFileInfo::exists(path)) return path;
  }
  return {};
}

QString MakeImageFilePathPng() {
  return FreeCaptureFilePath(g_appConfig.cameraDestination, QStringLiteral(".png"), QDateTime::currentDateTime());
}

QString MakeImageFilePathJpg() {
  return FreeCaptureFilePath(GetCameraUnitImageFolder(), QStringLiteral(".jpg"), QDateTime::currentDateTime());
}

QString CopyResourceFile(const QString& resourceFolder, const QString& fileName, int* error) {
  const QString source = resourceFolder.isEmpty() ? QStringLiteral(":/") + fileName
                                                  : resourceFolder + QLatin1Char('/') + fileName;
  const QString destination = GetDataFolder() + QLatin1Char('/') + fileName;
  // The old copy goes first: a failed copy must leave no stale file behind.
  RemoveFile(destination);
  QFile in(source);
  // A resource that is not there is not the folder's fault.
  if (!in.open(QIODevice::ReadOnly)) return destination;
  const QByteArray bytes = in.readAll();
  // Whole or not at all, with the system's reason when the folder refuses it
  // (a disk that fills during the start). Resources are read-only and so
  // would be their copies: written as the user's files are.
  if (!ka7::platform::WriteFileAtomic(QFile::encodeName(destination).toStdString(), bytes.constData(),
                                      static_cast<size_t>(bytes.size())) &&
      error)
    *error = static_cast<int>(ka7::platform::GetLastError());
  return destination;
}

QString CopyResourceFileReplace(const QString& resourceFolder, const QString& fileName) {
  return CopyResourceFile(resourceFolder, fileName);
}

int CopyFolderFiles(const QString& sourceFolder, const QString& destinationFolder) {
  const QDir source(sourceFolder);
  if (sourceFolder.isEmpty() || !source.exists()) return 0;
  const QDir destination(destinationFolder);
  if (destination.exists() && source.canonicalPath() == destination.canonicalPath()) {
    qDebug() << "*** CopyFolderFiles : same folder = skip" << sourceFolder;
    return 0;
  }
  const QFileInfoList files = source.entryInfoList(
      {QStringLiteral("*.*")}, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
      QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& file : files) {
    const QString target = destination.filePath(file.fileName());
    RemoveFile(target);
    if (QFile::copy(file.filePath(), target)) SetFullPermissions(target);
  }
  return 0;
}

bool CopyWithFullPermissions(const QString& source, const QString& destination) {
  if (IsSameFile(source, destination)) {
    qDebug() << "*** CopyWithFullPermissions : same file = skip" << source;
    return false;
  }
  if (!RemoveFile(destination)) {
    qDebug() << "*** CopyWithFullPermissions : Remove ERROR!!";
    return false;
  }
  if (QFile::copy(source, destination)) {
    SetFullPermissions(destination);
    return true;
  }
  qDebug() << "*** CopyWithFullPermissions : Copy ERROR!!";
  return false;
}

bool SetFullPermissions(const QString& path) {
  // As the user's umask keeps new files, but never writable by others: these
  // copies live in the user's own folder, and world-writable data files there
  // would let any local user change them.
  return ::chmod(QFile::encodeName(path).constData(), ka7::platform::UmaskedMode(0664)) == 0;
}

QString WorkFilePath(const QString& target) {
  const QFileInfo info(target);
  return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

bool RemoveFile(const QString& path) {
  const QFileInfo info(path);
  // A dangling link still has to go, so a link counts as present.
  if (path.isEmpty() || (!info.exists() && !info.isSymLink())) {
    qDebug() << "*** RemoveFile : NONE = skip";
    return true;
  }
  if (info.isDir() && !info.isSymLink()) {
    qDebug() << "*** RemoveFile : folder = refused" << path;
    return false;
  }
  // Never change the rights of whatever a link points at.
  if (!info.isSymLink()) SetFullPermissions(path);
  return QFile::remove(path);
}

bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

bool MakePath(const QString& folderPath) {
  QString path = folderPath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  if (path.size() < 2) return true;
  for (qsizetype i = 1; i < path.size(); ++i) {
    const QChar ch = path.at(i);
    if (ch == QLatin1Char(':')) {
      // A drive ("C:") and its separator are never created.
      ++i;
      continue;
    }
    if (ch != QLatin1Char('/')) continue;
    const QString level = path.left(i);
    if (QDir(level).exists()) continue;
    QDir().mkdir(level);
    // Checked again rather than trusting mkdir: another process may have made it.
    if (!QDir(level).exists()) return false;
  }
  return true;
}

void ListFilesWithSuffix(const QString& folder, const QString& suffix, QStringList& result) {
  if (suffix.isEmpty()) {
    // Every name ends with the empty text, "." and ".." included.
    qDebug() << "*** ListFilesWithSuffix : empty suffix = skip";
    return;
  }
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return;
  const qsizetype n = suffix.size();
  const QStringList entries = dir.entryList(QDir::NoFilter, QDir::Name);
  for (const QString& name : entries) {
    const QString tail = name.right(n).toLower();
    if (tail.size() == n && tail == suffix) result.append(name);
  }
}

QStringList ListIniFiles() {
  QStringList names;
  const QDir dir(SettingsExportFolder());
  if (!dir.exists()) return names;
  const QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& file : files) {
    if (!ReadIniDataVersion(file.filePath(), true)) continue;
    names.append(file.fileName().remove(QStringLiteral(".ini"), Qt::CaseInsensitive));
  }
  return names;
}

void PrepareDataFolders() { GetDataFolder(); }

FolderWriteRefusal CheckFolderWritable(const QString& folder) {
  // A block's worth: a full disk still takes an empty file.
  const QByteArray bytes(4096, 'k');
  const std::string path = QFile::encodeName(folder + QStringLiteral("/.ka7-write-check")).toStdString();
  FolderWriteRefusal r;
  if (ka7::platform::WriteFileAtomic(path, bytes.constData(), static_cast<size_t>(bytes.size()))) {
    ka7::platform::RemoveFile(path);
    return r;
  }
  return RefusalOfError(static_cast<int>(ka7::platform::GetLastError()));
}

FolderWriteRefusal RefusalOfError(int error) {
  FolderWriteRefusal r;
  r.why = qt_error_string(error);
  switch (error) {
    case EROFS: r.kind = FolderWriteRefusal::kReadOnly; break;
    case ENOSPC:
    case EDQUOT: r.kind = FolderWriteRefusal::kFull; break;
    case EACCES:
    case EPERM: r.kind = FolderWriteRefusal::kNoAccess; break;
    default: r.kind = FolderWriteRefusal::kOther; break;
  }
  return r;
}

FolderWriteRefusal CheckFolderReadable(const QString& folder, const QString& file) {
  if (!ka7::platform::FolderListable(QFile::encodeName(folder).toStdString()))
    return RefusalOfError(static_cast<int>(ka7::platform::GetLastError()));
  std::string bytes;
  if (!file.isEmpty() && !ka7::platform::ReadFileBytes(QFile::encodeName(file).toStdString(), &bytes, 1)) {
    const int err = static_cast<int>(ka7::platform::GetLastError());
    if (err != ENOENT) return RefusalOfError(err);
  }
  return {};
}

bool SaveImageWhole(const QImage& image, const QString& path, const char* format, QString* why) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) {
    if (why) *why = QStringLiteral("the picture could not be encoded");
    return false;
  }
  if (ka7::platform::WriteFileAtomic(QFile::encodeName(path).toStdString(), bytes.constData(),
                                     static_cast<size_t>(bytes.size())))
    return true;
  if (why) *why = qt_error_string(static_cast<int>(ka7::platform::GetLastError()));
  return false;
}

void SetDataFolderRefusal(const FolderWriteRefusal& refusal) {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  c.refusal = refusal;
}

FolderWriteRefusal DataFolderRefusal() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  return c.refusal;
}

void SetDataFolderReadRefusal(const FolderWriteRefusal& refusal) {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  c.readRefusal = refusal;
}

FolderWriteRefusal DataFolderReadRefusal() {
  FolderCache& c = Cache();
  QMutexLocker lock(&c.mutex);
  return c.readRefusal;
}
