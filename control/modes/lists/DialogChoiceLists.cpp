/*
 * Lets the user choose an objective or a program function from a list narrowed by filters. Each
 * list dialog keeps its filters in members, which RebuildRows turns into rows, and owns a filter
 * dialog offering the same filters. Filters change through the list's own panel or by confirming
 * the filter dialog, whose values are copied back in one go; CopyFiltersToDialog carries them the
 * other way. In both kinds of dialog an odd item number is a filter and the next even number is
 * its clear button.
 */
#include "DialogChoiceLists.h"

#include <QRegularExpressionValidator>

#include "ActiveLink.h"
#include "CustomControls.h"
#include "DesignWidgets.h"
#include "DialogEnv.h"
#include "ListTexts.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "ProcessFlags.h"
#include "DesignCode.h"

namespace {
// Stands in sCategory and sSubCategory for a filter that is not set, which is why the clear
// buttons assign it.
const QString kNoFilter = QStringLiteral("-----");

// The pattern is anchored so that it has to match the whole product code and not just a part of
// it. The owner deletes the validator as its parent.
QRegularExpressionValidator* ProductCodeValidator(QObject* owner) {
  return new QRegularExpressionValidator(
      QRegularExpression(QRegularExpression::anchoredPattern(lists::ProductCodePattern())), owner);
}

// Panel items stand on the larger screens only; on the small one they are
// built (their values still filter) but hidden.
void ShowPanelItems(DialogRefineList* d, int lastItem) {
  const bool shown = g_iScreenType < 2;
  for (int n = 1; n <= lastItem; ++n) {
    if (DesignBase* caption = d->design.find(QStringLiteral("subLabel%1").arg(n))) caption->setVisible(shown);
    if (DesignBase* clear = d->design.find(QStringLiteral("subItem%1").arg(n))) clear->setVisible(shown);
    // The search stops at direct children because the filter dialog is a child too and builds its
    // own items under the same numbers.
    if (QWidget* control = d->findChild<QWidget*>(QStringLiteral("subItem%1").arg(n), Qt::FindDirectChildrenOnly))
      control->setVisible(shown);
  }
}
}  // namespace

// ---------------------------------------------------------------- objectives

DialogObjectiveList::DialogObjectiveList(QWidget* parent)
    : DialogRefineList(parent), validator_(ProductCodeValidator(this)) {
  AdoptFilterDialog(new DialogObjectiveRefine(this), QStringLiteral("dialogObjectiveRefine"));
}

// The position is left out on purpose of the reset: it says which place is being filled and is no
// filter of the user's.
void DialogObjectiveList::ResetFilters() {
  iSeries = 0;
  dMagnification = 0;
  bZlkSupported = false;
  iObservation = 0;
  sProductCode.clear();
}

// Gathers the members into the one value ObjectiveRows filters by, position included.
lists::ObjectiveFilter DialogObjectiveList::Filter() const {
  lists::ObjectiveFilter f;
  f.position = iPosition;
  f.observation = iObservation;
  f.series = iSeries;
  f.magnification = dMagnification;
  f.zlkSupported = bZlkSupported;
  f.productCode = sProductCode;
  return f;
}

void DialogObjectiveList::RebuildRows(int position) {
  // A position of -1 means a rebuild for the place already stored, for instance when just a filter
  // changed.
  if (position != -1) iPosition = position;
  ClearItems();
  // The objective the body holds at the position is offered as it holds it.
  const QmcObjective held = iPosition >= 1 && iPosition <= 8 ? g_sMetaData.sObjective[iPosition - 1] : QmcObjective{};
  // The held objective is read from the body's record for positions 1 to 8, with position 1 at
  // index 0. Any other position passes a default record instead of reading beyond that range.
  const QList<lists::ChoiceRow> rows =
      lists::ObjectiveRows(g_sMetaData, held, Filter(), ListCatalogueObjectives(), IsCollarNosepieceBody());
  for (const lists::ChoiceRow& r : rows) AddRow(r.text, r.value);
  // The rows are new, so the earlier choice has to be checked again by its value.
  CheckRowOfValue(iSelectedValue);
}

