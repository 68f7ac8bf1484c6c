/*
 * Edits one guide step held in editedView, either as a typed message or as a condition picked
 * through accessory, rule and detail. Layout rebuilds the widgets and takes the mode from the
 * view, and ShowMode reveals the part that belongs to it. A step button opens the one shared list,
 * and openStep_ remembers which step the answer is for until listDialogClicked handles it. The
 * view stores indices into conditions_, from which conditionText is derived, so editedView must be
 * filled before Layout runs.
 */
#include "DialogGuide.h"

#include <QDebug>
#include <QPlainTextEdit>

#include "AgUtilities.h"
#include "DialogList.h"
#include "FormScale.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "Utilities.h"
#include "DesignCode.h"
#include "PopupGeometry.h"

namespace {

constexpr DesignCode kRadio = 0x2020500000000200ULL;
constexpr DesignCode kStepButton = 0x2010000000010002ULL;
constexpr quint64 kListRow = 0x2020500000000100ULL;

// Indexed by step code minus kAccessoryStep, so the order must follow the Step values.
const char* const kStepTitles[3] = {"Step 1 - Select Accessory", "Step 2 - Select Rule", "Step 3 - Select Detail"};

}  // namespace

DialogGuide::DialogGuide(QWidget* parent) : DialogBase(parent) {
  setObjectName(QStringLiteral("DialogGuide"));
  ResetViews();
  // Built here as well, so that the index lookups work before the first Layout.
  if (const ScenarioSet* set = GuideScenarios()) set->BuildConditionText(conditions_);
}

// mode_ is left alone; the next Layout derives it from the view.
void DialogGuide::ResetViews() {
  editedView.Reset();
  referenceView.Reset();
  conditionText.clear();
}

// Accessory, Rule and Detail each build on the one before: indices 1, 0 and 2 lead to
// conditions_[1].rules[0].choices[2]. A bad index gives null for its level and those below it. The
// pointers lead into conditions_ and must not be kept across a Layout, which rebuilds it.
const ConditionAccessoryText* DialogGuide::Accessory() const {
  const int i = editedView.comboAccessory;
  return i >= 0 && i < conditions_.size() ? &conditions_[i] : nullptr;
}

const ConditionRuleText* DialogGuide::Rule() const {
  const ConditionAccessoryText* a = Accessory();
  const int i = editedView.comboRule;
  return a && i >= 0 && i < a->rules.size() ? &a->rules[i] : nullptr;
}

const ConditionChoice* DialogGuide::Detail() const {
  const ConditionRuleText* r = Rule();
  const int i = editedView.comboValue;
  return r && i >= 0 && i < r->choices.size() ? &r->choices[i] : nullptr;
}

