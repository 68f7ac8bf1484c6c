// The settings form's dialogs for settings files: the transfer message and
// its reader as tables, the editor's line ends, the access password's checks,
// the import's probe, and both ends of a transfer over loopback, driven
// through the dialogs' own buttons and sockets.
#include "../../base/tests/SettingsFixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <deque>
#include <functional>

#include "AuronWidgets.h"
#include "CustomControls.h"
#include "DialogEdit.h"
#include "DialogEditIni.h"
#include "DialogFileTransfer.h"
#include "DialogImportSettings.h"
#include "DialogList.h"
#include "DialogPasswordRegistration.h"
#include "FileTransferMessage.h"
#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "SharedPopups.h"
#include "SkinEnv.h"
#include "WaitFor.h"

using namespace transfer;

namespace {


// The main window as these dialogs see it: the shared list and text entry,
// and a message box whose answers the test gives in advance (Ok or the first
// button otherwise).
class FakeWindow : public SharedPopupHost, public MainWindowServices {
 public:
  DialogList list;
  DialogEdit edit;
  QStringList messages;  // every text shown, in order
  std::deque<int> answers;
  std::function<void()> whileAsked;  // what happens while a modal box waits for its answer
  FakeWindow() {
    list.setAttribute(Qt::WA_DontShowOnScreen);
    edit.setAttribute(Qt::WA_DontShowOnScreen);
    list.resize(500, 600);
    edit.resize(500, 300);
    SetSharedPopupHost(this);
    SetMainWindowServices(this);
  }
  ~FakeWindow() override {
    SetSharedPopupHost(nullptr);
    SetMainWindowServices(nullptr);
  }
  DialogBase* GetSubDialog(int code) const override {
    if (code == 110) return const_cast<DialogList*>(&list);
    if (code == 111) return const_cast<DialogEdit*>(&edit);
    return nullptr;
  }
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* d = GetSubDialog(code);
    ResetSharedPopup(d);
    return d;
  }
  void Transition(int, int) override {}
  int CurrentFormId() const override { return 4000; }
  int ShowMessageBox(const QStringList& texts, int) override {
    messages << texts.join(QLatin1Char('|'));
    if (whileAsked) whileAsked();
    if (answers.empty()) return kMsgOk;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { messages << texts.join(QLatin1Char('|')); }
  void ShowMessageModeless(const QString& text, int) override { messages << text; }
  void ConnectCancel() override {}
};

// A tap on a skin widget of a dialog, as a finger gives it.
void Tap(DialogBase& dialog, const QString& name) {
  DesignBase* w = dialog.design.find(name);
  ASSERT_NE(w, nullptr) << name.toStdString();
  ASSERT_TRUE(w->isVisible() || w->isVisibleTo(&dialog)) << name.toStdString();
  const QPoint at = w->HitRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), dialog.mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), dialog.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &release);
}

bool ButtonEnabled(const DialogBase& dialog, int index) {
  DesignBase* b = dialog.design.find(QStringLiteral("Button%1").arg(index));
  return b && b->isEnabled();
}

QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

// Message bytes from parts: a count, then (name, size, data) records.
QByteArray Raw(qint32 count, const QList<std::tuple<QString, qint32, QByteArray>>& files) {
  QByteArray b;
  auto be32 = [&](quint32 v) {
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
  };
  be32(quint32(count));
  for (const auto& [name, size, data] : files) {
    be32(quint32(name.size() * 2));
    for (QChar ch : name) b.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    be32(quint32(size));
    b.append(data);
  }
  return b;
}

// ---------------------------------------------------------------- the message

TEST(TransferMessage, OneSmallLogFileIsTwentyFiveBytes) {
  const QByteArray m = BuildTransferMessage({{QStringLiteral("a.log"), QByteArray("abc")}});
  EXPECT_EQ(m, Hex("00000001" "0000000A" "0061002E006C006F0067" "00000003" "616263"));
  EXPECT_EQ(m.size(), 25);
  // Two files in list order; an empty one carries size 0 and no bytes.
  const QByteArray two =
      BuildTransferMessage({{QStringLiteral("x.ini"), QByteArray("1")}, {QStringLiteral("y.ini"), QByteArray()}});
  EXPECT_EQ(two, Raw(2, {{"x.ini", 1, "1"}, {"y.ini", 0, ""}}));
}

TEST(TransferMessage, AddressesAndNames) {
  struct Net {
    const char *address, *mask, *network;
  };
  for (const Net c : {Net{"192.168.10.23", "255.255.255.0", "192.168.10.0"},
                      Net{"10.1.2.3", "255.0.0.0", "10.0.0.0"}, Net{"172.16.5.130", "255.255.255.128", "172.16.5.128"},
                      Net{"", "", "0.0.0.0"}})
    EXPECT_EQ(NetworkAddressText(c.address, c.mask), QLatin1String(c.network)) << c.address;

  struct Log {
    const char *name, *peer, *stored;
  };
  for (const Log c : {Log{"abc.log", "192.168.10.5", "abc_from_192.168.10.5.log"},
                      Log{"ABC.LOG", "192.168.10.5", "ABC_from_192.168.10.5.LOG"},
                      Log{"m.Log", "10.0.0.1", "m_from_10.0.0.1.Log"}, Log{"x.log", "", "x_from_0.0.0.0.log"},
                      Log{"a.ini", "10.0.0.1", "a.ini"}})
    EXPECT_EQ(ReceivedLogName(c.name, c.peer), QLatin1String(c.stored)) << c.name;

  EXPECT_EQ(BaseNameOfPath(QStringLiteral("/data/Export/lab.one.ini")), QStringLiteral("lab"));

  struct Name {
    const char* name;
    bool log, settings;
  };
  for (const Name c : {Name{"ka7control_20240102-030405.log", true, false}, Name{"lab A.ini", false, true},
                       Name{"X.LOG", true, false}, Name{"../a.ini", false, false}, Name{"sub/a.log", false, false},
                       Name{"..log", false, false}, Name{".hidden.ini", false, false}, Name{"a\\b.ini", false, false},
                       Name{"a\nb.log", false, false}, Name{"a.INI", false, false}, Name{".ini", false, false},
                       Name{"notes.txt", false, false}, Name{"", false, false}, Name{"c:x.log", false, false},
                       Name{"c:x.ini", false, false}}) {
    EXPECT_EQ(IsAcceptableName(QString::fromUtf8(c.name), ReceiveKind::Logs), c.log) << c.name;
    EXPECT_EQ(IsAcceptableName(QString::fromUtf8(c.name), ReceiveKind::Settings), c.settings) << c.name;
  }
}