// Builds the five filters for either dialog: the list passes itself and its panel, the filter
// dialog its content widget. Sharing it keeps item numbers and choices alike, which
// CopyFiltersToDialog and refineDialogClicked rely on.
void DialogObjectiveRefine::BuildItems(DialogRefineList* d, QWidget* parent, int alignment,
                                       QRegularExpressionValidator* validator) {
  const std::pair<int, QString> captions[] = {{1, lists::Text("SET_ITM_0036", "Observation")},
                                              {3, lists::Text("SET_ITM_0034", "Series")},
                                              {5, lists::Text("SET_ITM_0035", "Mag.")},
                                              {7, lists::Text("SET_ITM_0179", "ZLK")},
                                              {9, lists::Text("SET_MSG_0013", "Product code")}};
  for (const auto& [n, caption] : captions) {
    d->AddRefineLabel(n, caption, parent, alignment);
    // Item 9 is typed text and gets an edit with the caller's validator; the other four pick from
    // choices filled in below.
    if (n == 9) {
      if (CustomEditButton* edit = d->AddRefineEdit(n, parent)) edit->validator = validator;
    } else {
      d->AddRefineChoice(n, parent);
    }
    d->AddRefineClearButton(n + 1, parent);
  }
  d->FillChoice(1, lists::ObservationChoices());
  d->FillChoice(3, lists::SeriesChoices(ListCatalogueObjectives()));
  d->FillChoice(5, lists::MagnificationChoices());
  d->FillChoice(7, lists::ZlkChoices());
  // The Ka7-A body has no focus-holding unit.
  d->SetRefineItemEnabled(7, g_iBodyModel != 1);
}

void DialogObjectiveList::BuildRefinePanel() {
  DialogObjectiveRefine::BuildItems(this, this, kTextLeftMiddle, validator_);
  // The stored filters go into the controls after BuildItems, since a value can be selected only
  // once its choices are there.
  SelectRefineValue(1, iObservation);
  SelectRefineValue(3, iSeries);
  SelectRefineValue(5, dMagnification);
  SelectRefineValue(7, bZlkSupported);
  SetRefineEditText(9, sProductCode);
  int y = contentRect.top();
  for (int n : {1, 3, 5, 7, 9}) PlaceRefinePair(n, y);
  ShowPanelItems(this, 10);
  UpdateSelection();
}

void DialogObjectiveList::UpdateSelection() {
  // With no row checked the former value stays, so a filter that hides the chosen row does not
  // lose the choice; RebuildRows can check it again when the row returns.
  if (LastCheckedRow() >= 0) iSelectedValue = LastCheckedRowValue();
  UpdateOkButton();
}

void DialogObjectiveList::ShowSubDialog(bool open, int code) { ShowListSubDialog(open, code, {1, 3, 5, 7}, 9); }

void DialogObjectiveList::buttonClicked(int code) {
  switch (code) {
    case 1: case 3: case 5: case 7: case 9: case kSearchCode:
      ShowSubDialog(true, code);
      return;
    case 2: case 4: case 6: case 8: {
      // The control is reset first and its value read back, so the member holds what the control
      // now shows. Code 6, for example, resets item 5 and then reads dMagnification from it.
      SelectRefineValue(code - 1, 0, 0);
      const QVariant v = ChoiceValue(code - 1);
      if (code == 2) iObservation = v.toInt();
      if (code == 4) iSeries = v.toInt();
      if (code == 6) dMagnification = v.toDouble();
      if (code == 8) bZlkSupported = v.toBool();
      Refilter();
      return;
    }
    // The product code has no choices to read back, so control and member are emptied separately.
    case 10:
      SetRefineEditText(9, QString());
      sProductCode.clear();
      Refilter();
      return;
    case kCoverCode:
      ShowSubDialog(false, -1);
      return;
    default:
      return;
  }
}

