// Failures of the data folder on the program as it runs on the simulated body,
// each said with its reason and leaving no half file: a picture the full disk
// cannot take, a data folder the program may not read, an export the full
// disk refuses. The folders are the test's own, in a mount namespace of its own.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>

#include "AnsweringModalRunner.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "DialogMsgBox.h"
#include "FormAssistCamera.h"
#include "LanguageFile.h"
#include "MsgBoxRules.h"
#include "OwnFileSystem.h"
#include "ProcessFlags.h"
#include "SettingsOnBody.h"

namespace folder_failures {

QString Words(QString text) {
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  return text.remove(kBlanks);
}

QString ShippedText(const QString& language, const char* key) {
  LanguageFile file;
  if (!file.Load(QStringLiteral(":/Language/%1.lang").arg(language))) return QStringLiteral("<no %1>").arg(language);
  return file.Value(QStringLiteral("Data"), QString::fromLatin1(key)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

// Every file of the folder but the filler: what a failed write left.
QStringList FilesBesideTheFiller(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  names.removeAll(QStringLiteral("filler"));
  return names;
}

// The data folder on a small disk of the test's own, unmounted before the
// program's home goes, whatever ends the test.
struct OwnDisk {
  std::unique_ptr<ownfs::OwnFileSystem> disk;
  ~OwnDisk() { disk.reset(); }
  bool Mount(const QString& folder) {
    disk = std::make_unique<ownfs::OwnFileSystem>(folder);
    return disk->mounted();
  }
  std::string why() const { return disk ? disk->why().toStdString() : "no data folder"; }
};

TEST(PictureOnAFullDisk, IsSaidAndLeavesNoCutPictureUnderItsName) {
  if (ownfs::RanInOwnMountNamespace()) return;
  AnsweringModalRunner answers;
  OwnDisk own;
  QString pictures;
  ProgramOnSimulatedBody run(
      "k7pfd",
      [&](const QTemporaryDir& home) {
        pictures = home.path() + QStringLiteral("/pictures");
        return QDir().mkpath(pictures) && own.Mount(pictures);
      },
      ProgramStart().AssistCameraOnTheSimulatedCamera());
  ASSERT_TRUE(own.disk && own.disk->mounted()) << own.why();
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  g_appConfig.cameraDestination = pictures;
  auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitFor(60000, [&] { return !form->LivePicture().isNull() && form->Tool(6009)->isEnabled(); }))
      << "no live picture to capture";

  // Room for a few blocks, far too little for a picture of the camera.
  ASSERT_TRUE(own.disk->Fill(8 * 1024));
  answers.texts.clear();
  QTest::mouseClick(form, Qt::LeftButton, {}, form->Tool(6009)->geometry().center());
  ASSERT_TRUE(WaitFor(20000, [&] { return !answers.texts.isEmpty(); })) << "the failed capture is not said";
  EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Failed to save the image.")});
  EXPECT_TRUE(form->LastCapturePath().isEmpty());
  EXPECT_EQ(FilesBesideTheFiller(pictures), QStringList()) << "a failed capture left a file";

  // With room again the capture is whole.
  ASSERT_TRUE(QFile::remove(pictures + QStringLiteral("/filler")));
  answers.texts.clear();
  ASSERT_TRUE(WaitFor(20000, [&] { return form->Tool(6009)->isEnabled(); }));
  QTest::mouseClick(form, Qt::LeftButton, {}, form->Tool(6009)->geometry().center());
  ASSERT_TRUE(WaitFor(20000, [&] { return !form->LastCapturePath().isEmpty(); })) << answers.texts.join(" / ").toStdString();
  EXPECT_FALSE(QImage(form->LastCapturePath()).isNull());
  EXPECT_EQ(FilesBesideTheFiller(pictures).size(), 1) << FilesBesideTheFiller(pictures).join(' ').toStdString();
}

// Takes from this thread the rights that pass over a file's mode (those of an
// administrator in the test's user namespace): as a user the folder is not
// open to.
bool DropRightsOverFileModes() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

struct UnreadableCase {
  const char* name;
  const char* language;
  const char* languageSwitch;
};

class DataFolderNotRead : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(DataFolderNotRead, TheStartSaysSoWithTheReasonInTheUsersLanguage) {
  if (ownfs::RanInOwnMountNamespace()) return;
  const UnreadableCase c = GetParam();
  const QString language = QString::fromLatin1(c.language);
  // The connection's own boxes (the defaults find no body) are answered No.
  AnsweringModalRunner answers({kMsgNo, kMsgCancel, kMsgOk});
  QString folder;
  QByteArray before;
  struct ModeBack {
    QString folder;
    ~ModeBack() {
      if (!folder.isEmpty()) QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  } modeBack;
  ProgramStart how;
  how.switches << QString::fromLatin1(c.languageSwitch);
  how.noWait = true;
  ProgramOnSimulatedBody run(
      "k7dnr",
      [&](const QTemporaryDir& home) {
        folder = home.path() + QStringLiteral("/data/Orvel/Ka7 Control");
        before = ownfs::BytesOfFile(folder + QStringLiteral("/ka7control.ini"));
        modeBack.folder = folder;
        return !before.isEmpty() && QFile::setPermissions(folder, {}) && DropRightsOverFileModes();
      },
      how);
  ASSERT_FALSE(modeBack.folder.isEmpty());
  ASSERT_EQ(GetDataFolder(), folder);
  MainWindow& window = run.window();
  DialogMsgBox* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  ASSERT_NE(box, nullptr);

  const QString expected = ShippedText(language, "MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN")
                               .arg(ShippedText(language, "MNW_ITM_FOLDER_NO_ACCESS"), folder);
  auto shown = [&] { return box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString(); };
  QStringList seen;
  // The connection's boxes come first; each is closed as a user would.
  ASSERT_TRUE(WaitFor(90000, [&] {
    const QString text = shown();
    if (text.isEmpty()) return false;
    if (Words(text) == Words(expected)) return true;
    if (!seen.contains(text)) seen << text;
    for (int code : {kMsgNo, kMsgCancel, kMsgOk})
      if (TapMessageBoxButton(window, code)) break;
    return false;
  })) << "not said; shown: " << seen.join(" / ").toStdString() << " / " << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
  EXPECT_FALSE(box->isVisible());
  run.Stop();
  // The settings file stays as the user left it.
  modeBack = {};
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(ownfs::BytesOfFile(folder + QStringLiteral("/ka7control.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(Languages, DataFolderNotRead,
                         ::testing::Values(UnreadableCase{"InEnglish", "English", "/ENG"},
                                           UnreadableCase{"InJapanese", "Japanese", "/JPN"},
                                           UnreadableCase{"InChinese", "Chinese", "/CHI"}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST(ExportOnAFullDisk, SaysTheReasonAndLeavesNoHalfFile) {
  if (ownfs::RanInOwnMountNamespace()) return;
  AnsweringModalRunner answers;
  OwnDisk own;
  ProgramOnSimulatedBody run(
      "k7efd",
      [&](const QTemporaryDir& home) { return own.Mount(home.path() + QStringLiteral("/data/Orvel/Ka7 Control")); },
      ProgramStart().Unlimited());
  ASSERT_TRUE(own.disk && own.disk->mounted()) << own.why();
  ASSERT_TRUE(run.connected());
  FormRemocon* pad = run.pad();
  ASSERT_NE(pad, nullptr);
  TapDesign(pad, pad->manage.find(QStringLiteral("CustomizeButton")));
  ASSERT_EQ(run.window().CurrentFormId(), 4000);
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  MakePath(SettingsExportFolder());
  const QString exports = SettingsExportFolder();

  ASSERT_TRUE(own.disk->Fill(0));
  answers.texts.clear();
  const QString name = QStringLiteral("lab");
  EXPECT_FALSE(ExportAs(*form, answers, name));
  const QString said = Words(QStringLiteral("The settings could not be exported. lab: the disk is full"));
  EXPECT_EQ(std::count_if(answers.texts.cbegin(), answers.texts.cend(), [&](const QString& t) { return Words(t) == said; }), 1)
      << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

}  // namespace folder_failures
