/*
 * Runs the dialog for editing one observation mode: it builds a row of widgets per device, fills
 * the rows from the editor's record and reads them back. Layout opens the record, rebuilds the
 * rows, places them and fills them in that order. A click on a row opens a shared popup, and
 * openItem remembers the row until the popup's answer is written into that row's widget. Such
 * answers stay in the widgets until one of the Collect methods gathers them, whereas the Current
 * and Clear all buttons change the record directly and then refill the rows from it.
 */
#include "DialogMode.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <QScreen>
#include <QScrollArea>

#include "ActiveLink.h"
#include "CustomControls.h"
#include "DialogEdit.h"
#include "EntryNotes.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "MainWindowServices.h"
#include "PositionNames.h"
#include "ProcessFlags.h"
#include "QmcMetaData.h"
#include "SharedPopups.h"
#include "MsgBoxRules.h"
#include "DesignCode.h"

using namespace modeedit;

namespace {
constexpr int kModeCloseCode = 4002;
// Passed to ShowSubDialog on closing, where it replaces the row code in openItem.
constexpr int kCoverCode = 45;

QString Name(const char* prefix, int code) { return QString::fromLatin1(prefix) + QString::number(code); }
}  // namespace

DialogMode::DialogMode(QWidget* parent) : DialogSettings(parent) {
  connect(this, &DialogScroll::scrollDefinite, this, &DialogMode::scrollDefinited);
}

void DialogMode::Layout(int index) {
  openItem = 0;
  dragScrollEnabled = true;
  // The kind of mode comes from editor.tablet, so SetTablet has to run before Layout; Open also
  // chooses the title.
  SetTitleText(editor.Open(editor.tablet, index));
  // The frame replaces the scroll area: the rows of the previous mode go with it.
  DialogSettings::Layout(0);
  // The order matters: LayoutRows and Refresh find the widgets by the names BuildItems gave them,
  // and skip what they don't find.
  BuildItems();
  LayoutRows();
  Refresh();
  // The cover lies over the rows while a popup is open, and a click on it closes the popup without
  // taking a value. It is made after the rows and raised, so that it stacks above them, and stays
  // hidden until ShowSubDialog shows it.
  if (auto* cover = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr))) {
    cover->firstHitOnly = true;
    cover->move(0, 0);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the dialog's own size has to do.
    cover->resize(screen ? screen->size() : size());
    cover->hide();
    cover->raise();
    connect(cover, &DesignButton::clicked, this, [this] { ShowSubDialog(false, kCoverCode); });
  }
}

// Creates the widgets for the whole code range, including devices the mode does not cover;
// LayoutRows hides those rows afterwards.
void DialogMode::BuildItems() {
  if (!contentWidget) return;
  const bool firmwareV110 = ActiveFirmwareAtLeast(QStringLiteral("V1.10"));
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    switch (KindOf(code)) {
      case ItemKind::Button:
        AddLabelItem(code, ButtonText(code), kTextCentred, contentWidget, scrollArea);
        continue;
      case ItemKind::Edit: {
        AddRowLabel(code, LabelOf(code, editor.tablet), contentWidget, scrollArea);
        CustomEditButton* item = AddEditItem(code, contentWidget);
        // The firmware version affects the name pattern alone. The validator is a child of its row
        // item, so it is deleted with the row.
        const QString pattern =
            code == kNameItem ? NameValidatorPattern(editor.tablet, firmwareV110) : IntensityValidatorPattern();
        item->validator = new QRegularExpressionValidator(QRegularExpression(pattern), item);
        QFont f = item->font();
        SetSkinPixelSize(f, 18);
        item->setFont(f);
        continue;
      }
      case ItemKind::Popup: {
        AddRowLabel(code, LabelOf(code, editor.tablet), contentWidget, scrollArea);
        CustomPushButton* item = AddPopupItem(code, contentWidget);
        const Choices c = ChoicesOf(code);
        for (int i = 0; i < c.texts.size(); ++i) item->AddItem(c.texts[i], c.values[i]);
        QFont f = item->font();
        SetSkinPixelSize(f, 18);
        item->setFont(f);
        continue;
      }
    }
  }
}

