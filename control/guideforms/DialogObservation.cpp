/*
 * Adds, deletes, reorders and renames the groups of the observation slot that g_iGuideIndex
 * selects. The scenario set holds the real data; groups_ is a copy that RefreshList reads again
 * after each successful change. A row click sets selected_, on which the buttons and the name edit
 * act, and an accepted edit marks the guide as changed before the refresh. ReloadRules should run
 * before Layout, because the method name shown there comes from entries_.
 */
#include "DialogObservation.h"

#include <QLineEdit>
#include <QScrollArea>
#include <algorithm>

#include "DialogEnv.h"
#include "FormScale.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "DesignCode.h"

namespace {

constexpr DesignCode kRowButton = 0x2010000400100040ULL;
// Codes for btnClicked. They follow on from 100 to 107, which SetSelectedList maps to the eight
// rows.
constexpr int kNew = 108, kDelete = 109, kUp = 110, kDown = 111;


// Moves the three channels by the same amount and clamps them: a grey of 48 becomes 80 with +32
// and 0 with -64.
QColor Shift(const QColor& c, int by) {
  auto ch = [by](int v) { return std::clamp(v + by, 0, 255); };
  return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

// Looked up anew on each use and tested by the callers, since there may be no set.
ScenarioSet* Set() { return GuideScenarios(); }

// A group's name is a language key of the guide texts or a name the user typed.
QString Shown(const QString& name) { return name.isEmpty() ? name : LanguageTable::instance().TextAssist(name); }

}  // namespace

DialogObservation::DialogObservation(QWidget* parent) : DialogBase(parent) {
  setObjectName(QStringLiteral("DialogObservation"));
  for (ObservationListEntry& e : entries_) e = ObservationListEntry{};
}

// Without a selection, edtGroupChanged ignores its input until a row is chosen.
void DialogObservation::ResetSelection() {
  selected_ = -1;
  groups_.clear();
}

// The entries are reset first, so without a set they hold defaults and not the names read earlier.
void DialogObservation::ReloadRules() {
  for (ObservationListEntry& e : entries_) e = ObservationListEntry{};
  if (ScenarioSet* set = Set()) set->ReadCustomRules(entries_);
}

// A text in Spare takes precedence over the language key, and an index outside the slots gives an
// empty name.
QString DialogObservation::MethodName() const {
  if (g_iGuideIndex < 0 || g_iGuideIndex >= ScenarioSet::kSlots) return {};
  const ObservationListEntry& e = entries_[size_t(g_iGuideIndex)];
  return e.Spare.isEmpty() ? LanguageTable::instance().TextAssist(e.LangID) : e.Spare;
}

// Ten groups count as eight here, so moving down stops at the last visible row.
int DialogObservation::ShownRows() const { return std::min(int(groups_.size()), kRows); }

void DialogObservation::Layout(int mode) {
  // A repeated layout drops the previous content widgets first.
  delete methodEdit_;
  delete groupEdit_;
  delete scroll_;
  // RefreshList and UpdateButtons test groupEdit_ for null, so no pointer to a deleted widget may
  // stay behind. inner_ was deleted along with scroll_, its owner.
  methodEdit_ = groupEdit_ = nullptr;
  scroll_ = nullptr;
  inner_ = nullptr;
  DialogBase::Layout(mode);
  const int m = S(12);
  QRect c = contentRect;
  if (!keepButtonRow || !buttonTexts.isEmpty()) c.setBottom(c.bottom() - S(6));

  methodEdit_ = new QLineEdit(this);
  methodEdit_->setObjectName(QStringLiteral("ObservationName"));
  methodEdit_->setGeometry(c.left(), c.top(), c.width(), S(64));
  methodEdit_->setMaxLength(24);
  // The scenario file keeps no typed method name: the edit shows the name
  // and takes no typing, rather than letting a name be lost unnoticed.
  methodEdit_->setText(MethodName());
  methodEdit_->setReadOnly(true);
  methodEdit_->setFocusPolicy(Qt::NoFocus);
  // Connected after setText, so showing the name does not call the slot.
  connect(methodEdit_, &QLineEdit::textChanged, this, &DialogObservation::edtObservationChanged);
  methodEdit_->show();

  // QRect edges are inclusive. With the edit's bottom at 63, a margin of 12 and the content's
  // bottom at 499, the top is 76 and the height 424, which ends exactly at 499.
  const QRect left(c.left(), methodEdit_->geometry().bottom() + 1 + m, c.width() / 2,
                   c.bottom() - (methodEdit_->geometry().bottom() + m));
  if (DesignBase* back = design.Create(this, kPlainLabel, QStringLiteral("AreaBackLabel"), nullptr)) {
    back->setGeometry(left);
    back->backColor = Shift(dialogBackColor, 32);
    back->borderColor = Shift(dialogBackColor, -64);
    back->borderWidth = std::max(1, S(2));
    back->show();
  }
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("GroupList"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll_->setGeometry(left.adjusted(S(4), S(4), -S(4), -S(4)));
  // Qt then delivers no mouse events to the scroll area or its children; they go to what lies
  // behind.
  scroll_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const int rowWidth = scroll_->width() - S(6);
  // At scale 1 the rows repeat every 51 pixels, 48 for the text and 3 for spacing, so the third
  // starts at 102.
  const int pitch = S(48) + S(3);
  inner_ = new QWidget;
  inner_->resize(rowWidth, pitch * kRows);
  // The scroll area takes ownership of inner_, which was created without a parent.
  scroll_->setWidget(inner_);
  for (int i = 0; i < kRows; ++i) {
    // The rows are made once per layout and stay hidden until RefreshList fills them. Their names
    // count from 1, the row indices from 0.
    auto* row = qobject_cast<DesignButton*>(
        design.Create(inner_, kRowButton, QStringLiteral("ListItem%1").arg(i + 1), scroll_));
    if (!row) continue;
    row->setGeometry(0, i * pitch, rowWidth, pitch);
    row->textRect = QRect(S(4), 0, rowWidth - S(8), S(48));
    row->fontPixelSize = 18;
    row->textColor = QColor(255, 255, 255);
    row->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    row->hide();
    connect(row, &DesignButton::clicked, this, [this, i] { RowClicked(i); });
  }
  scroll_->show();

  const QRect right(left.right() + 1 + m, left.top() + m, c.right() - (left.right() + m), left.height() - 2 * m);
  groupEdit_ = new QLineEdit(this);
  groupEdit_->setObjectName(QStringLiteral("GroupName"));
  groupEdit_->setGeometry(right.left(), right.top(), right.width(), S(48));
  groupEdit_->setMaxLength(12);
  QFont f = groupEdit_->font();
  f.setPixelSize(S(18));
  groupEdit_->setFont(f);
  connect(groupEdit_, &QLineEdit::textChanged, this, &DialogObservation::edtGroupChanged);
  groupEdit_->show();

  const int bh = S(64);
  // Gives null when no button could be made, so the callers test the result before setting a text
  // or picture.
  auto button = [this](const char* name, int code, const QRect& r) {
    auto* b = qobject_cast<DesignButton*>(design.Create(this, kTextButton, QString::fromLatin1(name), nullptr));
    if (!b) return b;
    b->setGeometry(r);
    b->textRect = QRect(QPoint(0, 0), r.size());
    b->imageRect = QRect(QPoint(0, 0), r.size());
    b->fontPixelSize = 24;
    b->textColor = QColor(255, 255, 255);
    b->textFlags = Qt::AlignCenter;
    connect(b, &DesignButton::clicked, this, [this, code] { btnClicked(code); });
    b->show();
    return b;
  };
  const int wide = right.width() * 2 / 3;
  const QRect newRect(right.right() + 1 - wide, right.top() + 2 * m + bh, wide, bh);
  if (DesignButton* b = button("NewButton", kNew, newRect)) b->setText(LanguageTable::instance().TextAssist("DOB0001"));
  if (DesignButton* b = button("DeleteButton", kDelete, newRect.translated(0, bh + m)))
    b->setText(LanguageTable::instance().TextAssist("DOB0002"));
  const int narrow = right.width() / 3;
  const QRect downRect(right.left(), right.bottom() + 1 - bh, narrow, bh);
  const int side = bh * 2 / 5;
  // A button of 100 by 64 gets a 25 pixel icon at 37, 19.
  const QRect icon((narrow - side) / 2, (bh - side) / 2, side, side);
  if (DesignButton* b = button("SortDownButton", kDown, downRect)) {
    b->SetImage(QStringLiteral("common_arrow_open.png"));
    b->imageRect = icon;
  }
  if (DesignButton* b = button("SortUpButton", kUp, downRect.translated(0, -(bh + m)))) {
    b->SetImage(QStringLiteral("common_arrow_close.png"));
    b->imageRect = icon;
  }
  // Comes last, because it fills and enables the widgets made above.
  RefreshList();
}

// Keeps the selection if its row still shows a group, so btnClicked sets selected_ beforehand to
// say which row to choose. Otherwise the selection drops to -1 and the name edit is emptied and
// disabled.
void DialogObservation::RefreshList() {
  groups_.clear();
  if (ScenarioSet* set = Set()) set->SlotFrameNames(g_iGuideIndex, groups_);
  bool selectedShown = false;
  for (int i = 0; i < kRows; ++i) {
    auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(i + 1));
    if (!row) continue;
    row->hide();
    row->checked = false;
    // A scenario with more than eight groups shows its first eight.
    if (i >= groups_.size()) continue;
    row->setText(Shown(groups_[i]));
    row->show();
    if (i == selected_) selectedShown = true;
  }
  if (selectedShown) {
    if (auto* row = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(selected_ + 1))) {
      row->checked = true;
      row->update();
    }
    RowClicked(selected_);
    return;
  }
  selected_ = -1;
  if (groupEdit_) {
    const QSignalBlocker block(groupEdit_);
    groupEdit_->clear();
    groupEdit_->setEnabled(false);
  }
  UpdateButtons();
}

