/*
 * Gives a list dialog a set of filter items, either in a panel at its left or, on small screens,
 * in a separate filter dialog opened by a search button. Items are tied together by number through
 * their object names: caption subLabel n, control subItem n and clear button subItem n+1. Tapping
 * an item calls the virtual buttonClicked, and the ShowSubDialog family then borrows a shared list
 * or edit popup, connects its answer to this dialog and disconnects it on hiding. iRequestedCode
 * holds the last code asked for, iOpenedCode the popup reported as open, or -1. While a popup is
 * open, a cover lies over the dialog.
 */
#include "DialogRefineList.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QScreen>
#include <QValidator>

#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "FormScale.h"
#include "ListTexts.h"
#include "SharedPopups.h"
#include "DesignCode.h"

namespace {
constexpr DesignCode kClearButton = 0x2010004000010002ULL;
constexpr DesignCode kSearchButton = 0x2010008000020001ULL;


QString ItemSheet() {
  return QStringLiteral(
             "QPushButton { background-color: #2b2b2b; color: #ffffff; border: 1px solid #787878;"
             " border-radius: 4px; padding: 0 8px; text-align: left; font: bold %1px; }"
             "QPushButton:pressed { background-color: #009cf4; }"
             "QPushButton:disabled { color: #6e6e6e; border-color: #555555; }")
      .arg(S(16));
}

// Null without a host. The callers pass the result through qobject_cast, which keeps null as null,
// so one test covers both a missing popup and one of another type.
DialogBase* SharedPopup(int code, bool prepare) {
  SharedPopupHost* host = GetSharedPopupHost();
  if (!host) return nullptr;
  return prepare ? host->PrepareSubDialog(code) : host->GetSubDialog(code);
}

// Integers, doubles and booleans compare as numbers; other values as they are.
bool SameValue(const QVariant& a, const QVariant& b) {
  // Two invalid values do not match either, so an invalid fallback in SelectRefineValue selects
  // nothing.
  if (!a.isValid() || !b.isValid()) return false;
  bool na = false, nb = false;
  // A string that reads as a number converts too, so the text "10" equals the integer 10.
  const double x = a.toDouble(&na), y = b.toDouble(&nb);
  if (na && nb) return x == y;
  return a == b;
}

}  // namespace

DialogRefineList::DialogRefineList(QWidget* parent) : DialogList(parent) {
  rowDesignCode = kChoiceRows;
  if (!SmallScreen()) resize(S(972), height());
}

bool DialogRefineList::SmallScreen() { return g_iScreenType >= 2; }

// A code of -1 keeps iCode; any other value, 0 included, replaces it.
void DialogRefineList::Layout(int code) {
  // Painting is held back while the parts are built and must be switched on again at the end, or
  // the dialog would stay unpainted.
  setUpdatesEnabled(false);
  if (code != -1) iCode = code;
  // The panel's items end at S(276) and the separator stands at S(291), so the rows start just
  // right of it. Small screens have no panel and use the full width.
  contentLeftInset = SmallScreen() ? 0 : S(292);
  DialogList::Layout(-1);
  BuildRefinePanel();
  if (DesignBase* sep = MakeLabel(QStringLiteral("Separator"), QRect(S(291), S(59), S(1), height() - S(59)),
                                  QColor(0, 0, 0)))
    sep->setVisible(!SmallScreen());
  if (auto* search = qobject_cast<DesignButton*>(design.Create(this, kSearchButton, QStringLiteral("RefineButton"), nullptr))) {
    search->setGeometry(width() - S(55), 0, S(55), S(55));
    search->imageRect = QRect((S(55) - S(32)) / 2, (S(55) - S(32)) / 2, S(32), S(32));
    search->SetImage(QStringLiteral("search.png"));
    search->setVisible(SmallScreen());
    connect(search, &DesignButton::clicked, this, [this] { buttonClicked(kSearchCode); });
  }
  // Made after the other controls so that its stacking order starts above them.
  CreateCover();
  setUpdatesEnabled(true);
}

