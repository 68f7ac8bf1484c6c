/*
 * Builds a file button over five check rows and keeps the choice in partChecks and full. A name
 * taken from the popup list becomes the button's current index; ProbeFile then turns that export
 * into ticks and greyed rows, and UpdateChecks paints the ticks and sets button 1. ProbeFile has
 * to run before UpdateChecks, which draws from the flags it writes. SelectedParts finally reads
 * the same flags for the import. The list popup comes from a shared host, so it is connected when
 * opened and disconnected when closed.
 */
#include "DialogImportSettings.h"

#include <QScrollArea>
#include <algorithm>

#include "CustomControls.h"
#include "DataFolders.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "Settings.h"
#include "SettingsFileTexts.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "DesignCode.h"

using settingsfiles::Text;

namespace {

constexpr DesignCode kCheckButton = 0x2010008000020001ULL;
// Button codes below kParts are row indices, so this one has to stay outside 0 to 4.
constexpr int kOpenList = 6;

// Both tables follow the order of partChecks: entry i labels the row whose tick is partChecks[i].
const char* const kPartKeys[DialogImportSettings::kParts] = {"SET_ITM_0135", "SET_ITM_0154", "SET_ITM_0134",
                                                             "SET_ITM_0155", "SET_ITM_0137"};
const char* const kPartEnglish[DialogImportSettings::kParts] = {
    "Ka7 Control settings", "Microscope Settings Data", "Display", "Mode (Microscope)", "Mode (Tablet)"};

QString ExportPath(const QString& name) { return SettingsExportFolder() + QLatin1Char('/') + name + QStringLiteral(".ini"); }

}  // namespace

DialogImportSettings::DialogImportSettings(QWidget* parent) : DialogScroll(parent) {}

DialogImportSettings::~DialogImportSettings() = default;

CustomPushButton* DialogImportSettings::FileButton() const {
  return findChild<CustomPushButton*>(QStringLiteral("buttonFile"));
}

// Keeps itemCode in code, which ShowFileList later sends along with subDialogOpened.
void DialogImportSettings::Layout(int itemCode) {
  DialogScroll::Layout(itemCode);
  code = itemCode;
  const double s = DialogScale();
  const int h = Scaled(48, s);
  const int gap = Scaled(24, s);
  const int c = Scaled(32, s);
  const int w = contentWidget->width();
  const int labelWidth = Scaled(90, s);
  if (DesignBase* label = design.Create(contentWidget, kPlainLabel, QStringLiteral("labelFile"), scrollArea)) {
    label->setGeometry(0, 0, labelWidth, h);
    label->fontPixelSize = 18;
    label->textColor = Qt::white;
    label->textFlags = kTextRightMiddle;
    label->setText(Text("SET_ITM_0156", "Name"));
    label->show();
  }
  auto* file = new CustomPushButton(contentWidget);
  file->setObjectName(QStringLiteral("buttonFile"));
  file->setStyleSheet(QString::fromLatin1(settingsfiles::kRowButtonSheet));
  QFont font = file->font();
  SetSkinPixelSize(font, 18);
  file->setFont(font);
  file->setGeometry(labelWidth + gap, 0, qMax(0, w - labelWidth - gap), h);
  // Only exports that pass the export check are offered.
  for (const QString& name : ListIniFiles())
    if (ReadIniDataVersion(ExportPath(name), true)) file->AddItem(name, QVariant());
  // Nothing is preselected: GetFileName stays empty, so the ProbeFile call below greys out all
  // five rows until a file is picked.
  file->SetCurrentIndex(-1);
  connect(file, &QPushButton::clicked, this, [this] { buttonClicked(kOpenList); });
  file->show();
  SetButtonEnabled(1, false);

  for (int i = 0; i < kParts; ++i) {
    // The rows start a quarter row below the file button. With h = 48 they lie at 60, 108, 156,
    // 204 and 252, and the content ends at 60 + 240 = 300.
    const int y = h * 5 / 4 + i * h;
    if (auto* check = qobject_cast<DesignButton*>(
            design.Create(contentWidget, kCheckButton, QStringLiteral("check%1").arg(i), scrollArea))) {
      // Centres the check in its row: with h = 48 and c = 32 it sits 8 lower than the row's top.
      check->setGeometry(0, y + (h - c) / 2, c, c);
      check->imageRect = QRect(0, 0, c, c);
      connect(check, &DesignButton::clicked, this, [this, i] { buttonClicked(i); });
      check->show();
    }
    if (DesignBase* label = design.Create(contentWidget, kPlainLabel, QStringLiteral("label%1").arg(i), scrollArea)) {
      label->setGeometry(c + gap, y, qMax(0, w - c - gap), h);
      label->fontPixelSize = 18;
      label->textColor = Qt::white;
      label->textFlags = kTextLeftMiddle;
      label->setText(Text(kPartKeys[i], kPartEnglish[i]));
      label->show();
    }
  }
  ProbeFile();
  UpdateChecks(-1);
  contentWidget->resize(w, qMax(scrollArea->viewport()->height(), h * 5 / 4 + kParts * h));
}

