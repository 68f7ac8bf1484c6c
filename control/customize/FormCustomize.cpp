/*
 * Builds the two pages on which a pad's buttons are arranged, one for the home grid and one for
 * the two-column stage grid, on a common base that holds the editor. Enter loads the chosen saved
 * set, or the current configuration, into the editor and resets the edit. Relayout places the
 * common parts, sizes the scroll area, and then lays out the source tiles and the destination
 * cells. The home page deletes and recreates its cells on each build because the row count can
 * change; the stage page creates them once and only moves them.
 */
#include "FormCustomize.h"

#include <QScrollArea>
#include <QScrollBar>

#include "ActiveLink.h"
#include "AccessoryMask.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "HomeLayout.h"
#include "PadLayouts.h"
#include "ProcessFlags.h"
#include "FormScale.h"

using namespace customize;

namespace {
bool StageAxis() { return (ActiveAccessoryMask() & (ACC_ZSTAGE | ACC_XYSTAGE)) != 0; }
// Grid indexes hold a row (home) in one decimal digit; placing divides by rows - 1.
int HomeRows() { return std::clamp(g_design.remocon_button_row, 2, 9); }

// The same button ends the page or the delete mode, so its text follows the mode. A missing button
// is tolerated.
void SetDoneText(DesignBase* button, bool deleteMode) {
  if (!button) return;
  button->setText(deleteMode ? QStringLiteral("Back") : QStringLiteral("Done"), true);
}

void DesignerSettings(QWidget* page, const QString& name) {
  page->setObjectName(name);
  page->resize(800, 800);
  QFont f = page->font();
  f.setPointSize(16);
  page->setFont(f);
  page->setAutoFillBackground(true);
  page->setWindowTitle(QStringLiteral("Customize"));
}

QScrollArea* MakeDestArea(QWidget* page, bool vertical) {
  auto* area = new QScrollArea(page);
  area->setObjectName(QStringLiteral("scrollButtonAreaDest"));
  area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  area->setFrameShape(QFrame::NoFrame);
  // The pages size the content widget themselves; a resizable scroll area would override that
  // size. The style sheet below matches the content by its object name, ButtonAreaDest.
  area->setWidgetResizable(false);
  area->setStyleSheet(QStringLiteral("QScrollArea, QWidget#ButtonAreaDest { background: transparent; }"));
  return area;
}
}  // namespace

// ---- Home-Custom ----

FormCustomize::FormCustomize(QWidget* parent) : FormCustomizeBase(Pad::Home, parent) {
  DesignerSettings(this, QStringLiteral("FormCustomize"));
  editor.rows = HomeRows();
  editor.columns = HomeColumns(editor.rows);
  BuildPage();
  destScroll_ = MakeDestArea(this, false);
  destArea_ = new QWidget;
  destArea_->setObjectName(QStringLiteral("ButtonAreaDest"));
  // The content widget is created without a parent; setWidget hands its ownership to the scroll
  // area.
  destScroll_->setWidget(destArea_);
  BuildEffects();
  if (DesignBase* l = manage.find(QStringLiteral("DestLabel"))) l->setText(QStringLiteral("Home Icons"));
}

void FormCustomize::Enter(int fromFormId) {
  if (DesignBase* xyz = manage.find(QStringLiteral("XYZButton"))) {
    xyz->setEnabled((g_iBodyModel == 0 || g_iBodyModel == 1) && fromFormId == 1001);
    xyz->setText(StageAxis() ? QStringLiteral("XYZ") : QStringLiteral("Live"), true);
  }
  const auto& sets = g_appConfig.remoconLayouts;
  // An index outside the saved sets, such as a negative one, selects the current button layout.
  QList<int> start = customSetIndex >= 0 && customSetIndex < sets.size() ? sets[customSetIndex].list
                                                                          : g_appConfig.remoconButton;
  // A layout of another length (an older file) is completed, never indexed past its end.
  if (start.size() != kRemoconButtonCount) pads::DefaultPadLayout(kPadFormHome, start);
  editor.layout = start;
  // A changed row count needs new cells and a new column count. The layout is assigned first
  // because Relayout also refreshes the cells.
  if (editor.rows != HomeRows()) Relayout();
  ResetEdit();
}

