// One installation of the control program for the transfer test: the
// program's own start-up and main window on the data folders of its
// environment, with its user pressing the settings form's buttons.
//
//   ka7_transfer_peer send-settings    RESULT ADDRESS NAME...  export NAME (first) and send the exports
//   ka7_transfer_peer receive-settings RESULT ANSWER [NAME]    receive, then import NAME
//   ka7_transfer_peer send-log         RESULT ADDRESS          send the chosen log file
//   ka7_transfer_peer receive-log      RESULT ANSWER           receive log files
//   ka7_transfer_peer send-raw         RESULT ADDRESS FILE     write FILE's bytes to the transfer port,
//                                                              as a sender that is no installation would
//
// The log roles first register an access password with the General tab's
// password dialog and open the maintenance functions with it (five taps on
// the Import/Export tab, then the password).
//
// ANSWER is the answer to "Accept files from ...?"; "wait" writes
// RESULT.asked and answers what the test writes into RESULT.go (yes or no).
// The receiving roles write RESULT.ready once they listen. Every message box
// shown is answered as a user would (Yes, OK) and listed in RESULT with the
// outcome, one "key=value" per line. Every wait is bounded.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include "AppConfig.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogFileTransfer.h"
#include "DialogImportSettings.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "FileTransferMessage.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MsgBoxRules.h"
#include "Settings.h"
#include "SharedPopups.h"
#include "Startup.h"
#include "ToolUsage.h"
#include "WaitFor.h"
#include "WidgetMicroscopeBase.h"

namespace {

QStringList g_report;
QString g_result;

void Note(const QString& key, const QString& value) { g_report << key + QLatin1Char('=') + value; }


void WriteFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(bytes);
    f.commit();
  }
}

// The user at the message boxes.
class User : public ModalRunner {
 public:
  QString accept = QStringLiteral("yes");
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (!box) {
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    const QString text = box->ShownLines().join(QLatin1Char('|'));
    Note(QStringLiteral("message"), text);
    int wanted = kMsgYes;
    if (text.startsWith(QStringLiteral("Accept files from"))) {
      QString answer = accept;
      if (answer == QLatin1String("wait")) {
        WriteFile(g_result + QStringLiteral(".asked"), text.toUtf8());
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(g_result + QStringLiteral(".go")) && t.elapsed() < 60000) QThread::msleep(20);
        QFile go(g_result + QStringLiteral(".go"));
        answer = go.open(QIODevice::ReadOnly) ? QString::fromUtf8(go.readAll()).trimmed() : QStringLiteral("no");
      }
      wanted = answer == QLatin1String("yes") ? kMsgYes : kMsgNo;
    }
    for (int code : {wanted, int(kMsgOk)})
      for (int i = 0; i < 4; ++i)
        if (box->ButtonCode(i) == code) {
          box->SetPressedPopupButton(i);
          return;
        }
    box->SetPressedPopupButton(0);
  }
};

// A finger on a skin widget of a form or a popup.
bool Tap(QWidget* owner, DesignBase* w) {
  if (!owner || !w || !w->isVisible() || !w->isEnabled()) return false;
  const QPoint at = w->HitRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), owner->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(owner, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), owner->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(owner, &release);
  return true;
}
// A row below the fold is first scrolled into view, as the user's drag would.
bool TapForm(FormSettings* form, const QString& name) {
  DesignBase* w = form ? form->Design().find(name) : nullptr;
  if (auto* scroll = w ? qobject_cast<QScrollArea*>(w->scrollArea) : nullptr) {
    scroll->ensureWidgetVisible(w);
    QCoreApplication::processEvents();
  }
  return form && Tap(form, w);
}
bool TapPopup(DialogBase* popup, const QString& name) { return popup && Tap(popup, popup->design.find(name)); }

DialogList* List() { return qobject_cast<DialogList*>(GetSharedPopupHost()->GetSubDialog(110)); }
DialogEdit* Entry() { return qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111)); }

