// The Import/Export and Information tabs: settings exports written, read
// back and imported into a fresh data folder through the tab's buttons, the
// name rules, the questions, the plugged-in import and transfer dialogs and
// the names of received files; the version rows from the body's answers.
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "DialogEditIni.h"
#include "ListSettings.h"
#include "LogWriter.h"
#include "NeedsTools.h"
#include "RecordSettings.h"
#include "Settings.h"
#include "SettingsFileDialogs.h"
#include "SettingsRules.h"
#include "StoredPositions.h"
#include "SettingsFixture.h"

using namespace settingstest;
using settings::kLogViewBytes;
using settings::kLogViewLineChars;

namespace {

// A file that can't be opened gives the same empty array as an empty one. A check that some text
// is absent would pass on a missing file, so tests first assert that the file exists or that some
// expected text is in it.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, which therefore has to be void. A failed
// open marks the test as failed but the caller carries on. The QFile destructor flushes and closes
// the file, so the bytes are on disk when this returns.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// An import dialog as the form expects one: an export name and the parts ticked.
class FakeImport : public DialogBase {
  Q_OBJECT

 public:
  // Takes the same object name that the tests pass to OwnDialog for the form's import dialog. The
  // second button text is OK, which is why the tests confirm with Button1 and cancel with Button0.
  FakeImport() {
    setObjectName(QLatin1String(filedialogs::kImport));
    SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  }
  QString name;
  QList<int> parts;
  int listOpened = 0;
  // Q_INVOKABLE puts these methods into the meta-object, where they can be called by name through
  // a plain DialogBase pointer, as filedialogs::AskBool does with IsPartChecked. A changed name or
  // signature would still compile and fail only at run time. Only calls that open the list are
  // counted.
  Q_INVOKABLE void ShowFileList(bool open) { listOpened += open ? 1 : 0; }
  Q_INVOKABLE QString GetFileName() const { return name; }
  Q_INVOKABLE bool IsPartChecked(int part) const { return parts.contains(part); }
  Q_INVOKABLE bool IsFullFile() const { return false; }

 signals:
  void subDialogOpened(bool opened, int code);
};

// A transfer dialog: what the form asks of it is counted; the received files
// are whatever the test says the sender gave.
class FakeTransfer : public DialogBase {
  Q_OBJECT

 public:
  FakeTransfer() { setObjectName(QLatin1String(filedialogs::kTransfer)); }
  // names and paths run in parallel: names[i] is what the sender called the file, paths[i] is
  // where its bytes lie. Append to both together. files keeps the argument of the last SetFiles
  // call.
  QStringList names, paths, files;
  int receives = 0, sends = 0, stops = 0;
  Q_INVOKABLE void SetFiles(const QStringList& f) { files = f; }
  Q_INVOKABLE void StartSend() { ++sends; }
  Q_INVOKABLE void StartReceive() { ++receives; }
  Q_INVOKABLE void Stop() { ++stops; }
  Q_INVOKABLE QStringList ReceivedNames() const { return names; }
  Q_INVOKABLE QStringList ReceivedPaths() const { return paths; }