// Group 0 can be renamed but not deleted or moved, and no group can move above it, so moving up
// starts at row 2. With five groups, row 1 allows delete and down, row 4 delete and up. btnClicked
// repeats these limits.
void DialogObservation::UpdateButtons() {
  const int count = int(groups_.size());
  const int last = ShownRows() - 1;
  if (groupEdit_) groupEdit_->setEnabled(selected_ >= 0);
  auto enable = [this](const char* name, bool on) {
    if (DesignBase* b = design.find(QString::fromLatin1(name))) {
      b->setEnabled(on);
      b->update();
    }
  };
  enable("NewButton", count < kRows);
  enable("DeleteButton", selected_ >= 1);
  enable("SortUpButton", selected_ >= 2);
  enable("SortDownButton", selected_ >= 1 && selected_ < last);
}

// selected_ is set before UpdateButtons, which depends on it. A row outside the groups gives an
// empty name.
void DialogObservation::RowClicked(int row) {
  selected_ = row;
  for (int i = 0; i < kRows; ++i)
    if (auto* b = FindDesign<DesignButton>(design, QStringLiteral("ListItem%1").arg(i + 1))) {
      b->checked = i == row;
      b->update();
    }
  UpdateButtons();
  if (groupEdit_) {
    // Without the blocker, showing a name would reach edtGroupChanged as though it had been typed.
    const QSignalBlocker block(groupEdit_);
    groupEdit_->setText(row >= 0 ? Shown(groups_.value(row)) : QString());
  }
}