QString FormCustomize::CurrentSetName() const {
  const auto& sets = g_appConfig.remoconLayouts;
  return customSetIndex >= 0 && customSetIndex < sets.size() ? sets[customSetIndex].name : QString();
}

void FormCustomize::DeleteModeChanged() { SetDoneText(manage.find(QStringLiteral("HomeButton")), editor.deleteMode); }

// The result is false in both cases. When the base agrees to leave, the save-name dialog opens
// instead of the page closing here.
bool FormCustomize::LeaveRequested() {
  if (FormCustomizeBase::LeaveRequested()) OpenSaveNameDialog(true);
  return false;
}

// The step between columns before scaling: a 100-wide cell plus the gap of 8, or no gap on a
// phone. It has to agree with the spacing used in BuildDestGrid.
int FormCustomize::DestPitch() const { return S(100 + (Phone() ? 0 : 8)); }

void FormCustomize::Relayout() {
  int top = 0, content = 0;
  LayoutCommon(top, content);
  const int W = width();
  const int gap = Phone() ? 0 : 8;
  // Five cells and the four gaps between them fit the view, 532 units without a phone layout;
  // further columns are reached by scrolling.
  const int wd = S(500 + 4 * gap);
  if (Phone())
    destScroll_->setGeometry(S(11) + (W - S(22) - wd) / 2, top + S(11), wd, std::max(1, content - S(24)));
  else
    destScroll_->setGeometry(W - S(16) - wd, top, wd, std::max(1, content - (g_iScreenType == 0 ? S(2) : S(1))));
  // The scroll area has its geometry by now, which BuildDestGrid needs for the row spacing and the
  // minimum content width.
  LayoutSourceGrid();
  RefreshSourceTiles();
  BuildDestGrid();
  RefreshDestCells();
}

// Old cells are found by the counts recorded at the last build, since the row setting may have
// changed in the meantime.
void FormCustomize::BuildDestGrid() {
  for (int c = 1; c <= builtColumns_; ++c)
    for (int r = 1; r <= builtRows_; ++r) {
      const QString name = QStringLiteral("ButtonDest%1_%2").arg(c).arg(r);
      if (DesignBase* cell = manage.find(name)) {
        // The entry is removed before the delete: a QPointer turns null once its object is gone
        // and would no longer match this cell.
        manage.widgets.removeAll(QPointer<DesignBase>(cell));
        delete cell;
      }
    }
  editor.rows = HomeRows();
  editor.columns = HomeColumns(editor.rows);
  const int R = editor.rows;
  const int t = Phone() ? S(8) : 0;
  const int H = destScroll_->height() - S(4) - (Phone() ? S(8) : 0);
  const int gx = Phone() ? 0 : S(8);
  // Spreads the spare height over the R - 1 gaps; HomeRows keeps R at 2 or more, so the divisor is
  // never 0. At scale 1 with no top offset, H = 532 and 5 rows give 32 / 4 = 8. H = 460 would give
  // -10, which is limited to an overlap of 6.
  const int gy = std::max((H - S(100 * R) - t) / (R - 1), S(-6));
  int lastX = 0;
  for (int c = 1; c <= editor.columns; ++c)
    for (int r = 1; r <= R; ++r) {
      DesignCustom* cell = CreateCell(destArea_, c, r);
      if (!cell) continue;
      lastX = (S(100) + gx) * (c - 1);
      cell->move(lastX, (S(100) + gy) * (r - 1) + t);
      cell->show();
    }
  builtColumns_ = editor.columns;
  builtRows_ = R;
  // Ends at the right edge of the last column: at scale 1 with gaps, 14 columns give 100 + 1404 =
  // 1504. A narrower grid is widened to the scroll area.
  destArea_->resize(std::max(S(100) + lastX, destScroll_->width()), std::max(1, H));
}

// ---- XYZ-Custom ----