// Places the button pair on the first line and the device rows below it. With scaled heights of 32
// and 38, e is 3: the buttons start at 3, the first shown row at 41 and the next at 79.
void DialogMode::LayoutRows() {
  if (!contentWidget) return;
  const double s = DialogScale();
  const int h = Scaled(32, s);
  const int d = Scaled(38, s);
  const int e = (d - h) / 2;
  const int w = Scaled(180, s);
  // A positive margin from the design wins; otherwise the screen type decides between 11 and 16.
  const int margin = g_design.settings_margin_h > 0 ? g_design.settings_margin_h : (g_iScreenType >= 2 ? 11 : 16);
  const int m = Scaled(margin, s);
  const int x0 = m + w;
  // What is left between the label column and the right margin. With a content width of 600, m =
  // 16 and w = 180, x0 is 196 and W is 388; the two buttons are then 190 wide and start at 196 and
  // 390, which leaves a gap of 4.
  const int W = contentWidget->width() - m - x0;
  if (DesignBase* b = design.find(Name("subItem", kCurrentItem))) b->setGeometry(x0, e, W / 2 - Scaled(4, s), h);
  if (DesignBase* b = design.find(Name("subItem", kClearItem))) b->setGeometry(x0 + W / 2, e, W / 2 - Scaled(4, s), h);
  int y = d;
  // RowOrder rather than the plain code order, since the two shutter rows can change places.
  for (int code : RowOrder(editor.tablet)) {
    const bool shown = editor.IsRowShown(code);
    if (DesignBase* label = design.find(Name("subLabel", code))) label->setGeometry(0, y + e, w, h);
    if (auto* item = contentWidget->findChild<QWidget*>(Name("subItem", code))) item->setGeometry(x0, y + e, W, h);
    SetRowVisible(code, shown);
    // A hidden row does not advance y, so the next shown row takes its place and no gap appears.
    if (shown) y += d;
  }
  // The content is at least as high as the visible area and grows when the rows need more.
  contentWidget->resize(contentWidget->width(), std::max(contentRect.height(), y));
}

void DialogMode::SetRowVisible(int code, bool visible) {
  if (DesignBase* label = design.find(Name("subLabel", code))) label->setVisible(visible);
  if (contentWidget)
    if (auto* item = contentWidget->findChild<QWidget*>(Name("subItem", code))) item->setVisible(visible);
}

// The label is dimmed through its alpha, 77 of 255 or about 30 percent, while the item itself is
// really disabled.
void DialogMode::SetItemEnabled(int code, bool enabled) {
  if (DesignBase* label = design.find(Name("subLabel", code))) {
    label->textColor = enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 77);
    label->update();
  }
  if (contentWidget)
    if (auto* item = contentWidget->findChild<QWidget*>(Name("subItem", code))) item->setEnabled(enabled);
}

void DialogMode::Refresh() {
  // Runs before the return below, so with an invalid microscope index, where the usage mask is 0,
  // the device rows still end up disabled.
  for (int code = 4; code <= kLastItem; ++code) SetItemEnabled(code, editor.IsRowEditable(code));
  if (!editor.tablet && !editor.IsMicroscopeIndexValid()) return;
  const ItemValues v = editor.Shown();
  SetItemText(this, kNameItem, v.name);
  for (int code = 4; code <= kLastItem; ++code) {
    if (KindOf(code) != ItemKind::Popup) continue;
    // A microscope mode has no field for some devices, such as the epi LED; their rows can be
    // shown but fall back to the first choice.
    if (editor.HasField(code)) {
      SetItemValue(this, code, v.Value(code), 0);
    } else if (auto* item = findChild<CustomPushButton*>(Name("subItem", code))) {
      item->SetCurrentIndex(0);  // "-----": the record keeps nothing for this device
    }
  }
  SetItemText(this, kIntensityItem, v.intensity);
}

// The typed name goes along because Refresh rewrites the name row from the record; without it the
// user's unsaved name would be lost. ClearAll does the same.
void DialogMode::TakeCurrent() { editor.TakeCurrent(GetItemText(this, kNameItem)); }

void DialogMode::ClearAll() { editor.ClearAll(GetItemText(this, kNameItem)); }