// The base has no data of its own and just empties the list; subclasses fill it from their
// filters.
void DialogRefineList::RebuildRows(int) { ClearItems(); }

// The first match wins, and without a match the check marks stay as they were. A row value that is
// no number reads as 0 and so matches 0.
void DialogRefineList::CheckRowOfValue(int value) {
  for (int r = 0; r < RowCount(); ++r)
    if (values.at(r).toInt() == value) {
      SetCheckedOnly(r);
      return;
    }
}

// The dialog must be a direct child of this one, since FilterDialog looks it up that way.
void DialogRefineList::AdoptFilterDialog(DialogRefineList* dialog, const QString& name) {
  SetButtonTexts({lists::Text("SET_BTN_CANCEL", "Cancel"), lists::Text("SET_BTN_OK", "OK")});
  dialog->setObjectName(name);
  dialog->SetButtonTexts(buttonTexts);
  dialog->hide();
  // Queued, so the answer is handled after the filter dialog has finished with its own click.
  connect(dialog, &DialogBase::PressedPopupButton, this, &DialogRefineList::refineDialogClicked, Qt::QueuedConnection);
  // This is how the list learns that the filter dialog has opened a popup of its own;
  // ShowListSubDialog relies on it when closing.
  connect(dialog, &DialogRefineList::subDialogOpened, this, &DialogRefineList::onSubDialogOpened);
}

void DialogRefineList::CreateCover() {
  auto* cover = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr));
  if (!cover) return;
  // The cover spans the whole dialog, and a tap on it arrives as kCoverCode instead of reaching
  // the controls below.
  cover->firstHitOnly = true;
  cover->setGeometry(rect());
  cover->hide();
  connect(cover, &DesignButton::clicked, this, [this] { buttonClicked(kCoverCode); });
}

void DialogRefineList::SetCoverVisible(bool visible) {
  if (DesignBase* cover = design.find(QStringLiteral("Ghost"))) {
    cover->setVisible(visible);
    // Raised on each showing, as controls made or raised since the layout could lie above it.
    if (visible) cover->raise();
  }
}

// Searches from the end, so if several rows are checked the last one counts; -1 means none.
int DialogRefineList::LastCheckedRow() const {
  for (int r = int(checked.size()) - 1; r >= 0; --r)
    if (checked.at(r)) return r;
  return -1;
}

int DialogRefineList::LastCheckedRowValue() const {
  const int r = LastCheckedRow();
  // A result of 0 can mean no checked row or a checked row whose value is 0; LastCheckedRow tells
  // them apart.
  return r < 0 ? 0 : values.value(r).toInt();
}

bool DialogRefineList::UpdateOkButton() {
  const bool any = LastCheckedRow() >= 0;
  // Button 1 is OK, the second of the texts set in AdoptFilterDialog, so OK needs a checked row.
  SetButtonEnabled(1, any);
  return any;
}

void DialogRefineList::UpdateSelection() { UpdateOkButton(); }

DialogRefineList* DialogRefineList::FilterDialog() const {
  // Returns the first direct child of this type, or null, so a list should have no more than one
  // such child.
  return findChild<DialogRefineList*>(QString(), Qt::FindDirectChildrenOnly);
}

void DialogRefineList::HideAll() {
  HideSharedChoice();
  HideSharedEdit();
  if (DialogRefineList* filter = FilterDialog()) filter->hide();
  SetCoverVisible(false);
  // Reset by hand because no subDialogOpened signal is sent on this path.
  iOpenedCode = -1;
  hide();
}

void DialogRefineList::onSubDialogOpened(bool bOpened, int code) { iOpenedCode = bOpened ? code : -1; }

// ---------------------------------------------------------------- sub-dialogs

void DialogRefineList::ShowSubDialogBase(bool open, int code) {
  SetCoverVisible(open);
  iRequestedCode = code;
  // The rows must not scroll under an open popup.
  dragScrollEnabled = !open;
}