// The reader takes the message in any pieces: one byte at a time gives the
// same files as all at once, and a refusal stops it at the first bad field.
TEST(TransferMessage, ReaderTakesPiecesAndRefusesWhatIsNotASettingsOrLogTransfer) {
  ReceiveLimits small;
  small.maxFiles = 3;
  small.maxFileBytes = 10;
  small.maxTotalBytes = 15;
  struct Case {
    const char* what;
    ReceiveKind kind;
    QByteArray message;
    QStringList names;  // completed files
    bool done;
    Refusal refusal;
    RefusalCause cause;
  };
  const QList<Case> cases = {
      {"two logs", ReceiveKind::Logs, Raw(2, {{"a.log", 3, "abc"}, {"b.LOG", 0, ""}}),
       {"a_from_192.168.10.5.log", "b_from_192.168.10.5.LOG"}, true, Refusal::None, RefusalCause::None},
      // The rename adds "_from_192.168.10.5" (18 bytes): a name is judged as it
      // is stored, and its work name ".<name>.part" must fit 255 bytes as well.
      {"longest log name", ReceiveKind::Logs, Raw(1, {{QString(227, 'n') + ".log", 0, ""}}),
       {QString(227, 'n') + "_from_192.168.10.5.log"}, true, Refusal::None, RefusalCause::None},
      {"too long once renamed", ReceiveKind::Logs, Raw(1, {{QString(228, 'n') + ".log", 0, ""}}), {}, false,
       Refusal::BadName, RefusalCause::BadName},
      {"too long as sent", ReceiveKind::Logs, Raw(1, {{QString(251, 'n') + ".log", 0, ""}}), {}, false,
       Refusal::BadName, RefusalCause::BadName},
      {"count 0", ReceiveKind::Logs, Raw(0, {}), {}, true, Refusal::None, RefusalCause::None},
      {"negative count", ReceiveKind::Logs, Raw(-1, {}), {}, false, Refusal::BadCount, RefusalCause::Damaged},
      {"too many", ReceiveKind::Logs, Raw(4, {}), {}, false, Refusal::BadCount, RefusalCause::TooManyFiles},
      {"dot dot", ReceiveKind::Settings, Raw(1, {{"../x.ini", 1, "x"}}), {}, false, Refusal::BadName,
       RefusalCause::BadName},
      {"slash", ReceiveKind::Logs, Raw(1, {{"/tmp/x.log", 1, "x"}}), {}, false, Refusal::BadName,
       RefusalCause::BadName},
      {"wrong kind", ReceiveKind::Settings, Raw(1, {{"a.log", 1, "x"}}), {}, false, Refusal::BadName,
       RefusalCause::BadName},
      {"odd name length", ReceiveKind::Logs, Hex("00000001" "00000003" "006100"), {}, false, Refusal::BadName,
       RefusalCause::Damaged},
      {"name longer than any", ReceiveKind::Logs, Hex("00000001" "00000400"), {}, false, Refusal::BadName,
       RefusalCause::NameTooLongSent},
      {"oversized", ReceiveKind::Logs, Raw(1, {{"a.log", 11, QByteArray(11, 'x')}}), {}, false, Refusal::TooLarge,
       RefusalCause::FileTooLarge},
      {"negative size", ReceiveKind::Logs, Raw(1, {{"a.log", -5, ""}}), {}, false, Refusal::TooLarge,
       RefusalCause::NegativeSize},
      {"over the total", ReceiveKind::Logs, Raw(2, {{"a.log", 10, QByteArray(10, 'x')}, {"b.log", 6, "123456"}}),
       {"a_from_192.168.10.5.log"}, false, Refusal::TooLarge, RefusalCause::TotalTooLarge},
      {"cut short", ReceiveKind::Logs, Raw(2, {{"a.log", 3, "abc"}}).append(Raw(0, {}).left(2)),
       {"a_from_192.168.10.5.log"}, false, Refusal::None, RefusalCause::None},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (bytewise ? " bytewise" : " whole"));
      TransferReader reader(c.kind, QStringLiteral("192.168.10.5"), small);
      QStringList names;
      if (bytewise) {
        for (char ch : c.message)
          for (const ReceivedFile& f : reader.Feed(QByteArray(1, ch))) names << f.name;
      } else {
        for (const ReceivedFile& f : reader.Feed(c.message)) names << f.name;
      }
      EXPECT_EQ(names, c.names);
      EXPECT_EQ(reader.Done(), c.done);
      EXPECT_EQ(reader.refusal(), c.refusal);
      EXPECT_EQ(reader.Detail().cause, c.cause);
    }
  }
  // What the user is told names the true cause: the name as it would be
  // stored with its length, the file that is too large alone, and for the
  // total no file at all.
  struct Detail {
    const char* what;
    ReceiveKind kind;
    QByteArray message;
    NameFault fault;
    QString name;
    qint64 value, bound;
  };
  for (const Detail& d : QList<Detail>{
           {"too long once renamed", ReceiveKind::Logs, Raw(1, {{QString(228, 'n') + ".log", 0, ""}}),
            NameFault::TooLong, QString(228, 'n') + "_from_192.168.10.5.log", 250, 249},
           {"too long as sent", ReceiveKind::Logs, Raw(1, {{QString(251, 'n') + ".log", 0, ""}}), NameFault::TooLong,
            QString(251, 'n') + ".log", 255, 249},
           {"folder", ReceiveKind::Logs, Raw(1, {{"sub/a.log", 0, ""}}), NameFault::NotBare, "sub/a.log", 9, 249},
           {"empty", ReceiveKind::Logs, Raw(1, {{"", 0, ""}}), NameFault::Empty, "", 0, 249},
           {"no log", ReceiveKind::Logs, Raw(1, {{"a.txt", 0, ""}}), NameFault::NotLog, "a.txt", 5, 249},
           {"no settings", ReceiveKind::Settings, Raw(1, {{"a.INI", 0, ""}}), NameFault::NotSettings, "a.INI", 5, 249},
           {"too many", ReceiveKind::Logs, Raw(4, {}), NameFault::None, "", 4, 3},
           {"name longer than any", ReceiveKind::Logs, Hex("00000001" "00000400"), NameFault::None, "", 512, 255},
           {"oversized", ReceiveKind::Logs, Raw(1, {{"a.log", 11, QByteArray(11, 'x')}}), NameFault::None,
            "a_from_192.168.10.5.log", 11, 10},
           {"over the total", ReceiveKind::Logs,
            Raw(2, {{"a.log", 10, QByteArray(10, 'x')}, {"b.log", 6, "123456"}}), NameFault::None, "", 16, 15},
       }) {
    SCOPED_TRACE(d.what);
    TransferReader reader(d.kind, QStringLiteral("192.168.10.5"), small);
    reader.Feed(d.message);
    EXPECT_EQ(reader.Detail().fault, d.fault);
    EXPECT_EQ(reader.Detail().name, d.name);
    EXPECT_EQ(reader.Detail().value, d.value);
    EXPECT_EQ(reader.Detail().bound, d.bound);
  }
  // The bytes of a completed file are the bytes sent.
  TransferReader reader(ReceiveKind::Settings, QString(), LimitsFor(ReceiveKind::Settings));
  const QList<ReceivedFile> files = reader.Feed(Raw(1, {{"lab.ini", 5, "[a]\r\n"}}));
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].data, QByteArray("[a]\r\n"));
}

// Sizes as the user reads them, never rounded down to a bound.
TEST(TransferMessage, SizesReadAsTheUserWouldAndNeverBelowWhatTheyAre) {
  const QList<std::pair<qint64, const char*>> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {4 * 1024 * 1024, "4 MiB"},
      {4 * 1024 * 1024 + 1, "4.01 MiB"},
      {64LL * 1024 * 1024, "64 MiB"},
      {68LL * 1024 * 1024, "68 MiB"},
      {256LL * 1024 * 1024, "256 MiB"},
      {qint64(2147483647), "2048 MiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), QString::fromLatin1(text)) << bytes;
}

// The rate of a receive is that of its last window: what came long ago
// counts for nothing, and nothing is judged before one whole window.
TEST(TransferRate, OnlyTheLastWindowCounts) {
  constexpr qint64 kKiB = 1024;
  constexpr qint64 kLeast = 64 * kKiB;  // bytes a second
  struct Case {
    const char* what;
    std::function<qint64(int)> bytesAt;  // bytes read at the end of second s (1, 2, ...)
    int firstBelow;                      // the first whole second judged below; 0: never up to 60
  };
  const QList<Case> cases = {
      {"60 KiB a second", [](int) { return 60 * kKiB; }, 20},
      {"70 KiB a second", [](int) { return 70 * kKiB; }, 0},
      {"64 KiB a second", [](int) { return 64 * kKiB; }, 0},
      {"4 MiB at once, then 1000 bytes a second", [](int s) { return s == 1 ? 4096 * kKiB : 1000; }, 21},
      {"fast for 30 s, then nothing", [](int s) { return s <= 30 ? 1024 * kKiB : 0; }, 49},
      {"a byte a second", [](int) { return 1; }, 20},
      {"nothing", [](int) { return 0; }, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecentBytes recent(20000);
    recent.Start(0);
    int firstBelow = 0;
    for (int s = 1; s <= 60 && firstBelow == 0; ++s) {
      // Reads a few times within the second, as pieces arrive.
      const qint64 bytes = c.bytesAt(s);
      for (int piece = 0; piece < 4; ++piece) recent.Add(s * 1000 - 300 + piece * 100, bytes / 4 + (piece == 0 ? bytes % 4 : 0));
      if (recent.Below(s * 1000, kLeast)) firstBelow = s;
    }
    EXPECT_EQ(firstBelow, c.firstBelow);
  }
  // Before a whole window has passed nothing is below; after it, the bytes of
  // the window alone are counted.
  RecentBytes recent(20000);
  recent.Start(5000);
  recent.Add(5100, 10);
  EXPECT_FALSE(recent.Below(24999, kLeast));
  EXPECT_TRUE(recent.Below(25000, kLeast));
  EXPECT_EQ(recent.InWindow(25000), 10);
  EXPECT_EQ(recent.InWindow(25100), 0);
  // A new receive starts empty.
  recent.Add(30000, 64 * 20 * kKiB);
  recent.Start(30000);
  EXPECT_EQ(recent.InWindow(30000), 0);
}

// ---------------------------------------------------------------- the settings-file editor

TEST(EditIniText, LineEndsSurviveTheEditorUnchangedAndUndoubled) {
  struct Case {
    const char *file, *editor, *saved;
  };
  for (const Case c : {Case{"[A]\r\nX=1\r\n", "[A]\nX=1\n", "[A]\r\nX=1\r\n"}, Case{"a\nb", "a\nb", "a\r\nb"},
                       Case{"a\rb\r\n", "a\nb\n", "a\r\nb\r\n"}, Case{"", "", ""},
                       Case{"\r\n\r\n", "\n\n", "\r\n\r\n"}}) {
    EXPECT_EQ(settingsfiles::EditorText(c.file), QLatin1String(c.editor)) << c.file;
    EXPECT_EQ(settingsfiles::FileText(settingsfiles::EditorText(c.file)), QLatin1String(c.saved)) << c.file;
    // Saving twice changes nothing more.
    EXPECT_EQ(settingsfiles::FileText(settingsfiles::FileText(c.file)), QLatin1String(c.saved)) << c.file;
  }
}

class EditIniDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ExecType = kExecUnlimited;
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.resize(800, 600);
    dialog.SetButtonTexts({"Discard", "Save", "Load defaults"});
    dialog.fontPixelSize = 18;
  }
  void Open(const QString& text, bool readOnly = false) {
    dialog.readOnly = readOnly;
    dialog.SetText(text);
    dialog.Layout(4409);
    dialog.show();
  }
  QPlainTextEdit* Editor() { return qobject_cast<QPlainTextEdit*>(dialog.Editor()); }
  FakeWindow window;
  DialogEditIni dialog;
};