void DialogGuide::Layout(int code) {
  // The condition list follows the scenario as it is now (a reload replaces it).
  conditions_.clear();
  if (const ScenarioSet* set = GuideScenarios()) set->BuildConditionText(conditions_);
  DialogBase::Layout(code);
  // A manualMessage of 1 means text mode 0; any other value shows the sensor steps.
  mode_ = editedView.manualMessage == 1 ? 0 : 1;
  // The view itself is cut, so an overlong message is shortened even if the user types nothing.
  if (editedView.message.size() > textLimit) editedView.message = editedView.message.left(textLimit);

  QRect r = contentRect;
  if (buttonSeparators) r.setBottom(r.bottom() - S(6));
  leftColumn_ = r;
  // This is the x position of the right edge, not a width. At scale 1 the right area then starts
  // at 164 and the inner area at 180.
  leftColumn_.setRight(S(160));
  rightArea_ = r;
  rightArea_.setLeft(leftColumn_.right() + S(4));
  innerArea_ = rightArea_.adjusted(S(16), S(16), -S(16), -S(16));

  if (DesignBase* back = design.Create(this, kPlainLabel, QStringLiteral("AreaBackLabel"), nullptr)) {
    back->setGeometry(rightArea_);
    back->backColor = LighterColor(dialogBackColor, 32);
    back->borderColor = DarkerColor(dialogBackColor, 64);
    back->borderWidth = 1;
  }
  const QColor text = AgTextColour();
  const int row = S(48), icon = S(32);
  for (int i = 0; i < 2; ++i) {
    auto* radio = static_cast<DesignButton*>(design.Create(this, kRadio, MakeIndexedName(QStringLiteral("RadButton"), i), nullptr));
    radio->group = 3;
    radio->setText(i == 0 ? QStringLiteral("Text") : QStringLiteral("Sensor"));
    radio->fontPixelSize = 18;
    radio->textColor = text;
    radio->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    radio->setGeometry(leftColumn_.left(), leftColumn_.top() + row * i, leftColumn_.width(), row);
    // At scale 1 the 32 pixel icon sits 8 below the top of its 48 pixel row, and the text starts
    // at 4 + 32 + 4 = 40 and runs to the column's right edge.
    radio->imageRect = QRect(S(4), (row - icon) / 2, icon, icon);
    radio->textRect = QRect(S(4) + icon + S(4), 0, leftColumn_.width() - S(8) - icon, row);
    radio->checked = i == mode_;
    connect(radio, &DesignButton::clicked, this, [this, i] { buttonClicked(i); });
  }
  for (int i = 0; i < 3; ++i) {
    DesignBase* label = design.Create(this, kPlainLabel, MakeIndexedName(QStringLiteral("SensorLabel"), 10 + i), nullptr);
    label->setText(QString::fromLatin1(kStepTitles[i]));
    label->fontPixelSize = 18;
    label->textColor = text;
    label->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    label->hide();
    auto* button =
        static_cast<DesignButton*>(design.Create(this, kStepButton, MakeIndexedName(QStringLiteral("SensorButton"), 10 + i), nullptr));
    button->fontPixelSize = 18;
    button->textColor = text;
    button->hide();
    // The widget numbers 10 to 12 equal the step codes, so buttonClicked receives the step
    // directly.
    const int step = kAccessoryStep + i;
    connect(button, &DesignButton::clicked, this, [this, step] { buttonClicked(step); });
  }

  // A repeated layout removes the earlier edit; on the first one the pointer is null and the
  // delete does nothing.
  delete edit_.data();
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("GuideText"));
  QFont font = edit_->font();
  // Qt rejects pixel sizes of zero or less, hence the floor of 1.
  font.setPixelSize(std::max(1, static_cast<int>(textSize * Scale())));
  edit_->setFont(font);
  edit_->hide();
  connect(edit_, &QPlainTextEdit::textChanged, this, &DialogGuide::edtMultiChanged);

  // Needs the labels, buttons and edit made above, because it looks them up to show them.
  ShowMode();

  auto* ghost = static_cast<DesignButton*>(design.Create(this, kCoverButton, QStringLiteral("GhostButton"), nullptr));
  ghost->firstHitOnly = true;
  ghost->hide();
  UpdateGhostButton();

  if (list_) {
    // Disconnected first, so that nothing the old list emits while it is destroyed reaches
    // listDialogClicked.
    disconnect(list_, nullptr, this, nullptr);
    delete list_.data();
  }
  list_ = new DialogList(this);
  list_->setObjectName(QStringLiteral("GuideStepList"));
  list_->hide();
  connect(list_, &DialogBase::PressedPopupButton, this, &DialogGuide::listDialogClicked);
}

// Hides the widgets of both modes before showing one set, so it works from either mode.
void DialogGuide::ShowMode() {
  if (edit_) edit_->hide();
  for (int i = 0; i < 3; ++i) {
    if (DesignBase* l = design.find(MakeIndexedName(QStringLiteral("SensorLabel"), 10 + i))) l->hide();
    if (DesignBase* b = design.find(MakeIndexedName(QStringLiteral("SensorButton"), 10 + i))) b->hide();
  }
  for (int i = 0; i < 2; ++i)
    if (auto* radio = FindDesign<DesignButton>(design, MakeIndexedName(QStringLiteral("RadButton"), i))) {
      radio->checked = i == mode_;
      radio->update();
    }
  if (mode_ == 0) {
    if (!edit_) return;
    edit_->setGeometry(innerArea_.adjusted(S(8), S(24), -S(8), -S(24)));
    // Keeps edtMultiChanged from running for text that the program sets itself.
    const QSignalBlocker quiet(edit_);
    edit_->setPlainText(editedView.message);
    edit_->show();
  } else {
    ShowSensorSteps();
  }
}

// Refreshes all three steps together, since one changed index can alter the names below it.
// Switching to text mode leaves the last conditionText in place.
void DialogGuide::ShowSensorSteps() {
  const ConditionAccessoryText* accessory = Accessory();
  const ConditionRuleText* rule = Rule();
  const ConditionChoice* detail = Detail();
  // An inner area 480 wide gives a margin of 20, a label 146 wide and a button 275 wide.
  const int m = innerArea_.width() / 24;
  const QRect area = innerArea_.adjusted(m, 0, -m, 0);
  const int rowHeight = area.height() / 3;
  QRect label(area.left(), area.top(), area.width() / 3, rowHeight);
  QRect button(QPoint(label.right() + m, area.top()), QPoint(area.right(), area.top() + rowHeight - 1));
  const QString names[3] = {accessory ? accessory->name : QString(), rule ? rule->title : QString(),
                            detail ? detail->caption : QString()};
  // An index outside its list names nothing: the step shows empty and the
  // condition text stays empty.
  conditionText = detail ? detail->value : QString();
  for (int i = 0; i < 3; ++i) {
    if (DesignBase* l = design.find(MakeIndexedName(QStringLiteral("SensorLabel"), 10 + i))) {
      l->setGeometry(label);
      l->textRect = QRect(0, 0, label.width(), label.height());
      l->show();
    }
    if (DesignBase* b = design.find(MakeIndexedName(QStringLiteral("SensorButton"), 10 + i))) {
      b->setText(names[i]);
      b->setGeometry(button);
      b->textRect = QRect(0, 0, button.width(), button.height());
      b->show();
    }
    label.translate(0, rowHeight);
    button.translate(0, rowHeight);
  }
}

