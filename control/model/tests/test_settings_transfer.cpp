// Export and import of settings files with the body records.
#include "../../base/tests/SettingsFixture.h"
#include "QmcRecords.h"
#include "RecordSettings.h"

#include <QImage>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace {

// The export tests ask SettingsExportPath for a path, let ExportSettings write the file and then
// read it back raw or as key values. Their input is shared global state, g_appConfig and the
// g_sMetaData, g_sDedicated and g_sMode records, so a test sets the switches it needs before the
// call.
class SettingsExport : public SettingsTest {};
// An import takes two steps here: ProbeImportFile reports as ImportParts what a file offers, then
// ImportSettings is called with the parts that are wanted.
class SettingsImport : public SettingsTest {};

// ---------------------------------------------------------------------------
// Export and import

TEST_F(SettingsExport, NamesMustStayInTheExportFolder) {
  const QString folder = g_appConfig.exportFolder;
  // A single dot within a name is fine, while two in a row are refused even where they climb
  // nowhere, as in "dots..inside". Separators of either kind, control characters and the empty
  // name are refused as well.
  const struct {
    const char* name;
    bool accepted;
  } table[] = {
      {"lab settings", true},
      {"Ka7-E 2024.01", true},
      {"", false},
      {"..", false},
      {"../escape", false},
      {"a/../../b", false},
      {"sub/name", false},
      {"/etc/passwd", false},
      {"back\\slash", false},
      {"dots..inside", false},
      {"line\nbreak", false},
      {"tab\there", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const QString path = SettingsExportPath(QString::fromUtf8(row.name));
    // An empty path is how SettingsExportPath reports a refusal.
    EXPECT_EQ(!path.isEmpty(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
      // The suffix is added to the whole name, so "Ka7-E 2024.01" gives "Ka7-E 2024.01.ini" and
      // the part after its dot is kept.
      EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(row.name) + ".ini");
    } else {
      // The export has to refuse the name by itself, without relying on the caller to have checked
      // the path first.
      EXPECT_FALSE(ExportSettings(QString::fromUtf8(row.name), g_sMetaData, g_sDedicated, g_sMode));
    }
  }
  EXPECT_TRUE(LogText().contains("Export refused, name not usable: \"../escape\""));
  // "../escape" joined to the folder would land in its parent, so that is where a stray file is
  // looked for.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath() + "/escape.ini"));
}

TEST_F(SettingsExport, WritesAFreshFileWithoutPassword) {
  const QString path = SettingsExportPath(QStringLiteral("mine"));
  ASSERT_FALSE(path.isEmpty());
  // An older export of the same name with keys the new one does not write.
  WriteBytes(path, "[General]\nINI=Ka7Control\n[STALE]\nKEY=old\n[DATA]\nSYSDATA=secret\n");

  // The password goes into a copy, which leaves the shared g_sDedicated as it was.
  QmcDedicated dedicated = g_sDedicated;
  dedicated.sPassword = QStringLiteral("Pa55-word");
  g_appConfig.exportFullMicData = true;
  g_appConfig.xyRelative = true;
  ASSERT_TRUE(ExportSettings(QStringLiteral("mine"), g_sMetaData, dedicated, g_sMode));

  const auto keys = Values(path);
  EXPECT_EQ(keys.value("INI"), "Ka7Control");
  EXPECT_EQ(keys.value("SETTING/XY_RELATIVE"), "true");
  EXPECT_FALSE(keys.contains("STALE/KEY"));
  // Passes when the key is gone and also when the export wrote its own value there; what must not
  // survive is the old "secret".
  EXPECT_FALSE(keys.contains("DATA/SYSDATA") && keys.value("DATA/SYSDATA") == "secret");
  // The raw bytes are searched instead of the parsed values, so the text would be found under
  // whatever key it was written.
  EXPECT_FALSE(ReadBytes(path).contains("Pa55-word"));
  EXPECT_FALSE(LogText().contains("Pa55-word"));
  // Only the export itself is left in the folder.
  EXPECT_EQ(QDir(g_appConfig.exportFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"mine.ini"});
}

// A picture, an export and the settings file are the user's files: their
// mode is what the user's umask leaves of 0666, private under 077.
TEST_F(SettingsExport, FilesAreWrittenAsTheUsersUmaskSays) {
  // A failed stat yields 0777, which matches neither expected mode, so a missing file fails the
  // comparison instead of passing unnoticed.
  auto mode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
  };
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  // The expected mode is 0666 with the umask bits cleared: 077 leaves 0600 and 002 leaves 0664.
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    // The mask is printed in octal, giving "umask77" and "umask2", so the second case does not
    // reuse the files of the first.
    const QString name = QStringLiteral("umask%1").arg(c.umask, 0, 8);
    const QString image = Path(name + QStringLiteral(".png")), settings = Path(name + QStringLiteral(".ini"));
    // The umask belongs to the whole process. The results are kept in variables and asserted after
    // it is restored, because a failing ASSERT leaves the test at once and would skip the restore.
    const mode_t before = ::umask(c.umask);
    const bool saved = SaveImageWhole(picture, image, "PNG");
    const bool exported = ExportSettings(name, g_sMetaData, g_sDedicated, g_sMode);
    // No result is taken from this call; if the file were not written, the mode check below would
    // see 0777.
    SaveSystemSettings(settings);
    ::umask(before);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(exported);
    EXPECT_EQ(mode(image), c.mode) << "the picture";
    EXPECT_EQ(mode(SettingsExportPath(name)), c.mode) << "the export";
    EXPECT_EQ(mode(settings), c.mode) << "the settings file";
  }
}

