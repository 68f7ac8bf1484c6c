// Pictures of the settings form's dialogs for settings files: the import with
// its list of exports and a chosen full export, the access password, the
// settings-file editor and the log view, and both sides of the file transfer
// with the address entry and the ends of a receive: a refusal with its reason,
// kept and refused files, no files, a stranger's file (received from this
// PC's loopback), in English and Japanese, written as PNG files into the
// folder given as the only argument.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QPainter>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>

#include "AppConfig.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DialogEditIni.h"
#include "DialogEnv.h"
#include "DialogFileTransfer.h"
#include "DialogImportSettings.h"
#include "DialogPasswordRegistration.h"
#include "FileTransferMessage.h"
#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "PictureTool.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "Settings.h"
#include "SharedPopups.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

const QSize kArea(1280, 800);

// The popups as they stand over the dimmed settings form; `over` is drawn on
// top of `popup` at the same place (an inner popup).
bool Save(QWidget& popup, const QString& path, QWidget* over = nullptr) {
  QImage img(kArea, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(30, 33, 38));
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(0, 0, 0, 110));
  const QPoint at((kArea.width() - popup.width()) / 2, 60);
  popup.render(&p, at);
  if (over) over->render(&p, at);
  p.end();
  return img.save(path);
}

QString T(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// The main window as the receiving side sees it: every question answered Yes.
class AnswerYes : public MainWindowServices {
 public:
  void Transition(int, int) override {}
  int CurrentFormId() const override { return 4000; }
  int ShowMessageBox(const QStringList&, int) override { return kMsgYes; }
  int ShowMessage(const QString&, int) override { return kMsgYes; }
  void ShowMessageBoxModeless(const QStringList&, int) override {}
  void ShowMessageModeless(const QString&, int) override {}
  void ConnectCancel() override {}
};

// A receive (code 0 logs, 2 settings) that a sender on this PC's loopback
// gives `files`, shown once its status has changed from "Receiving...".
bool ShotOfReceive(QApplication& app, int code, const QList<transfer::OutgoingFile>& files, const QString& folder,
                   const QString& path) {
  AnswerYes yes;
  SetMainWindowServices(&yes);
  DialogFileTransfer d;
  d.setAttribute(Qt::WA_DontShowOnScreen);
  d.resize(640, 48 + 7 * 48 + 72);
  d.SetTitleText(T("SET_ITM_0172") == QLatin1String("SET_ITM_0172") ? QStringLiteral("Transfer The Settings(Receive)")
                                                                     : T("SET_ITM_0172"));
  d.SetButtonTexts({T("SET_BTN_CANCEL")});
  d.SetListenAddress(QStringLiteral("127.0.0.1"));
  d.SetPort(0);
  d.SetTemporaryParent(folder);
  d.Layout(code);
  d.show();
  d.StartReceive();
  const QString waiting = d.StatusText();
  QTcpSocket sender;
  sender.connectToHost(QHostAddress::LocalHost, d.ListeningPort());
  bool ok = d.Listening() && sender.waitForConnected(5000);
  if (ok) sender.write(transfer::BuildTransferMessage(files));
  QElapsedTimer clock;
  clock.start();
  while (ok && (d.StatusText() == waiting || d.StatusText() == T("SET_MSG_0036")) && clock.elapsed() < 5000) {
    sender.waitForBytesWritten(10);
    app.processEvents();
  }
  ok = ok && d.StatusText() != waiting && d.StatusText() != T("SET_MSG_0036");
  app.processEvents();
  if (ok) ok = Save(d, path);
  d.Stop();
  SetMainWindowServices(nullptr);
  return ok;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_settingsfiles OUTPUT_FOLDER\n"
    "Pictures of the settings form's dialogs for settings files, the log view and both sides of the\n"
    "file transfer, in English and Japanese, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  QTextStream err(stderr);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir home;
  ka7test::UsePictureDataFolder(home, kExecUnlimited);
  g_appConfig.exportFolder = home.path() + QStringLiteral("/Export");
  QDir().mkpath(g_appConfig.exportFolder);
  NetworkInterfaceEntry nif;
  nif.address = QStringLiteral("192.168.10.23");
  nif.mask = QStringLiteral("255.255.255.0");
  g_appConfig.interfaces = {nif};
  app.setStyleSheet(LoadStyleSheet());
  LanguageTable& lang = ka7test::UsePictureTexts(app);
  OwnedSharedPopups popups;
  SetSharedPopupHost(&popups);
  popups.list.setAttribute(Qt::WA_DontShowOnScreen);
  popups.edit.setAttribute(Qt::WA_DontShowOnScreen);
  popups.list.resize(640, 480);
  popups.edit.resize(640, 240);
  int failures = 0;

  // Three exports: one full, two plain.
  g_appConfig.exportFullMicData = true;
  if (!ExportSettings(QStringLiteral("Lab 2 inverted"), g_sMetaData, g_sDedicated, g_sMode)) ++failures;
  g_appConfig.exportFullMicData = false;
  for (const char* name : {"Fluorescence room", "Teaching scope"})
    if (!ExportSettings(QString::fromLatin1(name), g_sMetaData, g_sDedicated, g_sMode)) ++failures;
  const QString log = home.path() + QStringLiteral("/ka7control_20240315-091502.log");
  {
    QFile f(log);
    if (f.open(QIODevice::WriteOnly))
      f.write("09:15:02.118 ### Ka7Control 1.0.0 start\r\n09:15:02.204 ###  NetworkInterface IPv4: "
              "eth0[192.168.10.23/255.255.255.0]\r\n09:15:03.870 ### MicSendData.\r\n");
  }

  for (const char* language : {"English", "Japanese"}) {
    lang.SetLanguage(QString::fromLatin1(language));
    const QString tag = QString::fromLatin1(language) == QLatin1String("English") ? "en" : "ja";
    const QStringList cancelOk{T("SET_BTN_CANCEL"), T("SET_BTN_OK")};
    auto file = [&](const char* name) { return out.filePath(QStringLiteral("settingsfiles_%1_%2.png").arg(QString::fromLatin1(name), tag)); };

    {
      DialogImportSettings d;
      d.setAttribute(Qt::WA_DontShowOnScreen);
      d.resize(640, 520);
      d.SetTitleText(T("SET_ITM_0127") == QLatin1String("SET_ITM_0127") ? QStringLiteral("Import") : T("SET_ITM_0127"));
      d.SetButtonTexts(cancelOk);
      d.Layout(4395);
      d.show();
      d.buttonClicked(6);
      app.processEvents();
      if (!Save(d, file("import_list"), &popups.list)) ++failures;
      popups.list.SetCheckedOnly(1);
      d.listDialogClicked(1);
      app.processEvents();
      if (!Save(d, file("import_full"))) ++failures;
    }
    {
      DialogPasswordRegistration d;
      d.setAttribute(Qt::WA_DontShowOnScreen);
      d.resize(640, 360);
      d.SetTitleText(T("SET_MSG_0017"));
      d.SetButtonTexts(cancelOk);
      d.Layout(4029);
      d.SetOldPasswordEnabled(true);
      d.Field(0)->setText(QStringLiteral("lab1"));
      d.Field(1)->setText(QStringLiteral("Ka7-2024"));
      d.show();
      app.processEvents();
      if (!Save(d, file("password"))) ++failures;
      d.Layout(4029);
      d.SetOldPasswordEnabled(false);
      app.processEvents();
      if (!Save(d, file("password_first"))) ++failures;
      // Held while another host locks the body, with what was typed.
      d.Field(1)->setText(QStringLiteral("Ka7-2024"));
      d.Field(2)->setText(QStringLiteral("Ka7-2024"));
      d.Hold(QStringLiteral("Locked"));
      app.processEvents();
      if (!Save(d, file("password_locked"))) ++failures;
      d.Release();
    }
    {
      DialogEditIni d;
      d.setAttribute(Qt::WA_DontShowOnScreen);
      d.resize(1024, 695);
      d.titleHidden = true;
      d.SetButtonTexts({QStringLiteral("Discard"), QStringLiteral("Save"), QStringLiteral("Load defaults")});
      d.fontPixelSize = 18;
      QFile ini(g_appConfig.exportFolder + QStringLiteral("/Teaching scope.ini"));
      d.SetText(ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString());
      d.Layout(4409);
      d.show();
      app.processEvents();
      if (!Save(d, file("edit_ini"))) ++failures;
      d.SetButtonTexts({QStringLiteral("Close")});
      d.fontPixelSize = 12;
      d.readOnly = true;
      QFile text(log);
      d.SetText(text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString());
      d.Layout(4414);
      app.processEvents();
      if (!Save(d, file("log_view"))) ++failures;
    }
    {
      DialogFileTransfer d;
      d.setAttribute(Qt::WA_DontShowOnScreen);
      d.resize(640, 48 + 7 * 48 + 72);
      d.SetTitleText(T("SET_ITM_0171") == QLatin1String("SET_ITM_0171") ? QStringLiteral("Transfer The Settings(Send)")
                                                                         : T("SET_ITM_0171"));
      d.SetButtonTexts({T("SET_BTN_CANCEL"), QStringLiteral("Send")});
      d.SetFiles({g_appConfig.exportFolder + QStringLiteral("/Lab 2 inverted.ini"),
                  g_appConfig.exportFolder + QStringLiteral("/Teaching scope.ini")});
      d.Layout(3);
      d.show();
      app.processEvents();
      if (!Save(d, file("transfer_send"))) ++failures;
      d.ShowReceiverEdit(true);
      app.processEvents();
      if (!Save(d, file("transfer_address"), &popups.edit)) ++failures;
      // What is no address, refused under the entry as it was typed.
      popups.edit.lineEditor->setText(QStringLiteral("192,168,0,10"));
      popups.edit.SetPressedPopupButton(1);
      app.processEvents();
      if (!Save(d, file("transfer_address_refused"), &popups.edit)) ++failures;
      d.ShowReceiverEdit(false);
    }
    {
      DialogFileTransfer d;
      d.setAttribute(Qt::WA_DontShowOnScreen);
      d.resize(640, 48 + 7 * 48 + 72);
      d.SetTitleText(T("SET_ITM_0172") == QLatin1String("SET_ITM_0172") ? QStringLiteral("Transfer The Settings(Receive)")
                                                                         : T("SET_ITM_0172"));
      d.SetButtonTexts({T("SET_BTN_CANCEL")});
      d.Layout(2);
      d.show();
      app.processEvents();
      if (!Save(d, file("transfer_receive"))) ++failures;
      // A PC with two addresses: the one to receive on is chosen above the text.
      NetworkInterfaceEntry wired;
      wired.address = QStringLiteral("10.20.30.40");
      wired.mask = QStringLiteral("255.255.0.0");
      g_appConfig.interfaces = {nif, wired};
      d.Layout(2);
      app.processEvents();
      if (!Save(d, file("transfer_receive_two"))) ++failures;
      g_appConfig.interfaces = {nif};
    }
    // A log name too long to store: the reason is shown whole, broken within the name.
    const QString longName = QStringLiteral("ka7control_20240315-091502_inverted_scope_lab2_") + QString(180, 'x') +
                             QStringLiteral("_end_of_week.log");
    if (!ShotOfReceive(app, 0, {{longName, QByteArrayLiteral("line\r\n")}}, home.path(), file("transfer_refused")))
      ++failures;
    // Kept and refused files each with what became of them; long names
    // shortened in the middle, the reasons whole.
    {
      QFile lab(g_appConfig.exportFolder + QStringLiteral("/Lab 2 inverted.ini"));
      const QByteArray export_ = lab.open(QIODevice::ReadOnly) ? lab.readAll() : QByteArray();
      const QString longKept = QStringLiteral("Imaging core weekend protocol for the inverted scope in lab 2 with the "
                                              "long working distance objectives and the dry condenser.ini");
      const QString longRefused = QStringLiteral("notes_from_the_imaging_core_facility_about_the_weekend_protocol_and_"
                                                 "the_cleaning_of_the_oil_objectives_before_the_service_visit.ini");
      if (!ShotOfReceive(app, 2,
                         {{QStringLiteral("Lab 2 inverted.ini"), export_},
                          {QStringLiteral("notes.ini"), QByteArrayLiteral("[Notes]\r\nA=1\r\n")},
                          {longKept, export_},
                          {longRefused, QByteArrayLiteral("[Notes]\r\nB=2\r\n")}},
                         home.path(), file("transfer_kept_refused")))
        ++failures;
    }
    // A sender of no files: nothing received, and said so.
    if (!ShotOfReceive(app, 2, {}, home.path(), file("transfer_no_files"))) ++failures;
    // Only a stranger's ".ini": nothing kept, and nothing said to be received.
    if (!ShotOfReceive(app, 2, {{QStringLiteral("notes.ini"), QByteArrayLiteral("[Notes]\r\nA=1\r\n")}}, home.path(),
                       file("transfer_not_settings")))
      ++failures;
  }
  SetSharedPopupHost(nullptr);
  if (failures) err << failures << " pictures failed\n";
  return failures ? 1 : 0;
}