bool DialogMode::CheckName() {
  if (!GetItemText(this, kNameItem).isEmpty()) return true;
  if (MainWindowServices* s = GetMainWindowServices())
    s->ShowMessage(EditorText("REM_MSG_0022", "Please enter the name."), kMsgOk);
  return false;
}

// Reads the widgets, not the record, and includes hidden rows; the editor's Collect filters those
// out by usage mask.
ItemValues DialogMode::ItemValuesNow() const {
  ItemValues v;
  v.name = GetItemText(this, kNameItem);
  v.intensity = GetItemText(this, kIntensityItem);
  for (int code = 4; code <= kLastItem; ++code)
    if (KindOf(code) == ItemKind::Popup) v.values.insert(code, GetItemValue(this, code));
  return v;
}

// Not const: the editor first writes the row values into its own record and then returns it.
TabletModeEntry DialogMode::CollectTabletMode() { return editor.CollectTabletMode(ItemValuesNow()); }

QmcModeData DialogMode::CollectMicroscopeMode() { return editor.CollectMicroscopeMode(ItemValuesNow()); }

void DialogMode::buttonClicked(int code) {
  switch (code) {
    case kCurrentItem:
      TakeCurrent();
      Refresh();
      return;
    case kClearItem:
      ClearAll();
      Refresh();
      return;
    case kModeCloseCode:
      ShowSubDialog(false, kCoverCode);
      return;
    // Codes not handled above are taken as rows whose popup is to open.
    default:
      ShowSubDialog(true, code);
  }
}

// Opens the popup that suits the row, text entry or list, or closes both. The two exclude each
// other, so opening one hides the other.
void DialogMode::ShowSubDialog(bool open, int code) {
  if (DesignBase* cover = design.find(QStringLiteral("Ghost"))) {
    cover->setVisible(open);
    if (open) cover->raise();
  }
  // Overwritten on closing too, so the popup handlers must use openItem before they call this
  // method to close.
  openItem = code;
  // While a popup is open a drag on the cover scrolls nothing beneath it.
  dragScrollEnabled = !open;
  SharedPopupHost* host = GetSharedPopupHost();
  DialogBase* existingList = host ? host->GetSubDialog(kSharedListPopup) : nullptr;
  DialogBase* existingEdit = host ? host->GetSubDialog(kSharedEditPopup) : nullptr;
  if (!open) {
    if (existingList) existingList->hide();
    // The text entry is shared, so this row's notes are taken out of it on closing.
    if (auto* edit = qobject_cast<DialogEdit*>(existingEdit)) edit->messages.clear();
    if (existingEdit) existingEdit->hide();
    emit subDialogOpened(false, -1);
    return;
  }
  const QString title = [&] {
    const DesignBase* label = design.find(Name("subLabel", code));
    return label ? label->GetText() : QString();
  }();
  if (KindOf(code) == ItemKind::Edit) {
    if (existingList) existingList->hide();
    auto* edit = host ? qobject_cast<DialogEdit*>(host->PrepareSubDialog(kSharedEditPopup)) : nullptr;
    if (!edit) return;
    auto* item = findChild<CustomEditButton*>(Name("subItem", code));
    edit->SetButtonTexts({EditorText("SET_BTN_CANCEL", "Cancel"), EditorText("SET_BTN_OK", "OK")});
    connect(edit, &DialogBase::PressedPopupButton, this, &DialogMode::editDialogClicked);
    edit->SetTitleText(title);
    edit->maxLength = 260;
    edit->editFontSize = 48;
    edit->multiLine = false;
    edit->password = false;
    edit->SetValidator(item ? item->validator : nullptr);
    // The validator refuses a key without a word: the entry says what it takes.
    const auto* v = item ? qobject_cast<const QRegularExpressionValidator*>(item->validator) : nullptr;
    edit->messages = v ? entrynotes::NotesFor(v->regularExpression().pattern()) : QStringList();
    edit->text = item ? item->text() : QString();
    edit->move(pos());
    edit->show();
    // Layout comes before the clamp because the clamp needs the resulting height. In a window 600
    // high, an entry 250 high at y = 400 moves up to 350; one taller than the window starts at 0.
    edit->Layout(0);
    // The note lines make it taller: it stays within its window.
    if (const QWidget* window = edit->parentWidget())
      edit->move(edit->x(), std::max(0, std::min(edit->y(), window->height() - edit->height())));
    emit subDialogOpened(true, 82);
    return;
  }
  auto* list = host ? qobject_cast<DialogList*>(host->PrepareSubDialog(kSharedListPopup)) : nullptr;
  if (!list) {
    if (existingEdit) existingEdit->hide();
    return;
  }
  list->rowDesignCode = kChoiceRows;
  list->ClearItems();
  list->SetButtonTexts({EditorText("SET_BTN_CANCEL", "Cancel"), EditorText("SET_BTN_OK", "OK")});
  connect(list, &DialogBase::PressedPopupButton, this, &DialogMode::listDialogClicked);
  list->SetTitleText(title);
  if (auto* item = findChild<CustomPushButton*>(Name("subItem", code))) {
    // An index outside the value list gives an invalid variant, and then no row is preselected.
    const QVariant current = item->currentIndex >= 0 && item->currentIndex < item->itemValues.size()
                                 ? item->itemValues.at(item->currentIndex)
                                 : QVariant();
    int checkedRow = -1;
    for (int r = 0; r < item->itemTexts.size(); ++r) {
      const QVariant value = item->itemValues.value(r);
      list->AddRow(item->itemTexts.at(r), value);
      // The first row with the current value wins if a value occurs twice.
      if (checkedRow < 0 && current.isValid() && value == current) checkedRow = r;
    }
    list->SetCheckedOnly(checkedRow);
  }
  if (code == 4) {
    // Position 5 cannot be chosen while the body reports that its nosepiece
    // holds it back (page 3 names the collar's nosepiece unit).
    const bool held = CollarNosepieceReported();
    // The leading zero belongs to the "-----" row, so that flag p lines up with position p. With a
    // range of 1 to 6 and position 5 held, the bytes are 0 0 0 0 0 1 0.
    QByteArray flags(1, 0);
    const int* r = g_sMetaData.iPosRange[kRangeNosepiece];
    for (int p = r[0]; p <= r[1]; ++p) flags.append(char(held && p == 5 ? 1 : 0));
    // The list offers at most eight positions whatever the range says, so the flags are cut or
    // padded to its row count.
    flags.resize(list->RowCount(), 0);
    list->disabled = flags;
  }
  list->move(pos());
  list->show();
  list->Layout(-1);
  emit subDialogOpened(true, 82);
  if (existingEdit) existingEdit->hide();
}