TEST_F(SettingsExport, FollowsTheSaveGates) {
  const QString path = SettingsExportPath(QStringLiteral("gated"));
  WriteBytes(path, "[General]\nINI=Ka7Control\n");
  const QByteArray before = ReadBytes(path);
  // Each pass closes one gate alone: first IniEdited is set with ExecType at kExecUnlimited, then
  // IniEdited is clear with ExecType at kExecGetCamXml. Either must be enough to refuse the export
  // and leave the existing file byte for byte as it was.
  for (bool edited : {true, false}) {
    IniEdited = edited;
    ExecType = edited ? kExecUnlimited : kExecGetCamXml;
    EXPECT_FALSE(ExportSettings(QStringLiteral("gated"), g_sMetaData, g_sDedicated, g_sMode));
    EXPECT_EQ(ReadBytes(path), before);
  }
}

TEST_F(SettingsExport, RefusesALinkInPlaceOfTheFile) {
  const QString outside = Path(QStringLiteral("outside.txt"));
  WriteBytes(outside, "not a settings file");
  const QString path = SettingsExportPath(QStringLiteral("linked"));
  // The name itself is acceptable here; what stands at its path is a symbolic link to a file
  // elsewhere, and writing through it would overwrite that target.
  ASSERT_TRUE(QFile::link(outside, path));
  EXPECT_FALSE(ExportSettings(QStringLiteral("linked"), g_sMetaData, g_sDedicated, g_sMode));
  EXPECT_EQ(ReadBytes(outside), "not a settings file");
}