void DialogObjectiveList::listDialogClicked(int index) {
  QVariant value;
  // Index 1 confirms; any other index closes the sub-dialog and leaves the filters as they were.
  if (index == 1 && SharedChoice(nullptr, &value)) {
    // The item that opened the shared list is taken while that list is still open, because it
    // decides which member receives the value.
    const int item = iRequestedCode;
    SelectRefineValue(item, value);
    const QVariant v = ChoiceValue(item);
    if (item == 1) iObservation = v.toInt();
    if (item == 3) iSeries = v.toInt();
    if (item == 5) dMagnification = v.toDouble();
    if (item == 7) bZlkSupported = v.toBool();
    Refilter();
  }
  ShowSubDialog(false, -1);
}

void DialogObjectiveList::editDialogClicked(int index) {
  if (index == 1) {
    // The text goes into both the member and the panel's edit before the rows are filtered again.
    sProductCode = SharedEditText();
    SetRefineEditText(9, sProductCode);
    Refilter();
  }
  ShowSubDialog(false, -1);
}

void DialogObjectiveList::refineDialogClicked(int index) {
  auto* refine = qobject_cast<DialogObjectiveRefine*>(FilterDialog());
  // All five filters are copied before a single Refilter, so the rows are never built from a
  // mixture of old and new values.
  if (index == 1 && refine) {
    iObservation = refine->Observation();
    iSeries = refine->Series();
    dMagnification = refine->Magnification();
    bZlkSupported = refine->ZlkSupported();
    sProductCode = refine->ProductCode();
    Refilter();
  }
  ShowSubDialog(false, -1);
}

// Each value goes to the item number BuildItems gave it, so that the filter dialog starts from the
// filters in force.
void DialogObjectiveList::CopyFiltersToDialog(DialogRefineList* dialog) {
  dialog->SelectRefineValue(1, iObservation);
  dialog->SelectRefineValue(3, iSeries);
  dialog->SelectRefineValue(5, dMagnification);
  dialog->SelectRefineValue(7, bZlkSupported);
  dialog->SetRefineEditText(9, sProductCode);
}

DialogObjectiveRefine::DialogObjectiveRefine(QWidget* parent)
    : DialogRefineList(parent), validator_(ProductCodeValidator(this)) {}

// The frame comes first because the items are built inside contentWidget, and the height reached
// by the rows finishes it.
void DialogObjectiveRefine::Layout(int code) {
  int y = LayoutFilterFrame(code);
  BuildItems(this, contentWidget, kTextRightMiddle, validator_);
  for (int n : {1, 3, 5, 7, 9}) PlaceRefineRow(n, y);
  FinishFilterFrame(y);
}

void DialogObjectiveRefine::ShowSubDialog(bool open, int code) { ShowFilterSubDialog(open, code, {1, 3, 5, 7}, 9); }

// Changes here stay in the controls and filter nothing; the list reads them in refineDialogClicked
// when the dialog is confirmed.
void DialogObjectiveRefine::buttonClicked(int code) {
  switch (code) {
    case 1: case 3: case 5: case 7: case 9:
      ShowSubDialog(true, code);
      return;
    case 2: case 4: case 6: case 8:
      SelectRefineValue(code - 1, 0, 0);
      return;
    case 10:
      SetRefineEditText(9, QString());
      return;
    case kCoverCode:
      ShowSubDialog(false, -1);
      return;
    default:
      return;
  }
}

void DialogObjectiveRefine::listDialogClicked(int index) {
  QVariant value;
  // The picked value goes straight into the item that asked for it, with no member to keep in
  // step.
  if (index == 1 && SharedChoice(nullptr, &value)) SelectRefineValue(iRequestedCode, value);
  ShowSubDialog(false, -1);
}

void DialogObjectiveRefine::editDialogClicked(int index) {
  if (index == 1) SetRefineEditText(9, SharedEditText());
  ShowSubDialog(false, -1);
}

// ---------------------------------------------------------------- program functions

DialogPrgFuncList::DialogPrgFuncList(QWidget* parent) : DialogRefineList(parent) {
  AdoptFilterDialog(new DialogPrgFuncRefine(this), QStringLiteral("dialogPrgFuncRefine"));
}

