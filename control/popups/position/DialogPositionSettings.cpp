/*
 * Edits what is entered for each position of a unit: objectives with their DIC slider, filter
 * cubes, and optics with a listed or typed name. Layout builds the rows, then SetPosition starts a
 * private copy of the metadata, which every later choice changes. Choices are made in popups
 * borrowed from the shared host, and openItem remembers which row one belongs to. The shared
 * metadata is written only by Apply, which first takes in what others have changed meanwhile.
 * SetPosition needs the rows, so Layout has to come before it.
 */
#include "DialogPositionSettings.h"

#include <QGuiApplication>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>

#include "CustomControls.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "DialogChoiceLists.h"
#include "DialogEnv.h"
#include "EntryNotes.h"
#include "DialogList.h"
#include "LanguageTable.h"
#include "PositionNames.h"
#include "SharedPopups.h"
#include "DesignCode.h"
#include "PopupGeometry.h"

using popups::NamedChoice;

namespace {
const QColor kCaption(255, 255, 255);
const QColor kCaptionDimmed(255, 255, 255, 77);

// The shared list or text entry as it stands (to read or close it).
DialogBase* Shared(int code) {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? host->GetSubDialog(code) : nullptr;
}
// The same made ready for this dialog: earlier users' wiring and texts gone.
DialogBase* Prepared(int code) {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? host->PrepareSubDialog(code) : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- base

DialogPositionBase::DialogPositionBase(QWidget* parent) : DialogSettings(parent) {}

// A table that returns nothing, or just the key, counts as having no text, and the English wording
// is used.
QString DialogPositionBase::Text(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString text = LanguageTable::instance().Text(k);
  return text.isEmpty() || text == k ? QString::fromUtf8(english) : text;
}

// The item code is stored before BuildRows, because the subclasses read it to find their unit and
// position count. Old captions are dropped so that a second layout starts afresh.
void DialogPositionBase::Layout(int code) {
  itemCode = code;
  captions_.clear();
  DialogSettings::Layout(0);
  BuildRows(contentWidget);
  CreateGhost();
}

// Positions count from 1, so a disabledSegment of 0 disables none. With a count of 6 and 5
// disabled, the values 1 to 6 are all listed and only the fifth cannot be picked.
void DialogPositionBase::AddAddressRow(int count, int disabledSegment, QWidget* content) {
  const int n = AddressRow();
  captions_.insert(n, Text("SET_ITM_0022", "Address"));
  AddRowLabel(n, captions_.value(n), content, scrollArea);
  DesignCustom* selector = AddCheckItem(n, content, scrollArea);
  if (!selector) return;
  // The three lists run in step, one entry per position. Position() uses the selected index to
  // read the value, so they must keep the same order and length.
  selector->segmentTexts.clear();
  selector->segmentValues.clear();
  selector->segmentEnabled.clear();
  for (int p = 1; p <= count; ++p) {
    selector->segmentTexts << QString::number(p);
    selector->segmentValues << p;
    selector->segmentEnabled << (p != disabledSegment);
  }
  selector->fontPixelSize = 18;
  selector->textColor = Qt::white;
}

CustomPushButton* DialogPositionBase::AddChoiceRow(int n, const QString& caption, QWidget* content) {
  // Kept because the popup opened from this row takes the caption as its title.
  captions_.insert(n, caption);
  AddRowLabel(n, caption, content, scrollArea);
  CustomPushButton* item = AddPopupItem(n, content);
  QFont f = item->font();
  f.setPixelSize(Scaled(18, DialogScale()));
  item->setFont(f);
  return item;
}

void DialogPositionBase::AddClearRow(int n, QWidget* content) {
  AddLabelItem(n, Text("SET_ITM_0012", "Clear"), kTextCentred, content, scrollArea);
}

// Leaves nothing selected: PopupValue gives -1 until the caller picks an entry, so each refill has
// to be followed by a selection.
void DialogPositionBase::FillChoices(int n, const QList<NamedChoice>& choices) {
  auto* item = contentWidget ? contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(n)) : nullptr;
  if (!item) return;
  item->itemTexts.clear();
  item->itemValues.clear();
  for (const NamedChoice& c : choices) item->AddItem(c.text, c.value);
  item->SetCurrentIndex(-1);
}

// Returns the value stored with the selected entry, not its index. A missing row or no selection
// gives -1, which differs from 0, the value the Clear rows select.
int DialogPositionBase::PopupValue(int n) const {
  auto* item = contentWidget ? contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(n)) : nullptr;
  if (!item || item->currentIndex < 0 || item->currentIndex >= item->itemValues.size()) return -1;
  return item->itemValues.at(item->currentIndex).toInt();
}