TEST_F(SettingsExport, ALaterPartNotWrittenFailsTheExport) {
  // The application settings are the export's first part; every later part
  // writes the file again, longer. A file size limit with room for the first
  // part only fails the later ones, also for root.
  g_appConfig.exportFullMicData = true;
  const QString first = Path(QStringLiteral("first.ini"));
  // Written separately just to measure the first part. The file lies outside the export folder,
  // which has to be empty at the end.
  SaveSystemSettings(first);
  const qint64 firstSize = QFileInfo(first).size();
  ASSERT_GT(firstSize, 0);

  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the export can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Lowering the soft limit alone keeps the hard limit, so the old value can be set again without
  // privileges.
  limited.rlim_cur = static_cast<rlim_t>(firstSize + 16);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  QString why;
  const bool exported = ExportSettings(QStringLiteral("cut"), g_sMetaData, g_sDedicated, g_sMode, &why);
  // The limit holds for every file this process writes, so it is lifted before the checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(exported);
  EXPECT_FALSE(why.isEmpty());
  // Neither the cut export nor its work copy is left.
  EXPECT_EQ(QDir(g_appConfig.exportFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(SettingsImport, AnExportIsListedOfferedAndReadBack) {
  g_appConfig.xyRelative = true;
  g_appConfig.exportFullMicData = true;
  ASSERT_TRUE(ExportSettings(QStringLiteral("round trip"), g_sMetaData, g_sDedicated, g_sMode));
  const QString path = SettingsExportPath(QStringLiteral("round trip"));
  EXPECT_TRUE(ReadIniDataVersion(path, true));
  // The list gives names without the suffix, in the form ExportSettings takes them.
  EXPECT_EQ(ListIniFiles(), QStringList{"round trip"});

  const ImportParts offer = ProbeImportFile(path);
  EXPECT_TRUE(offer.appSettings);
  EXPECT_TRUE(offer.displayLayout);
  EXPECT_TRUE(offer.tabletModes);
  EXPECT_TRUE(offer.micSettingsData);
  EXPECT_TRUE(offer.micModes);
  EXPECT_TRUE(offer.fullSystemData);

  // Turned back after the export, so that a true value at the end can only come from the file.
  g_appConfig.xyRelative = false;
  ImportParts app;
  app.appSettings = true;
  QmcMetaData meta = g_sMetaData;
  QmcDedicated dedicated = g_sDedicated;
  QmcModeData mode = g_sMode;
  ASSERT_TRUE(ImportSettings(path, app, meta, dedicated, mode));
  EXPECT_TRUE(g_appConfig.xyRelative);
}

TEST_F(SettingsImport, ProbeAndApply) {
  const AppConfig before = g_appConfig;
  const QString accepted = CopyFixture("export_v11.ini", QStringLiteral("accepted.ini"));
  const ImportParts offer = ProbeImportFile(accepted);
  EXPECT_TRUE(offer.appSettings);
  EXPECT_EQ(g_appConfig.xyRelative, before.xyRelative);  // probing changes nothing

  // Each of these files must offer nothing when probed and also be refused when ImportSettings is
  // called directly, without regard to the probe.
  for (const char* refused : {"export_v8.ini", "export_wrong_case.ini", "binary.ini"}) {
    SCOPED_TRACE(refused);
    const QString p = CopyFixture(refused, QString::fromLatin1(refused));
    const ImportParts none = ProbeImportFile(p);
    EXPECT_FALSE(none.appSettings || none.displayLayout || none.tabletModes || none.micSettingsData ||
                 none.micModes || none.fullSystemData);
    ImportParts all;
    all.appSettings = true;
    QmcMetaData meta = g_sMetaData;
    QmcDedicated dedicated = g_sDedicated;
    QmcModeData mode = g_sMode;
    EXPECT_FALSE(ImportSettings(p, all, meta, dedicated, mode));
    EXPECT_EQ(g_appConfig.xyRelative, before.xyRelative);
  }
  EXPECT_TRUE(LogText().contains("Import refused"));

  ImportParts app;
  app.appSettings = true;
  QmcMetaData meta = g_sMetaData;
  QmcDedicated dedicated = g_sDedicated;
  QmcModeData mode = g_sMode;
  ASSERT_TRUE(ImportSettings(accepted, app, meta, dedicated, mode));
  EXPECT_TRUE(g_appConfig.xyRelative);
  // The connection values and the log level stay as they were, although the application settings
  // as a whole were imported.
  EXPECT_EQ(g_appConfig.port, before.port);
  EXPECT_EQ(g_appConfig.address, before.address);
  EXPECT_EQ(g_appConfig.dev, before.dev);
  EXPECT_EQ(g_appConfig.logLevel, before.logLevel);
}

}  // namespace
