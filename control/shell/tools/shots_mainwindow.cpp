// Pictures of the main window on the simulated body, for a person to look at:
// the splash while the connection runs, a message box over its cover, and the
// connected window. Runs the program's own start-up in private folders and
// names, reaches the simulated body through the driver library and the
// server next to this tool, and writes PNGs into the folder given. Run again
// with left Shift held at start (the 16:9 phone screen), it writes the same
// pictures with "_phone" in their names, and the settings form besides; run
// with left Ctrl held (the 16:10 tablet screen), its message boxes with
// "_1610" in their names.
//   shots_mainwindow <output folder> [--phone | --tablet1610]
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "CustomControls.h"
#include "DialogEdit.h"
#include "DialogSplash.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "QmcRecords.h"
#include "MainWindow.h"
#include "SendEndText.h"
#include "MainWindowTexts.h"
#include "ProgramHome.h"
#include "MsgBoxRules.h"
#include "PadListDialogs.h"
#include "SharedPopups.h"
#include "Startup.h"
#include "WidgetMicroscopeBase.h"
#include "ToolUsage.h"

namespace {

void Wait(int ms, const std::function<bool()>& until = {}) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (until && until()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// The window and every window over it, as the screen shows them.
QImage Grab(QWidget* window) {
  QScreen* screen = window->screen();
  const QRect r = window->frameGeometry();
  QPixmap shot = screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()) : QPixmap();
  if (shot.isNull() || shot.width() < 10) shot = window->grab();
  return shot.toImage();
}

// The window with the dialogs over it painted in, for dialogs that are
// windows of their own (a screen without a compositor shows them black).
QImage GrabWithDialogs(QWidget* window, const QList<QWidget*>& dialogs) {
  QImage image = window->grab().toImage();
  QPainter p(&image);
  for (QWidget* d : dialogs)
    if (d && d->isVisible()) p.drawPixmap(d->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), d->grab());
  return image;
}

QString g_nameSuffix;