TEST_F(EditIniDialog, AnEditSavedComesBackWithCrLfAndACaseOnlyEditCanBeSaved) {
  Open(QStringLiteral("[SETTING]\r\nPORT=99999\r\n"));
  ASSERT_NE(Editor(), nullptr);
  EXPECT_FALSE(Editor()->toPlainText().contains(QLatin1Char('\r')));
  EXPECT_FALSE(ButtonEnabled(dialog, 1));
  QSignalSpy pressed(&dialog, &DialogBase::PressedPopupButton);

  // Only the letter case of a group name changes: that is an edit.
  Editor()->setFocus();
  QTextCursor cursor = Editor()->textCursor();
  cursor.setPosition(1);
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 7);
  Editor()->setTextCursor(cursor);
  QTest::keyClicks(Editor(), QStringLiteral("setting"));
  EXPECT_EQ(dialog.CurrentText(), QStringLiteral("[setting]\nPORT=99999\n"));
  EXPECT_TRUE(ButtonEnabled(dialog, 1));

  // Cancel on the question keeps it open with the text.
  window.answers = {kMsgCancel};
  Tap(dialog, "Button1");
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_EQ(window.messages.last(), QStringLiteral("Save changes ?"));

  window.answers = {kMsgOk};
  Tap(dialog, "Button1");
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 1);
  EXPECT_EQ(dialog.SaveText(), QStringLiteral("[setting]\r\nPORT=99999\r\n"));
}

TEST_F(EditIniDialog, DiscardAsksOnlyAboutARealChangeAndTheWindowSystemCannotCloseIt) {
  Open(QStringLiteral("A=1\r\n"));
  QSignalSpy pressed(&dialog, &DialogBase::PressedPopupButton);
  Editor()->setFocus();
  Editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(Editor(), QStringLiteral("xy"));
  QTest::keyClick(Editor(), Qt::Key_Backspace);
  QTest::keyClick(Editor(), Qt::Key_Backspace);
  Tap(dialog, "Button0");
  EXPECT_TRUE(window.messages.isEmpty());
  ASSERT_EQ(pressed.count(), 1);

  // A change of case only: Discard asks.
  Open(QStringLiteral("A=1\r\n"));
  Editor()->selectAll();
  QTest::keyClicks(Editor(), QStringLiteral("a=1"));
  QTest::keyClick(Editor(), Qt::Key_Return);
  window.answers = {kMsgCancel};
  Tap(dialog, "Button0");
  EXPECT_EQ(window.messages, QStringList{"Discard changes ?"});
  EXPECT_EQ(pressed.count(), 1);

  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  window.answers = {kMsgOk};
  Tap(dialog, "Button2");
  EXPECT_EQ(window.messages.last(), QStringLiteral("Load defaults ?"));
  EXPECT_EQ(pressed.count(), 2);
}

TEST_F(EditIniDialog, TheLogViewIsReadOnlyAndClosesAtOnce) {
  dialog.SetButtonTexts({"Close"});
  Open(QStringLiteral("line 1\r\nline 2\r\n"), true);
  EXPECT_TRUE(Editor()->isReadOnly());
  QTest::keyClicks(Editor(), QStringLiteral("typed"));
  EXPECT_EQ(dialog.CurrentText(), QStringLiteral("line 1\nline 2\n"));
  QSignalSpy pressed(&dialog, &DialogBase::PressedPopupButton);
  Tap(dialog, "Button0");
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_TRUE(window.messages.isEmpty());
}

// ---------------------------------------------------------------- the access password

class PasswordDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ExecType = kExecUnlimited;
    g_iBodyModel = 0;
    g_bOffline = true;  // the password is kept in the dedicated data
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.resize(700, 400);
    dialog.SetButtonTexts({"Cancel", "OK"});
    dialog.Layout(4029);
    dialog.show();
  }
  void TearDown() override {
    g_sDedicated.sPassword.clear();
    g_bOffline = false;
  }
  void Type(int row, const QString& text) {
    QLineEdit* field = dialog.Field(row);
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, text);
  }
  FakeWindow window;
  DialogPasswordRegistration dialog;
};

TEST_F(PasswordDialog, FieldsTakeEightPrintableCharactersAndShowBullets) {
  for (int row = 0; row < 3; ++row) {
    QLineEdit* field = dialog.Field(row);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  }
  dialog.SetOldPasswordEnabled(true);
  struct Case {
    const char *typed, *kept;
  };
  // A comma or a blank is kept, to be refused on OK with a message.
  for (const Case c : {Case{"123456789", "12345678"}, Case{"ab,cd", "ab,cd"}, Case{"a b", "a b"}, Case{"Pa$$", "Pa$$"}}) {
    Type(1, QString::fromLatin1(c.typed));
    EXPECT_EQ(dialog.Field(1)->text(), QLatin1String(c.kept)) << c.typed;
  }
}