void DialogPositionBase::SetPopupValue(int n, int value) {
  auto* item = contentWidget ? contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(n)) : nullptr;
  if (item) item->SetCurrentValue(value);
}

// Gives the position from 1 up, or -1 when none is selected. Callers check the range before they
// use it minus one as an array index.
int DialogPositionBase::Position() const {
  auto* selector = qobject_cast<DesignCustom*>(design.find(QStringLiteral("subItem%1").arg(AddressRow())));
  if (!selector || selector->selectedSegment < 0 || selector->selectedSegment >= selector->segmentValues.size())
    return -1;
  return selector->segmentValues.at(selector->selectedSegment).toInt();
}

// A row's item is either a real widget inside the content or a drawn design item, both under the
// same name, so both places are searched. Only the drawn one needs its text dimmed by hand.
void DialogPositionBase::SetRowEnabled(int n, bool enabled) {
  if (QWidget* item = contentWidget ? contentWidget->findChild<QWidget*>(QStringLiteral("subItem%1").arg(n)) : nullptr)
    item->setEnabled(enabled);
  if (DesignBase* item = design.find(QStringLiteral("subItem%1").arg(n))) {
    item->setEnabled(enabled);
    item->textColor = enabled ? kCaption : kCaptionDimmed;
    item->update();
  }
}

// Keeps the same inset above the first row and below the last. The content is never lower than its
// scroll area: rows ending at 300 in an area 400 high still give 400.
void DialogPositionBase::PlaceAll(const QList<int>& rowCodes) {
  int y = rows.rowInset;
  for (int n : rowCodes) PlaceLabelRow(n, y);
  y += rows.rowInset;
  if (contentWidget && scrollArea) contentWidget->resize(contentWidget->width(), qMax(y, scrollArea->height()));
}

// A cover over the whole screen that catches taps beside an open popup. It stays hidden until one
// opens, and a tap on it reaches buttonClicked as kGhostCode, which closes the popup.
void DialogPositionBase::CreateGhost() {
  auto* ghost = qobject_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr));
  if (!ghost) return;
  ghost->firstHitOnly = true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  ghost->setGeometry(QRect(QPoint(0, 0), screen ? screen->size() : size()));
  ghost->hide();
  connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(kGhostCode); });
}

void DialogPositionBase::SetGhostVisible(bool visible) {
  if (DesignBase* ghost = design.find(QStringLiteral("Ghost"))) {
    ghost->setVisible(visible);
    if (visible) ghost->raise();
  }
}

// Closing hides the cover, sets openItem and sends the signal even when no list can be found.
// Opening makes its checks before the cover is shown, so a disabled row or a missing list does not
// leave the dialog blocked.
void DialogPositionBase::ShowListDialog(bool show, int item) {
  if (!show) {
    auto* list = qobject_cast<DialogList*>(Shared(kSharedListPopup));
    SetGhostVisible(false);
    openItem = item;
    if (list) {
      // The list is shared with other dialogs, so only the connection to this one is cut.
      disconnect(list, &DialogBase::PressedPopupButton, this, nullptr);
      list->hide();
    }
    emit subDialogOpened(false, -1);
    return;
  }
  auto* row = contentWidget ? contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(item)) : nullptr;
  if (!row || !row->isEnabled()) return;
  auto* list = qobject_cast<DialogList*>(Prepared(kSharedListPopup));
  if (!list) return;
  SetGhostVisible(true);
  openItem = item;
  list->rowDesignCode = kChoiceRows;
  list->SetButtonTexts({Text("SET_BTN_CANCEL", "Cancel"), Text("SET_BTN_OK", "OK")});
  list->SetTitleText(captions_.value(item));
  list->ClearItems();
  for (int i = 0; i < row->itemTexts.size(); ++i) {
    list->AddRow(row->itemTexts.at(i), row->itemValues.value(i));
    list->colours.last() = Qt::white;
  }
  // With nothing selected the index is -1 and the list opens without a checked row.
  if (row->currentIndex >= 0) list->SetCheckedOnly(row->currentIndex);
  // Connected after Prepared, which removes the wiring of earlier users and would take this
  // connection with it.
  connect(list, &DialogBase::PressedPopupButton, this, &DialogPositionBase::listDialogClicked);
  list->resize(size());
  list->move(pos());
  list->show();
  list->raise();
  list->Layout(-1);
  emit subDialogOpened(true, itemCode);
}