FormXyzCustomize::FormXyzCustomize(QWidget* parent) : FormCustomizeBase(Pad::Stage, parent) {
  DesignerSettings(this, QStringLiteral("FormXyzCustomize"));
  // Rounds up to 35 rows, giving 70 cells for 69 functions. Two-digit rows are fine here because
  // the stage index keeps the column in the units digit.
  editor.rows = (kStageFunctions + 1) / 2;
  editor.columns = 2;
  BuildPage();
  destScroll_ = MakeDestArea(this, true);
  auto* area = dynamic_cast<DesignCustom*>(
      manage.Create(nullptr, 0x4000000000000000, QStringLiteral("ButtonAreaDest"), nullptr));
  if (area) area->SetCustomKind(2);
  // If the managed widget is not a DesignCustom, a plain QWidget takes its place, so the cells
  // still have a parent.
  destArea_ = area ? static_cast<QWidget*>(area) : new QWidget;
  destArea_->setObjectName(QStringLiteral("ButtonAreaDest"));
  // This width matters later: BuildDestGrid derives the margin and gap from it.
  destArea_->resize(S(218), S(224));
  destScroll_->setWidget(destArea_);
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= editor.rows; ++r)
      if (DesignCustom* cell = CreateCell(destArea_, c, r)) cell->show();
  BuildEffects();
}

void FormXyzCustomize::Enter(int fromFormId) {
  // The way to the home page is open only when this page was entered from form 1.
  if (DesignBase* home = manage.find(QStringLiteral("HomeButton"))) home->setEnabled(fromFormId == 1);
  if (DesignBase* l = manage.find(QStringLiteral("DestLabel")))
    l->setText(StageAxis() ? QStringLiteral("XYZ Icons") : QStringLiteral("Live Icons"), true);
  const auto& sets = g_appConfig.xyzLayouts;
  QList<int> start =
      customSetIndex >= 0 && customSetIndex < sets.size() ? sets[customSetIndex].list : g_appConfig.xyzButton;
  if (start.size() != kXyzButtonCount) pads::DefaultPadLayout(kPadFormXyz, start);
  editor.layout = start;
  // Unlike the home page, no Relayout is needed here, as the number of rows and columns is fixed.
  ResetEdit();
}

QString FormXyzCustomize::SaveDialogTitle() const {
  return StageAxis() ? QStringLiteral("Save Display (XYZ)") : QStringLiteral("Save Display (Live)");
}

QString FormXyzCustomize::CurrentSetName() const {
  const auto& sets = g_appConfig.xyzLayouts;
  return customSetIndex >= 0 && customSetIndex < sets.size() ? sets[customSetIndex].name : QString();
}

void FormXyzCustomize::DeleteModeChanged() { SetDoneText(manage.find(QStringLiteral("XYZButton")), editor.deleteMode); }

bool FormXyzCustomize::LeaveRequested() {
  if (FormCustomizeBase::LeaveRequested()) OpenSaveNameDialog(true);
  return false;
}

// Depends on destGap, which BuildDestGrid computes, so the value follows the latest layout.
int FormXyzCustomize::DestPitch() const { return S(100) + destGap; }

void FormXyzCustomize::Relayout() {
  int top = 0, content = 0;
  LayoutCommon(top, content);
  const int m = Phone() ? 11 : 16;
  destScroll_->setGeometry(width() - S(m) - S(224), top, S(224), content);
  LayoutSourceGrid();
  RefreshSourceTiles();
  BuildDestGrid();
  RefreshDestCells();
}

void FormXyzCustomize::BuildDestGrid() {
  const int w = destArea_->width();
  const int k = S(100);
  destMargin = (w - S(200)) / 3;
  // The gap takes what the two margins and cells leave, including the division remainder. At scale
  // 1, w = 218 gives margin 6 and gap 6; w = 220 would keep margin 6 and give gap 8.
  destGap = w - 2 * (destMargin + k);
  int lowest = 0;
  for (int c = 1; c <= 2; ++c)
    for (int r = 1; r <= editor.rows; ++r)
      if (DesignCustom* cell = Cell(c, r)) {
        const int y = (r - 1) * (k + destGap) + destGap;
        cell->move((c - 1) * (k + destGap) + destMargin, y);
        lowest = std::max(lowest, y);
      }
  // Leaves one gap below the last row. At scale 1 with gap 6, row 35 starts at 34 * 106 + 6 = 3610
  // and the content is 3716 high; it is never shorter than the scroll area.
  destArea_->resize(w, std::max(k + destGap + lowest, destScroll_->height()));
}