TEST_F(PasswordDialog, TheOldPasswordIsCheckedExactlyAndFirst) {
  struct Case {
    const char* what;
    bool oldEnabled;
    const char *stored, *old, *fresh, *again;
    std::deque<int> answers;
    bool passes;
    const char* message;  // the message shown, or ""
    const char* registered;
  };
  const QList<Case> cases = {
      {"right", true, "AbC1", "AbC1", "new1", "new1", {}, true, "", "new1"},
      {"case differs", true, "AbC1", "abc1", "new1", "new1", {}, false, "Old password is incorrect.", "AbC1"},
      {"wrong old, entries unequal", true, "AbC1", "x", "a", "b", {}, false, "Old password is incorrect.", "AbC1"},
      {"unequal", true, "AbC1", "AbC1", "new1", "new2", {}, false, "New password does not match.", "AbC1"},
      {"none stored, old ignored", false, "", "whatever", "first", "first", {}, true, "", "first"},
      {"empty, confirmed", true, "AbC1", "AbC1", "", "", {kMsgYes}, true, "Clear password?", ""},
      {"empty, not confirmed", true, "AbC1", "AbC1", "", "", {kMsgCancel}, false, "Clear password?", "AbC1"},
      {"a comma", true, "AbC1", "AbC1", "pa,ss1", "pa,ss1", {}, false,
       "The password was not set. Use up to 8 letters, digits or signs, without blanks or commas.", "AbC1"},
      {"a blank", true, "AbC1", "AbC1", "pa ss1", "pa ss1", {}, false,
       "The password was not set. Use up to 8 letters, digits or signs, without blanks or commas.", "AbC1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.messages.clear();
    window.answers = c.answers;
    g_sDedicated.sPassword = QString::fromLatin1(c.stored);
    dialog.Layout(4029);
    dialog.SetOldPasswordEnabled(c.oldEnabled);
    EXPECT_EQ(dialog.Field(0)->isEnabled(), c.oldEnabled);
    if (c.oldEnabled) Type(0, QString::fromLatin1(c.old));
    Type(1, QString::fromLatin1(c.fresh));
    Type(2, QString::fromLatin1(c.again));
    EXPECT_EQ(dialog.Register(), c.passes);
    if (*c.message) {
      EXPECT_EQ(window.messages, QStringList{QString::fromLatin1(c.message)});
    }
    else EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(';').toStdString();
    EXPECT_EQ(g_sDedicated.sPassword, QLatin1String(c.registered));
    // A failed check keeps the entries; a registered password leaves none behind.
    EXPECT_EQ(dialog.Field(1)->text().isEmpty(), c.passes || !*c.fresh);
  }
}

// In the camera-control-unit start a press on a field opens the full-screen
// entry, which shows bullets too; elsewhere a press opens nothing.
TEST_F(PasswordDialog, TheCameraUnitEntryShowsBulletsAndOnlyInThatStart) {
  int opened = 0;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  QString caption;
  AuronExTextInputDialog::SetRunner([&](AuronTextInputDialog* inner) {
    ++opened;
    echo = inner->lineEdit->echoMode();
    caption = inner->title ? inner->title->text() : QString();
    inner->lineEdit->setText(QStringLiteral("Abc9"));
    return 1;
  });
  for (int exec : {int(kExecUnlimited), int(kExecQm88)}) {
    SCOPED_TRACE(exec);
    ExecType = exec;
    dialog.Layout(4029);
    QLineEdit* field = dialog.Field(1);
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
  }
  AuronExTextInputDialog::SetRunner(nullptr);
  ExecType = kExecUnlimited;
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(echo, QLineEdit::Password);
  EXPECT_EQ(caption, QStringLiteral("New password"));
  EXPECT_EQ(dialog.Field(1)->text(), QStringLiteral("Abc9"));
}

// ---------------------------------------------------------------- the import

class ImportDialog : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    dialog.setAttribute(Qt::WA_DontShowOnScreen);
    dialog.resize(700, 500);
    dialog.SetButtonTexts({"Cancel", "OK"});
  }
  void Open() {
    dialog.Layout(4395);
    dialog.show();
    dialog.buttonClicked(6);
  }
  // Ticks the row of `name` in the list of exports and presses its OK.
  void Choose(const QString& name) {
    ASSERT_TRUE(window.list.isVisible());
    const int row = int(window.list.texts.indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    window.list.show();
    Tap(window.list, QStringLiteral("ListItem%1").arg(row));
    Tap(window.list, "Button1");
  }
  bool Checked(int part) {
    DesignBase* check = dialog.design.find(QStringLiteral("check%1").arg(part));
    return check && check->imageName == QStringLiteral("checkmark.png");
  }
  FakeWindow window;
  DialogImportSettings dialog;
};

TEST_F(ImportDialog, AFullExportOffersEveryPartAndProbingChangesNothing) {
  g_appConfig.exportFullMicData = true;
  ASSERT_TRUE(ExportSettings(QStringLiteral("full one"), g_sMetaData, g_sDedicated, g_sMode));
  // Not an export of this program: never listed.
  WriteBytes(g_appConfig.exportFolder + "/stranger.ini", "[General]\nINI=Other\n");
  const AppConfig before = g_appConfig;
  g_appConfig.xyRelative = !g_appConfig.xyRelative;
  const bool xyRelative = g_appConfig.xyRelative;

  QSignalSpy opened(&dialog, &DialogImportSettings::subDialogOpened);
  Open();
  EXPECT_EQ(window.list.texts, QStringList{"full one"});
  EXPECT_FALSE(ButtonEnabled(dialog, 1));
  Choose(QStringLiteral("full one"));
  EXPECT_EQ(dialog.GetFileName(), QStringLiteral("full one"));
  for (int part = 0; part < 5; ++part) EXPECT_TRUE(Checked(part)) << part;
  EXPECT_TRUE(dialog.full);
  EXPECT_TRUE(dialog.design.find("label1")->GetText().endsWith(" (Full)"));
  EXPECT_TRUE(ButtonEnabled(dialog, 1));
  EXPECT_EQ(g_appConfig.xyRelative, xyRelative);
  ASSERT_GE(opened.count(), 2);
  EXPECT_EQ(opened.first().at(0).toBool(), true);
  EXPECT_EQ(opened.last().at(0).toBool(), false);

  // Unticking every part turns OK off; one ticked again turns it on.
  for (int part = 0; part < 5; ++part) Tap(dialog, QStringLiteral("check%1").arg(part));
  EXPECT_FALSE(ButtonEnabled(dialog, 1));
  Tap(dialog, "check2");
  EXPECT_TRUE(ButtonEnabled(dialog, 1));
  const ImportParts parts = dialog.SelectedParts();
  EXPECT_TRUE(parts.displayLayout);
  EXPECT_FALSE(parts.appSettings || parts.micSettingsData || parts.micModes || parts.tabletModes);
  (void)before;
}

TEST_F(ImportDialog, CancellingTheListKeepsTheChoiceOrClosesWithoutOne) {
  ASSERT_TRUE(ExportSettings(QStringLiteral("lab"), g_sMetaData, g_sDedicated, g_sMode));
  QSignalSpy pressed(&dialog, &DialogBase::PressedPopupButton);
  Open();
  Tap(window.list, "Button0");
  // No export chosen: the dialog asks the form to close it.
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 0);

  Open();
  Choose(QStringLiteral("lab"));
  EXPECT_TRUE(Checked(0));
  EXPECT_FALSE(dialog.full);
  EXPECT_FALSE(dialog.design.find("label1")->GetText().endsWith(" (Full)"));
  dialog.buttonClicked(6);
  Tap(window.list, "Button0");
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(dialog.GetFileName(), QStringLiteral("lab"));

  // The export removed after it was listed: nothing offered.
  QFile::remove(g_appConfig.exportFolder + "/lab.ini");
  dialog.buttonClicked(6);
  Choose(QStringLiteral("lab"));
  for (int part = 0; part < 5; ++part) EXPECT_FALSE(Checked(part)) << part;
  EXPECT_FALSE(ButtonEnabled(dialog, 1));
}

// ---------------------------------------------------------------- the transfer over loopback

class Transfer : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Texts drawn and measured at the program's own scale.
    savedScale_ = UiScale;
    UiScale = 1.0f;
    ASSERT_TRUE(temp.isValid());
    for (DialogFileTransfer* d : {&receiver, &sender}) {
      d->setAttribute(Qt::WA_DontShowOnScreen);
      d->resize(600, 500);
      d->SetListenAddress(QStringLiteral("127.0.0.1"));
      d->SetTemporaryParent(temp.path());
      d->SetSendTimeout(5000);
    }
    receiver.SetPort(0);
    receiver.SetButtonTexts({"Cancel"});
    sender.SetButtonTexts({"Cancel", "Send"});
    // As the settings form does: "Send" starts the send.
    QObject::connect(&sender, &DialogBase::PressedPopupButton, &sender, [this](int index) {
      if (index == 1) sender.StartSend();
    });
  }
  void TearDown() override {
    UiScale = savedScale_;
    SettingsTest::TearDown();
  }
  QString File(const QString& name, const QByteArray& bytes) {
    const QString path = Path(name);
    WriteBytes(path, bytes);
    return path;
  }
  void Receive(int code) {
    receiver.Layout(code);
    receiver.show();
    receiver.StartReceive();
    ASSERT_TRUE(receiver.Listening());
    sender.SetPort(receiver.ListeningPort());
  }
  // The sender's dialog as the user fills it: the address typed into the
  // entry that the address button opens, then "Send".
  void Send(const QStringList& paths, int code, const QString& address = QStringLiteral("127.0.0.1")) {
    sender.SetFiles(paths);
    sender.Layout(code);
    sender.show();
    auto* button = sender.findChild<CustomEditButton*>("editReceiver");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(window.edit.isVisible());
    window.edit.lineEditor->setText(address);
    Tap(window.edit, "Button1");
    EXPECT_EQ(button->text(), address);
    EXPECT_FALSE(window.edit.isVisible());
    Tap(sender, "Button1");
  }
  // The address typed key by key over what the entry shows, then OK: true
  // when the entry took it and closed.
  bool EnterReceiver(const QString& text) {
    auto* button = sender.findChild<CustomEditButton*>("editReceiver");
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!window.edit.isVisible()) return false;
    window.edit.lineEditor->selectAll();
    QTest::keyClick(window.edit.lineEditor, Qt::Key_Backspace);
    QTest::keyClicks(window.edit.lineEditor, text);
    Tap(window.edit, "Button1");
    return !window.edit.isVisible();
  }
  // The refusal line an open entry shows; empty when it shows none.
  static QString RefusalOf(DialogEdit& entry) {
    DesignBase* line = entry.design.find(QStringLiteral("labelRefusal"));
    return line && line->isVisible() ? line->GetText() : QString();
  }
  // The receiver's status as its dialog shows it: every line within the
  // visible width, the label high enough for all of them and inside the
  // content, and nothing of the text lost.
  void ExpectStatusShownWhole() {
    DesignBase* status = receiver.design.find(QStringLiteral("labelStatus"));
    ASSERT_NE(status, nullptr);
    QFont font;
    SetSkinPixelSize(font, status->fontPixelSize);
    font.setWeight(status->bold ? QFont::Bold : QFont::Normal);
    const QFontMetrics metrics(font);
    const QStringList lines = status->GetText().split(QLatin1Char('\n'));
    EXPECT_LE(status->width(), receiver.scrollArea->viewport()->width());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), status->width()) << line.toStdString();
    EXPECT_GE(status->height(), lines.size() * metrics.lineSpacing());
    EXPECT_LE(status->geometry().bottom(), receiver.contentWidget->height() - 1);
    QString shown = status->GetText(), said = receiver.StatusText();
    shown.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    said.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    EXPECT_EQ(shown, said);
  }
  // A raw sender, connected, whose files the user will accept.
  void Connect(QTcpSocket& raw) {
    window.answers = {kMsgYes};
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
  }
  QStringList TempFiles() const {
    QStringList found;
    QDirIterator it(temp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }
  FakeWindow window;
  QTemporaryDir temp;
  DialogFileTransfer receiver;
  DialogFileTransfer sender;
  float savedScale_ = 0.0f;
};