// Codes 0 and 1 are the modes, larger ones the step codes. openStep_ is set before the two calls
// because both read it, and the ghost button is raised before the list so that the list ends up on
// top.
void DialogGuide::buttonClicked(int code) {
  if (code >= 2) {
    openStep_ = code;
    UpdateGhostButton();
    OpenStepList();
    return;
  }
  if (code == mode_) return;
  mode_ = code;
  editedView.manualMessage = code == 0 ? 1 : 0;
  ShowMode();
}

// Rows are added in the order of the condition lists, so a row number is the index the view
// stores. If an earlier step names nothing, the list opens empty.
void DialogGuide::OpenStepList() {
  if (!list_) return;
  list_->ClearItems();
  QString title;
  QStringList items;
  int checkedRow = -1;
  if (openStep_ == kAccessoryStep) {
    title = QStringLiteral("Select accessory.");
    for (const ConditionAccessoryText& a : conditions_) items << a.name;
    checkedRow = editedView.comboAccessory;
  } else if (openStep_ == kRuleStep) {
    title = QStringLiteral("Select rule.");
    if (const ConditionAccessoryText* a = Accessory())
      for (const ConditionRuleText& r : a->rules) items << r.title;
    checkedRow = editedView.comboRule;
  } else if (openStep_ == kDetailStep) {
    title = QStringLiteral("Select detail.");
    if (const ConditionRuleText* r = Rule())
      for (const ConditionChoice& c : r->choices) items << c.caption;
    checkedRow = editedView.comboValue;
  } else {
    return;
  }
  list_->SetTitle(title);
  list_->rowDesignCode = kListRow;
  list_->SetBackColor(AgPanelColour());
  list_->areaShaded = true;
  for (int i = 0; i < items.size(); ++i) list_->AddRow(items[i]);
  list_->NormaliseLists();
  // A stored index outside the items marks no row.
  if (checkedRow >= 0 && checkedRow < items.size()) list_->checked[checkedRow] = true;
  // The order matters: listDialogClicked takes button 1 as OK.
  list_->SetButtonTexts({LanguageTable::instance().TextAssist(QStringLiteral("SET_BTN_CANCEL")),
                         LanguageTable::instance().TextAssist(QStringLiteral("SET_BTN_OK"))});
  list_->resize(std::min(width(), S(500)), std::min(height(), S(400)));
  list_->MovePopupTo(kPlaceCentred);
  list_->show();
  list_->raise();
  list_->Layout(-1);
}

void DialogGuide::listDialogClicked(int index) {
  qDebug() << "listDialogClicked:" << index;
  if (list_) list_->hide();
  bool changed = false;
  if (index == 1 && list_) {
    int chosen = -1;
    // Searched from the end, so the highest marked row wins. With none marked, -1 is stored and
    // the step names nothing.
    for (int i = static_cast<int>(list_->checked.size()) - 1; i >= 0; --i)
      if (list_->checked[i]) {
        chosen = i;
        break;
      }
    if (openStep_ == kAccessoryStep && chosen != editedView.comboAccessory) {
      editedView.comboAccessory = chosen;
      // The lower indices belonged to the old accessory's lists, so they restart at 0: picking
      // accessory 2 turns 0, 3, 1 into 2, 0, 0. Picking the same accessory again keeps them.
      editedView.comboRule = 0;
      editedView.comboValue = 0;
      changed = true;
    } else if (openStep_ == kRuleStep && chosen != editedView.comboRule) {
      editedView.comboRule = chosen;
      editedView.comboValue = 0;
      changed = true;
    } else if (openStep_ == kDetailStep && chosen != editedView.comboValue) {
      editedView.comboValue = chosen;
      changed = true;
    }
  }
  // Cleared on cancel too, but only after the branches above have used it; the ghost button then
  // hides.
  openStep_ = kNoStep;
  UpdateGhostButton();
  if (changed) ShowSensorSteps();
}

void DialogGuide::edtMultiChanged() {
  if (!edit_) return;
  QString text = edit_->toPlainText();
  // With a limit of 1024, a text of 1030 characters loses its last six. The blocker stops the
  // corrected text from calling this slot again, and the cursor is moved because setting the text
  // puts it at the start.
  if (text.size() > textLimit) {
    text = text.left(textLimit);
    const QSignalBlocker quiet(edit_);
    edit_->setPlainText(text);
    edit_->moveCursor(QTextCursor::End);
  }
  editedView.message = text;
}

// Covers the whole dialog while a step is open. Whatever must stay above the cover has to be
// raised after this call.
void DialogGuide::UpdateGhostButton() {
  DesignBase* ghost = design.find(QStringLiteral("GhostButton"));
  if (!ghost) return;
  ghost->hide();
  if (openStep_ == kNoStep) return;
  ghost->setGeometry(0, 0, width(), height());
  ghost->show();
  ghost->raise();
}
