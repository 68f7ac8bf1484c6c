// Pictures of the popup dialogs: the frame, a settings-row dialog, a list with
// pages, text entry, the picture chooser, message boxes with one to three
// buttons and a long Japanese message, written as PNG files into the folder
// given as the only argument.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextStream>

#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMsgBox.h"
#include "DialogSettings.h"
#include "LanguageTable.h"
#include "SkinEnv.h"
#include "Startup.h"
#include "ToolUsage.h"

namespace {

QString g_out;
// Counts the pictures that could not be written. One failure does not stop the others; it only
// makes the exit code 1 at the end.
int g_failures = 0;

// The events are processed between showing and grabbing, so that pending layout and paint work is
// done before the picture is taken. Hiding the widget afterwards lets the same dialog be changed
// and saved again under another name. `name` comes without the extension.
void Save(QWidget* w, const QString& name) {
  w->show();
  QApplication::processEvents();
  const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
  if (!w->grab().save(path)) {
    QTextStream(stderr) << "cannot write " << path << "\n";
    ++g_failures;
  }
  w->hide();
}

// The caller owns the returned window. The dialogs are built on it inside inner blocks of main, so
// each of them is destroyed before the window is deleted at the end.
QWidget* Backdrop() {
  auto* main = new QWidget();
  main->resize(1280, 800);
  main->setStyleSheet(QStringLiteral("background-color: #1e2126;"));
  main->move(0, 0);
  main->show();
  return main;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_dialogs OUTPUT_FOLDER\n"
    "Pictures of the popup dialogs: the frame, a settings-row dialog, lists, text entry, the picture\n"
    "chooser and message boxes, written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Asked before QApplication is built, because that needs a display and the help text should not.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  // Checked only now because QApplication takes the options it knows out of argc and argv, so what
  // is left is the tool's own argument.
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  UiScale = 1.0f;
  g_iScreenType = 1;
  app.setStyleSheet(LoadStyleSheet());  // the program's own, scroll bars included
  QFont font = app.font();
  font.setFamily(QStringLiteral("Noto Sans"));
  app.setFont(font);

  // A folder of its own keeps the user's language files untouched and keeps edited copies of them
  // out of the pictures.
  QTemporaryDir data;
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(data.path());
  lang.LoadLanguage(QStringLiteral("1.0"));
  lang.SetLanguage(QStringLiteral("English"));
  lang.SetLanguageAssist(QStringLiteral("English"));
  QWidget* main = Backdrop();

  {  // The frame with a title icon, an error badge and two buttons.
    DialogBase d(main);
    d.SetTitleText(lang.Text(QStringLiteral("ACC_NOSEPIECE")));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_frame"));
    // The same dialog is used for the second picture, so the layout runs again after the state has
    // changed.
    d.SetErrorIconShown(true);
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_frame_error"));
  }

  {  // Settings rows.
    DialogSettings d(main);
    d.SetTitleText(QStringLiteral("Objective 3"));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.Layout(0);
    QWidget* c = d.contentWidget;
    d.AddRowLabel(1, QStringLiteral("Objective"), c, d.scrollArea);
    d.AddLabelItem(1, QStringLiteral("Plan Apo 40x / 0.95"), kTextLeftMiddle, c, d.scrollArea);
    d.AddRowLabel(2, QStringLiteral("Immersion"), c, d.scrollArea);
    CustomPushButton* imm = d.AddPopupItem(2, c);
    imm->AddItem(QStringLiteral("Dry"), 0);
    imm->AddItem(QStringLiteral("Oil"), 1);
    d.SelectPopupText(2, QStringLiteral("Dry"), 0, Qt::CaseSensitive);
    d.AddRowLabel(3, QStringLiteral("Name"), c, d.scrollArea);
    d.AddEditItem(3, c)->setText(QStringLiteral("Cells 40x"));
    d.AddRowLabel(4, QStringLiteral("Correction"), c, d.scrollArea);
    DesignCustom* sel = d.AddCheckItem(4, c, d.scrollArea);
    sel->segmentTexts = {QStringLiteral("Off"), QStringLiteral("On"), QStringLiteral("Auto")};
    // The three lists run in parallel: value 1, selected below, belongs to "On", the second
    // segment.
    sel->segmentValues = {0, 1, 2};
    sel->segmentEnabled = {true, true, true};
    sel->fontPixelSize = 18;
    d.SelectSegmentValue(4, 1, 0);
    // PlaceLabelRow moves `y` on with each row, so the rows must be placed in order. After the
    // fourth one `y` is the height they take up together, and the content widget is given that
    // height.
    int y = 0;
    for (int n = 1; n <= 4; ++n) d.PlaceLabelRow(n, y);
    c->resize(c->width(), y);
    Save(&d, QStringLiteral("dialog_settings_rows"));
  }

  {  // A single-choice list with pages, marks and sub buttons.
    DialogList d(main);
    d.SetTitleText(lang.Text(QStringLiteral("ACC_NOSEPIECE")));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.subButtonMask = kSubDelete | kSubDown | kSubUp | kSubSetting;
    const char* rows[] = {"1: 4x Plan", "2: 10x Plan Fluor", "3: 20x Plan Apo", "4: 40x Plan Apo",
                          "5: 60x Oil", "6: 100x Oil", "7: (empty)"};
    int i = 0;
    // The increment stands outside the call, so the conditions see the row's own index. Index 6,
    // the empty place, differs in the third argument, index 2 in the fourth, and indexes 0 to 3 in
    // the fifth.
    for (const char* r : rows) d.AddRow(QString::fromLatin1(r), i, i == 6 ? 1 : 0, i == 2 ? 0x04 : 0, i < 4 ? 1 : 0), ++i;
    d.SetCheckedOnly(3);
    d.SetPageCount(3);
    d.currentPage = 1;
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_list_pages"));
    // The old rows must go first, or the shutters would be added behind the seven objectives. The
    // sub buttons of the first picture are switched off below for the same reason.
    d.ClearItems();
    d.rowDesignCode = 0x2080a00000000100ULL;
    d.SetTitleText(QStringLiteral("Shutters"));
    for (const char* r : {"FL Shutter 1", "FL Shutter 2", "DIA Shutter", "EPI Shutter"}) d.AddRow(QString::fromLatin1(r));
    // One flag for each row in the order added, set once the four rows exist: FL Shutter 1 and DIA
    // Shutter are checked.
    d.checked = {true, false, true, false};
    d.subButtonMask = 0;
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_list_multi"));
  }

  {  // Text entry: caption, requirement, message lines; then several lines.
    DialogEdit d(main);
    d.SetTitleText(lang.Text(QStringLiteral("REM_ITM_0008")));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
    d.labelText = lang.Text(QStringLiteral("REM_ITM_0008"));
    d.requireText = true;
    d.maxLength = 64;
    d.text = QStringLiteral("Live cells, GFP");
    d.messages = {QStringLiteral("Up to 64 characters."), QStringLiteral("A comma is not allowed.")};
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_text_entry"));
    // What the first picture set stays in the dialog, so the message lines, caption and text are
    // emptied to get a bare password field.
    d.messages.clear();
    d.labelText.clear();
    d.text.clear();
    d.SetTitleText(lang.Text(QStringLiteral("MNW_ITM_0003")));
    d.password = true;
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_text_entry_password_empty"));
    // Switched off again before the last picture, which shows its text in plain form over several
    // lines.
    d.password = false;
    d.multiLine = true;
    d.SetTitleText(QStringLiteral("Comment"));
    d.text = QStringLiteral("Sample: HeLa, fixed 4% PFA\nStain: DAPI / Alexa 488\nObjective 60x oil");
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_text_entry_multiline"));
  }

  {  // The picture chooser with the user's pictures, then the no-picture panel.
    QTemporaryDir pictures;
    const QColor colours[] = {QColor(40, 90, 160), QColor(30, 140, 90), QColor(160, 60, 60), QColor(150, 130, 40), QColor(100, 60, 150)};
    for (int n = 0; n < 5; ++n) {
      QImage img(256, 192, QImage::Format_RGB32);
      img.fill(colours[n]);
      QPainter p(&img);
      p.setPen(QPen(Qt::white, 6));
      // The radius grows from 40 to 72 in steps of 8, so the five pictures differ in shape as well
      // as colour, and the largest circle still fits the half height of 96.
      p.drawEllipse(QPoint(128, 96), 40 + 8 * n, 40 + 8 * n);
      // The painter has to let go of the image before it is saved.
      p.end();
      img.save(pictures.path() + QStringLiteral("/cell%1.png").arg(n + 1));
    }
    DialogImage d(main);
    d.resize(671, 518);
    // The slash at the end is needed because the selected picture's path below is made by simply
    // joining folder and file name.
    d.folders[1] = pictures.path() + QStringLiteral("/");
    d.SetTitleText(QStringLiteral("Picture"));
    d.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    d.ResetSelection();
    // Type and picture are set after the reset, which would otherwise clear the choice again.
    d.pictureType = 1;
    d.selectedPicture = d.folders[1] + QStringLiteral("cell2.png");
    d.RefreshFileLists();
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_picture_grid"));
    // With the selection gone the same dialog shows the panel for no picture, although the folder
    // still holds five.
    d.ResetSelection();
    d.Layout(0);
    Save(&d, QStringLiteral("dialog_picture_none"));
  }

  {  // Message boxes.
    DialogMsgBox box(main);
    // With the 1280 by 800 backdrop this gives 853 by 533, so the lower limits of 540 and 320 do
    // not come into play.
    box.resize(qMax(540, main->width() * 2 / 3), qMax(320, main->height() * 2 / 3));
    box.SetModalClose(false);
    box.SetMessageText(lang.Text(QStringLiteral("MNW_MSG_0016")), kMsgOk);
    Save(&box, QStringLiteral("msgbox_1_button"));
    box.SetMessageText(lang.Text(QStringLiteral("XYZ_MSG_0010")), kMsgOk | kMsgCancel);
    Save(&box, QStringLiteral("msgbox_2_buttons"));
    box.SetMessage({lang.Text(QStringLiteral("REM_MSG_0017")), lang.TextArg(QStringLiteral("REM_MSG_0016"), lang.Text(QStringLiteral("ACC_NOSEPIECE"))),
                    lang.Text(QStringLiteral("XYZ_MSG_0001"))},
                   kMsgCancel | kMsgNo | kMsgYes);
    Save(&box, QStringLiteral("msgbox_3_buttons"));
    // The language applies to lookups made from here on, so it must be switched before the texts
    // are fetched, not just before the box is saved.
    lang.SetLanguage(QStringLiteral("Japanese"));
    QStringList japanese;
    for (const char* key : {"REM_MSG_0017", "XYZ_MSG_0001", "XYZ_MSG_0008", "REM_MSG_0003", "REM_MSG_0006", "REM_MSG_0007",
                            "REM_MSG_0008", "REM_MSG_0009", "XYZ_MSG_0006", "XYZ_MSG_0007", "MNW_MSG_0016"})
      japanese << lang.Text(QString::fromLatin1(key));
    box.SetMessage(japanese, kMsgOk | kMsgCancel);
    Save(&box, QStringLiteral("msgbox_japanese_long"));
    lang.SetLanguage(QStringLiteral("Chinese"));
    box.SetMessageText(lang.Text(QStringLiteral("XYZ_MSG_0010")), kMsgOk | kMsgCancel);
    Save(&box, QStringLiteral("msgbox_chinese"));
    // A save the data folder refused: the reason and the file, a long path.
    for (const char* language : {"English", "Japanese", "Chinese"}) {
      lang.SetLanguage(QString::fromLatin1(language));
      // Both values go into one arg call, which fills them in together, so a percent sign in the
      // reason could not be taken for the place of the path.
      box.SetMessageText(lang.Text(QStringLiteral("MNW_MSG_SETTINGS_NOT_WRITTEN"))
                             .arg(QStringLiteral("No space left on device"),
                                  QStringLiteral("/home/lab/.local/share/Orvel/Ka7 Control/ka7control.ini")),
                         kMsgOk);
      Save(&box, QStringLiteral("msgbox_settings_not_written_") + QString::fromLatin1(language).toLower());
    }
    lang.SetLanguage(QStringLiteral("English"));
    // A mask of 0 asks for no buttons at all; this flag is set for that picture only, as the last
    // one of the box.
    box.keepButtonRow = true;
    box.SetMessageText(QStringLiteral("Connecting to the microscope ..."), 0);
    Save(&box, QStringLiteral("msgbox_no_buttons"));
  }

  delete main;
  return g_failures == 0 ? 0 : 1;
}