TEST_F(Transfer, SettingsSentAreStoredCheckedAndOfferedAfterThePeerIsAccepted) {
  ASSERT_TRUE(ExportSettings(QStringLiteral("lab one"), g_sMetaData, g_sDedicated, g_sMode));
  const QString good = g_appConfig.exportFolder + "/lab one.ini";
  const QString fake = File("fake.ini", "[General]\nINI=Other\n");
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  QSignalSpy sent(&sender, &DialogFileTransfer::completed);
  Receive(2);
  EXPECT_TRUE(receiver.StatusText().contains("127.0.0.1"));
  window.answers = {kMsgYes};
  Send({good, fake}, 3);
  ASSERT_TRUE(WaitFor(10000, [&] { return received.count() == 1 && sent.count() == 1; }))
      << receiver.StatusText().toStdString() << " / " << sender.StatusText().toStdString() << " / "
      << window.messages.join(';').toStdString();
  EXPECT_EQ(sent.at(0).at(0).toInt(), 0);
  EXPECT_EQ(sender.StatusText(), QStringLiteral("Sent."));
  EXPECT_TRUE(ButtonEnabled(sender, 1));
  EXPECT_EQ(received.at(0).at(0).toInt(), 1);
  EXPECT_EQ(window.messages.first(), QStringLiteral("Accept files from 127.0.0.1?"));
  // The stranger's file was dropped; the export arrived whole in a private folder.
  const QList<TransferFile> files = receiver.ReceivedFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].name, QStringLiteral("lab one.ini"));
  EXPECT_EQ(ReadBytes(files[0].path), ReadBytes(good));
  EXPECT_EQ(QFileInfo(QFileInfo(files[0].path).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions());
  // Each file with what became of it; the one not kept is also said in a
  // box before the form takes the kept one on and closes the dialog.
  EXPECT_EQ(receiver.StatusText(), QStringLiteral("Received.\nlab one.ini: received.\nfake.ini: refused. Not a settings "
                                                  "file of this program."));
  EXPECT_EQ(window.messages.last(),
            QStringLiteral("Not every file from 127.0.0.1 was kept:|fake.ini: refused. Not a settings file of this program."));
  EXPECT_EQ(TempFiles(), QStringList{files[0].path});
  // Closing the receive leaves nothing behind and nothing listening.
  receiver.Stop();
  EXPECT_FALSE(receiver.Listening());
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(Transfer, LogsAreRenamedAfterTheSenderAndARefusedPeerLeavesNothing) {
  const QString log = File("ka7control_20240102-030405.log", "line\r\n");
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  QSignalSpy sent(&sender, &DialogFileTransfer::completed);
  Receive(0);
  window.answers = {kMsgNo};
  Send({log}, 1);
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText().contains("not accepted"); }));
  // The sender learns of the refusal once the receiver has dropped the files.
  ASSERT_TRUE(WaitFor(10000, [&] { return !sender.Sending(); }));
  EXPECT_EQ(received.count(), 0);
  EXPECT_TRUE(TempFiles().isEmpty());

  window.answers = {kMsgYes};
  Tap(sender, "Button1");
  ASSERT_TRUE(WaitFor(10000, [&] { return received.count() == 1; }));
  ASSERT_EQ(receiver.ReceivedFiles().size(), 1);
  EXPECT_EQ(receiver.ReceivedFiles()[0].name, QStringLiteral("ka7control_20240102-030405_from_127.0.0.1.log"));
  EXPECT_EQ(ReadBytes(receiver.ReceivedFiles()[0].path), QByteArray("line\r\n"));
}

TEST_F(Transfer, ASenderRefusesAnUnreadableFileAndReportsAnAddressWhereNothingListens) {
  QSignalSpy sent(&sender, &DialogFileTransfer::completed);
  // Nothing readable: told, nothing sent, no connection.
  Send({Path("missing.ini")}, 3);
  EXPECT_EQ(window.messages.last(), QStringLiteral("Unable to open file.|missing.ini"));
  EXPECT_FALSE(sender.Sending());
  EXPECT_EQ(sent.count(), 0);

  // A port where nothing listens.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  sender.SetPort(port);
  const QString file = File("a.ini", "x");
  Send({file}, 3);
  ASSERT_TRUE(WaitFor(10000, [&] { return sent.count() == 1; }));
  EXPECT_EQ(sent.at(0).at(0).toInt(), -1);
  EXPECT_TRUE(window.messages.last().startsWith("Connection error.|"));
  EXPECT_TRUE(ButtonEnabled(sender, 1));

  // Not an address: refused under the entry, which keeps the address it had;
  // nothing is looked up or sent.
  const QString before = sender.findChild<CustomEditButton*>("editReceiver")->text();
  EXPECT_FALSE(EnterReceiver(QStringLiteral("abc")));
  Tap(window.edit, "Button0");
  EXPECT_EQ(sender.findChild<CustomEditButton*>("editReceiver")->text(), before);
  EXPECT_FALSE(sender.Sending());
}

// The address of the PC to send to, typed key by key: the entry says what it
// takes and refuses, as typed, what is no address; no key is dropped to make
// another address of it ("192,168,0,10" as 192168010, which is 11.116.64.74;
// "192.168.0.1O" as 192.168.0.1). The button keeps the address it had.
TEST_F(Transfer, TheAddressEntryRefusesAsTypedWhatIsNoAddress) {
  QTemporaryDir languages;
  LanguageTable& table = LanguageTable::instance();
  table.SetDataFolder(languages.path());
  table.LoadLanguage(QStringLiteral("1.0"));
  table.SetLanguage(QStringLiteral("English"));
  struct Restore {
    LanguageTable& table;
    ~Restore() { table.Clear(); }
  } restore{table};
  sender.SetFiles({File("a.ini", "x")});
  sender.Layout(3);
  sender.show();
  auto* button = sender.findChild<CustomEditButton*>("editReceiver");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(EnterReceiver(QStringLiteral("10.0.0.7")));
  struct Case {
    const char* typed;
    const char* taken;  // null: refused
  };
  const Case cases[] = {
      {"192,168,0,10", nullptr}, {"192.168.0.1O", nullptr}, {"10.1", nullptr},
      {"192.168.0.256", nullptr}, {"1.2.3.4.5", nullptr},   {"abc", nullptr},
      {"", nullptr},              {"10.0.0.8 ", nullptr},   {"192.168.000.010", nullptr},
      {"FE80::1", "fe80::1"},     {"127.0.0.1", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString before = button->text();
    const bool closed = EnterReceiver(QString::fromLatin1(c.typed));
    if (c.taken) {
      EXPECT_TRUE(closed) << RefusalOf(window.edit).toStdString();
      EXPECT_EQ(button->text().toStdString(), c.taken);
      continue;
    }
    ASSERT_FALSE(closed) << "taken as \"" << button->text().toStdString() << "\"";
    EXPECT_EQ(window.edit.messages.join(" / ").toStdString(),
              "Four whole numbers from 0 to 255, with a point between each two and no leading zero. / Or an IPv6 address. / "
              "For example 192.168.0.10");
    EXPECT_EQ(RefusalOf(window.edit).toStdString(),
              "Not taken: \"" + std::string(c.typed) + "\". Correct it, or press Cancel.");
    EXPECT_EQ(window.edit.lineEditor->text().toStdString(), c.typed) << "kept to be corrected";
    Tap(window.edit, "Button0");
    EXPECT_FALSE(window.edit.isVisible());
    EXPECT_EQ(button->text(), before);
  }
  EXPECT_FALSE(sender.Sending());
}

// A receiver that takes the connection but never reads: the send ends as a
// failure after its bound, never as "Sent.".
TEST_F(Transfer, ASendTheOtherSideDoesNotTakeEndsAsAnError) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  // The connection waits in the backlog: nothing on this side reads it.
  silent.pauseAccepting();
  QByteArray big(48 * 1024 * 1024, 'x');
  const QString file = File("big.log", big);
  big.clear();
  sender.SetPort(silent.serverPort());
  sender.SetSendTimeout(1500);
  QSignalSpy sent(&sender, &DialogFileTransfer::completed);
  Send({file}, 1);
  ASSERT_TRUE(WaitFor(20000, [&] { return sent.count() == 1; }));
  EXPECT_EQ(sent.at(0).at(0).toInt(), -1);
  EXPECT_NE(sender.StatusText(), QStringLiteral("Sent."));
  EXPECT_EQ(window.messages.last(), QStringLiteral("Connection error.|No answer from 127.0.0.1."));
  EXPECT_TRUE(ButtonEnabled(sender, 1));
}