 signals:
  void completed(int code);
  void subDialogOpened(bool opened, int code);
};

// Runs each test on a data folder inside a temporary directory. The environment variables,
// IniEdited and the cached folders belong to the whole process, so SetUp keeps the old values and
// TearDown puts them back for the tests that follow.
class FilesTabTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(home_.isValid());
    // Must come before UseDataHome, which overwrites these variables. The order of the names is
    // the order of the array in TearDown, since the values are matched by index alone.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) saved_ << qgetenv(name);
    UseDataHome(QStringLiteral("first"));
    iniEdited_ = IniEdited;
    // The flag stops the program from writing its settings, so a value left over from elsewhere
    // would make every export in these tests fail.
    IniEdited = false;
  }
  // The base fixture is taken down first, while the environment still points into the temporary
  // folder. The cached folders are dropped last, once the variables have their old values, so the
  // next lookup works from those.
  void TearDown() override {
    SettingsTest::TearDown();
    IniEdited = iniEdited_;
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    for (int i = 0; i < 3; ++i) {
      // qgetenv gives a null array for a variable that was not set and an empty one for a variable
      // set to nothing. Testing isNull rather than isEmpty restores that difference.
      if (saved_[i].isNull()) qunsetenv(names[i]);
      else qputenv(names[i], saved_[i]);
    }
    ResetCachedFolders();
  }
  // A data folder of its own: the settings file and the export folder in it.
  void UseDataHome(const QString& sub) {
    // For "first" HOME becomes <temp>/first and XDG_DATA_HOME <temp>/first/data. The cached
    // folders are dropped after the variables change and before SettingsExportFolder() is asked,
    // otherwise the answer could still be the previous folder. Calling it again with another name
    // plays a second installation within one test.
    const QString root = home_.path() + QLatin1Char('/') + sub;
    QDir().mkpath(root + QStringLiteral("/data"));
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    ResetCachedFolders();
    // An export folder set earlier in the settings must not stand in for the one under the new
    // data home.
    g_appConfig.exportFolder.clear();
    MakePath(SettingsExportFolder());
  }
  // A finger drag on the form from one point to another.
  void Drag(QPoint from, QPoint to) {
    // sendEvent delivers at once and straight to the form, whatever child widget lies under the
    // point. Positions are in form coordinates and mapped to global ones for the event.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(at), form->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Ten equal moves, the last exactly at the target: a drag of 400 pixels goes in steps of 40.
    // The release then carries NoButton, because the buttons argument is the state after the
    // event.
    for (int i = 1; i <= 10; ++i) send(QEvent::MouseMove, from + (to - from) * i / 10, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  // The lower tab buttons lie below the column's end: the finger scrolls it first.
  void OpenTab(int tab) {
    // The drag covers two thirds of the column's height, upwards around its centre: with a height
    // of 600 it runs from 200 below the centre to 200 above it. The final check on CurrentTab
    // shows that the tap really switched the tab and was not swallowed by the scrolling.
    QScrollArea* column = form->TabScrollArea(4018);
    ASSERT_NE(column, nullptr);
    const QRect shown = column->geometry();
    Drag(shown.center() + QPoint(0, shown.height() / 3), shown.center() - QPoint(0, shown.height() / 3));
    ASSERT_TRUE(Tap(QStringLiteral("TabButton%1").arg(tab)));
    ASSERT_EQ(form->CurrentTab(), tab);
  }
  void OpenFilesTab() { OpenTab(4016); }
  // Types a name into the export entry and presses OK.
  bool ExportAs(const QString& name) {
    // True means only that the entry opened and its OK was pressed, not that a file was written;
    // callers check the messages and the folder for that. setText bypasses a line edit's
    // validator, so the rules for typed names are tested with key clicks instead.
    if (!Tap(QStringLiteral("subItem4396"))) return false;
    DialogEdit& entry = *window.entry;
    if (!entry.isVisible()) return false;
    entry.lineEditor->setText(name);
    return TapPopup(entry, QStringLiteral("Button1"));
  }

  // Five quick taps on the tab (the first opens it) and the settings
  // password open the maintenance rows.
  void UnlockMaintenance(const QString& password = QStringLiteral("Lab-7")) {
    // The password is set first because the entry's answer is compared with it. The tap clock is
    // replaced by tapNow_, which makes the taps quick however slow the machine is: in a first call
    // the opening tap sees 0 and the four that follow see 200, 400, 600 and 800.
    g_sDedicated.sPassword = password;
    form->SetTapClock([this] { return tapNow_; });
    OpenFilesTab();
    for (int i = 0; i < 4; ++i) {
      tapNow_ += 200;
      ASSERT_TRUE(Tap(QStringLiteral("TabButton4016")));
    }
    // The entry must have opened by itself after the last tap. On failure the messages collected
    // so far are printed, as they may tell why it did not.
    ASSERT_TRUE(window.entry->isVisible()) << window.messages.join(QLatin1Char('/')).toStdString();
    window.entry->lineEditor->setText(password);
    ASSERT_TRUE(TapPopup(*window.entry, QStringLiteral("Button1")));
    ASSERT_TRUE(form->editorUnlocked);
  }

  // The settings-file editor opened from its maintenance row: its text
  // field, null when it does not open.
  QPlainTextEdit* OpenEditor(DialogEditIni** dialog) {
    // The out parameter is set only after the dialog is known to be visible, so a caller should
    // check the returned pointer before using it. The row can be tapped only after
    // UnlockMaintenance, as it stays hidden until then.
    auto* editor = qobject_cast<DialogEditIni*>(form->OwnDialog(QLatin1String(filedialogs::kEditor)));
    if (!editor || !Tap(QStringLiteral("subItem4409")) || !editor->isVisible()) return nullptr;
    *dialog = editor;
    return qobject_cast<QPlainTextEdit*>(editor->Editor());
  }

  // Removes the directory with all the data folders in it when the fixture is destroyed.
  QTemporaryDir home_;
  qint64 tapNow_ = 0;
  QList<QByteArray> saved_;
  bool iniEdited_ = false;
};

// Plays two installations in one process: values are set and exported under the "first" folder,
// then globals, form and data folder are replaced and the file is imported under "second". Each
// value checked at the end differs from the one the second installation starts with, for example
// 5.0 against 1.0, so a match can only come from the file.
TEST_F(FilesTabTest, AnExportImportedIntoAFreshDataFolderGivesTheSameSettingsAndNoPassword) {
  g_appConfig.acquisitionFrameRate = 5.0f;
  g_appConfig.cameraDestination = QStringLiteral("/data/pictures of the lab");
  g_appConfig.userFunction[3] = 42;
  g_appConfig.xyRelative = true;
  g_sDedicated.iSet0204 = 3;
  g_sDedicated.iSet121C[2] = 55;
  g_sDedicated.sSystemName = QStringLiteral("LAB-7");
  g_sDedicated.sPassword = QStringLiteral("Secret1");
  g_sMetaData.sObjective[1].sPartCode = QStringLiteral("CFI-10X");
  Make();
  OpenFilesTab();
  ASSERT_TRUE(ExportAs(QStringLiteral("lab copy")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Exported. [lab copy]"))) << window.messages.join(" / ").toStdString();
  const QString exported = SettingsExportFolder() + QStringLiteral("/lab copy.ini");
  ASSERT_TRUE(QFileInfo::exists(exported));
  EXPECT_FALSE(ReadAll(exported).contains("Secret1")) << "no password in an export";

  // The export as another program reads it.
  // The system's own python, which needs nothing of the home folder this test replaced.
  QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
  // Falls back to a search along PATH when neither system folder has it.
  if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  // Without it the rest still runs, and the test says at its end what it left out.
  const bool readByConfigparser = !python.isEmpty();
  if (readByConfigparser) {
    QProcess p;
    // The path goes in as a separate argument, so the space in "lab copy.ini" needs no quoting. In
    // the script interpolation=None keeps a percent sign in a value literal, and optionxform=str
    // keeps the upper case of the keys, which configparser would otherwise turn to lower case.
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import configparser,sys\n"
                                    "c=configparser.ConfigParser(interpolation=None)\n"
                                    "c.optionxform=str\n"
                                    "c.read(sys.argv[1],encoding='utf-8')\n"
                                    "print(c['General']['INI'])\n"
                                    "print(c['DATA']['VERSION'])\n"
                                    "print(c['CAMERA']['ACQUISITION_FRAME_RATE'])\n"
                                    "print('DEDICATED' in c['DATA'])\n"),
                     exported});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Each print ends its line, so the split gives the four values and an empty string after them;
    // hence at least four.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Ka7Control"));
    EXPECT_EQ(lines[1].toInt(), kDataVersion);
    EXPECT_EQ(lines[2].toFloat(), 5.0f);
    EXPECT_EQ(lines[3], QStringLiteral("True"));
  }

  // Another installation: nothing of the first, a body with its own password.
  const QByteArray file = ReadAll(exported);
  // The old form goes before the folder and the globals change, so that it can't act on the second
  // installation's values.
  form.reset();
  UseDataHome(QStringLiteral("second"));
  WriteAll(SettingsExportFolder() + QStringLiteral("/lab copy.ini"), file);
  g_appConfig.acquisitionFrameRate = 1.0f;
  g_appConfig.cameraDestination.clear();
  g_appConfig.userFunction[3] = 0;
  g_appConfig.xyRelative = false;
  g_sDedicated = QmcDedicated{};
  // Starts with every mask bit set. When the password bit is missing from what is sent further
  // down, the import must have cleared it.
  g_sDedicated.uiDedicatedUsageMask = ~uint64_t(0);
  g_sDedicated.sPassword = QStringLiteral("Own9");
  g_sMetaData = QmcMetaData{};
  g_sMetaData.uiMetaDataUsageMask = ~uint64_t(0);
  Make();
  OpenFilesTab();
  window.messages.clear();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4395")));
  DialogList& list = *window.list;
  ASSERT_TRUE(list.isVisible());
  ASSERT_EQ(list.texts, QStringList{QStringLiteral("lab copy")});
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem0")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  // The import dialog offers the parts the export holds, all ticked; its OK imports them.
  DialogBase* import = form->OwnDialog(QLatin1String(filedialogs::kImport));
  ASSERT_NE(import, nullptr);
  ASSERT_TRUE(import->isVisible());
  // The dialog is asked by method name, as the form's own import dialog is known here only as a
  // DialogBase.
  for (int part = 0; part < 5; ++part) EXPECT_TRUE(filedialogs::AskBool(import, "IsPartChecked", part)) << part;
  ASSERT_TRUE(TapPopup(*import, QStringLiteral("Button1")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Imported. [lab copy]"))) << window.messages.join(" / ").toStdString();
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Send to microscope?")));
  EXPECT_EQ(g_appConfig.acquisitionFrameRate, 5.0f);
  EXPECT_TRUE(g_appConfig.xyRelative);
  EXPECT_TRUE(g_appConfig.cameraDestination.isEmpty()) << "a folder of the other computer is not taken";
  EXPECT_EQ(g_appConfig.userFunction[3], 42);
  // No reply was queued for the question about sending, so the window's default reply let the
  // settings go out, in exactly one package.
  ASSERT_EQ(window.sent.size(), 1);
  const QmcDedicated& sent = window.sent.first().dedicated;
  EXPECT_EQ(sent.iSet0204, 3);
  EXPECT_TRUE(sent.uiDedicatedUsageMask & 1u);
  EXPECT_EQ(sent.iSet121C[2], 55);
  // Checked on both sides: the mask bit keeps the password out of the package to the body, and the
  // body's own password in g_sDedicated is still "Own9".
  EXPECT_FALSE(sent.uiDedicatedUsageMask & QMC_DEDICATED_MASK_PASSWORD) << "no password travels";
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("Own9"));
  EXPECT_EQ(g_sDedicated.iSet0204, 3);
  EXPECT_EQ(g_sMetaData.sObjective[1].sPartCode, QStringLiteral("CFI-10X"));
  // The program's own settings were saved with the new values.
  EXPECT_EQ(QSettings(GetIniFilePath(), QSettings::IniFormat).value("CAMERA/ACQUISITION_FRAME_RATE").toFloat(), 5.0f);
  if (!readByConfigparser) KA7_SKIP_FOR_WANT_OF(true, "no python3: the export was not read with configparser");
}

TEST_F(FilesTabTest, TheExportNameEntryStaysOpenUntilAUsableAnswer) {
  Make();
  OpenFilesTab();
  DialogEdit& entry = *window.entry;
  // No name: OK takes no taps, nothing is written.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4396")));
  ASSERT_TRUE(entry.isVisible());
  EXPECT_EQ(entry.titleText, QStringLiteral("Export"));
  EXPECT_TRUE(entry.messages.contains(QStringLiteral("automatically.")));
  // The result is ignored on purpose: the tap is expected to have no effect, and the two checks
  // after it show that the entry is still open and the folder still empty.
  TapPopup(entry, QStringLiteral("Button1"));
  EXPECT_TRUE(entry.isVisible());
  EXPECT_TRUE(QDir(SettingsExportFolder()).entryList(QDir::Files).isEmpty());
  // Names the entry refuses to take.
  for (const char* typed : {"../up", "a/b", "dots.ini"}) {
    entry.lineEditor->setText(QString());
    // Real key clicks are needed, since setText would put the text in without asking a validator.
    // The test does not fix what remains of the name, only that neither a slash nor a dot got
    // through.
    QTest::keyClicks(entry.lineEditor, QString::fromLatin1(typed));
    EXPECT_FALSE(entry.lineEditor->text().contains(QLatin1Char('/')) || entry.lineEditor->text().contains(QLatin1Char('.')))
        << typed;
  }
  TapPopup(entry, QStringLiteral("Button0"));
  EXPECT_FALSE(entry.isVisible());

  // Over an existing export: Cancel keeps the entry and the old file.
  const QString path = SettingsExportFolder() + QStringLiteral("/kept.ini");
  // A small fixed content, so that the file can be compared byte for byte after Cancel. It lacks
  // the word DEDICATED, which makes that word the proof of replacement after the second OK.
  WriteAll(path, "[General]\nINI=Ka7Control\n[DATA]\nVERSION=11\n");
  // Replies have to be queued before the tap, because the question is asked and answered while the
  // button press is handled. The second press finds no reply queued and gets the window's default,
  // which overwrites.
  window.answers.push_back(kMsgCancel);
  ASSERT_TRUE(ExportAs(QStringLiteral("kept")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Overwrite?|kept")));
  EXPECT_TRUE(entry.isVisible());
  EXPECT_EQ(ReadAll(path), QByteArray("[General]\nINI=Ka7Control\n[DATA]\nVERSION=11\n"));
  // Yes replaces it.
  TapPopup(entry, QStringLiteral("Button1"));
  EXPECT_FALSE(entry.isVisible());
  EXPECT_TRUE(ReadAll(path).contains("DEDICATED"));
}

TEST_F(FilesTabTest, AnExportThatWroteNothingIsNotReportedAsExported) {
  Make();
  OpenFilesTab();
  // The settings file was replaced by the editor: the program writes no settings now.
  IniEdited = true;
  ASSERT_TRUE(ExportAs(QStringLiteral("late")));
  EXPECT_FALSE(window.messages.join(' ').contains(QStringLiteral("Exported.")));
  EXPECT_TRUE(window.messages.contains(
      QStringLiteral("The settings could not be exported.|late: settings are not written in this start mode")))
      << window.messages.join(" / ").toStdString();
  EXPECT_FALSE(QFileInfo::exists(SettingsExportFolder() + QStringLiteral("/late.ini")));
}

TEST_F(FilesTabTest, ADisplayOnlyImportSendsNothing) {
  ASSERT_TRUE(ExportSettings(QStringLiteral("layout"), g_sMetaData, g_sDedicated, g_sMode));
  g_sDedicated.iSet0204 = 1;
  Make();
  // The form's own dialog is deleted before the fake takes its place under the same name, so a
  // lookup by that name can't find the old one.
  delete form->OwnDialog(QLatin1String(filedialogs::kImport));
  auto* import = new FakeImport;
  import->name = QStringLiteral("layout");
  import->parts = {2};
  form->PlugFileDialog(import);
  OpenFilesTab();
  // With this difference in place, an import that went on to compare the body's settings would
  // have something to send. As only part 2 is ticked, neither the question nor a package may
  // appear.
  form->editDedicated.iSet0204 = 0;  // would differ from the body
  ASSERT_TRUE(Tap(QStringLiteral("subItem4395")));
  EXPECT_TRUE(import->isVisible());
  EXPECT_EQ(import->listOpened, 1);
  ASSERT_TRUE(TapPopup(*import, QStringLiteral("Button1")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Imported. [layout]")));
  EXPECT_FALSE(window.messages.contains(QStringLiteral("Send to microscope?")));
  EXPECT_TRUE(window.sent.isEmpty());
  EXPECT_FALSE(import->isVisible());
}

TEST_F(FilesTabTest, AnImportOfAFileThatIsNoExportReadsNothing) {
  // The INI value is not Ka7Control, which marks the file as foreign. It does hold a DESTINATION,
  // so reading it by mistake would turn "/mine" into "/x".
  WriteAll(SettingsExportFolder() + QStringLiteral("/stranger.ini"), "[General]\nINI=Other\n[CAMERA]\nDESTINATION=/x\n");
  g_appConfig.cameraDestination = QStringLiteral("/mine");
  Make();
  OpenFilesTab();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4395")));
  // Not offered at all; closing the empty list closes the import.
  EXPECT_TRUE(window.list->texts.isEmpty());
  ASSERT_TRUE(TapPopup(*window.list, QStringLiteral("Button0")));
  EXPECT_FALSE(form->OwnDialog(QLatin1String(filedialogs::kImport))->isVisible());
  EXPECT_EQ(g_appConfig.cameraDestination, QStringLiteral("/mine"));
}

TEST_F(FilesTabTest, RenameAndDeleteWorkOnTheChosenExport) {
  for (const char* name : {"alpha", "beta"})
    ASSERT_TRUE(ExportSettings(QString::fromLatin1(name), g_sMetaData, g_sDedicated, g_sMode));
  Make();
  OpenFilesTab();
  DialogList& list = *window.list;
  ASSERT_TRUE(Tap(QStringLiteral("subItem4404")));
  ASSERT_EQ(list.texts, (QStringList{"alpha", "beta"}));
  // The list is in name order, so ListItem1 is beta.
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem1")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  // The name entry opens once the list has closed.
  QCoreApplication::processEvents();
  DialogEdit& entry = *window.entry;
  ASSERT_TRUE(entry.isVisible());
  EXPECT_EQ(entry.lineEditor->text(), QStringLiteral("beta"));
  // To a name that exists: refused, nothing lost.
  entry.lineEditor->setText(QStringLiteral("alpha"));
  ASSERT_TRUE(TapPopup(entry, QStringLiteral("Button1")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Failed to rename.")));
  EXPECT_TRUE(QFileInfo::exists(SettingsExportFolder() + "/beta.ini"));

  // The refused rename has ended the whole action, so the second attempt starts from the row and
  // chooses beta again.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4404")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem1")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  QCoreApplication::processEvents();
  entry.lineEditor->setText(QStringLiteral("gamma"));
  ASSERT_TRUE(TapPopup(entry, QStringLiteral("Button1")));
  EXPECT_EQ(QDir(SettingsExportFolder()).entryList({"*.ini"}, QDir::Files), (QStringList{"alpha.ini", "gamma.ini"}));

  // Delete asks with the name; Cancel keeps the file.
  window.answers.push_back(kMsgCancel);
  ASSERT_TRUE(Tap(QStringLiteral("subItem4405")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem0")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Delete alpha ?")));
  EXPECT_TRUE(QFileInfo::exists(SettingsExportFolder() + "/alpha.ini"));
  // This time no reply is queued; the window's default reply confirms the deletion.
  ASSERT_TRUE(Tap(QStringLiteral("subItem4405")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem0")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  EXPECT_FALSE(QFileInfo::exists(SettingsExportFolder() + "/alpha.ini"));
}

TEST_F(FilesTabTest, ReceivedFilesAreStoredOnlyUnderPlainNamesOfTheirKind) {
  // Needed before Make: without an IPv4 address the transfer rows are hidden and the tap on 4400
  // would fail.
  g_appConfig.firstIpv4Address = QStringLiteral("127.0.0.1");
  QTemporaryDir incoming;
  ASSERT_TRUE(incoming.isValid());
  Make();
  delete form->OwnDialog(QLatin1String(filedialogs::kTransfer));
  auto* transfer = new FakeTransfer;
  form->PlugFileDialog(transfer);
  OpenFilesTab();
  // One name for each way out of the folder or the kind: a parent path, an absolute path, a
  // subfolder, another extension, a hidden file and a backslash. Only the last row is a plain
  // name, and its space is allowed.
  const struct {
    const char* name;
    bool stored;
  } table[] = {
      {"../x.ini", false}, {"/tmp/abs.ini", false}, {"sub/dir.ini", false}, {"run.sh", false},
      {".hidden.ini", false}, {"back\\slash.ini", false}, {"lab settings.ini", true},
  };
  for (const auto& row : table) {
    transfer->names << QString::fromLatin1(row.name);
    // Numbered by position, 0.part to 6.part, so the place on disk says nothing about the offered
    // name. All seven hold the same valid header, which leaves the name as the only reason for a
    // refusal.
    const QString path = incoming.path() + QStringLiteral("/%1.part").arg(transfer->paths.size());
    WriteAll(path, "[General]\nINI=Ka7Control\n");
    transfer->paths << path;
  }
  ASSERT_TRUE(Tap(QStringLiteral("subItem4400")));
  EXPECT_TRUE(transfer->isVisible());
  EXPECT_EQ(transfer->receives, 1);
  // Stands for the end of the transfer. Events are processed afterwards so that work the form has
  // queued is done before the folder is examined.
  emit transfer->completed(1);
  QCoreApplication::processEvents();
  // QDir::Hidden is needed here; without it a wrongly stored ".hidden.ini" would not show up in
  // the listing.
  EXPECT_EQ(QDir(SettingsExportFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"lab settings.ini"});
  // "../x.ini" taken literally would land in the parent of the export folder, which the listing
  // above does not cover.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(SettingsExportFolder()).absolutePath() + "/x.ini"));
  EXPECT_TRUE(window.messages.contains(QStringLiteral("Save the file.|lab settings")));
  int refused = 0;
  for (const QString& m : window.messages) refused += m.startsWith(QStringLiteral("A received file was not stored")) ? 1 : 0;
  EXPECT_EQ(refused, 6);
  EXPECT_FALSE(transfer->isVisible());
}

TEST_F(FilesTabTest, TheSendListHandsTheChosenExportsToTheTransfer) {
  g_appConfig.firstIpv4Address = QStringLiteral("127.0.0.1");
  for (const char* name : {"one", "two", "three"})
    ASSERT_TRUE(ExportSettings(QString::fromLatin1(name), g_sMetaData, g_sDedicated, g_sMode));
  Make();
  delete form->OwnDialog(QLatin1String(filedialogs::kTransfer));
  auto* transfer = new FakeTransfer;
  form->PlugFileDialog(transfer);
  OpenFilesTab();
  DialogList& list = *window.list;
  ASSERT_TRUE(Tap(QStringLiteral("subItem4399")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem0")));
  // In name order the list reads one, three, two, so items 0 and 2 are "one" and "two". Both stay
  // chosen, since a tap on one item does not clear the other.
  ASSERT_TRUE(TapPopup(list, QStringLiteral("ListItem2")));
  ASSERT_TRUE(TapPopup(list, QStringLiteral("Button1")));
  QCoreApplication::processEvents();
  ASSERT_TRUE(transfer->isVisible());
  EXPECT_EQ(form->CurrentSubDialog(), 4402);
  EXPECT_EQ(transfer->files, (QStringList{SettingsExportFolder() + "/one.ini", SettingsExportFolder() + "/two.ini"}));
  ASSERT_TRUE(TapPopup(*transfer, QStringLiteral("Button1")));
  EXPECT_EQ(form->CurrentSubDialog(), 4402);
  EXPECT_EQ(transfer->sends, 1);
  EXPECT_TRUE(transfer->isVisible()) << "the transfer dialog stays open while it sends";
  // Tapping outside while the transfer runs closes the dialog and must stop the transfer exactly
  // once.
  ASSERT_TRUE(Tap(QStringLiteral("Ghost")));
  EXPECT_FALSE(transfer->isVisible());
  EXPECT_EQ(transfer->stops, 1);
}

// The maintenance editor's Save, typed and pressed as a user would: a written
// file asks for a restart and stops the program's own saves; a file that could
// not be written (its place taken by a folder) says so and changes nothing.
TEST_F(FilesTabTest, TheEditorsSaveReplacesTheFileOnlyWhenItWasWritten) {
  struct Case {
    const char* what;
    bool blocked;
  };
  for (const Case& c : {Case{"writable", false}, Case{"a folder in the file's place", true}}) {
    SCOPED_TRACE(c.what);
    // Both rounds share the process, so each starts by dropping the form and clearing IniEdited,
    // which the writable round leaves set.
    form.reset();
    IniEdited = false;
    window.messages.clear();
    const QString path = GetIniFilePath();
    // QFile::remove deals with a file at this path and removeRecursively with a folder, whichever
    // is there.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (c.blocked) {
      ASSERT_TRUE(QDir().mkpath(path));
    }
    else WriteAll(path, "[General]\r\nINI=Ka7Control\r\n");
    Make();
    ASSERT_NO_FATAL_FAILURE(UnlockMaintenance());
    DialogEditIni* editor = nullptr;
    QPlainTextEdit* text = OpenEditor(&editor);
    ASSERT_NE(text, nullptr);
    // The file ends with a line break, so the cursor lands on an empty last line and the typed
    // section starts a line of its own.
    text->moveCursor(QTextCursor::End);
    for (const char* line : {"[SETTING]", "PORT=99999"}) {
      QTest::keyClicks(text, QString::fromLatin1(line));
      QTest::keyClick(text, Qt::Key_Return);
    }
    window.answers.push_back(kMsgOk);  // "Save changes ?"
    ASSERT_TRUE(TapPopup(*editor, QStringLiteral("Button1")));
    EXPECT_TRUE(window.messages.contains(QStringLiteral("Save changes ?")));
    EXPECT_FALSE(editor->isVisible());
    const QString restart = QStringLiteral("To apply changes, please quit this application completely once and restart.");
    if (c.blocked) {
      EXPECT_TRUE(QFileInfo(path).isDir());
      EXPECT_FALSE(IniEdited);
      EXPECT_FALSE(window.messages.contains(restart));
      EXPECT_TRUE(window.messages.contains(SettingsText("SET_MSG_0109")));
      EXPECT_TRUE(form->Skin("subItem", 4409)->isEnabled()) << "the editor stays usable";
      QDir(path).removeRecursively();
    } else {
      // The Return key puts a bare line feed into the text, yet the file has CR LF throughout:
      // saving keeps the line ends of a settings file. The typed value is written as it stands.
      EXPECT_EQ(ReadAll(path), QByteArray("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\n"));
      EXPECT_TRUE(IniEdited);
      EXPECT_TRUE(window.messages.contains(restart));
      EXPECT_FALSE(form->Skin("subItem", 4409)->isEnabled()) << "one edit per run";
    }
  }
}

// Without saved pad layouts or tablet modes, neither an export nor the
// settings file shown in the editor holds an "@Invalid()" list: the empty
// lists are empty values.
TEST_F(FilesTabTest, EmptyListsShowAsEmptyValuesInExportsAndTheEditor) {
  g_appConfig.remoconLayouts.clear();
  g_appConfig.xyzLayouts.clear();
  g_appConfig.tabletModes.clear();
  g_listMemoryXYZ.clear();
  // The emptied lists are written to the settings file before the form exists, so both the export
  // and the editor meet keys that were really saved as empty.
  SaveButtonSettings(GetIniFilePath());
  SaveCustomCheck(GetIniFilePath());
  SaveMemory(GetIniFilePath());
  Make();
  ASSERT_NO_FATAL_FAILURE(UnlockMaintenance());  // on the Import/Export tab
  ASSERT_TRUE(ExportAs(QStringLiteral("plain")));
  const QByteArray exported = ReadAll(SettingsExportFolder() + QStringLiteral("/plain.ini"));
  ASSERT_TRUE(exported.contains("[CUSTOM]")) << exported.constData();
  EXPECT_FALSE(exported.contains("@Invalid")) << exported.constData();
  // The key has to be followed directly by a line end, which tells an empty value from a missing
  // key. Either kind of line end will do.
  EXPECT_TRUE(exported.contains("\nXYZ=\r\n") || exported.contains("\nXYZ=\n")) << exported.constData();

  DialogEditIni* editor = nullptr;
  QPlainTextEdit* text = OpenEditor(&editor);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("[CUSTOM]")));
  EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("@Invalid"))) << text->toPlainText().toStdString();
  ASSERT_TRUE(TapPopup(*editor, QStringLiteral("Button0")));
}

// A log chosen in the maintenance rows opens in the viewer; of a huge log it
// shows a bounded part, the end in whole lines with endless lines cut, and
// says so above it.
TEST_F(FilesTabTest, TheLogViewerShowsABoundedPartOfAHugeLog) {
  QByteArray many;
  for (int i = 0; many.size() < 3 * kLogViewBytes; ++i)
    many += "2024-01-02 03:04:05.678 line " + QByteArray::number(i) + "\r\n";
  // Picks the last line without its line end. The search starts three bytes before the end, so it
  // skips the final CR LF and finds the one before it. With "a\r\nb\r\n" it starts at 3, finds 1,
  // takes "b\r\n" from 3 on and chops it to "b".
  const QByteArray lastOfMany = many.mid(many.lastIndexOf("\r\n", many.size() - 3) + 2).chopped(2);
  // A line of 512 KiB inside the part shown, and a log that is one endless line.
  const QByteArray longLine = "start\r\n" + QByteArray(3 * kLogViewBytes, 'x') + "\r\n" +
                              QByteArray(kLogViewBytes / 2, 'y') + "\r\nend\r\n";
  const QByteArray oneLine(3 * kLogViewBytes, 'z');
  struct Case {
    const char* name;
    QByteArray bytes;
    // partNote expects the remark that only a part of the file is shown, cutNote the remark that
    // long lines were cut.
    bool partNote, cutNote;
    QString end;  // how the text shown ends
  };
  // The names ascend by date, and the loop below relies on it: the index of a case is also its
  // place in the log list.
  const QList<Case> cases = {
      {"ka7control_20240101-000000.log", "one\r\ntwo\r\n", false, false, "\none\ntwo\n"},
      {"ka7control_20240102-000000.log", many, true, false, "\n" + QString::fromLatin1(lastOfMany) + "\n"},
      {"ka7control_20240103-000000.log", longLine, true, true, "\n" + QString(kLogViewLineChars, 'y') + " ...\nend\n"},
      {"ka7control_20240104-000000.log", oneLine, true, true, "\n\n" + QString(kLogViewLineChars, 'z') + " ..."},
  };
  g_LogWriter.setFolder(GetDataFolder());
  for (const Case& c : cases) WriteAll(GetDataFolder() + QLatin1Char('/') + QLatin1String(c.name), c.bytes);
  Make();
  ASSERT_NO_FATAL_FAILURE(UnlockMaintenance());
  auto* viewer = qobject_cast<DialogEditIni*>(form->OwnDialog(QLatin1String(filedialogs::kEditor)));
  ASSERT_NE(viewer, nullptr);
  for (int i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Choose(4410, i));
    ASSERT_TRUE(viewer->isVisible());
    const QString text = viewer->CurrentText();
    // The extra 1024 characters leave room for the remarks above the log text.
    EXPECT_LE(text.size(), kLogViewBytes + 1024);
    // Each expected end begins with the line break that closes what comes before it. The short log
    // has nothing before it, so there the whole text must equal the end without that first
    // character.
    EXPECT_TRUE(text.endsWith(c.end) || (!c.partNote && text == c.end.mid(1))) << text.right(80).toStdString();
    // The size is given in KiB, rounded up: the 10 bytes of the short log give (10 + 1023) / 1024
    // = 1. Only the first placeholder is filled, so the comparison below uses the message up to
    // "%2".
    const QString part = SettingsText("SET_MSG_0110").arg((c.bytes.size() + 1023) / 1024);
    EXPECT_EQ(text.startsWith(part.left(part.indexOf(QLatin1String("%2")))), c.partNote) << text.left(200).toStdString();
    EXPECT_EQ(text.contains(SettingsText("SET_MSG_0111").arg(kLogViewLineChars)), c.cutNote);
    // The four extra characters are the " ..." behind a cut line. The remarks above the log have
    // to keep to the same limit.
    for (const QString& line : text.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), kLogViewLineChars + 4);
    ASSERT_TRUE(TapPopup(*viewer, QStringLiteral("Button0")));
    EXPECT_FALSE(viewer->isVisible());
  }
  // The log writer is global, so its folder must not go on pointing into a directory that is about
  // to be deleted.
  g_LogWriter.setFolder(QString());
}

// Logs received from another installation land in the log folder under
// "<name>_from_<address>.log": the log list names them beside the program's
// own logs, selects the one just received, and the viewer shows it.
TEST_F(FilesTabTest, ReceivedLogsAreListedAndTheViewerShowsThem) {
  g_appConfig.firstIpv4Address = QStringLiteral("127.0.0.1");
  g_LogWriter.setFolder(GetDataFolder());
  const QString own = QStringLiteral("ka7control_20240101-000000.log");
  WriteAll(GetDataFolder() + QLatin1Char('/') + own, "own line\r\n");
  QTemporaryDir incoming;
  ASSERT_TRUE(incoming.isValid());
  Make();
  delete form->OwnDialog(QLatin1String(filedialogs::kTransfer));
  auto* transfer = new FakeTransfer;
  form->PlugFileDialog(transfer);
  ASSERT_NO_FATAL_FAILURE(UnlockMaintenance());
  const QStringList received = {QStringLiteral("notes_from_10.0.0.5.log"),
                                QStringLiteral("ka7control_20240102-030405_from_10.0.0.5.log")};
  for (const QString& name : received) {
    transfer->names << name;
    transfer->paths << incoming.path() + QLatin1Char('/') + name;
    WriteAll(transfer->paths.last(), ("line of " + name + "\r\n").toUtf8());
  }
  ASSERT_TRUE(Tap(QStringLiteral("subItem4412")));
  EXPECT_EQ(transfer->receives, 1);
  emit transfer->completed(1);
  QCoreApplication::processEvents();
  for (const QString& name : received) ASSERT_TRUE(QFileInfo::exists(GetDataFolder() + QLatin1Char('/') + name));

  CustomPushButton* list = Popup(4410);
  ASSERT_NE(list, nullptr);
  // The list is sorted by name, not by arrival: the two ka7control logs come before notes,
  // although notes was received first. The dashes at index 0 stand for no choice.
  ASSERT_EQ(list->itemTexts, (QStringList{"-----", own, received[1], received[0]}));
  EXPECT_EQ(form->GetItemCurrentText(4410), received.last()) << "the file just received is chosen";
  auto* viewer = qobject_cast<DialogEditIni*>(form->OwnDialog(QLatin1String(filedialogs::kEditor)));
  ASSERT_NE(viewer, nullptr);
  for (int value : {1, 2}) {
    // Choose counts the logs from 0, while itemTexts has the dashes in front, hence the offset of
    // one. Values 1 and 2 are the two received logs; 0 would be the program's own.
    const QString name = list->itemTexts.at(value + 1);
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(Choose(4410, value));
    ASSERT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->CurrentText(), "line of " + name + "\n");
    ASSERT_TRUE(TapPopup(*viewer, QStringLiteral("Button0")));
  }
  g_LogWriter.setFolder(QString());
}

// "Open Export Folder" hands the folder to the file browser; without one the
// user is told where the exports are.
TEST_F(FilesTabTest, OpenExportFolderSaysWhereTheExportsAreWithoutABrowser) {
  Make();
  OpenFilesTab();
  for (bool browser : {true, false}) {
    SCOPED_TRACE(browser);
    window.browser = browser;
    window.messages.clear();
    window.openedFolders.clear();
    ASSERT_TRUE(Tap(QStringLiteral("subItem4397")));
    // The form asks for the folder to be opened in both rounds; only the browser's failure in the
    // second leads to the message.
    EXPECT_EQ(window.openedFolders, QStringList{SettingsExportFolder()});
    EXPECT_TRUE(QFileInfo(SettingsExportFolder()).isDir());
    if (browser) {
      EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('|').toStdString();
    } else {
      ASSERT_EQ(window.messages.size(), 1);
      EXPECT_TRUE(window.messages[0].contains(QDir::toNativeSeparators(SettingsExportFolder())))
          << window.messages[0].toStdString();
    }
  }
}

// The log-file row has no caption: its list still says what it lists.
TEST_F(FilesTabTest, TheLogListHasATitle) {
  Make();
  ASSERT_NO_FATAL_FAILURE(UnlockMaintenance(QStringLiteral("Lab-7")));
  ASSERT_TRUE(Popup(4410)->isVisible());
  // The row is opened with Click, which leaves the list on screen so that its title can be read
  // before anything is chosen.
  Click(4410);
  ASSERT_TRUE(window.list->isVisible());
  EXPECT_EQ(window.list->titleText, QStringLiteral("Log Files"));
  EXPECT_EQ(window.list->texts.value(0), QStringLiteral("-----"));
}

TEST_F(FilesTabTest, FunctionsWithoutTheirDialogOrAddressTakeNoTaps) {
  g_appConfig.firstIpv4Address.clear();
  Make();
  OpenFilesTab();
  // A missing address hides the transfer row, while a missing dialog, tested further down, leaves
  // it visible but disabled.
  EXPECT_FALSE(form->Skin("subItem", 4399)->isVisible()) << "no transfer without an IPv4 address";
  EXPECT_FALSE(form->Skin("groupLabel", 4398)->isVisible());
  EXPECT_TRUE(form->Skin("subItem", 4397)->isVisible());
  EXPECT_FALSE(form->Skin("subItem", 4409)->isVisible()) << "the maintenance rows wait for the unlock";
  form.reset();
  g_appConfig.firstIpv4Address = QStringLiteral("192.168.1.10");
  ExecType = kExecQm88;
  Make();
  OpenFilesTab();
  EXPECT_TRUE(form->Skin("subItem", 4399)->isVisible());
  EXPECT_TRUE(form->Skin("subItem", 4399)->isEnabled());
  delete form->OwnDialog(QLatin1String(filedialogs::kTransfer));
  // Deleting the dialog does not update the row by itself here; the refresh works out again what
  // can be used.
  form->RefreshImportExportTabArea();
  EXPECT_FALSE(form->Skin("subItem", 4399)->isEnabled()) << "no transfer dialog is plugged in";
  EXPECT_FALSE(form->Skin("subItem", 4397)->isVisible()) << "no folder browser in the camera-unit start";
  EXPECT_FALSE(Tap(QStringLiteral("subItem4397")));
}

// ---------------------------------------------------------------- Information

TEST_F(FilesTabTest, TheInformationTabShowsTheBodysAnswers) {
  struct Case {
    int model;
    bool offline;
    uint64_t accessories;
    const char* modelText;
    const char* caption19;
    const char* text19;
    bool rows2021;
    bool brisa;
    bool zlk;
  };
  const Case cases[] = {
      {0, false, 0, "Ka7-E", "Main Body FPGA", "0012", true, false, true},
      {0, false, ACC_BRISA, "Ka7-E", "Main Body FPGA", "0012", true, true, true},
      {1, false, ACC_BRISA, "Ka7-A", "FW", "V2.20", false, true, false},
      {2, false, 0, "Ka7", nullptr, "", false, false, false},
      {0, true, 0, "Ka7-E", "FW", "Simulator", false, false, true},
  };
  for (const Case& c : cases) {
    // Model times ten plus the offline flag: model 1 gives 10, the offline model 0 gives 1. The
    // first two rows both give 0 and differ only in their accessories.
    SCOPED_TRACE(c.model * 10 + (c.offline ? 1 : 0));
    form.reset();
    g_iBodyModel = c.model;
    g_bOffline = c.offline;
    link.mask = c.accessories;
    QmcBodyInfo& info = g_sDedicated.sBodyInfo;
    // The numbers are shown as four hexadecimal digits with leading zeros: 0x12 becomes "0012" in
    // row 4419 and 0x3A7 becomes "03A7" in row 4421.
    info.iInfoValue[0] = 0x12;
    info.iInfoValue[1] = 0x3A7;
    info.sVersion = QStringLiteral("V2.20");
    info.sMACAddress = QStringLiteral("00:1A:2B:3C:4D:5E");
    info.sInfoText[0] = QStringLiteral("V2.10");
    info.sInfoText[1] = QStringLiteral("V1.03");
    Make();
    OpenTab(4017);
    EXPECT_TRUE(form->GetLabelItemText(4416).startsWith(QStringLiteral("Ver ")));
    EXPECT_EQ(form->GetLabelItemText(4418), QString::fromLatin1(c.modelText));
    // Row 4419 appears for models 0 and 1 with a body connected. In the other cases its caption is
    // not checked, and offline its text must read "Simulator" even though the row is hidden.
    const bool row19 = (c.model == 0 || c.model == 1) && !c.offline;
    EXPECT_EQ(form->Skin("subItem", 4419)->isVisible(), row19);
    if (row19) {
      EXPECT_EQ(form->Skin("subLabel", 4419)->GetText(), QString::fromLatin1(c.caption19));
      EXPECT_EQ(form->GetLabelItemText(4419), QString::fromLatin1(c.text19));
    }
    if (c.offline) {
      EXPECT_EQ(form->GetLabelItemText(4419), QStringLiteral("Simulator"));
    }
    EXPECT_EQ(form->Skin("subItem", 4420)->isVisible(), c.rows2021);
    EXPECT_EQ(form->Skin("subItem", 4421)->isVisible(), c.rows2021);
    if (c.rows2021) {
      EXPECT_EQ(form->GetLabelItemText(4420), QStringLiteral("V2.20"));
      EXPECT_EQ(form->GetLabelItemText(4421), QStringLiteral("03A7"));
      EXPECT_EQ(form->Skin("subLabel", 4421)->GetText(), QStringLiteral("CTRE FPGA"));
    }
    if (!c.offline) {
      EXPECT_EQ(form->GetLabelItemText(4422), QStringLiteral("00:1A:2B:3C:4D:5E"));
    }
    EXPECT_EQ(form->Skin("subItem", 4423)->isVisible(), c.brisa);
    if (c.brisa) {
      EXPECT_EQ(form->GetLabelItemText(4423), QStringLiteral("V2.10"));
    }
    EXPECT_EQ(form->Skin("subItem", 4424)->isVisible(), c.zlk);
    // Hidden rows take no room: the camera group follows the last shown row.
    const int cameraTop = form->Skin("groupLabel", 4425)->y();
    // A bound, not an exact place: the camera group must start less than 11 * 38 = 418 pixels
    // below the model row. A layout that kept the space of hidden rows would push it down.
    EXPECT_LT(cameraTop, form->Skin("subLabel", 4418)->y() + 11 * 38);
    EXPECT_TRUE(form->GetLabelItemText(4426).isEmpty()) << "no camera is open";
  }
}

}  // namespace

#include "FormSettingsFilesTest.moc"