// An index of -1 or one past the last item counts as no choice, which the callers see as an empty
// name.
QString DialogImportSettings::GetFileName() const {
  const CustomPushButton* file = FileButton();
  if (!file || file->currentIndex < 0 || file->currentIndex >= file->itemTexts.size()) return QString();
  return file->itemTexts.at(file->currentIndex);
}

// Clears the flags first, so nothing of the previous file survives when the new name is empty.
// Every part the file offers starts ticked.
void DialogImportSettings::ProbeFile() {
  for (bool& part : partChecks) part = false;
  full = false;
  const QString name = GetFileName();
  // Probing reads into scratch copies and leaves the program's settings as they were.
  const ImportParts offer = name.isEmpty() ? ImportParts{} : ProbeImportFile(ExportPath(name));
  partChecks[0] = offer.appSettings;
  partChecks[1] = offer.micSettingsData;
  partChecks[2] = offer.displayLayout;
  partChecks[3] = offer.micModes;
  partChecks[4] = offer.tabletModes;
  // A file counts as full only when it also holds the program's settings.
  full = offer.appSettings && offer.fullSystemData;
  // Provisional: both callers run UpdateChecks(-1) next, which sets the button by whether any part
  // is ticked.
  SetButtonEnabled(1, partChecks[0]);
  for (int i = 0; i < kParts; ++i) {
    // Disabling the check keeps a part the file lacks from being clicked, since buttonClicked
    // toggles the flag without asking the file again.
    if (DesignBase* check = design.find(QStringLiteral("check%1").arg(i))) check->setEnabled(partChecks[i]);
    if (DesignBase* label = design.find(QStringLiteral("label%1").arg(i))) {
      label->textColor = partChecks[i] ? QColor(255, 255, 255) : QColor(255, 255, 255, 77);
      QString text = Text(kPartKeys[i], kPartEnglish[i]);
      if (i == 1 && full) text += QStringLiteral(" (Full)");
      label->setText(text, true);
    }
  }
}

// Repaints row `index`, or all rows for -1. Button 1 depends on all five flags either way, so
// unticking the last part disables it.
void DialogImportSettings::UpdateChecks(int index) {
  for (int i = 0; i < kParts; ++i) {
    if (index != -1 && index != i) continue;
    if (DesignBase* check = design.find(QStringLiteral("check%1").arg(i)))
      check->SetImage(partChecks[i] ? QStringLiteral("checkmark.png") : QStringLiteral("checkmark_outline.png"), true);
  }
  bool any = false;
  for (bool part : partChecks) any = any || part;
  SetButtonEnabled(1, any);
}

ImportParts DialogImportSettings::SelectedParts() const {
  ImportParts parts;
  parts.appSettings = partChecks[0];
  parts.micSettingsData = partChecks[1];
  // System data goes only with a ticked part 1: a full file with that row unticked gives false for
  // both micSettingsData and fullSystemData.
  parts.fullSystemData = partChecks[1] && full;
  parts.displayLayout = partChecks[2];
  parts.micModes = partChecks[3];
  parts.tabletModes = partChecks[4];
  return parts;
}