// "Sent." says that the receiver has taken the whole message: it closes the
// connection in order once it has the last file, and that close is waited
// for. A receiver that takes a part and closes, one that takes it all but
// never closes, and one that closes in order before the whole message was
// handed over end the send as failures.
TEST_F(Transfer, SentOnlyOnceTheReceiverHasTakenTheWholeMessageAndClosed) {
  enum Peer { kTakesAPartAndCloses, kTakesAllAndStays, kTakesAllAndCloses };
  const struct Case {
    Peer peer;
    const char* name;
    int code;
    const char* said;  // the box's lines; none for "Sent."
  } cases[] = {
      {kTakesAPartAndCloses, "takes a part and closes", -1, "Connection is disconnected."},
      {kTakesAllAndStays, "takes it all and stays", -1, "Connection error.|No answer from 127.0.0.1."},
      {kTakesAllAndCloses, "takes it all and closes", 0, nullptr},
  };
  const QByteArray bytes(64 * 1024, 's');
  const QString file = File("settings.ini", bytes);
  const qsizetype whole = transfer::BuildTransferMessage({{QStringLiteral("settings.ini"), bytes}}).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> taken;
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
      taken = peer.nextPendingConnection();
      // Qt reads no more than this of what the kernel holds for it.
      if (c.peer == kTakesAPartAndCloses) taken->setReadBufferSize(1000);
    });
    sender.SetPort(peer.serverPort());
    sender.SetSendTimeout(c.peer == kTakesAllAndStays ? 1500 : 20000);
    window.messages.clear();
    QSignalSpy sent(&sender, &DialogFileTransfer::completed);
    Send({file}, 3);
    ASSERT_TRUE(WaitFor(20000, [&] {
      return taken && (c.peer == kTakesAPartAndCloses ? taken->bytesAvailable() >= 1000
                                                       : taken->bytesAvailable() == whole);
    })) << "the receiver has what it takes";
    if (c.peer != kTakesAllAndStays) taken->close();
    ASSERT_TRUE(WaitFor(20000, [&] { return sent.count() == 1; })) << sender.StatusText().toStdString();
    EXPECT_EQ(sent.at(0).at(0).toInt(), c.code);
    if (c.said) {
      EXPECT_NE(sender.StatusText(), QStringLiteral("Sent."));
      EXPECT_EQ(window.messages.join(QLatin1Char('/')).toStdString(), c.said);
    } else {
      EXPECT_EQ(sender.StatusText(), QStringLiteral("Sent."));
      EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(QLatin1Char('/')).toStdString();
    }
    EXPECT_TRUE(ButtonEnabled(sender, 1));
    EXPECT_FALSE(sender.Sending());
  }
}

// The program's own receiver refuses a message it has read (a log file sent
// to a settings receive): it resets the connection, and the sender does not
// say "Sent.", though every byte had gone to the connection.
TEST_F(Transfer, AMessageTheReceiverRefusesIsNotSaidSent) {
  Receive(2);
  window.answers = {kMsgYes};
  QSignalSpy sent(&sender, &DialogFileTransfer::completed);
  Send({File("ka7control_20240102-030405.log", "line\r\n")}, 1);
  ASSERT_TRUE(WaitFor(10000, [&] { return sent.count() == 1; })) << sender.StatusText().toStdString();
  EXPECT_TRUE(receiver.StatusText().contains(QLatin1String("refused"))) << receiver.StatusText().toStdString();
  EXPECT_EQ(sent.at(0).at(0).toInt(), -1);
  EXPECT_NE(sender.StatusText(), QStringLiteral("Sent."));
  EXPECT_EQ(window.messages.last(), QStringLiteral("Connection is disconnected."));
}

// A PC with two addresses receives on the one its user picks, and only there.
TEST_F(Transfer, TheReceiverListensOnTheAddressItsUserChose) {
  NetworkInterfaceEntry first, second;
  first.address = QStringLiteral("127.0.0.1");
  second.address = QStringLiteral("127.0.0.2");
  g_appConfig.interfaces = {first, second};
  Receive(2);
  auto* listen = receiver.findChild<CustomPushButton*>("buttonListen");
  ASSERT_NE(listen, nullptr);
  EXPECT_EQ(listen->text(), QStringLiteral("127.0.0.1"));
  QTest::mouseClick(listen, Qt::LeftButton);
  ASSERT_TRUE(window.list.isVisible());
  EXPECT_EQ(window.list.texts, (QStringList{"127.0.0.1", "127.0.0.2"}));
  window.list.show();
  Tap(window.list, "ListItem1");
  Tap(window.list, "Button1");
  EXPECT_FALSE(window.list.isVisible());
  EXPECT_EQ(listen->text(), QStringLiteral("127.0.0.2"));
  ASSERT_TRUE(receiver.Listening());
  EXPECT_TRUE(receiver.StatusText().contains("127.0.0.2"));
  const quint16 port = receiver.ListeningPort();
  QTcpSocket other;
  other.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
  EXPECT_FALSE(other.waitForConnected(3000)) << "nothing listens on the address not chosen";
  window.answers = {kMsgNo};
  QTcpSocket chosen;
  chosen.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
  ASSERT_TRUE(chosen.waitForConnected(3000));
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText().contains("not accepted"); }));
  EXPECT_EQ(window.messages.last(), QStringLiteral("Accept files from 127.0.0.1?"));
}

// Raw senders that no installation of this program would be: each refusal
// leaves nothing stored and reports no completion.
TEST_F(Transfer, BadNamesOversizedFilesACutAndASecondSenderAreRefused) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  Receive(2);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool cut;  // the sender closes before the end
    const char* status;
  };
  const QList<Case> cases = {
      {"dot dot", Raw(1, {{"../escape.ini", 1, "x"}}), false, "refused"},
      {"folder", Raw(1, {{"sub/a.ini", 1, "x"}}), false, "refused"},
      {"oversized", Raw(1, {{"big.ini", 64 * 1024 * 1024, ""}}), false, "refused"},
      {"cut", Raw(2, {{"a.ini", 4, "[A]\n"}, {"b.ini", 100, "only a part"}}), true, "disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.answers = {kMsgYes};
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write(c.bytes);
    ASSERT_TRUE(raw.waitForBytesWritten(5000));
    if (c.cut) raw.disconnectFromHost();
    // A refused sender is dropped (the case before may have left the same
    // status): then the receiver is free for the next case.
    ASSERT_TRUE(WaitFor(10000, [&] {
      return receiver.StatusText().contains(QLatin1String(c.status)) &&
             (c.cut || raw.state() == QAbstractSocket::UnconnectedState);
    })) << receiver.StatusText().toStdString();
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_EQ(received.count(), 0);
    raw.abort();
  }

  // One sender at a time: a second one is turned away while the first is served.
  window.answers = {kMsgYes};
  QTcpSocket first;
  first.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
  ASSERT_TRUE(first.waitForConnected(5000));
  first.write(Raw(1, {}).left(4));
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() == QStringLiteral("Receiving..."); }));
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
  ASSERT_TRUE(WaitFor(10000, [&] { return second.state() == QAbstractSocket::UnconnectedState; }));
  ASSERT_EQ(window.messages.count(QStringLiteral("Accept files from 127.0.0.1?")), 5);
  first.write(Raw(1, {{"late.ini", 0, ""}}).mid(4));
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() != QStringLiteral("Receiving..."); }));
  // An empty file is no settings file: dropped, nothing offered, and nothing said to be received.
  EXPECT_EQ(receiver.StatusText(),
            QStringLiteral("late.ini: refused. Not a settings file of this program.\nNothing was kept."));
  EXPECT_EQ(received.count(), 0);
}

