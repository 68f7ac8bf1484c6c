// Pictures of the settings form, for a person to look at: every tab of the
// form on each simulated body (Ka7-E, Ka7-A, Ka7-U), in English and Japanese,
// with the long tabs also scrolled down, a list and a text entry open over
// the form, the tabs whose rows send at once under another host's lock, and
// the words of sends the body did not take. Runs the program's own start-up in private folders and
// names, with the body simulated inside the program; writes PNGs into the
// folder given.
//   shots_settings <output folder>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>

#include "AccessoryMask.h"
#include "AppConfig.h"
#include "CustomControls.h"
#include "DialogBase.h"
#include "DialogEdit.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "MsgBoxRules.h"
#include "MainWindow.h"
#include "ProgramHome.h"
#include "QmcRecords.h"
#include "SettingsRules.h"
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

// The window and every popup over it, as the screen shows them.
QImage Grab(QWidget* window) {
  QScreen* screen = window->screen();
  const QRect r = window->frameGeometry();
  QPixmap shot = screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()) : QPixmap();
  if (shot.isNull() || shot.width() < 10) shot = window->grab();
  return shot.toImage();
}

int Save(const QImage& image, const QString& folder, const QString& name) {
  const QString path = folder + QLatin1Char('/') + name;
  const bool ok = image.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok ? 0 : 1;
}