void DialogMode::listDialogClicked(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* list = host ? qobject_cast<DialogList*>(host->GetSubDialog(kSharedListPopup)) : nullptr;
  // Button 1 is OK and 0 is Cancel, as in the order of the button texts. OK changes the row's
  // widget alone, not the record.
  if (index == 1 && list) {
    // The last checked row counts; with none checked the row keeps its value.
    int last = -1;
    for (int r = 0; r < list->checked.size(); ++r)
      if (list->checked.at(r)) last = r;
    auto* item = findChild<CustomPushButton*>(Name("subItem", openItem));
    if (last >= 0 && item) item->SetCurrentValue(list->values.value(last));
  }
  ShowSubDialog(false, kCoverCode);
}

void DialogMode::editDialogClicked(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* edit = host ? qobject_cast<DialogEdit*>(host->GetSubDialog(kSharedEditPopup)) : nullptr;
  auto* item = findChild<CustomEditButton*>(Name("subItem", openItem));
  // Must come before the close below, which replaces openItem; item was looked up with it.
  if (index == 1 && edit && item) item->setText(edit->text);
  ShowSubDialog(false, kCoverCode);
}

// Clears the pressed state of the two buttons once a scroll is recognised, so they don't stay
// drawn as held down; repaint shows this at once.
void DialogMode::scrollDefinited() {
  for (int code : {kCurrentItem, kClearItem}) {
    auto* b = FindDesign<DesignButton>(design, Name("subItem", code));
    if (!b || !(b->down || b->pressed)) continue;
    b->down = false;
    b->pressed = false;
    b->checked = false;
    b->repaint();
  }
}