bool Save(const QImage& image, const QString& folder, const char* name) {
  QString file = QLatin1String(name);
  file.insert(file.lastIndexOf(QLatin1Char('.')), g_nameSuffix);
  const QString path = folder + QLatin1Char('/') + file;
  const bool ok = image.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_mainwindow OUTPUT_FOLDER [--phone | --tablet1610]\n"
    "Pictures of the main window on the simulated body: the splash, a message box over its cover and\n"
    "the connected window; with --phone the same with left Shift held at start (the 16:9 phone\n"
    "screen), with --tablet1610 the message boxes with left Ctrl held (the 16:10 tablet screen),\n"
    "written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QString out = QString::fromLocal8Bit(argv[1]);
  const bool phone = argc > 2 && QByteArray(argv[2]) == "--phone";
  // The 16:10 tablet's start pictures its boxes only: the rest is laid out as on the 4:3 one.
  const bool boxesOnly = argc > 2 && QByteArray(argv[2]) == "--tablet1610";
  if (phone || boxesOnly) {
    g_nameSuffix = phone ? QStringLiteral("_phone") : QStringLiteral("_1610");
    SetHeldKeysQuery([phone] {
      HeldKeys keys;
      keys.leftShift = phone;
      keys.leftCtrl = !phone;
      return keys;
    });
  }
  QTemporaryDir home;
  if (!home.isValid()) return 3;
  const QByteArray settings = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n";
  QString why;
  if (!ka7test::PrepareProgramHome(home, "k7shots", settings, &why)) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 4;
  }

  QApplication app(argc, argv);
  QDir().mkpath(out);
  // Started as a user of the body starts it: the home pad once connected.
  if (!ka7test::InitProgram(true)) return 5;
  int failures = 0;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    auto* splash = window.findChild<DialogSplash*>(QStringLiteral("dialogSplash"));

    // The splash while the link works through its sequence.
    Wait(3000, [&] { return boxesOnly || (splash && splash->isVisible() && splash->Progress() > 0.2); });
    if (boxesOnly) {
    } else if (splash && splash->isVisible()) {
      splash->raise();
      Wait(100);
      failures += !Save(Grab(&window), out, "mainwindow_splash_connecting.png");
    } else {
      std::printf("the splash was not shown while connecting\n");
      ++failures;
    }

    WidgetMicroscopeBase* link = window.ActiveLink();
    Wait(30000, [&] { return link && (link->m_state == ebmConnected || link->m_state == ebmIdle); });
    Wait(1500);
    if (boxesOnly) {
    } else if (link && link->m_state == ebmConnected) {
      failures += !Save(Grab(&window), out, "mainwindow_connected.png");
      // The configured sample body's check methods and observation modes.
      if (auto* pad = window.findChild<FormRemocon*>(QStringLiteral("rcWidget"))) {
        pad->buttonClicked(114);
        Wait(300);
        failures += !Save(GrabWithDialogs(&window, {static_cast<QWidget*>(pad->CheckListDialog())}), out, "mainwindow_check_list.png");
        pad->ShowAccDialog(166);
        Wait(100);
        pad->buttonClicked(74);
        Wait(300);
        failures += !Save(GrabWithDialogs(&window, {static_cast<QWidget*>(pad->ModeListDialog())}), out, "mainwindow_mode_list.png");
        pad->ShowAccDialog(166);
        Wait(100);
        // The phone's own popups: the turret list and the lamp's bar.
        if (phone) {
          const std::pair<int, const char*> popups[] = {{5, "mainwindow_nosepiece_list.png"}, {18, "mainwindow_lamp_bar.png"}};
          for (const auto& [code, name] : popups) {
            pad->buttonClicked(code);
            QWidget* popup = window.GetSubDialog(code);
            Wait(1000, [&] { return popup && popup->isVisible(); });
            Wait(200);
            failures += !Save(GrabWithDialogs(&window, {popup}), out, name);
            pad->CloseSubDialogs();
            Wait(1000, [&] { return popup && !popup->isVisible(); });
          }
        }
        // The assist guide on the sample body, when its form is built.
        if (window.FormWidget(2000)) {
          pad->buttonClicked(2000);
          Wait(1500);
          failures += !Save(Grab(&window), out, "mainwindow_assist_guide.png");
          window.Transition(0, 2000);
          Wait(300);
        }
      }
      // The stage page from the home pad's XYZ button: the camera field, then the map.
      if (auto* pad = window.findChild<FormRemocon*>(QStringLiteral("rcWidget"))) pad->buttonClicked(1000);
      if (auto* stage = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget")); stage && stage->isVisible()) {
        stage->TrackPad()->AddLocusPoint(QPoint(g_sData.iXPos, g_sData.iYPos));
        Wait(300);
        failures += !Save(Grab(&window), out, "mainwindow_stage_pad.png");
        stage->buttonClicked(1002);
        Wait(300);
        failures += !Save(Grab(&window), out, "mainwindow_stage_menu.png");
        stage->DisplayMenu()->hide();
        stage->buttonClicked(1008);
        Wait(300);
        failures += !Save(Grab(&window), out, "mainwindow_stage_map.png");
        stage->buttonClicked(1007);
        stage->buttonClicked(0);
        Wait(100);
      } else {
        std::printf("the stage page was not shown\n");
        ++failures;
      }
    } else {
      std::printf("the simulated body was not reached\n");
      ++failures;
    }

    // The settings form, on the phone's narrow screen.
    if (phone) {
      if (QWidget* settings = window.FormWidget(4000)) {
        window.Transition(4000, -1);
        Wait(2000, [&] { return settings->isVisible(); });
        Wait(300);
        failures += !Save(Grab(&window), out, "mainwindow_settings.png");
        // The name's entry with what it takes said under it, in English and Japanese.
        if (auto* form = window.Settings()) {
          for (const char* language : {"Japanese", "English"}) {
            LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
            form->Retranslate();
            if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem4027"))) item->click();
            Wait(300);
            failures += !Save(Grab(&window), out,
                              language[0] == 'J' ? "mainwindow_settings_name_entry_ja.png"
                                                 : "mainwindow_settings_name_entry.png");
            form->CloseSubDialogs();
            Wait(100);
          }
        }
        // Its Configuration button's form: the phone's list of every slot.
        if (QWidget* equipment = window.FormWidget(5000)) {
          window.Transition(5000, 4000);
          Wait(2000, [&] { return equipment->isVisible(); });
          Wait(300);
          failures += !Save(Grab(&window), out, "mainwindow_equipment.png");
          window.Transition(4000, 5000);
          Wait(300);
        }
        window.Transition(0, 4000);
        Wait(300);
      }
    }

    // The subnet mask's entry of the connected body refusing a mask with a
    // gap, in Japanese and English.
    if (QWidget* settings = window.FormWidget(4000); settings && window.Settings() && !boxesOnly) {
      FormSettings* form = window.Settings();
      window.Transition(4000, window.CurrentFormId());
      Wait(2000, [&] { return settings->isVisible(); });
      for (const char* language : {"Japanese", "English"}) {
        LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
        form->Retranslate();
        if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem4042")); item && item->isVisible()) {
          if (QScrollArea* scroll = form->TabScrollArea(4005)) scroll->ensureWidgetVisible(item);
          item->click();
        }
        Wait(300);
        if (auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111)); entry && entry->isVisible()) {
          entry->lineEditor->setText(QStringLiteral("255.0.255.0"));
          entry->SetPressedPopupButton(1);
          Wait(300);
        } else {
          std::printf("the subnet mask's entry did not open\n");
          ++failures;
        }
        failures += !Save(Grab(&window), out,
                          language[0] == 'J' ? "mainwindow_settings_mask_refused_ja.png"
                                             : "mainwindow_settings_mask_refused.png");
        form->CloseSubDialogs();
        Wait(100);
      }
      window.Transition(0, 4000);
      Wait(300);
    }

    // A message box over its cover, as a capture notice shows it.
    window.ShowMessageModeless(QStringLiteral("Microscopes and cameras cannot be searched for with 16 bit mask network. "
                                              "Connect to a class C network."),
                               kMsgOk | kMsgCancel);
    Wait(300);
    failures += !Save(Grab(&window), out, "mainwindow_message_box.png");
    window.hideMsgBox();

    // A failed connection on a link the settings file did not ask for, and why.
    for (const char* language : {"Japanese", "English"}) {
      LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
      window.ShowMessageBoxModeless(
          {MainWindowText("MNW_MSG_0002"),
           MainWindowText("MNW_MSG_LINK_NOT_TAKEN")
               .arg(MainWindowText("MNW_ITM_LINK_NETWORK"), QStringLiteral("50000"),
                    QStringLiteral("SETTING/SUPPORT_ETHERNET"), MainWindowText("MNW_ITM_LINK_USB"))},
          kMsgOk);
      Wait(300);
      failures += !Save(Grab(&window), out,
                        language[0] == 'J' ? "mainwindow_link_not_taken_ja.png" : "mainwindow_link_not_taken.png");
      window.hideMsgBox();
    }

    // The start's notice of a data folder that cannot be written.
    for (const char* language : {"Japanese", "Chinese", "English"}) {
      LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
      window.ShowMessageBoxModeless({MainWindowText("MNW_MSG_DATA_FOLDER_NOT_WRITTEN")
                                         .arg(MainWindowText("MNW_ITM_FOLDER_READ_ONLY"),
                                              QStringLiteral("/home/lab/.local/share/Orvel/Ka7 Control"))},
                                    kMsgOk);
      Wait(300);
      failures += !Save(Grab(&window), out,
                        language[0] == 'J'   ? "mainwindow_data_folder_not_written_ja.png"
                        : language[0] == 'C' ? "mainwindow_data_folder_not_written_zh.png"
                                             : "mainwindow_data_folder_not_written.png");
      window.hideMsgBox();
      // Neither read nor written, with a long path: the longest of them.
      window.ShowMessageBoxModeless({MainWindowText("MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN")
                                         .arg(MainWindowText("MNW_ITM_FOLDER_NO_ACCESS"),
                                              QStringLiteral("/home/laboratory-user/.local/share/Orvel/Ka7 Control"))},
                                    kMsgOk);
      Wait(300);
      failures += !Save(Grab(&window), out,
                        language[0] == 'J'   ? "mainwindow_data_folder_not_read_or_written_ja.png"
                        : language[0] == 'C' ? "mainwindow_data_folder_not_read_or_written_zh.png"
                                             : "mainwindow_data_folder_not_read_or_written.png");
      window.hideMsgBox();
    }
    // A send that went out not at all: a form's, whose edits stay (the
    // longest words), and a pad's, dropped while the body was busy.
    for (const char* language : {"Japanese", "Chinese", "English"}) {
      LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
      const QString suffix =
          language[0] == 'J' ? QStringLiteral("_ja") : language[0] == 'C' ? QStringLiteral("_zh") : QString();
      window.ShowMessageBoxModeless({SendEndText(SendEnd::NotSent(NotSentBecause::kLocked))}, kMsgOk);
      Wait(300);
      failures += !Save(Grab(&window), out, ("mainwindow_not_sent_locked" + suffix + ".png").toLatin1().constData());
      window.hideMsgBox();
      window.SayNotSent(SendEnd::NotSent(NotSentBecause::kBusy));
      Wait(300);
      failures += !Save(Grab(&window), out, ("mainwindow_not_sent_busy" + suffix + ".png").toLatin1().constData());
      window.hideMsgBox();
      // Swipes on the stage page cut short at the stage's limit, as the page says it.
      const LanguageTable& words = LanguageTable::instance();
      window.ShowMessageModeless(words.Text(QStringLiteral("XYZ_MSG_LIMIT_CUT")) + QLatin1Char('\n') +
                                     words.Text(QStringLiteral("XYZ_MSG_LIMIT_CUT_AXIS"))
                                         .arg(QStringLiteral("Y"), QStringLiteral("900.0um"), QStringLiteral("5400.0um")),
                                 kMsgOk);
      Wait(300);
      failures += !Save(Grab(&window), out, ("mainwindow_swipe_cut_at_limit" + suffix + ".png").toLatin1().constData());
      window.hideMsgBox();
    }
    LanguageTable::instance().SetLanguage(QStringLiteral("English"));

    // The choice the search offers when it finds several bodies (a phone
    // offers it in a list dialog instead).
    if (splash && !phone && !boxesOnly) {
      splash->HideMicList();
      splash->SetProgress(-1.0, QStringLiteral("Select the microscope."));
      splash->AddMicList(QStringLiteral("192.168.0.10(Ka7-E Lab 1)"));
      splash->AddMicList(QStringLiteral("192.168.0.23(Ka7-A)"));
      splash->micListClicked(1);
      splash->resize(window.size());
      splash->LayoutButtons();
      splash->show();
      splash->raise();
      Wait(300);
      failures += !Save(Grab(&window), out, "mainwindow_splash_choice.png");
      splash->hide();
    }

    // The question after a cancelled connection while the settings form is not built.
    if (!window.FormWidget(4000)) {
      window.MicDisconnect();
      window.MicDisconnected(0);
      Wait(300);
      failures += !Save(Grab(&window), out, "mainwindow_reconnect_question.png");
      window.hideMsgBox();
    }

    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  // The server notices its last client has gone and ends; give it the moment.
  Wait(1500);
  // The phone and the 16:10 tablet screens in starts of their own: the screen type is chosen once.
  if (!phone && !boxesOnly)
    for (const QString& screen : {QStringLiteral("--phone"), QStringLiteral("--tablet1610")})
      if (QProcess::execute(QCoreApplication::applicationFilePath(), {out, screen}) != 0) ++failures;
  return failures == 0 ? 0 : 1;
}