// The position is ignored, as program functions do not depend on one. The optional first row has
// value 0, which UpdateSelection also treats as no function.
void DialogPrgFuncList::RebuildRows(int) {
  ClearItems();
  if (bOfferNone) AddRow(QStringLiteral("-----"), 0);
  for (const lists::ChoiceRow& r : lists::PrgFuncRows(g_prgFuncTable, sCategory, sSubCategory, bExcludeMarked))
    AddRow(r.text, r.value);
  CheckRowOfValue(iSelectedValue);
}

void DialogPrgFuncList::FillCategoryChoices() {
  // Without the panel's control there is nothing to fill, so the call is harmless before
  // BuildRefinePanel has added it.
  if (!Choice(1)) return;
  FillChoice(1, lists::PrgFuncCategoryChoices(g_prgFuncTable, bExcludeMarked));
  SelectChoiceByText(1, sCategory);
}

void DialogPrgFuncList::FillSubCategoryChoices() {
  if (!Choice(3)) return;
  // The choices depend on sCategory, so that member must be up to date before this call.
  FillChoice(3, lists::PrgFuncSubCategoryChoices(g_prgFuncTable, sCategory, bExcludeMarked));
  SelectChoiceByText(3, sSubCategory);
}

void DialogPrgFuncList::BuildRefinePanel() {
  AddRefineLabel(1, lists::Text("SET_ITM_0168", "Category"), this, kTextLeftMiddle);
  AddRefineChoice(1, this);
  AddRefineClearButton(2, this);
  AddRefineLabel(3, lists::Text("SET_ITM_0169", "Sub Category"), this, kTextLeftMiddle);
  AddRefineChoice(3, this);
  AddRefineClearButton(4, this);
  int y = contentRect.top();
  PlaceRefinePair(1, y);
  PlaceRefinePair(3, y);
  // Both fills come after the controls are added, because they return at once when their control
  // is missing.
  FillCategoryChoices();
  FillSubCategoryChoices();
  ShowPanelItems(this, 4);
  UpdateSelection();
}

void DialogPrgFuncList::UpdateSelection() {
  const int row = LastCheckedRow();
  QString name;
  if (row >= 0) {
    iSelectedValue = LastCheckedRowValue();
    GetListEntryText(g_prgFuncTable, name, iSelectedValue);
    // Value 0 is the row for no function, so its name is set to the dashes whatever the table
    // lookup left there.
    if (iSelectedValue == 0) name = QStringLiteral("-----");
  }
  // The title is composed again at each change from the plain titleText, so names of earlier
  // choices do not pile up in it.
  SetTitle(title_.Compose(titleText, row >= 0, name));
  UpdateOkButton();
}

void DialogPrgFuncList::ShowSubDialog(bool open, int code) {
  // The flag is handed over before the filter dialog opens, since its Layout already uses it to
  // fill the categories.
  if (open && code == kSearchCode)
    if (auto* refine = qobject_cast<DialogPrgFuncRefine*>(FilterDialog())) refine->bExcludeMarked = bExcludeMarked;
  ShowListSubDialog(open, code, {1, 3}, 0);
}

void DialogPrgFuncList::buttonClicked(int code) {
  switch (code) {
    case 1: case 3: case kSearchCode:
      ShowSubDialog(true, code);
      return;
    // Clearing the category clears the sub-category too, because the sub-categories offered belong
    // to a category.
    case 2:
      sCategory = kNoFilter;
      sSubCategory = kNoFilter;
      Refilter();
      return;
    case 4:
      sSubCategory = kNoFilter;
      Refilter();
      return;
    case kCoverCode:
      ShowSubDialog(false, -1);
      return;
    default:
      return;
  }
}