int DialogPositionBase::ListDialogCode(int) const { return kSharedListPopup; }

// Button 1 is OK, as the texts are given in the order Cancel, OK; any other button only closes.
// The choice is handed on before the list is closed, because closing overwrites openItem. With no
// row checked the value is 0.
void DialogPositionBase::listDialogClicked(int index) {
  auto* list = qobject_cast<DialogList*>(Shared(ListDialogCode(openItem)));
  if (index == 1 && list) {
    int value = 0;
    for (int r = 0; r < list->checked.size(); ++r)
      if (list->checked.at(r)) value = list->values.value(r).toInt();
    ListChosen(openItem, value);
  }
  ShowListDialog(false, kNoItem);
}

// Changes made by others since BeginEdit are brought into the edit copy first, with the copy taken
// at opening as the point of comparison. Writing first would work from the older state.
popups::Applied DialogPositionBase::ApplyOwnEdits() {
  popups::TakeOthersChanges(editMeta, openedMeta_, g_sMetaData);
  return popups::ApplyPositionEdits(editMeta, g_sMetaData);
}

// ---------------------------------------------------------------- objective

int DialogObjective::ListDialogCode(int item) const { return item == 3 ? kObjectiveListPopup : kSharedListPopup; }

void DialogObjective::ShowListDialog(bool show, int item) {
  auto* objectives = qobject_cast<DialogObjectiveList*>(Shared(kObjectiveListPopup));
  // The list's own popup or filter dialog closes first.
  if (!show && openNestedDialog >= 0 && openItem == 3) {
    // Only the inner dialog is closed and the objective list stays open. The handler connected
    // when the list opened resets openNestedDialog, so the next request closes the list itself.
    if (objectives) objectives->ShowSubDialog(false, -1);
    return;
  }
  if (!show) {
    if (objectives) {
      // Cuts all signals from the list to this dialog. Opening makes three connections, and any
      // left over would act twice the next time.
      disconnect(objectives, nullptr, this, nullptr);
      objectives->HideAll();
    }
    openNestedDialog = -1;
    DialogPositionBase::ShowListDialog(false, item);
    return;
  }
  if (item != 3) {
    DialogPositionBase::ShowListDialog(true, item);
    return;
  }
  // Item 3 has its own filtered list. As in the base class, the row and the popup are checked
  // before the cover is raised.
  auto* row = contentWidget ? contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3")) : nullptr;
  if (!row || !row->isEnabled()) return;
  auto* list = qobject_cast<DialogObjectiveList*>(Prepared(kObjectiveListPopup));
  if (!list) {
    // Without the filtered list the plain one serves.
    DialogPositionBase::ShowListDialog(true, item);
    return;
  }
  SetGhostVisible(true);
  openItem = 3;
  openNestedDialog = -1;
  connect(list, &DialogBase::PressedPopupButton, this, &DialogPositionBase::listDialogClicked);
  connect(list, &DialogList::selectChanged, this, [list] { list->UpdateSelection(); });
  connect(list, &DialogRefineList::subDialogOpened, this,
          [this](bool opened, int code) { openNestedDialog = opened ? code : -1; });
  list->SetTitleText(captions_.value(3));
  list->MovePopupTo(kPlaceRightCentre);
  // No selection, -1, becomes 0, the same value that the Clear row selects.
  list->iSelectedValue = std::max(0, PopupValue(3));
  list->ResetFilters();
  // The rows are built for the position being edited, after the filters are reset and the selected
  // value is known.
  list->RebuildRows(Position());
  list->show();
  list->raise();
  list->Layout(itemCode);
  emit subDialogOpened(true, itemCode);
}