// Code 103 selects row 3; a code below 100 gives a negative row and thus no selection.
void DialogObservation::SetSelectedList(int index) { RowClicked(index - 100); }

// The first argument of EditFrame picks the operation: 1 adds, 2 deletes, 5 moves and, in
// edtGroupChanged, 4 renames.
void DialogObservation::btnClicked(int code) {
  g_LogWriter.writeLine(QStringLiteral("btnClicked:%1").arg(code), 2);
  ScenarioSet* set = Set();
  if (!set) return;
  const int method = g_iGuideIndex;
  int done = 0;
  switch (code) {
    case kNew:
      if (groups_.size() >= kRows) return;
      // The index just past the present groups, so the refresh selects the row that the longer
      // list gains.
      selected_ = int(groups_.size());
      done = set->EditFrame(1, method, 0, 0, 0, QString());
      break;
    case kDelete:
      if (selected_ < 1) return;
      done = set->EditFrame(2, method, selected_, 0, 0, QString());
      selected_ = -1;
      break;
    case kUp:
      if (selected_ < 2) return;
      // Row 3 goes to row 2 of the same method, and selected_ follows so that the moved group
      // stays selected.
      done = set->EditFrame(5, method, selected_, method, selected_ - 1, QString());
      --selected_;
      break;
    case kDown:
      if (selected_ < 1 || selected_ >= ShownRows() - 1) return;
      done = set->EditFrame(5, method, selected_, method, selected_ + 1, QString());
      ++selected_;
      break;
    default:
      return;
  }
  if (done) {
    // Any mode above 1 makes AgCustomGuideUnsaved true.
    g_iCustomGuideMode = 3;
    RefreshList();
  }
}

// Runs on each change of the text, so a name is written to the set while it is being typed.
void DialogObservation::edtGroupChanged(QString strText) {
  if (selected_ < 0 || selected_ >= groups_.size()) return;
  // groups_ may hold a language key while the edit shows its text. Comparing with both keeps an
  // unchanged display from replacing the key with its translation.
  if (strText == groups_[selected_] || strText == Shown(groups_[selected_])) return;
  ScenarioSet* set = Set();
  if (set && set->EditFrame(4, g_iGuideIndex, selected_, 0, 0, strText)) {
    g_iCustomGuideMode = 3;
    RefreshList();
  }
}

// MethodName returns the text kept here until ReloadRules resets the entries.
void DialogObservation::edtObservationChanged(QString strText) {
  // Shown only: no entry of the scenario set takes a typed name, so nothing
  // is written and the guide is not marked as edited.
  if (g_iGuideIndex >= 0 && g_iGuideIndex < ScenarioSet::kSlots) entries_[size_t(g_iGuideIndex)].Spare = strText;
}