void DialogPrgFuncList::listDialogClicked(int index) {
  QString text;
  // Program function filters are kept as texts, so the text of the shared choice is taken here,
  // where the objective list takes the value.
  if (index == 1 && SharedChoice(&text, nullptr)) {
    const int item = iRequestedCode;
    SelectChoiceByText(item, text);
    if (item == 1) {
      // Another category: its sub-categories start unfiltered.
      sCategory = ChoiceText(1);
      sSubCategory = kNoFilter;
    } else if (item == 3) {
      sSubCategory = ChoiceText(3);
    }
    Refilter();
  }
  ShowSubDialog(false, -1);
}

void DialogPrgFuncList::refineDialogClicked(int index) {
  auto* refine = qobject_cast<DialogPrgFuncRefine*>(FilterDialog());
  // The category and sub-category are taken together, and only on confirmation, so the pair always
  // comes from the same state of the filter dialog.
  if (index == 1 && refine) {
    sCategory = refine->CategoryText();
    sSubCategory = refine->SubCategoryText();
    Refilter();
  }
  ShowSubDialog(false, -1);
}

void DialogPrgFuncList::CopyFiltersToDialog(DialogRefineList* dialog) {
  auto* refine = qobject_cast<DialogPrgFuncRefine*>(dialog);
  if (!refine) return;
  // The order matters: the sub-categories are filled from the category now selected, and filling
  // them selects the first entry, so the stored sub-category has to be selected last.
  refine->SelectChoiceByText(1, sCategory);
  refine->FillSubCategoryChoices();
  refine->SelectChoiceByText(3, sSubCategory);
}

DialogPrgFuncRefine::DialogPrgFuncRefine(QWidget* parent) : DialogRefineList(parent) {}

void DialogPrgFuncRefine::Layout(int code) {
  int y = LayoutFilterFrame(code);
  QWidget* c = contentWidget;
  AddRefineLabel(1, lists::Text("SET_ITM_0168", "Category"), c, kTextRightMiddle);
  AddRefineChoice(1, c);
  FillChoice(1, lists::PrgFuncCategoryChoices(g_prgFuncTable, bExcludeMarked));
  AddRefineClearButton(2, c);
  AddRefineLabel(3, lists::Text("SET_ITM_0169", "Sub Category"), c, kTextRightMiddle);
  // This control is left without choices here; they arrive through FillSubCategoryChoices, once a
  // category has been selected.
  AddRefineChoice(3, c);
  AddRefineClearButton(4, c);
  PlaceRefineRow(1, y);
  PlaceRefineRow(3, y);
  FinishFilterFrame(y);
}

void DialogPrgFuncRefine::ShowSubDialog(bool open, int code) { ShowFilterSubDialog(open, code, {1, 3}, 0); }

// Works from the category shown in this dialog, not from the list's member, since an unconfirmed
// change has not reached the list. The first entry becomes current, or none (-1) when there are no
// texts.
void DialogPrgFuncRefine::FillSubCategoryChoices() {
  FillChoice(3, lists::PrgFuncSubCategoryChoices(g_prgFuncTable, CategoryText(), bExcludeMarked));
  if (CustomPushButton* sub = Choice(3)) sub->SetCurrentIndex(sub->itemTexts.isEmpty() ? -1 : 0);
}

void DialogPrgFuncRefine::buttonClicked(int code) {
  switch (code) {
    case 1: case 3:
      ShowSubDialog(true, code);
      return;
    case 2:
      // The category is reset before the refill so that the sub-categories match it, and the
      // sub-category is reset afterwards on the new choices.
      SelectRefineValue(1, 0);
      FillSubCategoryChoices();
      SelectRefineValue(3, 0);
      return;
    case 4:
      SelectRefineValue(3, 0);
      return;
    case kCoverCode:
      ShowSubDialog(false, -1);
      return;
    default:
      return;
  }
}

void DialogPrgFuncRefine::listDialogClicked(int index) {
  QString text;
  if (index == 1 && SharedChoice(&text, nullptr)) {
    SelectChoiceByText(iRequestedCode, text);
    // A new category replaces the sub-category choices; a new sub-category leaves the category as
    // it is.
    if (iRequestedCode == 1) FillSubCategoryChoices();
  }
  ShowSubDialog(false, -1);
}