void DialogRefineList::ShowSubDialog(bool open, int code) { ShowSubDialogBase(open, code); }

// Opens what belongs to code, a choice popup, the edit popup or the filter dialog, and closes the
// others; with open false it closes them all. An editItem of 0 means the list has no edit item.
// Popups opened here report iCode, not the item number.
void DialogRefineList::ShowListSubDialog(bool open, int code, const QList<int>& choices, int editItem) {
  DialogRefineList* filter = FilterDialog();
  // The filter dialog has a popup of its own open: that goes first.
  if (iOpenedCode >= 0 && !open) {
    // Closing goes one level at a time. Returning before ShowSubDialogBase keeps the cover and
    // iRequestedCode, because the filter dialog itself stays open.
    if (iRequestedCode == kSearchCode && filter) filter->ShowSubDialog(false, -1);
    return;
  }
  ShowSubDialogBase(open, code);
  bool editOpened = false;
  if (open && choices.contains(code)) {
    if (OpenSharedChoice(code, true, false)) emit subDialogOpened(true, iCode);
  } else {
    HideSharedChoice();
    if (open && editItem != 0 && code == editItem) {
      editOpened = OpenSharedEdit(code, true, false, iCode);
    }
  }
  // The edit popup survives just when this call opened it.
  if (editItem != 0 && !editOpened) HideSharedEdit();
  if (open && code == kSearchCode) {
    if (!filter) return;
    filter->SetTitleText(lists::Text("SET_ITM_0165", "Search"));
    // Lines up the right edges: a list at x 100 and 600 wide puts a 400 wide filter dialog at x
    // 300.
    filter->move(x() + width() - filter->width(), y());
    filter->show();
    filter->raise();
    // Layout comes before the copying because the setters for filter items do nothing while an
    // item does not exist.
    filter->Layout(0);
    CopyFiltersToDialog(filter);
    emit subDialogOpened(true, iCode);
    return;
  }
  if (open) {
    if (filter) filter->hide();
    return;
  }
  if (filter) filter->hide();
  emit subDialogOpened(false, -1);
}

// The counterpart for a filter dialog: popups line up with its right edge, answers arrive directly
// instead of queued, and the signal carries the item's own code, which the list stores in
// iOpenedCode.
void DialogRefineList::ShowFilterSubDialog(bool open, int code, const QList<int>& choices, int editItem) {
  ShowSubDialogBase(open, code);
  if (open && choices.contains(code)) {
    if (editItem != 0) HideSharedEdit();
    if (OpenSharedChoice(code, false, true)) emit subDialogOpened(true, code);
    return;
  }
  if (open && editItem != 0 && code == editItem) {
    HideSharedChoice();
    // OpenSharedEdit sends the signal itself for queued use; here queued is false, so it is sent
    // at this point.
    if (OpenSharedEdit(code, false, true, code)) emit subDialogOpened(true, code);
    return;
  }
  if (open) return;
  HideSharedChoice();
  if (editItem != 0) HideSharedEdit();
  emit subDialogOpened(false, -1);
}

// Fills the shared list popup from the entries of item n. Returns false, with nothing shown, when
// the popup or the item does not exist.
bool DialogRefineList::OpenSharedChoice(int n, bool queued, bool alignRight) {
  auto* list = qobject_cast<DialogList*>(SharedPopup(kSharedListPopup, true));
  CustomPushButton* item = Choice(n);
  if (!list || !item) return false;
  list->rowDesignCode = kChoiceRows;
  list->SetButtonTexts({lists::Text("SET_BTN_CANCEL", "Cancel"), lists::Text("SET_BTN_OK", "OK")});
  // The slot is virtual, so the subclass override gets the answer. HideSharedChoice drops this
  // connection.
  connect(list, &DialogBase::PressedPopupButton, this, &DialogRefineList::listDialogClicked,
          queued ? Qt::QueuedConnection : Qt::DirectConnection);
  list->ClearItems();
  const DesignBase* caption = design.find(QStringLiteral("subLabel%1").arg(n));
  list->SetTitleText(caption ? caption->GetText() : QString());
  // Rows are added in item order to an emptied list, so a row number equals an item index and
  // currentIndex can be used as the row to check. A missing value becomes an invalid QVariant.
  for (int i = 0; i < item->itemTexts.size(); ++i) {
    list->AddRow(item->itemTexts.at(i), item->itemValues.value(i));
    list->colours.last() = Qt::white;
  }
  if (item->currentIndex >= 0) list->SetCheckedOnly(item->currentIndex);
  list->move(alignRight ? QPoint(x() + width() - list->width(), y()) : pos());
  list->show();
  list->raise();
  list->Layout(-1);
  return true;
}

