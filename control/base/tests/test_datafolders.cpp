/*
 * Exercises the folder, copy, removal and listing helpers against a real temporary directory tree.
 * The fixture points HOME and the XDG variables into that tree and then drops the cached folders,
 * so the first folder call of a test resolves there; a test that changes a variable later has to
 * reset the cache again before it sees the new place. g_appConfig is shared global state and is
 * put back after each fixture test. File rights are compared through ModeBits, and several tests
 * first make an old copy read-only so that replacing it takes more than a plain overwrite.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "AppConfig.h"
#include "DataFolders.h"

namespace {

// This is the value handed to setPermissions, so it holds ReadUser. It can't be compared with
// ModeBits, which strips that bit; kReadOnlyMode serves there.
constexpr QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The owner, group and others bits; the "user" bits describe the current user
// (everything for root) and tell nothing about the file itself.
QFileDevice::Permissions ModeBits(const QString& path) {
  constexpr QFileDevice::Permissions kUserBits =
      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
  return QFile::permissions(path) & ~kUserBits;
}

// Mode 0644 as ModeBits reports it. Copies are expected to end with it even when the source or the
// replaced file was 0444.
constexpr QFileDevice::Permissions kCopyMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Mode 0444 as ModeBits reports it: kReadOnly without its ReadUser bit.
constexpr QFileDevice::Permissions kReadOnlyMode =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The folder must exist already, since opening a file creates no folders. Truncate drops the old
// content, so a shorter text leaves no tail of a longer one.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // The count covers bytes taken into QFile's buffer; the destructor closes the file and flushes
  // them before the caller goes on.
  return f.write(bytes) == bytes.size();
}

// A file that can't be opened reads the same as an empty one. A test comparing two reads must
// therefore show that one of them is not empty.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every test gets its own home, data and config folders, set before any folder is cached.
class DataFolders : public ::testing::Test {
 protected:
  // The variables belong to the process, so each fixture test overwrites those of the one before.
  // The reset comes after them; the other way round a folder could be cached from the old values.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    root_ = home_.path();
    // Only the path is set here and the folder is not made, which lets a test see that the folder
    // functions create it.
    dataHome_ = root_ + "/data";
    qputenv("HOME", root_.toUtf8());
    qputenv("XDG_DATA_HOME", dataHome_.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root_ + "/config").toUtf8());
    ResetCachedFolders();
    savedConfig_ = g_appConfig;
  }
  void TearDown() override {
    g_appConfig = savedConfig_;
    // The temporary tree goes away with the fixture, so a path left in the cache would name a
    // folder that no longer exists.
    ResetCachedFolders();
  }

  // mkpath makes missing parents too and succeeds on a folder that is already there, so a test may
  // ask for the same name twice.
  QString MakeFolder(const QString& name) {
    const QString path = root_ + "/" + name;
    QDir().mkpath(path);
    return path;
  }

  // Its destructor deletes the tree. That runs after TearDown, so the tree still exists while the
  // globals are restored.
  QTemporaryDir home_;
  QString root_;
  QString dataHome_;
  AppConfig savedConfig_;
};

}  // namespace

// The table pins three rules: the key matches without regard to case, a later match beats an
// earlier one, and a list with no match falls back to its first entry. Backslashes come out as
// slashes, also when the key itself is written with a slash.
TEST(DataFoldersBase, ChoosesByKeyFromTheEnd) {
  const QStringList windows = {"C:/Users/Alice/AppData/Local", "C:/ProgramData",
                               "C:/Program Files/Orvel/Ka7 Control",
                               "C:/Program Files/Orvel/Ka7 Control/data"};
  // Neither key occurs in any of these paths, so both Linux rows expect the fallback, the first
  // entry, which is the user's own folder.
  const QStringList linuxList = {"/home/alice/.local/share", "/usr/local/share", "/usr/share"};
  struct Case {
    const char* name;
    QStringList locations;
    QString key;
    QString expected;
  };
  const Case cases[] = {
      {"windows local", windows, "appdata/local", "C:/Users/Alice/AppData/Local"},
      {"windows program data", windows, "ProgramData", "C:/ProgramData"},
      {"last match wins",
       {"C:/Users/A/AppData/Local", "C:/x", "D:/AppData/Local/Other"},
       "appdata/local",
       "D:/AppData/Local/Other"},
      {"backslashes",
       {"C:\\Users\\A\\AppData\\Local", "C:\\ProgramData"},
       "appdata/local",
       "C:/Users/A/AppData/Local"},
      {"linux local", linuxList, "appdata/local", "/home/alice/.local/share"},
      {"linux program data", linuxList, "ProgramData", "/home/alice/.local/share"},
      {"empty list", {}, "appdata/local", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseBaseFolder(c.locations, c.key), c.expected);
  }
}

TEST_F(DataFolders, DataFolderIsCreatedUnderTheUserDataHome) {
  const QString expected = dataHome_ + "/Orvel/Ka7 Control";
  // If the folder existed already, the isDir check below would say nothing about
  // PrepareDataFolders.
  ASSERT_FALSE(QFileInfo::exists(expected));
  PrepareDataFolders();
  EXPECT_TRUE(QFileInfo(expected).isDir());
  EXPECT_EQ(GetDataFolder(), expected);
  EXPECT_EQ(GetDataFolder2(), expected);
  // This one is the bare data home, without the two folder levels that GetDataFolder adds.
  EXPECT_EQ(GetProgramDataFolder(), dataHome_);
  EXPECT_EQ(GetIniFilePath(), expected + "/ka7control.ini");
  EXPECT_EQ(GetWizardModeXmlPath(), expected + "/WizardMode.xml");
  // A path starting with ":/" lies in the Qt resources, so it does not depend on the folders set
  // up here.
  EXPECT_EQ(GetWizardModeXmlResource(), ":/AssistGuide/XML/WizardMode.xml");
}

TEST_F(DataFolders, FoldersAreCachedUntilReset) {
  // The first call fills the cache and creates the folder.
  const QString first = GetDataFolder();
  // With the folder gone and the variable changed, a fresh lookup would give another path and make
  // a folder. Getting the old text back and no folder shows that the cache answered.
  ASSERT_TRUE(QDir(dataHome_ + "/Orvel").removeRecursively());
  const QString otherHome = MakeFolder("other");
  qputenv("XDG_DATA_HOME", otherHome.toUtf8());
  EXPECT_EQ(GetDataFolder(), first);
  EXPECT_FALSE(QFileInfo::exists(first));  // the cached text is not re-created

  // After the reset the new XDG_DATA_HOME takes effect and the folder is created again, as on a
  // first call.
  ResetCachedFolders();
  EXPECT_EQ(GetDataFolder(), otherHome + "/Orvel/Ka7 Control");
  EXPECT_TRUE(QFileInfo(GetDataFolder()).isDir());
}

TEST_F(DataFolders, PicturesAndCameraUnitFolders) {
  const QString pictures = GetPicturesFolder();
  // The config home is a fresh folder with no user-dirs.dirs in it, so Qt takes the pictures
  // folder from HOME.
  EXPECT_EQ(pictures, root_ + "/Pictures/Ka7 Control");
  EXPECT_FALSE(QFileInfo::exists(pictures));  // not created

  const QString camera = GetCameraUnitImageFolder();
  // Unlike the pictures folder, this one is created by asking for it.
  EXPECT_EQ(camera, GetDataFolder() + "/Qm88Images");
  EXPECT_TRUE(QFileInfo(camera).isDir());
}

TEST_F(DataFolders, CaptureFilePaths) {
  // Only the PNG path follows this setting; the JPG path stays in the camera unit folder.
  g_appConfig.cameraDestination = root_ + "/shots";
  // The folder part is escaped because a temporary path may hold characters with a meaning in a
  // pattern. Group 1 captures the fourteen digits of the time for the comparison further down.
  const QRegularExpression png("^" + QRegularExpression::escape(root_ + "/shots/Image") +
                               "(\\d{14})\\.png$");
  const QRegularExpression jpg(
      "^" + QRegularExpression::escape(GetCameraUnitImageFolder() + "/Image") + "\\d{14}\\.jpg$");
  EXPECT_TRUE(png.match(MakeImageFilePathPng()).hasMatch()) << MakeImageFilePathPng().toStdString();
  EXPECT_TRUE(jpg.match(MakeImageFilePathJpg()).hasMatch()) << MakeImageFilePathJpg().toStdString();

  // Two captures within one second share a name; retry when a second boundary fell between.
  bool compared = false;
  // Five attempts are plenty, since the calls of one attempt take far less than a second.
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    const QString before = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    const QString a = MakeImageFilePathPng();
    const QString b = MakeImageFilePathPng();
    const QString after = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    // Equal times before and after mean that both names were made within that one second.
    // Otherwise a and b could differ rightly, and the attempt proves nothing.
    if (before != after) continue;
    EXPECT_EQ(a, b);
    EXPECT_EQ(png.match(a).captured(1), before);
    compared = true;
  }
  // Fails if no attempt stayed within one second, so the loop can't pass without having compared
  // anything.
  EXPECT_TRUE(compared);
}

// A capture within the second of an earlier one keeps both files: it takes
// the next second that names no file yet, across the minute and the day.
TEST_F(DataFolders, ACaptureWithinTheSecondOfAnotherTakesTheNextFreeSecond) {
  const QString folder = root_ + "/shots";
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    const char* what;
    QDateTime now;
    QStringList taken;
    QString expected;
  };
  // The time is passed in, so the expected names are fixed and the clock plays no part.
  const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0, 5));
  const QDateTime lastSecond(QDate(2026, 12, 31), QTime(23, 59, 59));
  // The first free second is taken, not the one after the last file: with 05 and 07 present the
  // answer is 06. Only names with the asked suffix count, so a .jpg of the same second blocks
  // nothing.
  const Case cases[] = {
      {"none yet", noon, {}, "Image20260304120005.png"},
      {"one within the second", noon, {"Image20260304120005.png"}, "Image20260304120006.png"},
      {"two within the second", noon, {"Image20260304120005.png", "Image20260304120006.png"}, "Image20260304120007.png"},
      {"a gap is taken", noon, {"Image20260304120005.png", "Image20260304120007.png"}, "Image20260304120006.png"},
      {"another kind of file does not count", noon, {"Image20260304120005.jpg"}, "Image20260304120005.png"},
      {"over the year's end", lastSecond, {"Image20261231235959.png"}, "Image20270101000000.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from an empty folder; a file left from the row before would push the
    // expected second on.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : c.taken) ASSERT_TRUE(WriteFile(folder + "/" + name, "earlier capture"));
    EXPECT_EQ(FreeCaptureFilePath(folder, ".png", c.now), folder + "/" + c.expected);
    // The search may only look for names, so the earlier captures must still hold their content.
    for (const QString& name : c.taken) EXPECT_EQ(ReadFile(folder + "/" + name), "earlier capture");
  }
  // A minute of names taken: no name rather than one that replaces a capture.
  QDir(folder).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(folder));
  // The sixty names run from 12:00:05 to 12:01:04, because addSecs carries into the minute: s = 55
  // gives 12:01:00.
  for (int s = 0; s < 60; ++s)
    ASSERT_TRUE(WriteFile(folder + "/Image" + noon.addSecs(s).toString("yyyyMMddhhmmss") + ".png", "x"));
  // An empty path is how the function refuses, so a caller has to test for it before it writes.
  EXPECT_TRUE(FreeCaptureFilePath(folder, ".png", noon).isEmpty());
}

TEST_F(DataFolders, ResourceCopiesReplaceOldCopiesAndAreOwnerWritable) {
  const char* files[] = {"MicData.ini", "Equipment.ini", "EquipmentKa7A.ini", "EquipmentKa7U.ini"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    // GetDataFolder also creates the folder, which WriteFile needs.
    const QString stale = GetDataFolder() + "/" + name;
    ASSERT_TRUE(WriteFile(stale, "stale"));
    // A read-only old copy can't simply be opened for writing by an ordinary user, so the function
    // has to get rid of it first.
    ASSERT_TRUE(QFile::setPermissions(stale, kReadOnly));

    const QString path = CopyResourceFile(":/Microscope", name);
    EXPECT_EQ(path, stale);
    const QByteArray embedded = ReadFile(QString(":/Microscope/") + name);
    // Without this check a missing resource and a failed copy would both read as empty and compare
    // equal.
    ASSERT_FALSE(embedded.isEmpty());
    EXPECT_EQ(ReadFile(path), embedded);
    // Files in Qt resources are read-only and QFile::copy carries permissions over, so the owner's
    // write bit has to be set after the copy.
    EXPECT_EQ(ModeBits(path), kCopyMode);
  }
  // The loop has left a writable MicData.ini behind, so this call replaces a current copy, not a
  // read-only one.
  EXPECT_EQ(CopyResourceFileReplace(":/Microscope", "MicData.ini"),
            GetDataFolder() + "/MicData.ini");
  EXPECT_EQ(ModeBits(GetDataFolder() + "/MicData.ini"), kCopyMode);
}

TEST_F(DataFolders, MissingResourceLeavesNoCopy) {
  const QString old = GetDataFolder() + "/Missing.ini";
  ASSERT_TRUE(WriteFile(old, "old copy"));
  // The target path is returned even though there was nothing to copy. The return value is thus no
  // sign of success; the caller must look whether the file exists.
  EXPECT_EQ(CopyResourceFile(":/Microscope", "Missing.ini"), old);
  // The old copy is gone too, so stale settings can't pass for the resource.
  EXPECT_FALSE(QFileInfo::exists(old));
  // Without a folder the name is taken from the resource root.
  EXPECT_EQ(CopyResourceFile("", "Missing.ini"), old);
  EXPECT_FALSE(QFileInfo::exists(old));
}

TEST_F(DataFolders, CopyFolderFilesCopiesPlainFilesOnly) {
  const QString src = MakeFolder("src");
  const QString dst = MakeFolder("dst");
  ASSERT_TRUE(WriteFile(src + "/a.txt", "A"));
  ASSERT_TRUE(WriteFile(src + "/B.ini", "B"));
  ASSERT_TRUE(WriteFile(src + "/noext", "N"));  // "*.*" wants a dot
  // The folder's name has a dot and fits the pattern, so it must be left out for being a folder.
  ASSERT_TRUE(QDir().mkdir(src + "/sub.d"));
  // The link fits the pattern and leads to a plain file that is copied, so it must be left out for
  // being a link.
  ASSERT_TRUE(QFile::link(src + "/a.txt", src + "/link.txt"));
  // The source is read-only, yet the copy is expected with kCopyMode, so the mode does not come
  // from the source.
  ASSERT_TRUE(QFile::setPermissions(src + "/B.ini", kReadOnly));
  ASSERT_TRUE(WriteFile(dst + "/a.txt", "old"));
  ASSERT_TRUE(QFile::setPermissions(dst + "/a.txt", kReadOnly));

  // The result is 0 here with two files copied, and 0 again below for a missing source, so it is
  // not a count of files.
  EXPECT_EQ(CopyFolderFiles(src, dst), 0);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "A");
  EXPECT_EQ(ReadFile(dst + "/B.ini"), "B");
  EXPECT_EQ(ModeBits(dst + "/a.txt"), kCopyMode);
  EXPECT_EQ(ModeBits(dst + "/B.ini"), kCopyMode);
  EXPECT_FALSE(QFileInfo::exists(dst + "/noext"));
  EXPECT_FALSE(QFileInfo::exists(dst + "/sub.d"));
  EXPECT_FALSE(QFileInfo::exists(dst + "/link.txt"));

  // A missing source changes nothing; the same folder on both sides destroys nothing.
  EXPECT_EQ(CopyFolderFiles(root_ + "/nowhere", dst), 0);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "A");
  // The trailing slash makes the two paths differ as text while they name one folder. Taking them
  // for different folders would remove each destination file first and with it the source.
  EXPECT_EQ(CopyFolderFiles(src, src + "/"), 0);
  EXPECT_EQ(ReadFile(src + "/a.txt"), "A");
  EXPECT_EQ(ReadFile(src + "/B.ini"), "B");
}

TEST_F(DataFolders, CopyWithFullPermissions) {
  const QString src = root_ + "/source.bin";
  const QString dst = root_ + "/dest.bin";
  ASSERT_TRUE(WriteFile(src, "new"));
  ASSERT_TRUE(WriteFile(dst, "old"));
  // The old destination is read-only and must still give way.
  ASSERT_TRUE(QFile::setPermissions(dst, kReadOnly));

  EXPECT_TRUE(CopyWithFullPermissions(src, dst));
  EXPECT_EQ(ReadFile(dst), "new");
  EXPECT_EQ(ModeBits(dst), kCopyMode);

  // A failed copy still removed the old file.
  EXPECT_FALSE(CopyWithFullPermissions(root_ + "/missing.bin", dst));
  // The old file is removed before the copy starts, so a failure leaves neither the old content
  // nor the new. Callers can't count on the previous file after false.
  EXPECT_FALSE(QFileInfo::exists(dst));

  // A destination that cannot be removed (a folder) stops before copying.
  const QString folder = MakeFolder("folder.bin");
  // The file inside keeps the folder from being empty and shows afterwards that nothing in it was
  // touched.
  ASSERT_TRUE(WriteFile(folder + "/inside", "x"));
  EXPECT_FALSE(CopyWithFullPermissions(src, folder));
  EXPECT_EQ(ReadFile(folder + "/inside"), "x");

  // Copying a file onto itself must not delete it.
  EXPECT_FALSE(CopyWithFullPermissions(src, src));
  EXPECT_EQ(ReadFile(src), "new");
}

TEST_F(DataFolders, RemoveFile) {
  // A file that is not there counts as removed, so true means that the path is free, not that
  // something was deleted.
  EXPECT_TRUE(RemoveFile(root_ + "/missing"));

  const QString readOnly = root_ + "/readonly.ini";
  ASSERT_TRUE(WriteFile(readOnly, "x"));
  ASSERT_TRUE(QFile::setPermissions(readOnly, kReadOnly));
  EXPECT_TRUE(RemoveFile(readOnly));
  EXPECT_FALSE(QFileInfo::exists(readOnly));

  // A link goes, its target keeps its content and rights; a dangling link goes too.
  const QString target = root_ + "/target.ini";
  ASSERT_TRUE(WriteFile(target, "t"));
  // A read-only target shows whether RemoveFile changes rights through the link on the way to
  // deleting it.
  ASSERT_TRUE(QFile::setPermissions(target, kReadOnly));
  ASSERT_TRUE(QFile::link(target, root_ + "/link.ini"));
  ASSERT_TRUE(QFile::link(root_ + "/gone", root_ + "/dangling.ini"));
  EXPECT_TRUE(RemoveFile(root_ + "/link.ini"));
  EXPECT_TRUE(RemoveFile(root_ + "/dangling.ini"));
  // isSymLink looks at the link itself. exists follows it and would report false for the dangling
  // link even while that is still there.
  EXPECT_FALSE(QFileInfo(root_ + "/link.ini").isSymLink());
  EXPECT_FALSE(QFileInfo(root_ + "/dangling.ini").isSymLink());
  EXPECT_EQ(ReadFile(target), "t");
  EXPECT_EQ(ModeBits(target), kReadOnlyMode);

  // Folders are refused.
  const QString folder = MakeFolder("folder");
  // Refused although the folder is empty, so the refusal does not depend on its content.
  EXPECT_FALSE(RemoveFile(folder));
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(DataFolders, FileExists) {
  ASSERT_TRUE(WriteFile(root_ + "/here", "x"));
  EXPECT_TRUE(FileExists(root_ + "/here"));
  EXPECT_FALSE(FileExists(root_ + "/not-here"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(DataFolders, MakePathCreatesEachLevel) {
  // On Linux a backslash is an ordinary character in a name. Without turning it into a slash, this
  // would make one folder with backslashes in its name, not three levels.
  const QString windowsStyle = root_ + "\\one\\two\\three";
  EXPECT_TRUE(MakePath(windowsStyle));
  EXPECT_TRUE(QFileInfo(root_ + "/one/two/three").isDir());
  EXPECT_TRUE(MakePath(windowsStyle));  // already there
  EXPECT_TRUE(MakePath(root_ + "/one/two/three/"));
  // Nothing is left to create for the root or for an empty path, and that counts as success.
  EXPECT_TRUE(MakePath("/"));
  EXPECT_TRUE(MakePath(""));

  // A file in the way of a level.
  ASSERT_TRUE(WriteFile(root_ + "/blocker", "x"));
  EXPECT_FALSE(MakePath(root_ + "/blocker/below"));
}

TEST_F(DataFolders, MakePathNeverCreatesTheDrive) {
  const QString previous = QDir::currentPath();
  // On Linux "X:" is just a relative name, so the path resolves against the current folder. Moving
  // into the temporary tree keeps whatever gets made inside it.
  ASSERT_TRUE(QDir::setCurrent(root_));
  // No drive: the first level below it cannot be made, and the drive is not made either.
  EXPECT_FALSE(MakePath("X:\\data\\ka7"));
  // A missing drive must not turn into an ordinary folder called "X:".
  EXPECT_FALSE(QFileInfo::exists(root_ + "/X:"));
  // With the drive present, every level below it is made.
  ASSERT_TRUE(QDir().mkdir(root_ + "/Y:"));
  EXPECT_TRUE(MakePath("Y:\\data\\ka7"));
  EXPECT_TRUE(QFileInfo(root_ + "/Y:/data/ka7").isDir());
  // The current folder belongs to the whole process, and root_ is about to be deleted.
  QDir::setCurrent(previous);
}

TEST_F(DataFolders, ListFilesWithSuffix) {
  const QString dir = MakeFolder("lang");
  for (const char* name :
       {"English.lang", "German.LANG", "lang", "notes.txt", "x.lang.bak", ".lang"})
    ASSERT_TRUE(WriteFile(dir + "/" + name, "x"));
  // Folders are listed too: the name decides, not the kind of entry.
  ASSERT_TRUE(QDir().mkdir(dir + "/Dir.lang"));

  // The list starts with an entry to show that matches are appended and that the caller's content
  // stays.
  QStringList names = {"kept"};
  ListFilesWithSuffix(dir, ".lang", names);
  // Hidden entries (".lang") are left out by the default filters.
  EXPECT_EQ(names, QStringList({"kept", "Dir.lang", "English.lang", "German.LANG"}));

  QStringList none;
  ListFilesWithSuffix(root_ + "/missing", ".lang", none);
  // Every name ends with an empty suffix, so this case has to give nothing by a rule of its own.
  ListFilesWithSuffix(dir, "", none);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(DataFolders, ListIniFilesKeepsImportableSettingsFiles) {
  const QString exportDir = MakeFolder("export");
  g_appConfig.exportFolder = exportDir;
  struct File {
    const char* name;
    const char* marker;  // nullptr: no INI key
    int version;         // -1: no DATA/VERSION key
  };
  // A file counts when the extension is .ini in any case, the marker matches in exact case and the
  // version is high enough: 9 passes and 8 does not. A missing marker or version rules the file
  // out.
  const File files[] = {
      {"Good.ini", "Ka7Control", 11},         {"Nine.INI", "Ka7Control", 9},
      {"Set.Ini.Copy.ini", "Ka7Control", 10}, {"Old.ini", "Ka7Control", 8},
      {"Other.ini", "OtherProgram", 11},      {"Lower.ini", "ka7control", 11},
      {"NoVersion.ini", "Ka7Control", -1},    {"NoMarker.ini", nullptr, 11},
      {"Good.txt", "Ka7Control", 11},
  };
  for (const File& f : files) {
    QSettings ini(exportDir + "/" + f.name, QSettings::IniFormat);
    if (f.marker) ini.setValue("INI", f.marker);
    if (f.version >= 0) ini.setValue("DATA/VERSION", f.version);
    // Writes the file now, so that status reports the result of writing and the file is on disk
    // before the listing.
    ini.sync();
    ASSERT_EQ(ini.status(), QSettings::NoError) << f.name;
  }
  ASSERT_TRUE(QDir().mkdir(exportDir + "/Folder.ini"));
  // A file that holds neither key must be passed over without disturbing the rest of the list.
  ASSERT_TRUE(WriteFile(exportDir + "/Broken.ini", "\x01\x02 not an ini [[["));

  // The extension is taken out wherever it occurs, in any case: "Set.Ini.Copy.ini" becomes
  // "Set.Copy".
  EXPECT_EQ(ListIniFiles(), QStringList({"Good", "Nine", "Set.Copy"}));
}

TEST_F(DataFolders, ListIniFilesDefaultsToTheExportFolderOfTheDataFolder) {
  // An empty setting is what selects the Export folder below the data folder.
  g_appConfig.exportFolder.clear();
  EXPECT_TRUE(ListIniFiles().isEmpty());  // no folder yet
  const QString exportDir = GetDataFolder() + "/Export";
  ASSERT_TRUE(QDir().mkpath(exportDir));
  QSettings ini(exportDir + "/Saved.ini", QSettings::IniFormat);
  ini.setValue("INI", "Ka7Control");
  ini.setValue("DATA/VERSION", 11);
  // The QSettings object is still alive at the listing, so the file has to be written explicitly
  // before it.
  ini.sync();
  EXPECT_EQ(ListIniFiles(), QStringList({"Saved"}));
}