// Ticks the rows of `names` in the open shared list and presses its button 1.
bool ChooseRows(const QStringList& names) {
  DialogList* list = List();
  if (!list || !WaitFor(5000, [&] { return list->isVisible(); })) return false;
  for (const QString& name : names) {
    const int row = int(list->texts.indexOf(name));
    if (row < 0) return false;
    if (!list->checked.value(row) && !TapPopup(list, QStringLiteral("ListItem%1").arg(row))) return false;
  }
  return TapPopup(list, QStringLiteral("Button1"));
}

// Types into the open shared text entry and presses OK.
bool Enter(const QString& text) {
  DialogEdit* entry = Entry();
  if (!entry || !WaitFor(5000, [&] { return entry->isVisible(); })) return false;
  entry->lineEditor->setFocus();
  entry->lineEditor->selectAll();
  QTest::keyClick(entry->lineEditor, Qt::Key_Backspace);
  QTest::keyClicks(entry->lineEditor, text);
  return TapPopup(entry, QStringLiteral("Button1"));
}

QString ExportFolderListing() {
  QStringList lines;
  for (const QFileInfo& f : QDir(SettingsExportFolder()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
    lines << f.fileName();
  return lines.join(QLatin1Char(','));
}

// The access password through the General tab's dialog, then the
// maintenance functions of the Import/Export tab opened with it.
bool UnlockMaintenance(FormSettings* form) {
  const QString password = QStringLiteral("Lab7-x");
  if (!TapForm(form, QStringLiteral("TabButton4005")) || !TapForm(form, QStringLiteral("subItem4029")))
    return Note("error", "no password button"), false;
  auto* dialog = form->findChild<DialogBase*>(QStringLiteral("dialogPasswordRegistration"));
  if (!dialog || !WaitFor(3000, [&] { return dialog->isVisible(); })) {
    DesignBase* set = form->Design().find(QStringLiteral("subItem4029"));
    if (set) {
      const QRect r = set->HitRect();
      Note("hit", QStringLiteral("%1,%2 %3x%4 scroll %5").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(set->scrollArea != nullptr));
    }
    Note("error", QStringLiteral("no password dialog (button %1 %2, sub-dialog %3, tab %4)")
                      .arg(set && set->isVisible() ? "shown" : "hidden", set && set->isEnabled() ? "enabled" : "disabled")
                      .arg(form->CurrentSubDialog())
                      .arg(form->CurrentTab()));
    return false;
  }
  for (int row : {1, 2}) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
    if (!field) return false;
    field->setFocus();
    QTest::keyClicks(field, password);
  }
  if (!TapPopup(dialog, QStringLiteral("Button1")) || !WaitFor(3000, [&] { return !dialog->isVisible(); }))
    return Note("error", "password not registered"), false;
  for (int tap = 0; tap < 5; ++tap) {
    TapForm(form, QStringLiteral("TabButton4016"));
    QCoreApplication::processEvents();
  }
  if (!Enter(password)) return Note("error", "no maintenance password entry"), false;
  return WaitFor(3000, [&] { return form->editorUnlocked; }) || (Note("error", "maintenance stays locked"), false);
}

int Drive(MainWindow& window, const QString& role, const QStringList& args, User& user) {
  FormSettings* form = window.findChild<FormSettings*>();
  if (!form) return Note("error", "no settings form"), 1;
  if (window.CurrentFormId() != 4000) window.Transition(4000, -1);
  if (!WaitFor(5000, [&] { return form->isVisible(); })) return Note("error", "settings form not shown"), 1;
  if (role.endsWith(QLatin1String("-log")) && !UnlockMaintenance(form)) return 1;
  if (!TapForm(form, QStringLiteral("TabButton4016")) || !WaitFor(3000, [&] { return form->CurrentTab() == 4016; }))
    return Note("error", "no Import/Export tab"), 1;
  auto* transfer = form->findChild<DialogFileTransfer*>(QStringLiteral("dialogFileTransfer"));
  if (!transfer) return Note("error", "no transfer dialog"), 1;

  if (role == QLatin1String("send-settings") || role == QLatin1String("send-log")) {
    const QString address = args.value(0);
    if (role == QLatin1String("send-settings")) {
      const QStringList names = args.mid(1);
      // The first export is made here, under its name, with the Export button.
      if (!TapForm(form, QStringLiteral("subItem4396")) || !Enter(names.value(0)))
        return Note("error", "export failed"), 1;
      if (!WaitFor(5000, [&] { return QFile::exists(SettingsExportFolder() + QLatin1Char('/') + names.value(0) + ".ini"); }))
        return Note("error", "no export written"), 1;
      if (!TapForm(form, QStringLiteral("subItem4399")) || !ChooseRows(names))
        return Note("error", "send list failed"), 1;
    } else if (!TapForm(form, QStringLiteral("subItem4411"))) {
      return Note("error", "log send failed"), 1;
    }
    if (!WaitFor(5000, [&] { return transfer->isVisible(); })) return Note("error", "no transfer dialog shown"), 1;
    auto* receiver = transfer->findChild<CustomEditButton*>(QStringLiteral("editReceiver"));
    if (!receiver) return Note("error", "no address button"), 1;
    QTest::mouseClick(receiver, Qt::LeftButton);
    if (!Enter(address)) return Note("error", "address entry failed"), 1;
    QSignalSpy done(transfer, &DialogFileTransfer::completed);
    if (!TapPopup(transfer, QStringLiteral("Button1"))) return Note("error", "no Send button"), 1;
    WaitFor(60000, [&] { return done.count() > 0; });
    Note(QStringLiteral("completed"), done.isEmpty() ? QStringLiteral("none") : done.first().at(0).toString());
    Note(QStringLiteral("status"), transfer->StatusText().replace(QLatin1Char('\n'), QLatin1Char(' ')));
    return 0;
  }

  // Receiving.
  user.accept = args.value(0, QStringLiteral("yes"));
  const bool logs = role == QLatin1String("receive-log");
  if (!TapForm(form, logs ? QStringLiteral("subItem4412") : QStringLiteral("subItem4400")))
    return Note("error", "receive button failed"), 1;
  if (!WaitFor(5000, [&] { return transfer->isVisible() && transfer->ReceiveMode(); }))
    return Note("error", "not receiving: " + transfer->StatusText()), 1;
  WriteFile(g_result + QStringLiteral(".ready"), transfer->ListenAddress().toUtf8());
  QSignalSpy done(transfer, &DialogFileTransfer::completed);
  const QString waiting = transfer->StatusText();
  // Until the files are in and stored (the form closes the dialog), or the
  // receive has ended any other way: the status is neither the waiting nor
  // the receiving one any more.
  const bool ended = WaitFor(120000, [&] {
    const QString s = transfer->StatusText();
    if (done.count() > 0) return !transfer->isVisible();
    return s != waiting && s != QLatin1String("Receiving...");
  });
  Note(QStringLiteral("ended"), ended ? QStringLiteral("yes") : QStringLiteral("no"));
  Note(QStringLiteral("completed"), QString::number(done.count()));
  // The status line by line, and as its label shows it (broken to the dialog's width).
  Note(QStringLiteral("status"), transfer->StatusText().replace(QLatin1Char('\n'), QLatin1Char('|')));
  if (DesignBase* label = transfer->design.find(QStringLiteral("labelStatus")))
    Note(QStringLiteral("shown"), label->GetText().replace(QLatin1Char('\n'), QLatin1Char('|')));
  if (transfer->isVisible()) TapPopup(transfer, QStringLiteral("Button0"));
  WaitFor(3000, [&] { return !transfer->isVisible(); });
  Note(QStringLiteral("exports"), ExportFolderListing());
  if (logs || done.isEmpty()) return 0;

  // What came is imported: the import dialog's list, the received export, OK.
  const QString name = args.value(1);
  if (!name.isEmpty()) {
    if (!TapForm(form, QStringLiteral("subItem4395")) || !ChooseRows({name}))
      return Note("error", "import list failed"), 1;
    auto* import = form->findChild<DialogImportSettings*>(QStringLiteral("dialogImportSettings"));
    if (!import || !WaitFor(3000, [&] { return import->GetFileName() == name; }))
      return Note("error", "import dialog failed"), 1;
    QStringList parts;
    for (int i = 0; i < DialogImportSettings::kParts; ++i) parts << (import->partChecks[i] ? "1" : "0");
    Note(QStringLiteral("parts"), parts.join(QLatin1Char(',')));
    if (!TapPopup(import, QStringLiteral("Button1"))) return Note("error", "no import OK"), 1;
    WaitFor(1000, [&] { return !import->isVisible(); });
    Note(QStringLiteral("xy_relative"), g_appConfig.xyRelative ? QStringLiteral("true") : QStringLiteral("false"));
  }
  return 0;
}

// A sender that is no installation of the program: the bytes of FILE to the
// transfer port of ADDRESS, then a wait until the receiver has closed.
int SendRaw(const QString& address, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Note("error", "cannot read " + path), 1;
  const QByteArray bytes = file.readAll();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(address), transfer::kTransferPort);
  if (!socket.waitForConnected(10000)) return Note("error", "no connection: " + socket.errorString()), 1;
  socket.write(bytes);
  QElapsedTimer clock;
  clock.start();
  while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000)
    socket.waitForBytesWritten(1000);
  Note(QStringLiteral("unwritten"), QString::number(socket.bytesToWrite()));
  // The receiver closes once it has read or refused the message.
  while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 120000) socket.waitForReadyRead(1000);
  Note(QStringLiteral("closed"), socket.state() == QAbstractSocket::ConnectedState ? QStringLiteral("no")
                                                                                   : QStringLiteral("yes"));
  return 0;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: ka7_transfer_peer ROLE RESULT ARGS...\n"
    "One installation of the control program for the transfer test, on the data folders of its\n"
    "environment, its user pressing the settings form's buttons:\n"
    "  send-settings    RESULT ADDRESS NAME...  export NAME (first) and send the exports\n"
    "  receive-settings RESULT ANSWER [NAME]    receive, then import NAME\n"
    "  send-log         RESULT ADDRESS          send the chosen log file\n"
    "  receive-log      RESULT ANSWER           receive log files\n"
    "  send-raw         RESULT ADDRESS FILE     write FILE's bytes to the transfer port\n"
    "ANSWER answers \"Accept files from ...?\"; \"wait\" writes RESULT.asked and answers what\n"
    "RESULT.go holds (yes or no). The outcome is written into RESULT, one key=value a line.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 4) return Ka7Usage(kUsage, stderr, 2);
  const QString role = QString::fromLocal8Bit(argv[1]);
  g_result = QString::fromLocal8Bit(argv[2]);
  QStringList args;
  for (int i = 3; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  if (role == QLatin1String("send-raw")) {
    QCoreApplication app(argc, argv);
    const int rc = SendRaw(args.value(0), args.value(1));
    Note(QStringLiteral("rc"), QString::number(rc));
    WriteFile(g_result, g_report.join(QLatin1Char('\n')).toUtf8() + '\n');
    return rc;
  }

  int appArgc = 1;
  char arg0[] = "Ka7Control";
  char* appArgv[] = {arg0, nullptr};
  QApplication app(appArgc, appArgv);
  QCoreApplication::setOrganizationName(QStringLiteral("Orvel"));
  QCoreApplication::setApplicationName(QStringLiteral("Ka7 Control"));
  char unlimited[] = "/Unlimited";
  char* startArgv[] = {arg0, unlimited, nullptr};
  if (ApplicationInit(2, startArgv) != 0) return 3;
  User user;
  SetModalRunner(&user);
  int rc = 1;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    // Started without a body (port -1): the link boots into the simulated one.
    WaitFor(5000, [&] {
      WidgetMicroscopeBase* link = window.ActiveLink();
      return window.isVisible() && link && link->m_state == ebmSimulated;
    });
    Note(QStringLiteral("address"), g_appConfig.interfaces.isEmpty() ? QString() : g_appConfig.interfaces.first().address);
    rc = Drive(window, role, args, user);
    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  SetModalRunner(nullptr);
  Note(QStringLiteral("rc"), QString::number(rc));
  WriteFile(g_result, g_report.join(QLatin1Char('\n')).toUtf8() + '\n');
  return rc;
}