void DialogImportSettings::buttonClicked(int buttonCode) {
  if (buttonCode >= 0 && buttonCode < kParts) {
    // The flag changes before UpdateChecks runs, as the image and button 1 are drawn from it.
    partChecks[buttonCode] = !partChecks[buttonCode];
    UpdateChecks(buttonCode);
  } else if (buttonCode == kOpenList) {
    ShowFileList(true);
  }
}

// Takes the same path as a cancelled list, so with no file chosen it also ends this dialog.
bool DialogImportSettings::closeNestedPopup() {
  ShowFileList(false);
  return true;
}

// Opening fills the list from the file button's items, so row r of the list is item r of the
// button. If the popup or the button is not there, it returns without setting listOpen_ or
// emitting anything.
void DialogImportSettings::ShowFileList(bool open) {
  SharedPopupHost* host = GetSharedPopupHost();
  if (open) {
    auto* list = host ? qobject_cast<DialogList*>(host->PrepareSubDialog(kSharedListPopup)) : nullptr;
    CustomPushButton* file = FileButton();
    if (!list || !file) return;
    list->rowDesignCode = kChoiceRows;
    list->SetButtonTexts({Text("SET_BTN_CANCEL", "Cancel"), Text("SET_BTN_OK", "OK")});
    connect(list, &DialogBase::PressedPopupButton, this, &DialogImportSettings::listDialogClicked);
    list->SetTitleText(Text("SET_ITM_0156", "Name"));
    list->ClearItems();
    for (int r = 0; r < file->itemTexts.size(); ++r) {
      list->AddRow(file->itemTexts.at(r), file->itemValues.value(r));
      list->colours.last() = Qt::white;
    }
    list->SetCheckedOnly(file->currentIndex);
    // Over this dialog, and on the window.
    QPoint at = pos();
    if (const QWidget* top = list->parentWidget() ? list->parentWidget()->window() : nullptr) {
      const QRect area(top->mapToGlobal(QPoint(0, 0)), top->size());
      // Keeps the list inside the window: with a window from 0 to 1919 and a list 400 wide, x =
      // 1700 becomes 1920 - 400 = 1520. The outer max lets the left and top edges win when the
      // list is larger than the window.
      at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - list->width())));
      at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - list->height())));
    }
    list->move(at);
    list->show();
    list->raise();
    list->Layout(-1);
    listOpen_ = true;
    emit subDialogOpened(true, code);
    return;
  }
  if (DialogBase* list = host ? host->GetSubDialog(kSharedListPopup) : nullptr) {
    // Drops the connection made on opening, so presses in the popup no longer reach this dialog
    // and a later opening does not connect twice. Without listOpen_ there is none of ours to drop.
    if (listOpen_) disconnect(list, nullptr, this, nullptr);
    list->hide();
  }
  listOpen_ = false;
  emit subDialogOpened(false, -1);
  // Without an export there is nothing to import: the dialog goes too.
  if (GetFileName().isEmpty()) SetPressedPopupButton(0);
}

// Index 1 is "OK", the second of the button texts. Any other index keeps the earlier file and its
// ticks.
void DialogImportSettings::listDialogClicked(int index) {
  if (index == 1) {
    SharedPopupHost* host = GetSharedPopupHost();
    auto* list = host ? qobject_cast<DialogList*>(host->GetSubDialog(kSharedListPopup)) : nullptr;
    CustomPushButton* file = FileButton();
    if (list && file) {
      // With several rows checked the last one wins; with none, -1 clears the choice and the
      // closing below ends the dialog.
      int chosen = -1;
      for (int r = 0; r < list->checked.size(); ++r)
        if (list->checked.at(r)) chosen = r;
      file->SetCurrentIndex(chosen);
      ProbeFile();
      UpdateChecks(-1);
    }
  }
  // Comes after the new index is set, because closing reads GetFileName to decide whether this
  // dialog stays.
  ShowFileList(false);
}