// A sender that goes quiet, or sends a byte now and then, loses the receive
// once the bound passes without progress; the GUI goes on meanwhile and the
// next sender is served.
TEST_F(Transfer, ASenderThatStopsOrTricklesLosesTheReceiveAndTheNextOneIsServed) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  receiver.SetReceiveTimeout(400);
  Receive(0);
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickle" : "silent");
    window.answers = {kMsgYes};
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    // A whole first file, then only the header of a second.
    raw.write(Raw(2, {{"a.log", 3, "abc"}, {"b.log", 4096, ""}}));
    int drops = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
      raw.write("x");
      ++drops;
    });
    ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() == QStringLiteral("Receiving..."); }));
    if (trickle) drip.start(40);
    // A byte now and then is below the least rate once the bound has passed.
    const QString said = trickle ? QStringLiteral("The sender 127.0.0.1 sent too slowly. Nothing was received.")
                                 : QStringLiteral("The sender 127.0.0.1 stopped sending. Nothing was received.");
    ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() == said; })) << receiver.StatusText().toStdString();
    drip.stop();
    // Bytes kept coming, ten times as often as the bound: they are no progress.
    if (trickle) {
      EXPECT_GT(drops, 0);
    }
    EXPECT_TRUE(TempFiles().isEmpty()) << "the file that was complete is not kept";
    EXPECT_EQ(received.count(), 0);
    ASSERT_TRUE(WaitFor(5000, [&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
  }
  const QString log = File("ka7control_20240102-030405.log", "line\r\n");
  window.answers = {kMsgYes};
  Send({log}, 1);
  ASSERT_TRUE(WaitFor(10000, [&] { return received.count() == 1; })) << receiver.StatusText().toStdString();
  EXPECT_EQ(receiver.ReceivedNames(), QStringList{"ka7control_20240102-030405_from_127.0.0.1.log"});
}

// A sender is judged by its rate over the last window of the receiver's
// clock, not since it began: one below the least rate, however little below
// and however fast it started, is dropped about a window after it fell
// behind, and the next sender is served.
TEST_F(Transfer, ASenderBelowTheLeastRateOverTheLastWindowLosesTheReceiveAndTheNextOneIsServed) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  qint64 now = 0;
  receiver.SetClock([&now] { return now; });
  const int rateWindow = 20000;
  receiver.SetReceiveTimeout(rateWindow);
  Receive(0);
  constexpr int kKiB = 1024;
  struct Case {
    const char* what;
    std::function<int(int)> bytesAt;  // bytes sent in second s (1, 2, ...) of the receiver's clock
    int droppedAt;                    // the second it is dropped in; 0: served to the end
  };
  const QList<Case> cases = {
      {"1000 bytes a second", [](int) { return 1000; }, 20},
      {"60 KiB a second", [](int) { return 60 * kKiB; }, 20},
      {"4 MiB at once, then 1000 bytes a second", [](int s) { return s == 1 ? 4096 * kKiB : 1000; }, 21},
      {"70 KiB a second", [](int) { return 70 * kKiB; }, 0},
  };
  const int seconds = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now = 0;
    const int before = int(received.count());
    qint64 size = 0;
    for (int s = 1; s <= seconds; ++s) size += c.bytesAt(s);
    window.answers = {kMsgYes};
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    const QByteArray header = Raw(1, {{"slow.log", qint32(size), ""}});
    raw.write(header);
    ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() == QStringLiteral("Receiving..."); }));
    qint64 sent = 0;
    int droppedAt = 0;
    for (int s = 1; s <= seconds && droppedAt == 0; ++s) {
      now = s * 1000;
      const QByteArray bytes(c.bytesAt(s), 'x');
      raw.write(bytes);
      sent += bytes.size();
      // The receiver has read what was sent, or has let the sender go.
      ASSERT_TRUE(WaitFor(10000, [&] {
        return receiver.StatusText() != QStringLiteral("Receiving...") ||
               (raw.bytesToWrite() == 0 && receiver.ReceivedBytes() == header.size() + sent);
      }));
      if (receiver.StatusText() != QStringLiteral("Receiving...") && received.count() == before) droppedAt = s;
    }
    EXPECT_EQ(droppedAt, c.droppedAt) << receiver.StatusText().toStdString();
    if (c.droppedAt != 0) {
      EXPECT_EQ(receiver.StatusText(), QStringLiteral("The sender 127.0.0.1 sent too slowly. Nothing was received."));
      EXPECT_TRUE(TempFiles().isEmpty());
      EXPECT_EQ(received.count(), before);
    } else {
      ASSERT_TRUE(WaitFor(10000, [&] { return received.count() == before + 1; })) << receiver.StatusText().toStdString();
      EXPECT_EQ(receiver.ReceivedFiles().value(0).size, size);
    }
    ASSERT_TRUE(WaitFor(5000, [&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
  }

  // A sender that went quiet after a fast start is dropped by the receiver's
  // own watch, a window after its last bytes, with no read to wake it.
  now = 0;
  window.answers = {kMsgYes};
  QTcpSocket quiet;
  quiet.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
  ASSERT_TRUE(quiet.waitForConnected(5000));
  quiet.write(Raw(1, {{"quiet.log", 8 * 1024 * kKiB, ""}}));
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() == QStringLiteral("Receiving..."); }));
  now = 1000;
  quiet.write(QByteArray(4096 * kKiB, 'x'));
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.ReceivedBytes() >= 4096 * kKiB; }));
  now = 1000 + rateWindow;
  ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() != QStringLiteral("Receiving..."); }));
  EXPECT_EQ(receiver.StatusText(), QStringLiteral("The sender 127.0.0.1 stopped sending. Nothing was received."));
  ASSERT_TRUE(WaitFor(5000, [&] { return quiet.state() == QAbstractSocket::UnconnectedState; }));

  // A sender at the least rate and more is served; here one at once.
  const QString log = File("ka7control_20240102-030405.log", "line\r\n");
  window.answers = {kMsgYes};
  const int before = int(received.count());
  Send({log}, 1);
  ASSERT_TRUE(WaitFor(10000, [&] { return received.count() == before + 1; })) << receiver.StatusText().toStdString();
}

// A sender that has written everything and gone while the user was still
// asked is named by the address it came from: in the name of a received log
// and in what the dialog says.
TEST_F(Transfer, ASenderGoneWhileTheUserIsAskedIsStillNamedByItsAddress) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  Receive(0);
  struct Case {
    const char* what;
    QByteArray message;
    bool storable;
    QString status;
    QStringList stored;
  };
  const QList<Case> cases = {
      {"a whole log", Raw(1, {{"a.log", 3, "abc"}}), true, "Received.\na_from_127.0.0.1.log: received.",
       {"a_from_127.0.0.1.log"}},
      {"a name with a folder", Raw(1, {{"sub/a.log", 3, "abc"}}), true,
       "The files from 127.0.0.1 were refused.\nsub/a.log: refused. The name holds a folder, \"..\", a leading dot, a "
       "colon or a control character.\nNothing was kept.",
       {}},
      {"no folder to store in", Raw(1, {{"a.log", 3, "abc"}}), false, "The files from 127.0.0.1 could not be stored.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receiver.SetTemporaryParent(c.storable ? temp.path() : temp.path() + "/missing/deeper");
    QTcpSocket raw;
    // The box waits while the sender's bytes and its end arrive, as a real one does.
    window.whileAsked = [&] {
      raw.write(c.message);
      raw.disconnectFromHost();
      ASSERT_TRUE(WaitFor(10000, [&] {
        const QList<QTcpSocket*> sockets = receiver.findChildren<QTcpSocket*>();
        return std::any_of(sockets.begin(), sockets.end(), [](QTcpSocket* s) {
          return s->state() == QAbstractSocket::UnconnectedState && s->bytesAvailable() > 0;
        });
      }));
    };
    window.answers = {kMsgYes};
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    ASSERT_TRUE(WaitFor(10000, [&] { return window.answers.empty(); }));
    ASSERT_TRUE(WaitFor(10000, [&] { return receiver.StatusText() != QStringLiteral("Receiving..."); }));
    EXPECT_EQ(receiver.StatusText(), c.status);
    EXPECT_EQ(receiver.ReceivedNames(), c.stored);
    window.whileAsked = nullptr;
  }
  EXPECT_EQ(received.count(), 1);
}

