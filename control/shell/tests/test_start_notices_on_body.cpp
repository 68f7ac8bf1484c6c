// What the start must tell and no box of the connection says, on the program
// as it runs on the simulated body: a data folder that takes no file (full,
// read-only), said once in the user's language, with every other text of the
// program in that language too; and a link the settings file asks for and the
// program does not take, said also when the link it took connects.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <memory>

#include "DataFolders.h"
#include "DialogMsgBox.h"
#include "FormAssistGuide.h"
#include "LanguageFile.h"
#include "MsgBoxRules.h"
#include "OwnFileSystem.h"
#include "SettingsOnBody.h"

// Named: the sources of this test program may be built as one.
namespace start_notices {

// A key's text as the shipped language file holds it, line breaks as the box
// breaks them: what the test expects is read from the file, not from the
// program's table.
QString ShippedText(const QString& language, const char* key) {
  LanguageFile file;
  if (!file.Load(QStringLiteral(":/Language/%1.lang").arg(language))) return QStringLiteral("<no %1>").arg(language);
  return file.Value(QStringLiteral("Data"), QString::fromLatin1(key)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

// The box wraps its lines where it needs to: the words, not the breaks, count.
QString Words(QString text) {
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  return text.remove(kBlanks);
}

// A text that is a language key, shown where its text should be.
bool ShowsAKey(const QString& text) {
  static const QRegularExpression kKey(QStringLiteral("\\b[A-Z]{3}_(MSG|ITM|TAB)_\\w+"));
  return kKey.match(text).hasMatch();
}

QByteArray SettingsLines(const char* lines) {
  return QByteArray("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\n") + lines;
}

// Keeps the window's start notices as its log says them.
class NoticeWatch {
 public:
  NoticeWatch() {
    MainWindow::SetLogWatcher([this](const QString& line, int) {
      if (line.startsWith(QStringLiteral("MainWindow::StartNotice: "))) notices << line;
    });
  }
  ~NoticeWatch() { MainWindow::SetLogWatcher(nullptr); }
  QStringList notices;
};

DialogMsgBox* BoxOf(MainWindow& window) { return window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox")); }

struct FolderCase {
  const char* name;
  bool full;             // else read-only
  const char* language;  // the user's, in the settings file
  const char* reasonKey;
  qint64 roomLeft = 0;  // when full: room for the start's write check, not for its copies
};

class DataFolderNotWritten : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderNotWritten, TheStartSaysSoOnceAndEveryTextIsInTheUsersLanguage) {
  // The test again in a mount namespace of its own, so that its mounts stay there.
  if (ownfs::RanInOwnMountNamespace()) return;
  const FolderCase c = GetParam();
  const QString language = QString::fromLatin1(c.language);
  NoticeWatch watch;
  AnsweringModalRunner answers;
  std::unique_ptr<ownfs::OwnFileSystem> disk;
  QString folder;
  QByteArray before;  // the settings file as the start found it
  ProgramOnSimulatedBody run(
      "k7dfn",
      [&](const QTemporaryDir& home) {
        folder = home.path() + QStringLiteral("/data/Orvel/Ka7 Control");
        QFile ini(folder + QStringLiteral("/ka7control.ini"));
        const QByteArray text =
            SettingsLines("PORT=99999\r\nSUPPORT_SIMULATOR=true\r\nLANGUAGE=") + c.language + "\r\n";
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(text) != text.size()) return false;
        ini.close();
        disk = std::make_unique<ownfs::OwnFileSystem>(folder);
        if (!disk->mounted()) return false;
        before = ownfs::BytesOfFile(folder + QStringLiteral("/ka7control.ini"));
        return c.full ? bool(disk->Fill(c.roomLeft)) : disk->ReadOnly().isEmpty();
      },
      ProgramStart().Unlimited());
  // Let go before the program's home goes, whatever ends the test.
  struct Unmount {
    std::unique_ptr<ownfs::OwnFileSystem>& disk;
    ~Unmount() { disk.reset(); }
  } unmountFirst{disk};
  ASSERT_TRUE(disk && disk->mounted()) << (disk ? disk->why().toStdString() : "no data folder");
  ASSERT_TRUE(run.connected());
  ASSERT_EQ(GetDataFolder(), folder);
  MainWindow& window = run.window();

  // Once connected, the notice: which folder, why, what is not kept.
  DialogMsgBox* box = BoxOf(window);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(WaitFor(20000, [&] { return box->isVisible(); })) << "no notice";
  const QString expected = ShippedText(language, "MNW_MSG_DATA_FOLDER_NOT_WRITTEN")
                               .arg(ShippedText(language, c.reasonKey), folder);
  EXPECT_EQ(Words(box->ShownLines().join(QLatin1Char(' '))).toStdString(), Words(expected).toStdString());
  EXPECT_FALSE(ShowsAKey(box->ShownLines().join(QLatin1Char(' '))));
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
  EXPECT_FALSE(box->isVisible());

  // The guide offers the shipped guides, and nothing says its file is unreadable.
  FormRemocon* pad = run.pad();
  ASSERT_NE(pad, nullptr);
  auto* guide = qobject_cast<FormAssistGuide*>(window.FormWidget(2000));
  ASSERT_NE(guide, nullptr);
  answers.texts.clear();
  TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
  ASSERT_TRUE(WaitFor(20000, [&] { return window.CurrentFormId() == 2000; }));
  QCoreApplication::processEvents();
  QWidget* first = guide->Manage().find(QStringLiteral("Observation1"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  TapDesign(guide, guide->Manage().find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(WaitFor(20000, [&] { return window.CurrentFormId() == 0; }));

  // The settings form speaks the user's language: its tabs, its Send, the
  // question of the Send and its answers.
  TapDesign(pad, pad->manage.find(QStringLiteral("CustomizeButton")));
  ASSERT_EQ(window.CurrentFormId(), 4000);
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  for (const auto& [tab, key] : {std::pair{4005, "SET_TAB_GENERAL"}, std::pair{4006, "SET_TAB_SYSTEM"}}) {
    DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(tab));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetText().toStdString(), ShippedText(language, key).toStdString());
  }
  DesignBase* send = form->Design().find(QStringLiteral("SendButton"));
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->GetText().toStdString(), ShippedText(language, "SET_ITM_0001").toStdString());
  OpenTab(*form, 4005);
  ASSERT_TRUE(EnterSettingsText(*form, 4027, QStringLiteral("Lab7")));
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  const QString sent = Words(ShippedText(language, "SET_MSG_0002"));
  ASSERT_TRUE(WaitFor(30000, [&] {
    return std::any_of(answers.texts.cbegin(), answers.texts.cend(), [&](const QString& t) { return Words(t) == sent; });
  })) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(Words(answers.texts.first()).toStdString(), Words(ShippedText(language, "SET_MSG_0001")).toStdString());
  for (const QString& text : answers.texts) EXPECT_FALSE(ShowsAKey(text)) << text.toStdString();

  // Said once in the run.
  EXPECT_EQ(watch.notices.size(), 1) << watch.notices.join(QLatin1Char('\n')).toStdString();
  run.Stop();
  EXPECT_EQ(watch.notices.size(), 1);
  // The settings file is whole.
  EXPECT_FALSE(before.isEmpty());
  EXPECT_EQ(ownfs::BytesOfFile(folder + QStringLiteral("/ka7control.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DataFolderNotWritten,
    ::testing::Values(FolderCase{"FullInJapanese", true, "Japanese", "MNW_ITM_FOLDER_FULL"},
                      FolderCase{"ReadOnlyInEnglish", false, "English", "MNW_ITM_FOLDER_READ_ONLY"},
                      FolderCase{"ReadOnlyInChinese", false, "Chinese", "MNW_ITM_FOLDER_READ_ONLY"},
                      FolderCase{"FilledByTheStartInEnglish", true, "English", "MNW_ITM_FOLDER_FULL", 12 * 1024}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A settings file that asks for the network link without permitting it, and
// permits the simulator as scripts/run-control writes it: the program takes
// the USB link, reaches the simulated body, and says which link it took and
// why, once, in a notice the user closes; the log says it too.
TEST(LinkNotTakenOnBody, IsSaidWhenTheLinkTakenInsteadConnects) {
  NoticeWatch watch;
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run(
      "k7lnt",
      [](const QTemporaryDir& home) {
        QFile ini(home.path() + QStringLiteral("/data/Orvel/Ka7 Control/ka7control.ini"));
        const QByteArray text = SettingsLines("PORT=50000\r\nADDRESS=192.168.0.10\r\nSUPPORT_SIMULATOR=true\r\n");
        return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
      },
      ProgramStart().Unlimited());
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  DialogMsgBox* box = BoxOf(window);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(WaitFor(20000, [&] { return box->isVisible(); })) << "no notice";
  const QString said =
      QStringLiteral("The settings file asks for the network link (SETTING/PORT=50000), which needs "
                     "SETTING/SUPPORT_ETHERNET=true in that file. The program tried the USB link instead.");
  EXPECT_EQ(Words(box->ShownLines().join(QLatin1Char(' '))).toStdString(), Words(said).toStdString());
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  ASSERT_EQ(watch.notices.size(), 1);
  EXPECT_TRUE(watch.notices.first().endsWith(said));
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
  EXPECT_FALSE(box->isVisible());

  // Back on the home pad from the settings form, the boot runs again: not
  // said again.
  FormRemocon* pad = run.pad();
  ASSERT_NE(pad, nullptr);
  TapDesign(pad, pad->manage.find(QStringLiteral("CustomizeButton")));
  ASSERT_EQ(window.CurrentFormId(), 4000);
  TapSkin(*window.Settings(), QStringLiteral("HomeButton"));
  ASSERT_TRUE(WaitFor(20000, [&] { return window.CurrentFormId() == 0 && LinkSettled(window); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(watch.notices.size(), 1);

  // The file keeps what the user wrote.
  const QString ini = GetIniFilePath();
  run.Stop();
  QSettings saved(ini, QSettings::IniFormat);
  EXPECT_EQ(saved.value(QStringLiteral("SETTING/PORT")).toString(), QStringLiteral("50000"));
}

}  // namespace start_notices