// reportedCode matters when queued is true; otherwise the caller reports the opening itself.
bool DialogRefineList::OpenSharedEdit(int n, bool queued, bool alignRight, int reportedCode) {
  auto* edit = qobject_cast<DialogEdit*>(SharedPopup(kSharedEditPopup, true));
  CustomEditButton* item = Edit(n);
  if (!edit || !item) return false;
  edit->SetButtonTexts({lists::Text("SET_BTN_CANCEL", "Cancel"), lists::Text("SET_BTN_OK", "OK")});
  connect(edit, &DialogBase::PressedPopupButton, this, &DialogRefineList::editDialogClicked,
          queued ? Qt::QueuedConnection : Qt::DirectConnection);
  edit->SetTitleText(lists::Text("SET_MSG_0014", "Enter the product code"));
  edit->SetValidator(item->validator);
  edit->text = item->text();
  edit->move(alignRight ? QPoint(x() + width() - edit->width(), y()) : pos());
  edit->show();
  edit->raise();
  edit->Layout(0);
  if (queued) emit subDialogOpened(true, reportedCode);
  return true;
}

void DialogRefineList::HideSharedChoice() {
  if (auto* list = SharedPopup(kSharedListPopup, false)) {
    // The popup is shared, so without this a later user's answer would also reach this dialog.
    // Connections of other receivers stay.
    disconnect(list, &DialogBase::PressedPopupButton, this, nullptr);
    list->hide();
  }
}

void DialogRefineList::HideSharedEdit() {
  if (auto* edit = SharedPopup(kSharedEditPopup, false)) {
    disconnect(edit, &DialogBase::PressedPopupButton, this, nullptr);
    edit->hide();
  }
}

// Reads the last checked row of the popup. Either pointer may be null, and on false neither target
// is written.
bool DialogRefineList::SharedChoice(QString* text, QVariant* value) const {
  auto* list = qobject_cast<DialogList*>(SharedPopup(kSharedListPopup, false));
  if (!list) return false;
  for (int r = int(list->checked.size()) - 1; r >= 0; --r)
    if (list->checked.at(r)) {
      if (text) *text = list->texts.value(r);
      if (value) *value = list->values.value(r);
      return true;
    }
  return false;
}

QString DialogRefineList::SharedEditText() const {
  auto* edit = qobject_cast<DialogEdit*>(SharedPopup(kSharedEditPopup, false));
  // Empty both for an empty entry and when there is no editor, so the caller cannot tell the two
  // apart.
  return edit && edit->lineEditor ? edit->lineEditor->text() : QString();
}

// ---------------------------------------------------------------- filter items

DesignBase* DialogRefineList::AddRefineLabel(int n, const QString& text, QWidget* parent, int alignment) {
  DesignBase* l = design.Create(parent, kPlainLabel, QStringLiteral("subLabel%1").arg(n), parent == this ? nullptr : scrollArea);
  if (!l) return nullptr;
  l->setText(text);
  l->textColor = Qt::white;
  l->fontPixelSize = 18;
  l->textFlags = alignment;
  return l;
}