// Taps a skin widget of the form where a finger would.
void Tap(FormSettings& form, const QString& name) {
  DesignBase* w = form.Design().find(name);
  if (!w) return;
  const QPoint at = w->HitRect().center();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_settings OUTPUT_FOLDER\n"
    "Pictures of every tab of the settings form on each simulated body, in English and Japanese,\n"
    "written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir home;
  if (!home.isValid()) return 3;
  const QByteArray settings = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=-1\r\nSUPPORT_SIMULATOR=true\r\nSUPPORT_KA7U=true\r\n";
  QString why;
  if (!ka7test::PrepareProgramHome(home, "k7setshots", settings, &why)) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 4;
  }

  QApplication app(argc, argv);
  QDir().mkpath(out);
  if (!ka7test::InitProgram(true)) return 5;
  int failures = 0;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.resize(1024, 695);
    window.show();
    Wait(1500);
    const struct {
      int port;
      const char* name;
    } bodies[] = {{-1, "ka7e"}, {-2, "ka7a"}, {0, "ka7u"}};
    const int tabs[] = {settings::kTabGeneral,    settings::kTabSystem,       settings::kTabConnection,
                        settings::kTabOptical,    settings::kTabOptional,     settings::kTabMovement,
                        settings::kTabLink,       settings::kTabController,   settings::kTabIndicator,
                        settings::kTabAssistCamera, settings::kTabIlluminator, settings::kTabFile,
                        settings::kTabInfo};
    for (const auto& body : bodies) {
      window.MicDisconnect();
      g_appConfig.port = body.port;
      window.Transition(4000, 0);
      window.MicBoot();
      FormSettings* form = window.Settings();
      if (!form) return 6;
      form->RefreshFromMicroscope();
      for (const char* language : {"English", "Japanese"}) {
        LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
        form->Retranslate();
        form->RefreshAllTabs();
        Wait(200);
        for (int tab : tabs) {
          DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(tab));
          if (!button || !button->isEnabled()) {
            std::printf("tab %d is not offered on %s\n", tab, body.name);
            continue;
          }
          // The lower tab buttons lie below the column's end.
          if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn)) column->ensureWidgetVisible(button);
          Wait(50);
          Tap(*form, QStringLiteral("TabButton%1").arg(tab));
          Wait(150);
          const QString base = QStringLiteral("settings_%1_%2_%3").arg(QLatin1String(body.name)).arg(tab).arg(
              QString::fromLatin1(language).left(2).toLower());
          failures += Save(Grab(&window), out, base + QStringLiteral(".png"));
          // The long tabs once more, scrolled to their end.
          QScrollArea* scroll = form->TabScrollArea(tab);
          if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
            Wait(100);
            failures += Save(Grab(&window), out, base + QStringLiteral("_mid.png"));
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            Wait(100);
            failures += Save(Grab(&window), out, base + QStringLiteral("_end.png"));
            scroll->verticalScrollBar()->setValue(0);
          }
        }
      }
    }
    // A list and a text entry over the form (Ka7-U in Japanese is the last shown;
    // the Ka7-E in English is more telling).
    LanguageTable::instance().SetLanguage(QStringLiteral("English"));
    window.MicDisconnect();
    g_appConfig.port = -1;
    window.MicBoot();
    Wait(1500);
    if (FormSettings* form = window.Settings()) {
      // The boot went home: the form again.
      window.Transition(4000, window.CurrentFormId());
      form->RefreshFromMicroscope();
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabConnection));
      Wait(100);
      if (auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem4084"))) item->click();
      Wait(300);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_list_open.png"));
      form->CloseSubDialogs();
      window.Transition(4000, window.CurrentFormId());
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabGeneral));
      if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem4027"))) item->click();
      Wait(300);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_entry_open.png"));
      form->CloseSubDialogs();
      window.Transition(4000, window.CurrentFormId());
      // The same entry, and a light path's name, in Japanese.
      LanguageTable::instance().SetLanguage(QStringLiteral("Japanese"));
      form->Retranslate();
      if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem4027"))) item->click();
      Wait(300);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_entry_open_ja.png"));
      form->CloseSubDialogs();
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabOptical));
      Wait(100);
      if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem4221"))) {
        if (QScrollArea* scroll = form->TabScrollArea(settings::kTabOptical)) scroll->ensureWidgetVisible(item);
        item->click();
      }
      Wait(300);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_lightpath_entry_ja.png"));
      form->CloseSubDialogs();
      LanguageTable::instance().SetLanguage(QStringLiteral("English"));
      form->Retranslate();
      window.Transition(4000, window.CurrentFormId());
      // The export name entry with its notes.
      if (DesignBase* files = form->Design().find(QStringLiteral("TabButton%1").arg(settings::kTabFile)))
        if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn)) column->ensureWidgetVisible(files);
      Wait(50);
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabFile));
      Wait(100);
      Tap(*form, QStringLiteral("subItem4396"));
      Wait(300);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_export_entry.png"));
      form->CloseSubDialogs();
      // The NA, LED wavelength and lamp intensity entries say what they take, in
      // English and Japanese (the address entries need a connected body: shots_mainwindow).
      for (const char* language : {"English", "Japanese"}) {
        LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
        form->Retranslate();
        const QString lang = QString::fromLatin1(language).left(2).toLower();
        const struct {
          int tab, code;
          const char* typed;
          const char* file;
        } entries[] = {{settings::kTabOptional, 4231, "70.5", "settings_ka7e_na_refused_%1.png"},
                       {settings::kTabConnection, 4099, "1000", "settings_ka7e_wavelength_refused_%1.png"},
                       {settings::kTabLink, 4307, "150", "settings_ka7e_intensity_refused_%1.png"}};
        for (const auto& e : entries) {
          window.Transition(4000, window.CurrentFormId());
          if (DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(e.tab)))
            if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn)) column->ensureWidgetVisible(button);
          Wait(50);
          Tap(*form, QStringLiteral("TabButton%1").arg(e.tab));
          Wait(100);
          // The body simulated in the program has no epi LED; the form is lent one.
          if (e.code == 4099) {
            form->accessories |= ACC_EPI_LED;
            form->RefreshConnectionTab();
          }
          if (auto* item = form->findChild<CustomEditButton*>(QStringLiteral("subItem%1").arg(e.code))) {
            if (QScrollArea* scroll = form->TabScrollArea(e.tab)) scroll->ensureWidgetVisible(item);
            item->click();
          }
          Wait(300);
          auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
          if (entry && entry->isVisible() && e.typed) {
            entry->lineEditor->setText(QString::fromLatin1(e.typed));
            entry->SetPressedPopupButton(1);
            Wait(300);
          }
          failures += Save(Grab(&window), out, QString::fromLatin1(e.file).arg(lang));
          form->CloseSubDialogs();
        }
      }
      LanguageTable::instance().SetLanguage(QStringLiteral("English"));
      form->Retranslate();
      // A filter cube a host named on the body, with its code, as the
      // Optical Device tab shows it.
      g_sMetaData.sPositionName[kNameTurret1][2].sName = QStringLiteral("MC");
      g_sMetaData.sPositionName[kNameTurret1][2].sDescription = QStringLiteral("MyCube");
      form->RefreshFromMicroscope();
      window.Transition(4000, window.CurrentFormId());
      if (DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(settings::kTabOptical)))
        if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn)) column->ensureWidgetVisible(button);
      Wait(50);
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabOptical));
      Wait(100);
      if (auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem4150")))
        if (QScrollArea* scroll = form->TabScrollArea(settings::kTabOptical)) scroll->ensureWidgetVisible(item);
      Wait(150);
      failures += Save(Grab(&window), out, QStringLiteral("settings_ka7e_host_named_cube.png"));
      // The boxes a Send may end with: a refused setting named, a value the
      // body does not keep; in English and Japanese.
      Tap(*form, QStringLiteral("TabButton%1").arg(settings::kTabMovement));
      for (const char* language : {"English", "Japanese"}) {
        LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
        form->Retranslate();
        QString name, value, held;
        form->DescribeMovementSetting(0x131C, 2, &name, &value);
        const QString refused = SettingsText("SET_MSG_0121").arg(name + QStringLiteral(" \"") + value + QLatin1Char('"'));
        form->DescribeMovementSetting(0x1314, 1, &name, &value);
        form->DescribeMovementSetting(0x1314, 0, &name, &held);
        const QString notKept = SettingsText("SET_MSG_0122").arg(name, value, held);
        const QString lang = QString::fromLatin1(language).toLower();
        for (const auto& [text, file] : {std::pair{refused, QStringLiteral("refused")}, std::pair{notKept, QStringLiteral("not_kept")}}) {
          window.ShowMessageModeless(text, kMsgOk);
          Wait(300);
          failures += Save(Grab(&window), out, QStringLiteral("settings_send_%1_%2.png").arg(file, lang));
          if (auto* box = window.findChild<DialogBase*>(QStringLiteral("dialogMsgBox"))) box->hide();
          Wait(100);
        }
      }
      LanguageTable::instance().SetLanguage(QStringLiteral("English"));
      // Another host locks the body: what sends at once looks disabled, as
      // Send does (General, System with Initialize Microscope, Link); and the
      // words of a send the body did not take; in English and Japanese.
      g_sDedicated.iSet0224 = 1;
      form->initializeUnlocked = true;
      for (const char* language : {"English", "Japanese"}) {
        LanguageTable::instance().SetLanguage(QString::fromLatin1(language));
        form->Retranslate();
        form->RefreshFromMicroscope();
        const QString lang = QString::fromLatin1(language).left(2).toLower();
        for (int tab : {settings::kTabGeneral, settings::kTabSystem, settings::kTabLink}) {
          window.Transition(4000, window.CurrentFormId());
          if (DesignBase* button = form->Design().find(QStringLiteral("TabButton%1").arg(tab)))
            if (QScrollArea* column = form->TabScrollArea(settings::kTabColumn)) column->ensureWidgetVisible(button);
          Wait(50);
          Tap(*form, QStringLiteral("TabButton%1").arg(tab));
          // The corrections' Set and Reset lie at the Link tab's end.
          if (QScrollArea* scroll = form->TabScrollArea(tab); scroll && tab == settings::kTabLink)
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
          Wait(150);
          failures += Save(Grab(&window), out, QStringLiteral("settings_locked_%1_%2.png").arg(tab).arg(lang));
        }
        for (const char* key : {"SND_MSG_LOCKED_NOTHING_SENT", "SND_MSG_REFUSED", "SET_MSG_0166", "SET_MSG_0167",
                                "SET_MSG_0168"}) {
          window.ShowMessageModeless(SettingsText(key), kMsgOk);
          Wait(300);
          failures += Save(Grab(&window), out,
                           QStringLiteral("settings_send_end_%1_%2.png").arg(QString::fromLatin1(key).toLower(), lang));
          if (auto* box = window.findChild<DialogBase*>(QStringLiteral("dialogMsgBox"))) box->hide();
          Wait(100);
        }
      }
      g_sDedicated.iSet0224 = 0;
      form->initializeUnlocked = false;
      LanguageTable::instance().SetLanguage(QStringLiteral("English"));
    }
    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  return failures == 0 ? 0 : 1;
}