// A name is judged as it will be stored, and a file that cannot be stored
// ends the receive as a failure, never as "Received.".
TEST_F(Transfer, ANameTooLongOnceRenamedAndAFailedStoreAreSaidAsFailures) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  Receive(0);
  struct Case {
    const char* what;
    QString name;
    bool storable;  // the private folder can be made
    const char* status;
    QString stored;
    QString shownEnd;  // how the line of a refused name ends: the end of the name and the whole reason
  };
  const QList<Case> cases = {
      {"255 bytes as sent", QString(251, 'n') + ".log", true, "The files from 127.0.0.1 were refused", {},
       "nnn.log: refused. The name is too long to store: 255 bytes, at most 249."},
      // 250 bytes once renamed: its work name ".<name>.part" would pass 255.
      {"250 bytes once renamed", QString(231, 'w') + ".log", true, "The files from 127.0.0.1 were refused", {},
       "www_from_127.0.0.1.log: refused. The name is too long to store: 250 bytes, at most 249."},
      {"249 bytes once renamed", QString(230, 'v') + ".log", true, "Received.",
       QString(230, 'v') + "_from_127.0.0.1.log", {}},
      {"no folder to store in", "plain.log", false, "The files from 127.0.0.1 could not be stored.", {}, {}},
      {"upper-case suffix", "UPPER.LOG", true, "Received.", "UPPER_from_127.0.0.1.LOG", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    receiver.SetTemporaryParent(c.storable ? temp.path() : temp.path() + "/missing/deeper");
    const int before = int(received.count());
    window.answers = {kMsgYes};
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, receiver.ListeningPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write(Raw(1, {{c.name, 4, "log\n"}}));
    // Whatever the end, the receiver lets the sender go (the case before may have left the same status).
    ASSERT_TRUE(WaitFor(10000, [&] { return raw.state() == QAbstractSocket::UnconnectedState; }))
        << receiver.StatusText().toStdString();
    ASSERT_TRUE(receiver.StatusText().startsWith(QLatin1String(c.status))) << receiver.StatusText().toStdString();
    // A refused name is shown with its reason: the name shortened in the
    // middle to leave room, the reason whole, all within the dialog's width.
    ExpectStatusShownWhole();
    if (!c.shownEnd.isEmpty()) {
      const QStringList lines = receiver.StatusText().split(QLatin1Char('\n'));
      ASSERT_EQ(lines.size(), 3);
      EXPECT_TRUE(lines[1].endsWith(c.shownEnd)) << lines[1].toStdString();
      EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << lines[1].toStdString();
      EXPECT_EQ(lines[2], QStringLiteral("Nothing was kept."));
    }
    EXPECT_EQ(receiver.ReceivedNames(), c.stored.isEmpty() ? QStringList() : QStringList{c.stored});
    EXPECT_EQ(received.count(), before + (c.stored.isEmpty() ? 0 : 1));
    if (c.stored.isEmpty()) {
      EXPECT_TRUE(TempFiles().isEmpty());
    }
  }
}

// Every way a receive ends says what it kept, and a refusal its true cause:
// a message of no files, one file too many, one too large, and one over the
// bound of the whole message, where no file is too large by itself.
TEST_F(Transfer, EveryEndSaysWhatWasKeptAndARefusalItsCause) {
  QSignalSpy received(&receiver, &DialogFileTransfer::completed);
  Receive(2);
  QByteArray settings = "[General]\r\nINI=Ka7Control\r\n";
  settings.append(QByteArray(4 * 1024 * 1024 - settings.size(), ';'));
  QList<std::tuple<QString, qint32, QByteArray>> seventeen;
  for (int i = 1; i <= 17; ++i) seventeen.append({QStringLiteral("lab %1.ini").arg(i), qint32(settings.size()), settings});
  struct Case {
    const char* what;
    QByteArray message;
    QString status;
  };
  const QList<Case> cases = {
      {"no files", Raw(0, {}), "The sender 127.0.0.1 sent no files. Nothing was received."},
      {"65 files", Raw(65, {}),
       "The files from 127.0.0.1 were refused.\nIt announces 65 files, more than the 64 one transfer may hold.\n"
       "Nothing was kept."},
      {"a file too large", Raw(1, {{"big.ini", 5 * 1024 * 1024, ""}}),
       "The files from 127.0.0.1 were refused.\nbig.ini: refused. The file holds 5 MiB, more than the 4 MiB one file "
       "may hold.\nNothing was kept."},
      {"a negative size", Raw(1, {{"lab.ini", -1, ""}}),
       "The files from 127.0.0.1 were refused.\nlab.ini: refused. A size of -1 bytes is not valid.\nNothing was kept."},
      {"no text for a name", Hex("00000001" "FFFFFFFF"),
       "The files from 127.0.0.1 were refused.\nThe message is damaged: it is no file transfer of this program.\n"
       "Nothing was kept."},
      {"a name longer than any", Hex("00000001" "00000400"),
       "The files from 127.0.0.1 were refused.\nA file name of 512 characters, longer than the 255 a name may have.\n"
       "Nothing was kept."},
      {"over the total", Raw(17, seventeen),
       "The files from 127.0.0.1 were refused.\nThe files together would hold more than 64 MiB, the most one transfer "
       "may hold.\nNothing was kept."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTcpSocket raw;
    Connect(raw);
    raw.write(c.message);
    // The receiver reads until it has ended the receive and let the sender go.
    ASSERT_TRUE(WaitFor(30000, [&] {
      if (raw.bytesToWrite() > 0) raw.waitForBytesWritten(10);
      return raw.state() == QAbstractSocket::UnconnectedState;
    })) << receiver.StatusText().toStdString();
    EXPECT_EQ(receiver.StatusText(), c.status);
    ExpectStatusShownWhole();
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_EQ(received.count(), 0);
  }
}

// A status in Japanese is drawn from a taller font than the Latin one it is
// set in: its label is as high as its lines are as drawn, none cut off.
TEST_F(Transfer, AStatusInJapaneseShowsEveryLineWhole) {
  QTemporaryDir languages;
  LanguageTable& table = LanguageTable::instance();
  table.SetDataFolder(languages.path());
  table.LoadLanguage(QStringLiteral("1.0"));
  table.SetLanguage(QStringLiteral("Japanese"));
  struct Restore {
    LanguageTable& table;
    ~Restore() { table.Clear(); }
  } restore{table};
  ASSERT_EQ(table.LanguageName(), QStringLiteral("Japanese"));
  Receive(2);
  QList<std::tuple<QString, qint32, QByteArray>> strangers;
  for (char c = 'a'; c <= 'h'; ++c) strangers.append({QStringLiteral("%1.ini").arg(QLatin1Char(c)), 3, "[x]"});
  QTcpSocket raw;
  Connect(raw);
  raw.write(Raw(8, strangers));
  ASSERT_TRUE(WaitFor(10000, [&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
  DesignBase* status = receiver.design.find(QStringLiteral("labelStatus"));
  ASSERT_NE(status, nullptr);
  const QStringList lines = status->GetText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 9) << receiver.StatusText().toStdString();
  EXPECT_EQ(lines.last(), table.Text(QStringLiteral("XFR_MSG_0009")));
  QFont font;
  SetSkinPixelSize(font, status->fontPixelSize);
  font.setWeight(status->bold ? QFont::Bold : QFont::Normal);
  qreal drawn = 0;
  for (const QString& line : lines) {
    QTextLayout layout(line, font);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
      row.setLineWidth(status->width());
      drawn += row.height();
    }
    layout.endLayout();
  }
  EXPECT_GE(status->height(), int(drawn)) << lines.join(QLatin1Char('|')).toStdString();
  ExpectStatusShownWhole();
}

}  // namespace
