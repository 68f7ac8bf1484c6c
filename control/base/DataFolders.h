#pragma once
// The per-user data folder, the other standard folders, fixed file paths,
// copies out of the embedded resources and small file helpers.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QImage;

// Among `locations` (most specific first), the last whose text contains `key`
// (case ignored); the first when none does; empty for an empty list.
QString ChooseBaseFolder(const QStringList& locations, const QString& key);

QString GetDataFolder();
// Forgets the folders worked out so far: a program start (ApplicationInit) works
// them out afresh from the environment it runs in.
void ForgetDataFolders();
// The same folder under the second name some forms call.
inline QString GetDataFolder2() { return GetDataFolder(); }
QString GetProgramDataFolder();
QString GetPicturesFolder();
QString GetCameraUnitImageFolder();

QString GetIniFilePath();
// The file in the data folder whose lock a running program holds: one
// program per data folder.
inline constexpr char kDataFolderLockName[] = "OrvelKa7Control.lock";
QString GetWizardModeXmlPath();
QString GetWizardModeXmlResource();

// A capture's file: the folder, "/Image", the time stamp and the suffix. A
// capture within the same second as an earlier one keeps both: it takes the
// next second that names no file yet. Empty when a minute of names is taken.
QString FreeCaptureFilePath(const QString& folder, const QString& suffix, const QDateTime& now);
QString MakeImageFilePathPng();
QString MakeImageFilePathJpg();

// On failure `error`, when given, receives the system's error number.
QString CopyResourceFile(const QString& resourceFolder, const QString& fileName, int* error = nullptr);
QString CopyResourceFileReplace(const QString& resourceFolder, const QString& fileName);
int CopyFolderFiles(const QString& sourceFolder, const QString& destinationFolder);
bool CopyWithFullPermissions(const QString& source, const QString& destination);
// Rights of a copy: those of a new file under the umask, never writable by others.
bool SetFullPermissions(const QString& path);
bool RemoveFile(const QString& path);
// A file is written under a work name beside its target, "." + name + ".part",
// and then renamed over it: a failed write leaves no half file under the name.
QString WorkFilePath(const QString& target);
// The longest file name (UTF-8 bytes) whose work name a file system still
// takes (255 bytes).
constexpr int kMaxWorkedFileNameBytes = 255 - 6;
bool FileExists(const QString& path);
bool MakePath(const QString& folderPath);
void ListFilesWithSuffix(const QString& folder, const QString& suffix, QStringList& result);
QStringList ListIniFiles();
void PrepareDataFolders();

// Why a folder takes no file now: a small file is written there and removed.
struct FolderWriteRefusal {
  enum Kind { kNone, kReadOnly, kFull, kNoAccess, kOther };
  Kind kind = kNone;
  QString why;  // the system's words; empty when the folder took the file
  bool refused() const { return kind != kNone; }
};
FolderWriteRefusal CheckFolderWritable(const QString& folder);
// The refusal that a system error number stands for.
FolderWriteRefusal RefusalOfError(int error);
// Why the folder's files cannot be read now: its entries are listed and
// `file` in it (when it is there) opened.
FolderWriteRefusal CheckFolderReadable(const QString& folder, const QString& file);
// Writes a picture whole or not at all: encoded in memory, written beside its
// name and renamed. On failure `why` receives the system's words.
bool SaveImageWhole(const QImage& image, const QString& path, const char* format, QString* why = nullptr);
// What the start found of the data folder; forgotten with the folders.
void SetDataFolderRefusal(const FolderWriteRefusal& refusal);
FolderWriteRefusal DataFolderRefusal();
// The same for reading.
void SetDataFolderReadRefusal(const FolderWriteRefusal& refusal);
FolderWriteRefusal DataFolderReadRefusal();

// For tests: forget the cached folders so that a changed environment is seen.
inline void ResetCachedFolders() { ForgetDataFolders(); }