// An existing item is reused, so its click is connected once however often the panel is built. Its
// entries and selection are cleared, so fill it and then select again after each call.
CustomPushButton* DialogRefineList::AddRefineChoice(int n, QWidget* parent) {
  CustomPushButton* item = Choice(n);
  if (!item) {
    item = new CustomPushButton(parent);
    item->setObjectName(QStringLiteral("subItem%1").arg(n));
    connect(item, &QPushButton::clicked, this, [this, n] { buttonClicked(n); });
  }
  item->itemTexts.clear();
  item->itemValues.clear();
  item->SetCurrentIndex(-1);
  item->setStyleSheet(ItemSheet());
  // Installing the same filter again does not double it; Qt moves it to the front.
  item->installEventFilter(this);
  item->show();
  return item;
}

// Unlike a choice, a reused edit item keeps its text.
CustomEditButton* DialogRefineList::AddRefineEdit(int n, QWidget* parent) {
  CustomEditButton* item = Edit(n);
  if (!item) {
    item = new CustomEditButton(parent);
    item->setObjectName(QStringLiteral("subItem%1").arg(n));
    connect(item, &QPushButton::clicked, this, [this, n] { buttonClicked(n); });
  }
  item->setStyleSheet(ItemSheet());
  item->installEventFilter(this);
  item->show();
  return item;
}

DesignButton* DialogRefineList::AddRefineClearButton(int n, QWidget* parent) {
  // In a filter dialog the items scroll with the content.
  QAbstractScrollArea* clip = parent == this ? nullptr : scrollArea;
  auto* b = qobject_cast<DesignButton*>(design.Create(parent, kClearButton, QStringLiteral("subItem%1").arg(n), clip));
  if (!b) return nullptr;
  b->setText(lists::Text("SET_ITM_0012", "Clear"));
  b->textColor = Qt::white;
  b->fontPixelSize = 18;
  b->textFlags = kTextCentred;
  connect(b, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
  return b;
}

CustomPushButton* DialogRefineList::Choice(int n) const {
  // The search goes through all levels, so it also finds items placed inside contentWidget; null
  // when the item has not been made.
  return findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(n));
}

CustomEditButton* DialogRefineList::Edit(int n) const {
  return findChild<CustomEditButton*>(QStringLiteral("subItem%1").arg(n));
}

// Puts the caption above its control and moves y on by S(84). With S(n) = n and y = 70, the
// caption is at 70, the control and clear button at 106, and y ends at 154. Missing parts leave
// their space empty.
void DialogRefineList::PlaceRefinePair(int n, int& y) {
  if (DesignBase* caption = design.find(QStringLiteral("subLabel%1").arg(n))) {
    caption->setGeometry(S(16), y, S(260), S(32));
    caption->textRect = caption->rect();
  }
  y += S(32) + S(4);
  if (QWidget* control = findChild<QWidget*>(QStringLiteral("subItem%1").arg(n))) control->setGeometry(S(16), y, S(188), S(32));
  if (DesignBase* clear = design.find(QStringLiteral("subItem%1").arg(n + 1))) {
    clear->setGeometry(S(212), y, S(64), S(32));
    clear->textRect = clear->rect();
  }
  y += S(48);
}

// Puts caption, control and clear button side by side. With S(n) = n and a width of 400, the clear
// button starts at 328 and the control runs from 156 to 320. The gap of S(24) comes before the
// row, so y ends at the row's bottom edge.
void DialogRefineList::PlaceRefineRow(int n, int& y) {
  y += S(24);
  const int right = scrollArea ? scrollArea->width() : width();
  const int clearX = right - S(8) - S(64);
  if (DesignBase* caption = design.find(QStringLiteral("subLabel%1").arg(n))) {
    caption->setGeometry(0, y, S(148), S(32));
    caption->textRect = caption->rect();
  }
  if (QWidget* control = findChild<QWidget*>(QStringLiteral("subItem%1").arg(n)))
    control->setGeometry(S(156), y, std::max(0, clearX - S(8) - S(156)), S(32));
  if (DesignBase* clear = design.find(QStringLiteral("subItem%1").arg(n + 1))) {
    clear->setGeometry(clearX, y, S(64), S(32));
    clear->textRect = clear->rect();
  }
  y += S(32);
}