void DialogObjective::BuildRows(QWidget* c) {
  // Position 5 of the collar's nosepiece holds no objective.
  const int disabled = IsNosepiecePositionHidden(5) ? 5 : 0;
  // The position count comes from the shared metadata, as the edit copy is only taken later in
  // SetPosition.
  AddAddressRow(popups::PositionCountOf(g_sMetaData, 5), disabled, c);
  AddChoiceRow(3, Text("SET_ITM_0037", "Objective"), c);
  AddClearRow(4, c);
  AddChoiceRow(5, Text("SET_ITM_0051", "DIC Slider"), c);
  AddClearRow(6, c);
  PlaceAll({2, 3, 4, 5, 6});
}

// A fresh edit copy of the metadata, nothing marked changed yet, on this position.
void DialogPositionBase::BeginEdit(int position) {
  editMeta = g_sMetaData;
  // With the mask empty, only what is edited from here on gets marked. The opened copy is taken
  // after this, so both copies start out equal.
  editMeta.uiMetaDataUsageMask = 0;
  openedMeta_ = editMeta;
  SelectSegmentValue(AddressRow(), position, position);
}

// The position is selected before the list is filled, since the fill asks Position() which
// objective to offer choices for.
void DialogObjective::SetPosition(int position) {
  changed = false;
  BeginEdit(position);
  FillObjectiveList();
  ShowObjectiveOfPosition();
}

// Without a recorded change nothing is written, so merely looking at a position leaves the shared
// metadata alone.
void DialogObjective::Apply() {
  if (!changed) return;
  ApplyOwnEdits();
  changed = false;
}

void DialogObjective::buttonClicked(int code) {
  switch (code) {
    case 2:
      FillObjectiveList();
      ShowObjectiveOfPosition();
      break;
    case 3:
    case 5:
      ShowListDialog(true, code);
      break;
    case 4:
      // The order matters: the cleared objective goes into the edit copy first, the slider choices
      // are then rebuilt from that copy, and only then is the slider taken.
      SetPopupValue(3, 0);
      TakeObjective();
      FillPrismList();
      SelectPrism();
      TakePrism();
      break;
    case 6:
      if (auto* item = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem5"))) item->SetCurrentIndex(0);
      TakePrism();
      break;
    case kGhostCode:
      ShowListDialog(false, kNoItem);
      break;
    default:
      break;
  }
}

void DialogObjective::ListChosen(int item, int value) {
  // A new objective can change which sliders fit, so that list is rebuilt and selected again. A
  // slider choice leaves the objective as it is.
  if (item == 3) {
    SetPopupValue(3, value);
    TakeObjective();
    FillPrismList();
    SelectPrism();
  } else if (item == 5) {
    SetPopupValue(5, value);
    TakePrism();
  }
}

// The choices depend on the objective held in the shared metadata for this position, so they are
// filled again for every position. An index of p - 1 is used only after the range check.
void DialogObjective::FillObjectiveList() {
  const int p = Position();
  if (!popups::PositionInRange(g_sMetaData, 5, p)) return;
  FillChoices(3, popups::ObjectiveChoices(editMeta, g_sMetaData.sObjective[p - 1], p, popups::CollarNosepieceBody()));
}

void DialogObjective::ShowObjectiveOfPosition() {
  const int p = Position();
  if (!popups::PositionInRange(g_sMetaData, 5, p)) return;
  auto* row = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem3"));
  // The row's entries are read back as name and value pairs, so the match is made against exactly
  // what the list offers.
  QList<NamedChoice> choices;
  if (row)
    for (int i = 0; i < row->itemTexts.size(); ++i) choices << NamedChoice{row->itemTexts.at(i), row->itemValues.at(i).toInt()};
  const int value =
      popups::ObjectiveChoiceFor(choices, editMeta, g_sMetaData.sObjective[p - 1], editMeta.sObjective[p - 1]);
  if (value >= 0) {
    SetPopupValue(3, value);
    FillPrismList();
    SelectPrism();
    return;
  }
  // No entry matches the objective of this position: the row shows value 0 and the slider is
  // locked. The locking comes after FillPrismList, which enables or disables the same rows itself.
  SetPopupValue(3, 0);
  FillPrismList();
  if (auto* prism = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem5"))) {
    prism->SetCurrentIndex(0);
    prism->setEnabled(false);
  }
  SetRowEnabled(6, false);
}

void DialogObjective::FillPrismList() {
  const int p = Position();
  if (!popups::PositionInRange(g_sMetaData, 5, p)) return;
  const QStringList names = popups::DicSliderChoices(editMeta, p);
  QList<NamedChoice> choices;
  // Each slider's value is its place in the list: three names get 0, 1 and 2.
  for (int i = 0; i < names.size(); ++i) choices << NamedChoice{names.at(i), i};
  FillChoices(5, choices);
  // A single name leaves nothing to choose, so the slider row and its Clear row are disabled. The
  // caption is a separate item and is dimmed on its own.
  const bool several = names.size() > 1;
  SetRowEnabled(5, several);
  SetRowEnabled(6, several);
  if (DesignBase* caption = design.find(QStringLiteral("subLabel5"))) {
    caption->textColor = several ? kCaption : kCaptionDimmed;
    caption->update();
  }
}

// Has to follow FillPrismList, which leaves the row without a selection.
void DialogObjective::SelectPrism() {
  const int p = Position();
  auto* prism = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem5"));
  if (!prism || !popups::PositionInRange(g_sMetaData, 5, p)) return;
  prism->SetCurrentIndex(popups::DicSliderIndexFor(prism->itemTexts, editMeta, p));
}

void DialogObjective::TakeObjective() {
  const int p = Position();
  if (!popups::PositionInRange(g_sMetaData, 5, p)) return;
  // The flag is only ever set here, so a later choice that changes nothing does not hide an
  // earlier edit from Apply.
  if (popups::TakeObjective(editMeta, g_sMetaData.sObjective[p - 1], p, PopupValue(3))) changed = true;
}

void DialogObjective::TakePrism() {
  const int p = Position();
  auto* prism = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem5"));
  // Directly after a refill the index is -1 and there is no text to read. The slider is passed on
  // by name, not by its place in the list.
  if (!prism || prism->currentIndex < 0) return;
  if (popups::TakeDicSlider(editMeta, p, prism->itemTexts.at(prism->currentIndex))) changed = true;
}

// ---------------------------------------------------------------- filter cube

void DialogFilter::BuildRows(QWidget* c) {
  AddAddressRow(popups::PositionCountOf(g_sMetaData, itemCode), 0, c);
  AddChoiceRow(4145, Text("SET_ITM_0039", "Name"), c);
  AddClearRow(4146, c);
  const char* parts[3] = {"EX", "DM", "BA"};
  for (int part = 0; part < 3; ++part) {
    // Gives rows 4147, 4149 and 4151 for EX, DM and BA.
    const int n = 4147 + 2 * part;
    // Shown as values, not as buttons: they follow the cube.
    AddChoiceRow(n, QString::fromLatin1(parts[part]), c)
        ->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent; color: #ffffff; border: none;"
                                       " padding: 0 9px; text-align: left; }"));
    // These rows never open a list, but they need the entries so that SetPopupValue can show the
    // part matching the cube.
    FillChoices(n, popups::FilterPartChoices(g_sMetaData, part));
  }
  // Filled once here, as the cubes on offer do not depend on the position; changing the position
  // only changes the selection.
  FillChoices(4145, popups::FilterCubeChoices(g_sMetaData));
  PlaceAll({4144, 4145, 4146, 4147, 4149, 4151});
}

void DialogFilter::SetPosition(int position) {
  BeginEdit(position);
  ShowFilterOfPosition();
}

void DialogFilter::Apply() { ApplyOwnEdits(); }

void DialogFilter::buttonClicked(int code) {
  switch (code) {
    case 4144:
      ShowFilterOfPosition();
      break;
    case 4145:
      ShowListDialog(true, 4145);
      break;
    case 4146:
      // The popup value is set first because both calls below read it to find the chosen cube.
      SetPopupValue(4145, 0);
      ShowFilterParts();
      TakeFilter();
      break;
    case kGhostCode:
      ShowListDialog(false, kNoItem);
      break;
    default:  // the part rows only show what the cube holds
      break;
  }
}

void DialogFilter::ListChosen(int item, int value) {
  if (item != 4145) return;
  SetPopupValue(4145, value);
  ShowFilterParts();
  TakeFilter();
}