void DialogRefineList::SetRefineItemEnabled(int n, bool enabled) {
  if (DesignBase* caption = design.find(QStringLiteral("subLabel%1").arg(n))) {
    caption->setEnabled(enabled);
    caption->textColor = enabled ? QColor(Qt::white) : QColor(255, 255, 255, 77);
  }
  if (QWidget* control = findChild<QWidget*>(QStringLiteral("subItem%1").arg(n))) control->setEnabled(enabled);
  // The clear button follows its control, so a disabled filter cannot be cleared by a tap either.
  if (DesignBase* clear = design.find(QStringLiteral("subItem%1").arg(n + 1))) clear->setEnabled(enabled);
}

void DialogRefineList::FillChoice(int n, const QList<lists::ChoiceRow>& rows) {
  CustomPushButton* item = Choice(n);
  if (!item) return;
  item->itemTexts.clear();
  item->itemValues.clear();
  for (const lists::ChoiceRow& r : rows) item->AddItem(r.text, r.value);
  // Nothing is chosen after a refill; the old index could point at a different entry.
  item->SetCurrentIndex(-1);
}

// The fallback is tried when no entry equals value. With entries 0, 10 and 20, value 15 and
// fallback 0 select index 0; if neither is found, the index becomes -1.
void DialogRefineList::SelectRefineValue(int n, const QVariant& value, const QVariant& fallback) {
  CustomPushButton* item = Choice(n);
  if (!item) return;
  int found = -1;
  for (int i = 0; i < item->itemValues.size() && found < 0; ++i)
    if (SameValue(item->itemValues.at(i), value)) found = i;
  for (int i = 0; i < item->itemValues.size() && found < 0; ++i)
    if (SameValue(item->itemValues.at(i), fallback)) found = i;
  item->SetCurrentIndex(found);
}

void DialogRefineList::SelectChoiceByText(int n, const QString& text) {
  // indexOf gives -1 for an unknown text, which leaves the item without a choice.
  if (CustomPushButton* item = Choice(n)) item->SetCurrentIndex(int(item->itemTexts.indexOf(text)));
}

QVariant DialogRefineList::ChoiceValue(int n) const {
  CustomPushButton* item = Choice(n);
  // The invalid result converts to 0, 0.0, false or an empty string, which callers use as the
  // value for no filter.
  if (!item || item->currentIndex < 0 || item->currentIndex >= item->itemValues.size()) return {};
  return item->itemValues.at(item->currentIndex);
}

QString DialogRefineList::ChoiceText(int n) const {
  CustomPushButton* item = Choice(n);
  if (!item || item->currentIndex < 0 || item->currentIndex >= item->itemTexts.size()) return {};
  return item->itemTexts.at(item->currentIndex);
}

void DialogRefineList::SetRefineEditText(int n, const QString& text) {
  if (CustomEditButton* item = Edit(n)) item->setText(text);
}

QString DialogRefineList::RefineEditText(int n) const {
  CustomEditButton* item = Edit(n);
  return item ? item->text() : QString();
}

int DialogRefineList::LayoutFilterFrame(int code) {
  if (code != -1) iCode = code;
  // Calls DialogScroll directly, so the row building of a list is left out for a filter dialog.
  DialogScroll::Layout(0);
  // The starting y for PlaceRefineRow, which adds S(24) first: with S(n) = n the first row lands
  // at 12 and the second at 68.
  return -S(12);
}

void DialogRefineList::FinishFilterFrame(int y) {
  // Without any rows y is still negative, so the height is held at 0.
  if (contentWidget) contentWidget->resize(contentWidget->width(), std::max(y, 0));
  // Made after the items so that, once shown, it covers them.
  CreateCover();
}