// One description yields three values, in the order EX, DM, BA, each shown in its own row.
void DialogFilter::ShowParts(const QString& description) {
  int values[3];
  popups::FilterPartValues(editMeta, description, values);
  for (int part = 0; part < 3; ++part) SetPopupValue(4147 + 2 * part, values[part]);
}

// Reads the edit copy, so a choice not yet applied is shown again on returning to its position.
// Position 3 is entry 2 of the list; a unit without a list, or a position outside 1 to 8, changes
// nothing.
void DialogFilter::ShowFilterOfPosition() {
  const int p = Position();
  const int list = popups::FilterTurretList(itemCode);
  if (list < 0 || p < 1 || p > 8) return;
  const QmcPositionName& entry = editMeta.sPositionName[list][p - 1];
  SetPopupValue(4145, popups::FilterChoiceFor(editMeta, entry.sName));
  ShowParts(entry.sDescription);
}

void DialogFilter::ShowFilterParts() {
  // A value that belongs to no cube gives null, and the parts are then looked up from an empty
  // description.
  const QmcPositionName* chosen = popups::FilterOfChoice(editMeta, PopupValue(4145));
  ShowParts(chosen ? chosen->sDescription : QString());
}

void DialogFilter::TakeFilter() { popups::TakeFilter(editMeta, itemCode, Position(), PopupValue(4145)); }

// ---------------------------------------------------------------- named optics

DialogOptics::DialogOptics(QWidget* parent)
    : DialogPositionBase(parent), validator_(new QRegularExpressionValidator(popups::LightPathNamePattern(), this)) {}

// A unit with no catalogue, marked by a negative number, has its names typed; all others pick from
// a list. This decides which kind of control row 4130 holds, and an unknown unit counts as a list.
bool DialogOptics::IsTypedName() const {
  const popups::OpticsUnit* unit = popups::FindOpticsUnit(itemCode);
  return unit && unit->catalogue < 0;
}

QString DialogOptics::EditText() const {
  auto* edit = contentWidget ? contentWidget->findChild<CustomEditButton*>(QStringLiteral("subItem4130")) : nullptr;
  return edit ? edit->text() : QString();
}

void DialogOptics::BuildRows(QWidget* c) {
  AddAddressRow(popups::PositionCountOf(g_sMetaData, itemCode), 0, c);
  captions_.insert(4130, Text("SET_ITM_0039", "Name"));
  if (IsTypedName()) {
    AddRowLabel(4130, captions_.value(4130), c, scrollArea);
    // The text button and the list button share one object name. The lookups ask for a type as
    // well, so each finds null when the row is of the other kind.
    CustomEditButton* edit = AddEditItem(4130, c);
    edit->validator = validator_;
    QFont f = edit->font();
    f.setPixelSize(Scaled(18, DialogScale()));
    edit->setFont(f);
  } else {
    AddChoiceRow(4130, captions_.value(4130), c);
    FillChoices(4130, popups::OpticsChoices(g_sMetaData, itemCode));
  }
  AddClearRow(4131, c);
  PlaceAll({4129, 4130, 4131});
}

// The position is selected first, as the name shown is looked up by it.
void DialogOptics::SetPosition(int position) {
  BeginEdit(position);
  ShowOpticsName();
}

void DialogOptics::Apply() { ApplyOwnEdits(); }

void DialogOptics::buttonClicked(int code) {
  switch (code) {
    case 4129:
      ShowOpticsName();
      break;
    case 4130:
      ShowListDialog(true, 4130);
      break;
    case 4131:
      // A typed name is emptied and a listed one goes to value 0. Both ways end in TakeOpticsName,
      // so the clearing is in the edit copy at once.
      if (IsTypedName()) {
        if (auto* edit = contentWidget->findChild<CustomEditButton*>(QStringLiteral("subItem4130"))) edit->setText(QString());
      } else {
        SetPopupValue(4130, 0);
      }
      TakeOpticsName();
      break;
    case kGhostCode:
      ShowListDialog(false, kNoItem);
      break;
    default:
      break;
  }
}

void DialogOptics::ListChosen(int item, int value) {
  if (item != 4130) return;
  SetPopupValue(4130, value);
  TakeOpticsName();
}

void DialogOptics::ShowOpticsName() {
  const popups::OpticsUnit* unit = popups::FindOpticsUnit(itemCode);
  const int p = Position();
  if (!unit || p < 1 || p > 8) return;
  // Taken from the edit copy, so a name changed but not yet applied is still there after visiting
  // another position.
  const QString name = editMeta.sPositionName[unit->nameList][p - 1].sName;
  if (IsTypedName()) {
    if (auto* edit = contentWidget->findChild<CustomEditButton*>(QStringLiteral("subItem4130"))) edit->setText(name);
    return;
  }
  QList<NamedChoice> choices;
  if (auto* row = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem4130")))
    for (int i = 0; i < row->itemTexts.size(); ++i) choices << NamedChoice{row->itemTexts.at(i), row->itemValues.at(i).toInt()};
  SetPopupValue(4130, popups::OpticsChoiceFor(choices, itemCode, name));
}

// Both kinds end as a plain name: the typed text, or the text of the selected entry rather than
// its value. A list without a selection leaves the edit copy untouched.
void DialogOptics::TakeOpticsName() {
  QString name;
  if (IsTypedName()) {
    name = EditText();
  } else {
    auto* row = contentWidget->findChild<CustomPushButton*>(QStringLiteral("subItem4130"));
    if (!row || row->currentIndex < 0) return;
    name = row->itemTexts.at(row->currentIndex);
  }
  popups::TakeOpticsName(editMeta, itemCode, Position(), name);
}

// For typed names the text entry takes the place of the list. Cover and openItem are handled as in
// the base class, so a tap beside the popup closes either kind the same way.
void DialogOptics::ShowListDialog(bool show, int item) {
  if (!IsTypedName()) {
    DialogPositionBase::ShowListDialog(show, item);
    return;
  }
  if (!show) {
    auto* edit = qobject_cast<DialogEdit*>(Shared(kSharedEditPopup));
    SetGhostVisible(false);
    openItem = item;
    if (edit) {
      disconnect(edit, &DialogBase::PressedPopupButton, this, nullptr);
      // The entry is shared and outlives this use. The validator belongs to this dialog, so it is
      // taken out together with the notes before another page borrows the entry.
      edit->SetValidator(nullptr);
      edit->messages.clear();
      edit->hide();
    }
    emit subDialogOpened(false, -1);
    return;
  }
  auto* edit = qobject_cast<DialogEdit*>(Prepared(kSharedEditPopup));
  if (!edit) return;
  SetGhostVisible(true);
  openItem = item;
  edit->SetButtonTexts({Text("SET_BTN_CANCEL", "Cancel"), Text("SET_BTN_OK", "OK")});
  edit->SetTitleText(captions_.value(4130));
  edit->maxLength = 10;
  edit->editFontSize = 48;  // the entry scales it
  edit->multiLine = false;
  edit->password = false;
  edit->requireText = false;
  // The validator refuses a key without a word: the entry says what it takes.
  edit->messages = entrynotes::NotesFor(popups::LightPathNamePatternText());
  edit->SetValidator(validator_);
  // Opens with the name now in the row, so an existing one can be corrected instead of typed
  // again.
  edit->text = EditText();
  connect(edit, &DialogBase::PressedPopupButton, this, &DialogOptics::editDialogClicked);
  edit->resize(size());
  edit->move(pos());
  edit->show();
  edit->raise();
  edit->Layout(0);
  // Large enough to read and check with gloves on; the program's style sheet
  // would otherwise set the field's font.
  edit->lineEditor->setStyleSheet(
      QStringLiteral("QLineEdit { font-size: %1px; }").arg(static_cast<int>(48 * DialogScale())));
  emit subDialogOpened(true, itemCode);
}

void DialogOptics::editDialogClicked(int index) {
  auto* edit = qobject_cast<DialogEdit*>(Shared(kSharedEditPopup));
  // The text is checked once more on OK, because a Qt validator lets unfinished input stand while
  // typing. An invalid name closes the entry and changes nothing.
  if (index == 1 && edit && popups::IsLightPathNameValid(edit->text)) {
    // The button gets the text first, since TakeOpticsName reads the name back from it.
    if (auto* button = contentWidget->findChild<CustomEditButton*>(QStringLiteral("subItem4130"))) button->setText(edit->text);
    TakeOpticsName();
  }
  ShowListDialog(false, kNoItem);
}
