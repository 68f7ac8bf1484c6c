/*
 * Runs the editing of a pad's button layout: tapping a source icon and a grid cell places that
 * function, tapping two cells swaps them, and holding a cell starts a delete mode. The editor
 * object holds the layout and decides what a tap means; the handlers here turn its answer into a
 * redraw or an animation, and the refresh methods repaint the tiles from its state. Taps are
 * refused while it reports an animation, so an animation path must end in FinishAnimation.
 * BuildPage has to run before BuildEffects and the layout methods, and the destination area must
 * be placed before LayoutSourceGrid measures it. Drags scroll one of the two areas and settle on a
 * whole tile, and saving emits the name before the page changes.
 */
#include "FormCustomizeBase.h"

#include <QDebug>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTapAndHoldGesture>
#include <QTimeLine>
#include <cmath>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "DialogEdit.h"
#include "EntryNotes.h"
#include "FormScale.h"
#include "InertiaScroll.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "ProcessFlags.h"
#include "SharedPopups.h"
#include "MsgBoxRules.h"

using namespace customize;

namespace {
constexpr DesignCode kPushBit = 0x0010000000000000ULL;
constexpr DesignCode kCustomCode = 0x4000000000000000ULL;
constexpr int kSaveDialogCode = 111;
constexpr int kYesCancel = kMsgYes | kMsgCancel;
// Right edge, a quarter down.
constexpr int kSavePlacement = 258;

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Movement to the left
// or up therefore rounds the same way as movement to the right or down.
int RoundHalfAway(double v) { return int(std::lround(v)); }

// Unscaled sizes for one screen type: title bar height, space around the title buttons, and height
// of the strip along the bottom. LayoutCommon passes them through S before use.
struct TypeValues {
  int title, margin, band;
};
// Screen types other than 1 and 2 share the default row, so an unexpected value still gives a
// usable layout.
TypeValues ForScreen() {
  switch (g_iScreenType) {
    case 1: return {36, 24, 60};
    case 2: return {32, 12, 60};
    default: return {48, 24, 82};
  }
}
}  // namespace

// The pad and its source codes are set before any widget exists because BuildPage makes one tile
// per code, and CreateCell derives its grid index from the pad.
FormCustomizeBase::FormCustomizeBase(Pad pad, QWidget* parent) : QWidget(parent) {
  editor.pad = pad;
  editor.sourceCodes = SourceCodes(pad);
  grabGesture(Qt::TapAndHoldGesture);
}

FormCustomizeBase::~FormCustomizeBase() = default;

// Tiles are found by object name, so the name format must stay the same as in BuildPage. The
// delete tile is fetched this way too. The result is null when no such tile was made, and callers
// check for that.
DesignCustom* FormCustomizeBase::SourceTile(int code) const {
  return FindDesign<DesignCustom>(manage, QStringLiteral("ButtonSrc%1").arg(code));
}

// Column and row count from 1, as in the refresh loops. The name must match the one given in
// CreateCell.
DesignCustom* FormCustomizeBase::Cell(int column, int row) const {
  return FindDesign<DesignCustom>(manage, QStringLiteral("ButtonDest%1_%2").arg(column).arg(row));
}

bool FormCustomizeBase::Phone() { return g_iScreenType == 2; }

bool FormCustomizeBase::Animating() const { return editor.Animating(); }

// Creates the widgets but leaves most positions to the layout methods. LayoutCommon uses
// srcScroll_ and srcArea_ without a null check, so it must not run before this.
void FormCustomizeBase::BuildPage() {
  const QColor white(255, 255, 255);
  auto make = [&](const char* name, DesignCode code) {
    return manage.Create(this, code, QString::fromLatin1(name), nullptr);
  };
  auto title = [&](DesignBase* w, const QString& text) {
    if (!w) return;
    w->setText(text);
    w->textColor = white;
    w->fontPixelSize = S(20);
  };
  make("TitleBar1", 0x1000000200000010);
  title(make("HomeButton", 0x2010008000010001), QStringLiteral("Home"));
  title(make("XYZButton", 0x2010008000010001), QStringLiteral("XYZ"));
  DesignBase* guide = make("AssistGuideButton", 0x2010008000010001);
  title(guide, QStringLiteral("Assist Guide"));
  if (guide) guide->setEnabled(false);
  make("BackGround", 0x1000000100000008);
  if (!Phone()) {
    if (DesignBase* w = make("SrcBackGround", 0x1000000000000001)) w->backColor = QColor(255, 255, 255, 83);
    for (const char* name : {"SrcLabel", "DestLabel"})
      if (DesignBase* w = make(name, 0x1000000000000001)) {
        w->textColor = white;
        w->fontPixelSize = S(12);
        w->textFlags = (Qt::AlignLeft | Qt::AlignTop).toInt();
      }
    if (DesignBase* w = manage.find(QStringLiteral("SrcLabel"))) w->setText(QStringLiteral("All Icons"));
  }
  // The delete tile is a child of the page, not of the scrolling area, so it stays in place while
  // the source icons move.
  if (auto* del = dynamic_cast<DesignCustom*>(make("ButtonSrc9999", kCustomCode | kPushBit))) {
    del->SetCustomKind(Phone() ? 11 : 5);
    SetIconImage(del, kDeleteTile);
    if (Phone()) {
      del->resize(S(95), S(56));
    } else {
      del->resize(S(100), S(48));
      const int img = S(32);
      // Centres the icon in the tile: at scale 1 a 32 pixel image in a 100 by 48 tile starts at
      // (34, 8).
      del->imageRect = QRect((del->width() - img) / 2, (del->height() - img) / 2, img, img);
    }
    connect(del, &DesignButton::clicked, this, [this] { srcClicked(kDeleteTile); });
  }
  srcScroll_ = new QScrollArea(this);
  srcScroll_->setObjectName(QStringLiteral("scrollButtonAreaSrc"));
  srcScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The source icons scroll sideways on both pages, whatever direction the destination uses;
  // AreaBar relies on this.
  srcScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  srcScroll_->setFrameShape(QFrame::NoFrame);
  srcScroll_->setStyleSheet(QStringLiteral("QScrollArea, QWidget#ButtonAreaSrc { background: transparent; }"));
  srcArea_ = new QWidget;
  srcArea_->setObjectName(QStringLiteral("ButtonAreaSrc"));
  srcScroll_->setWidget(srcArea_);
  // The area must keep the size given by the layout code. If it were resized to the viewport, the
  // bar would have no range and the icons beyond the edge could not be reached.
  srcScroll_->setWidgetResizable(false);
  for (int i = 0; i < editor.sourceCodes.size(); ++i) {
    const int code = editor.sourceCodes[i];
    auto* tile = dynamic_cast<DesignCustom*>(
        manage.Create(srcArea_, kCustomCode | kPushBit, QStringLiteral("ButtonSrc%1").arg(code), srcScroll_));
    if (!tile) continue;
    // Away from the phone, codes 33 to 70 get a kind of their own. They are the same codes that
    // SetTileCaption labels as FnL, FnR or through FunctionCaption.
    tile->SetCustomKind(Phone() ? 11 : (code >= 33 && code <= 70 ? 7 : 5));
    // Phone tiles form one fixed row, so the third tile starts at twice S(95), and SourcePitch
    // must use the same step. On other screens LayoutSourceGrid sets the positions later.
    if (Phone()) tile->setGeometry(i * S(95), 0, S(95), S(56));
    else tile->resize(S(100), S(100));
    SetTileIcon(tile, code);
    SetTileCaption(tile, code);
    // The handler carries the function code rather than the list index, which is what the editor
    // expects.
    connect(tile, &DesignButton::clicked, this, [this, code] { srcClicked(code); });
  }
  if (Phone()) srcArea_->resize(int(editor.sourceCodes.size()) * S(95), S(56));
}

// Needs the title buttons from BuildPage, since they are looked up by name here; one that is not
// found is skipped and left without a click handler.
void FormCustomizeBase::BuildEffects() {
  if (DesignBase* fly = manage.Create(this, 0x1000000000000001, QStringLiteral("EffectSetIcon"), nullptr)) {
    fly->resize(S(72), S(36));
    fly->backColor = QColor(55, 55, 55);
    fly->textColor = Qt::white;
    fly->fontPixelSize = S(14);
    fly->imageRect = fly->rect();
    fly->textRect = fly->rect();
    fly->hide();
    flyingTile_ = fly;
  }
  // Covers the whole page while the save dialog is open. A click on it arrives in buttonClicked as
  // code 3 and closes the dialog without saving.
  if (DesignBase* ghost = manage.Create(this, 0x2010000000000080, QStringLiteral("Ghost"), nullptr)) {
    ghost->firstHitOnly = true;
    ghost->hide();
    connect(qobject_cast<DesignButton*>(ghost), &DesignButton::clicked, this, [this] { buttonClicked(3); });
  }
  // The numbers are form ids that buttonClicked hands on to the page transition.
  for (const auto& b : {std::pair{"HomeButton", 0}, std::pair{"XYZButton", 1000}})
    if (auto* w = FindDesign<DesignButton>(manage, QString::fromLatin1(b.first)))
      connect(w, &DesignButton::clicked, this, [this, c = b.second] { buttonClicked(c); });
  // Sixty frames over 300 ms match the 5 ms update interval, so a frame is one small step. The
  // effect methods read the end frame from the line, so the range can change without touching
  // them.
  for (QTimeLine** line : {&swapTimeLine_, &setTimeLine_}) {
    *line = new QTimeLine(300, this);
    (*line)->setFrameRange(0, 60);
    (*line)->setUpdateInterval(5);
    (*line)->setEasingCurve(QEasingCurve::Linear);
  }
  connect(swapTimeLine_, &QTimeLine::frameChanged, this, &FormCustomizeBase::effectSwap);
  connect(setTimeLine_, &QTimeLine::frameChanged, this, &FormCustomizeBase::effectSet);
  // This duration and range are only a starting point: mouseReleaseEvent sets both again to suit
  // the distance before it starts the line.
  scrollTimeLine = new QTimeLine(500, this);
  scrollTimeLine->setFrameRange(0, 100);
  scrollTimeLine->setUpdateInterval(5);
  scrollTimeLine->setEasingCurve(QEasingCurve::Linear);
  connect(scrollTimeLine, &QTimeLine::frameChanged, this, &FormCustomizeBase::effectScroll);
  inertia = new InertiaScroll(this);
  inertia->SetScale(Scale());
  connect(inertia->timeLine(), &QTimeLine::frameChanged, this, &FormCustomizeBase::scrollInertia);
}

// Places the parts both pages share and returns where the destination area may go. At scale 1 with
// the default sizes and a height of 800, the title takes 48 and the strip 82, which leaves a
// contentHeight of 670.
void FormCustomizeBase::LayoutCommon(int& contentTop, int& contentHeight) {
  const int W = width(), H = height();
  const TypeValues v = ForScreen();
  const int T = S(v.title), M = S(v.margin), band = S(v.band);
  if (DesignBase* w = manage.find(QStringLiteral("TitleBar1"))) w->setGeometry(0, 0, W, T);
  const int B = (Phone() ? S(6) : S(7)) * 20;
  if (DesignBase* w = manage.find(QStringLiteral("HomeButton"))) w->setGeometry(M, 0, B, T);
  if (DesignBase* w = manage.find(QStringLiteral("XYZButton"))) w->setGeometry(B + 2 * M, 0, B, T);
  if (DesignBase* w = manage.find(QStringLiteral("AssistGuideButton"))) w->setGeometry(2 * B + 3 * M, 0, B + S(20), T);
  int deleteWidth = 0;
  if (DesignBase* del = manage.find(QStringLiteral("ButtonSrc9999"))) {
    del->move(0, H - band);
    deleteWidth = del->width();
  }
  // The lower bound keeps the width positive when the page is narrower than the delete tile, as
  // can happen before the first real size arrives. On larger screens LayoutSourceGrid replaces
  // this geometry.
  srcScroll_->setGeometry(deleteWidth, H - band, std::max(1, W - deleteWidth), band);
  // The area only grows here, so a phone row wider than the page keeps its full length and stays
  // scrollable.
  srcArea_->resize(std::max(srcArea_->width(), W), std::max(srcArea_->height(), band));
  contentTop = T;
  contentHeight = std::max(1, H - band - contentTop);
  if (DesignBase* bg = manage.find(QStringLiteral("BackGround"))) {
    if (Phone()) {
      bg->setGeometry(0, contentTop, W, contentHeight);
    } else {
      // On larger screens the background also runs behind the bottom strip, and the content starts
      // S(14) lower to leave room for the labels, which have that same height.
      bg->setGeometry(0, contentTop, W, band + contentHeight);
      contentTop += S(14);
    }
  }
  if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->setGeometry(0, 0, W, H);
}

// Fits the source grid into the space left of the destination area, so destScroll_ must already
// have its final geometry. The phone keeps the single row from BuildPage.
void FormCustomizeBase::LayoutSourceGrid() {
  if (Phone()) return;
  const QRect dest = destScroll_->geometry();
  // On the home pad the source grid takes as many rows as the layout being edited. The stage page
  // follows its configured row count but uses at least two.
  const int R = editor.pad == Pad::Home ? editor.rows : std::max(2, g_design.remocon_button_row);
  const int P = S(108);
  const int n = int(editor.sourceCodes.size());
  // Rounds up so that a part-filled last column still counts: 41 tiles in 5 rows give (41 + 4) / 5
  // = 9 columns.
  const int K = (n + R - 1) / R;
  // Shows as many whole columns as fit left of the destination, but at least one. With dest.x() at
  // 450 and a pitch of 108 four fit, making the view 424 wide and starting at 13; further columns
  // are reached by scrolling.
  const int V = std::max(1, std::min(K, dest.x() / std::max(1, P)));
  const int width = S(100 * V + 8 * (V - 1));
  srcScroll_->setGeometry((dest.x() - width) / 2, dest.y(), width, dest.height());
  if (DesignBase* del = manage.find(QStringLiteral("ButtonSrc9999"))) {
    // Right-aligns the delete tile with the destination area and centres it in the space between
    // that area and the bottom of the page.
    const int b = dest.y() + dest.height() - 1;
    del->move(dest.x() + dest.width() - 1 - del->width(), b + (height() - b - del->height()) / 2);
  }
  // The spare height is shared between the rows. With 520 available and 5 rows of 100 the gap is
  // 5; with 460 it would be -10 but is held at -6, so tiles overlap by no more than that.
  const int A = srcScroll_->height() - S(4);
  // One row has no gap to divide.
  const int gy = R > 1 ? std::max((A - S(100 * R)) / (R - 1), S(-6)) : 0;
  // Tiles fill a column from top to bottom before the next one starts: with 5 rows, index 7 lands
  // in the second column, third row.
  for (int i = 0; i < n; ++i)
    if (DesignCustom* tile = SourceTile(editor.sourceCodes[i]))
      tile->move((i / R) * (S(100) + S(8)), (i % R) * (S(100) + gy));
  srcArea_->resize(std::max(width, S(100 * K + 8 * (K - 1))), A);
  const DesignBase* bg = manage.find(QStringLiteral("BackGround"));
  const int bgY = bg ? bg->y() : dest.y();
  const int bgH = bg ? bg->height() : dest.height();
  // The panel reaches up to S(12) past the icons on each side, but less when they sit closer to
  // the page edge, so it never starts left of the page.
  const int e = std::min(srcScroll_->x(), S(12));
  if (DesignBase* w = manage.find(QStringLiteral("SrcBackGround")))
    w->setGeometry(srcScroll_->x() - e, bgY, width + 2 * e, bgH);
  if (DesignBase* w = manage.find(QStringLiteral("SrcLabel"))) {
    w->setGeometry(srcScroll_->x(), bgY, width, S(14));
    w->textRect = w->rect();
  }
  if (DesignBase* w = manage.find(QStringLiteral("DestLabel"))) {
    w->setGeometry(dest.x(), bgY, dest.width(), S(14));
    w->textRect = w->rect();
  }
  for (const char* name : {"SrcBackGround", "SrcLabel", "DestLabel"})
    if (DesignBase* w = manage.find(QString::fromLatin1(name))) w->lower();
  // Lowered last so that it ends up beneath the panel and labels that were just lowered; done
  // earlier, it would cover them.
  if (DesignBase* bg2 = manage.find(QStringLiteral("BackGround"))) bg2->lower();
}

// Makes one destination cell inside the given area and returns null when the design cannot be
// created. The caller still has to position it.
DesignCustom* FormCustomizeBase::CreateCell(QWidget* area, int column, int row) {
  auto* cell = dynamic_cast<DesignCustom*>(manage.Create(
      area, kCustomCode | kPushBit, QStringLiteral("ButtonDest%1_%2").arg(column).arg(row), destScroll_));
  if (!cell) return nullptr;
  cell->SetCustomKind(5);
  cell->resize(S(100), S(100));
  // The grid index is fixed for the life of the cell. A swap exchanges functions in the layout,
  // not widgets, so the index stays right afterwards.
  const int grid = CellIndex(editor.pad, column, row);
  connect(cell, &DesignButton::clicked, this, [this, grid] { destClicked(grid); });
  return cell;
}

// ---- tiles ----

void FormCustomizeBase::SetIconImage(DesignBase* w, int code) const {
  if (!w) return;
  // Cleared first, so a code without a known icon leaves the tile blank instead of showing its
  // previous image.
  w->SetImage(QString());
  if (code == kDeleteTile) {
    w->SetImage(QStringLiteral("icon_delete.png"));
  } else if (code == kClearLocus) {
    w->SetImage(QStringLiteral("Clear_Locus.png"));
  } else if (code == 15 && pads::IsEyeShutterTube()) {
    w->SetImage(QStringLiteral("EyeShutter_Open.png"));
  } else if (const pads::PadItem* item = pads::FindPadItem(code)) {
    w->SetImage(QString::fromLatin1(item->icon));
  }
}

// The badge is set back to 0 for other codes because a cell is reused for different functions and
// would otherwise keep the badge of the last one.
void FormCustomizeBase::SetTileIcon(DesignBase* w, int code) const {
  SetIconImage(w, code);
  if (auto* c = dynamic_cast<DesignCustom*>(w)) {
    if (code == 16 || code == 17 || code == 18) c->labelBadge = 5;
    else if ((code >= 20 && code <= 24) || code == 71 || code == 72) c->labelBadge = 6;
    else c->labelBadge = 0;
  }
}

void FormCustomizeBase::SetTileCaption(DesignBase* w, int code) const {
  if (!w) return;
  // A code outside the ranges below leaves this list empty, and the tile is then given no caption
  // lines.
  QStringList lines;
  if ((code >= 5 && code <= 32) || code == 71 || code == 72 || code == kClearLocus) {
    const QString key = code == kClearLocus ? QStringLiteral("DSP_CLEAR_LOCUS") : pads::PadFunctionKey(code);
    const pads::PadItem* item = pads::FindPadItem(code);
    QString english = code == kClearLocus ? QStringLiteral("Clear Locus")
                                          : QString::fromLatin1(item ? item->english : "");
    if (code == 15 && pads::IsEyeShutterTube()) english = QStringLiteral("Eye Shutter");
    lines << pads::PadText(key.toLatin1().constData(), english.toLatin1().constData());
  } else if (code == 33 || code == 34) {
    lines << (code == 33 ? QStringLiteral("FnL") : QStringLiteral("FnR"));
  } else if (code >= 35 && code <= 70) {
    lines = pads::FunctionCaption(code);
  }
  if (auto* c = dynamic_cast<DesignCustom*>(w)) {
    // More than ten characters in the first line get the smaller font: "Eye Shutter" has 11 and is
    // drawn at S(12). Calling value(0) on an empty list gives an empty string, so a tile without a
    // caption needs no special case.
    c->fontPixelSize = S(lines.value(0).size() <= 10 ? 14 : 12);
    c->SetTexts(lines, false);
  }
}

// Gathers the conditions that decide which functions can be chosen. It is read again on each
// refresh of the source tiles, so a change shows at the next one.
Availability FormCustomizeBase::CurrentAvailability() const {
  Availability a;
  a.accessoryMask = ActiveAccessoryMask();
  a.bodyModel = g_iBodyModel;
  a.eyeShutterTube = pads::IsEyeShutterTube();
  a.offline = g_bOffline;
  // The two loops cover buttons 33 to 40 and 41 to 70 without a gap, which is the range the source
  // tiles use for programmable functions.
  for (int i = 0; i < 8; ++i) a.programFunction[i] = pads::FunctionIdOfButton(33 + i);
  for (int i = 0; i < 30; ++i) a.userFunction[i] = pads::FunctionIdOfButton(41 + i);
  return a;
}

// Brings the source tiles in line with the editor: the picked one checked, those already placed
// marked, unavailable ones disabled.
void FormCustomizeBase::RefreshSourceTiles() {
  const bool wasOn = updatesEnabled();
  // Painting is switched back on at the end only if it was on at the start, so a caller that has
  // suspended updates keeps its suspension.
  if (wasOn) setUpdatesEnabled(false);
  if (DesignCustom* del = SourceTile(kDeleteTile)) {
    del->checked = editor.picked == kDeleteTile;
    del->pressed = false;
    del->setEnabled(true);
    del->update();
  }
  const Availability a = CurrentAvailability();
  for (int code : std::as_const(editor.sourceCodes)) {
    DesignCustom* tile = SourceTile(code);
    if (!tile) continue;
    tile->pressed = false;
    // In delete mode the function tiles are disabled and lose their marks, while the delete tile
    // above stays enabled because it is still needed.
    if (editor.deleteMode) {
      tile->setEnabled(false);
      tile->checked = false;
      tile->checkMark = false;
    } else {
      tile->checked = code == editor.picked;
      tile->checkMark = editor.IsPlaced(code);
      tile->setEnabled(SourceAvailable(code, a));
    }
    tile->update();
  }
  srcArea_->update();
  if (wasOn) setUpdatesEnabled(true);
}

// Redraws the grid from the layout. It is also what makes a cell show its new function once an
// animation has ended.
void FormCustomizeBase::RefreshDestCells() {
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  for (int c = 1; c <= editor.columns; ++c)
    for (int r = 1; r <= editor.rows; ++r) {
      DesignCustom* cell = Cell(c, r);
      if (!cell) continue;
      const int g = CellIndex(editor.pad, c, r);
      cell->pressed = false;
      // The two marks exclude each other: delete mode shows the cells chosen for deletion, normal
      // mode the single selected cell.
      if (editor.deleteMode) {
        cell->checked = false;
        cell->deleteMark = editor.deleteSelection.contains(g);
      } else {
        cell->checked = g == editor.selected;
        cell->deleteMark = false;
      }
      // A negative index means the cell holds none of the source functions, so both image and
      // badge must be cleared.
      const int i = editor.SourceIndexAt(g);
      if (i >= 0) {
        SetTileIcon(cell, editor.sourceCodes[i]);
      } else {
        cell->SetImage(QString());
        cell->labelBadge = 0;
      }
      cell->update();
    }
  if (destArea_) destArea_->update();
  if (wasOn) setUpdatesEnabled(true);
}

// ---- taps ----

void FormCustomizeBase::srcClicked(int code) {
  if (editor.Animating()) return;
  qDebug().noquote() << "FormCustomizeBase::srcClicked:" << code;
  // SourceClicked can switch delete mode off or on, so the old value is kept for comparison. The
  // destination cells need redrawing only when the mode has changed.
  const bool wasDeleteMode = editor.deleteMode;
  switch (editor.SourceClicked(code)) {
    case LayoutEditor::Step::StartSet: StartButtonSet(); return;
    case LayoutEditor::Step::Refresh:
      if (wasDeleteMode != editor.deleteMode) {
        DeleteModeChanged();
        RefreshDestCells();
      }
      RefreshSourceTiles();
      return;
    default: return;
  }
}

void FormCustomizeBase::destClicked(int grid) {
  if (editor.Animating()) return;
  qDebug().noquote() << "FormCustomizeBase::destClicked:" << grid;
  // Filled in by the editor for a swap: the cell selected earlier, while grid is the one tapped
  // now.
  int from = 0;
  switch (editor.DestClicked(grid, &from)) {
    case LayoutEditor::Step::StartSet: StartButtonSet(); return;
    case LayoutEditor::Step::Refresh: RefreshDestCells(); return;
    case LayoutEditor::Step::StartSwap: {
      int ca = 0, ra = 0, cb = 0, rb = 0;
      SplitCellIndex(editor.pad, from, ca, ra);
      SplitCellIndex(editor.pad, grid, cb, rb);
      DesignCustom* a = Cell(ca, ra);
      DesignCustom* b = Cell(cb, rb);
      // Without both cells no animation can run to its end, so the editor is released at once.
      // Otherwise it would go on reporting an animation and refuse further taps.
      if (!a || !b) {
        editor.FinishAnimation();
        RefreshDestCells();
        RefreshSourceTiles();
        return;
      }
      a->pressed = a->down = a->checked = false;
      // Each cell shows the function that flies into it.
      const int atA = editor.CodeAt(from), atB = editor.CodeAt(grid);
      if (atB) SetTileIcon(a, atB);
      else a->SetImage(QString());
      if (atA) SetTileIcon(b, atA);
      else b->SetImage(QString());
      // The cells trade places before the first frame and then slide home. If cell A held 5 and B
      // held 16, A now shows 16, starts where B was and moves back to its own position, so no
      // widget is left out of place.
      animFrom_ = a->pos();
      animTo_ = b->pos();
      a->move(animTo_);
      b->move(animFrom_);
      animWidgetA_ = a;
      animWidgetB_ = b;
      swapTimeLine_->start();
      return;
    }
    default: return;
  }
}

// Flies an icon between the picked source tile and the selected cell. Both must be set in the
// editor before this is called.
void FormCustomizeBase::StartButtonSet() {
  int column = 0, row = 0;
  SplitCellIndex(editor.pad, editor.selected, column, row);
  qDebug().noquote() << "### StartButtonSet:" << editor.picked << editor.selected << column << row;
  DesignCustom* a = SourceTile(editor.picked);
  DesignCustom* b = Cell(column, row);
  if (!a || !b || !flyingTile_) {
    editor.FinishAnimation();
    RefreshSourceTiles();
    RefreshDestCells();
    return;
  }
  const bool deleting = editor.picked == kDeleteTile;
  if (!deleting) {
    // The tile and the cell have different parents, so both points are converted to page
    // coordinates, in which the flying tile moves. Placing runs from tile to cell and deleting
    // from cell to tile.
    animFrom_ = a->mapTo(this, QPoint(0, 0));
    animTo_ = b->mapTo(this, b->imageRect.topLeft());
    SetIconImage(flyingTile_, editor.picked);
  } else {
    animFrom_ = b->mapTo(this, QPoint(0, 0));
    animTo_ = a->mapTo(this, a->imageRect.topLeft());
    // The function has to be read before CommitSet, which empties the cell when deleting.
    SetIconImage(flyingTile_, editor.CodeAt(editor.selected));
  }
  flyingTile_->move(animFrom_);
  flyingTile_->show();
  flyingTile_->raise();
  // The layout changes now, but a newly filled cell is not redrawn until effectSet ends, so its
  // icon does not appear before the flying one arrives.
  editor.CommitSet();
  // A deleted cell empties while its icon flies away.
  if (deleting) RefreshDestCells();
  setTimeLine_->start();
}

// Moves the flying tile in proportion to the frame: from x 100 to 400, frame 15 of 60 gives (100 *
// 45 + 400 * 15) / 60 = 175. The end frame hides it, releases the editor and redraws both sides.
void FormCustomizeBase::effectSet(int frame) {
  const int end = setTimeLine_->endFrame();
  if (frame < end) {
    if (flyingTile_)
      flyingTile_->move(RoundHalfAway(double(animFrom_.x() * (end - frame) + animTo_.x() * frame) / end),
                        RoundHalfAway(double(animFrom_.y() * (end - frame) + animTo_.y() * frame) / end));
    return;
  }
  if (flyingTile_) flyingTile_->hide();
  editor.FinishAnimation();
  RefreshSourceTiles();
  RefreshDestCells();
}

void FormCustomizeBase::effectSwap(int frame) {
  const int end = swapTimeLine_->endFrame();
  if (!animWidgetA_ || !animWidgetB_) return;
  if (frame < end) {
    auto lerp = [&](QPoint from, QPoint to) {
      return QPoint(RoundHalfAway(double(from.x() * (end - frame) + to.x() * frame) / end),
                    RoundHalfAway(double(from.y() * (end - frame) + to.y() * frame) / end));
    };
    // The start and end points are crossed because each cell began in the other's place and is on
    // its way back.
    animWidgetA_->move(lerp(animTo_, animFrom_));
    animWidgetB_->move(lerp(animFrom_, animTo_));
    return;
  }
  // Both cells are set exactly on their own positions at the end, whatever frames were skipped on
  // the way.
  animWidgetA_->move(animFrom_);
  animWidgetB_->move(animTo_);
  editor.FinishAnimation();
  RefreshDestCells();
  RefreshSourceTiles();
}

// A hold means two things: in delete mode, on the delete tile, it offers to clear the layout;
// otherwise, on a visible cell, it starts delete mode with that cell. A hold elsewhere does
// nothing.
void FormCustomizeBase::TapAndHoldAt(const QPoint& globalPos) {
  if (editor.Animating()) return;
  if (editor.deleteMode) {
    DesignCustom* del = SourceTile(kDeleteTile);
    if (!del || !QRect(del->mapToGlobal(QPoint(0, 0)), del->size()).contains(globalPos)) return;
    // The hold has pressed the tile as well, so its pressed look is removed before the message box
    // opens over the page.
    del->pressed = del->down = del->checked = false;
    del->update();
    PadHost* h = GetPadHost();
    // Only an explicit Yes clears: a box that could not be shown clears nothing.
    if (!h || h->ShowMessage(pads::PadText("REM_MSG_0023", "Clear all?"), kYesCancel) != kMsgYes) return;
    editor.ClearAll();
    RefreshSourceTiles();
    RefreshDestCells();
    return;
  }
  for (int c = 1; c <= editor.columns; ++c)
    for (int r = 1; r <= editor.rows; ++r) {
      DesignCustom* cell = Cell(c, r);
      if (!cell || !cell->isVisible()) continue;
      if (!QRect(cell->mapToGlobal(QPoint(0, 0)), cell->size()).contains(globalPos)) continue;
      // The editor may refuse the cell, and then neither the mode nor the display changes.
      if (!editor.EnterDeleteMode(CellIndex(editor.pad, c, r))) return;
      cell->pressed = cell->down = false;
      DeleteModeChanged();
      RefreshSourceTiles();
      RefreshDestCells();
      return;
    }
}

bool FormCustomizeBase::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* g = static_cast<QGestureEvent*>(event);
    if (auto* hold = static_cast<QTapAndHoldGesture*>(g->gesture(Qt::TapAndHoldGesture)))
      if (hold->state() == Qt::GestureFinished)
        TapAndHoldAt(QPoint(RoundHalfAway(hold->position().x()), RoundHalfAway(hold->position().y())));
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// Calls the derived page's layout, since the arrangement of the destination area differs between
// the two.
void FormCustomizeBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// ---- leaving and saving ----

bool FormCustomizeBase::LeaveRequested() {
  // The first request to leave in delete mode ends only that mode and keeps the page open;
  // returning false stops buttonClicked from changing the page. A second request then goes
  // through.
  if (editor.deleteMode) {
    editor.LeaveDeleteMode();
    DeleteModeChanged();
    RefreshSourceTiles();
    RefreshDestCells();
    return false;
  }
  return true;
}

void FormCustomizeBase::buttonClicked(int code) {
  // Code 3 comes from the ghost tile and closes the dialog as a cancel, without emitting
  // notificationSave.
  if (code == 3) {
    OpenSaveNameDialog(false);
    return;
  }
  if (code != 0 && code != 1000) return;
  if (LeaveRequested())
    if (PadHost* h = GetPadHost()) h->Transition(code, -1);
}

void FormCustomizeBase::OpenSaveNameDialog(bool show) {
  SharedPopupHost* host = GetSharedPopupHost();
  if (!show) {
    // Closing hides the ghost as well, because while visible it would catch the clicks meant for
    // the page.
    if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) ghost->hide();
    if (auto* d = host ? qobject_cast<DialogEdit*>(host->GetSubDialog(kSaveDialogCode)) : nullptr) {
      d->messages.clear();
      d->hide();
    }
    return;
  }
  if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) {
    ghost->show();
    ghost->raise();
  }
  auto* dialog = host ? qobject_cast<DialogEdit*>(host->PrepareSubDialog(kSaveDialogCode)) : nullptr;
  if (!dialog) return;
  dialog->SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("Save")});
  connect(dialog, &DialogBase::PressedPopupButton, this, &FormCustomizeBase::saveClicked);
  dialog->SetTitleText(SaveDialogTitle());
  dialog->maxLength = 64;
  dialog->editFontSize = S(48);
  dialog->multiLine = false;
  dialog->password = false;
  dialog->labelText = pads::PadText("REM_ITM_0008", "Name");
  dialog->requireText = true;
  dialog->text = CurrentSetName();
  // Created at the first opening and reused afterwards; the page owns it as its parent.
  if (!nameValidator_)
    nameValidator_ = new QRegularExpressionValidator(QRegularExpression(SetNamePattern()), this);
  dialog->SetValidator(nameValidator_);
  // The validator refuses a key without a word: the entry says what it takes.
  dialog->messages = entrynotes::NotesFor(SetNamePattern());
  dialog->lineEditor->setText(dialog->text);
  dialog->MovePopupTo(kSavePlacement);
  dialog->Layout(0);
  dialog->show();
  dialog->raise();
}

void FormCustomizeBase::saveClicked(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* dialog = host ? qobject_cast<DialogEdit*>(host->GetSubDialog(kSaveDialogCode)) : nullptr;
  // The text is read before the dialog is closed and handed back. Without a dialog the name is
  // empty, which counts as not saving.
  const QString name = dialog ? dialog->lineEditor->text() : QString();
  OpenSaveNameDialog(false);
  // A name read back from an older settings file may break the rule: it is
  // mended rather than lost with the edit.
  const QString saved = SanitizedSetName(name);
  // Index 1 is Save, following the order given to SetButtonTexts. A name that is empty after
  // mending is reported as not saved, just like Cancel.
  if (index == 1 && !saved.isEmpty()) emit notificationSave(saved, true);
  else emit notificationSave(QString(), false);
  // An enabled Home button leads to form 0 and a disabled or absent one to form 1000. The
  // notification goes out first, so a directly connected receiver is called before the page
  // changes.
  const DesignBase* home = manage.find(QStringLiteral("HomeButton"));
  if (PadHost* h = GetPadHost()) h->Transition(home && home->isEnabled() ? 0 : 1000, -1);
}

// Hands the layout over and leaves the editor without one, so a second call returns an empty list.
// The caller's previous content is replaced.
void FormCustomizeBase::TakeLayout(QList<int>& out) {
  out = editor.layout;
  editor.layout.clear();
}

void FormCustomizeBase::ClearLayout() { editor.layout.clear(); }

// Starts a new edit on the layout already in the editor. The icon of code 15 and the captions are
// set again because they depend on the tube type and on the assigned functions, which may have
// changed since BuildPage.
void FormCustomizeBase::ResetEdit() {
  if (flyingTile_) flyingTile_->hide();
  editor.Reset(editor.layout);
  DeleteModeChanged();
  if (DesignCustom* tile = SourceTile(15)) SetTileIcon(tile, 15);
  for (int code : std::as_const(editor.sourceCodes)) SetTileCaption(SourceTile(code), code);
  RefreshSourceTiles();
  RefreshDestCells();
}

// ---- scrolling the two areas ----

int FormCustomizeBase::SourcePitch() const { return Phone() ? S(95) : S(108); }

QScrollBar* FormCustomizeBase::AreaBar(bool source) const {
  if (source) return srcScroll_->horizontalScrollBar();
  return DestVertical() ? destScroll_->verticalScrollBar() : destScroll_->horizontalScrollBar();
}

// Rounds a scroll value to the nearest whole tile, with an exact half going down. With a pitch of
// 108, 250 becomes 216 and 275 becomes 324. The result is then held within the bar's range, so the
// last stop may not be a multiple of the pitch.
int FormCustomizeBase::SnapValue(bool source, int v) const {
  const int p = std::max(1, source ? SourcePitch() : DestPitch());
  const QScrollBar* bar = AreaBar(source);
  const int n = v / p + (v % p > p / 2 ? 1 : 0);
  return std::max(bar->minimum(), std::min(bar->maximum(), n * p));
}

void FormCustomizeBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressPoint = event->position().toPoint();
    const QPoint at = mapFromGlobal(QPoint(RoundHalfAway(event->globalPosition().x()),
                                           RoundHalfAway(event->globalPosition().y())));
    draggingSource = draggingDest = false;
    QScrollBar* src = AreaBar(true);
    QScrollBar* dst = AreaBar(false);
    // An area can be dragged only if its bar has a range to move through; the source area is
    // tested first, so at most one flag is set.
    if (src->minimum() != src->maximum() && srcScroll_->geometry().contains(at)) {
      draggingSource = true;
      scrollStart = src->value();
    } else if (destScroll_ && dst->minimum() != dst->maximum() && destScroll_->geometry().contains(at)) {
      draggingDest = true;
      scrollStart = dst->value();
    }
    // Both kinds of movement stop here, so a touch catches a gliding area and the drag continues
    // from the value just stored.
    scrollTimeLine->stop();
    inertia->Stop();
    // The stage page's column scrolls up and down; everything else sideways.
    if (draggingDest && DestVertical()) inertia->AddSample(pressPoint.y(), true);
    else if (draggingSource || draggingDest || !DestVertical()) inertia->AddSample(pressPoint.x(), true);
    manage.MousePress(pressPoint);
  }
  QWidget::mousePressEvent(event);
}

void FormCustomizeBase::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (draggingSource || draggingDest) {
    const bool vertical = draggingDest && DestVertical();
    // The content follows the finger: moving 30 pixels left or up raises the bar value by 30. The
    // distance is measured from the press point, so errors do not add up from move to move.
    const int d = vertical ? pressPoint.y() - pos.y() : pressPoint.x() - pos.x();
    AreaBar(draggingSource)->setValue(scrollStart + d);
    inertia->AddSample(vertical ? pos.y() : pos.x(), false);
  }
  manage.MouseMove(pos);
  QWidget::mouseMoveEvent(event);
}

void FormCustomizeBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (draggingSource || draggingDest) {
    const bool source = draggingSource;
    const bool vertical = !source && DestVertical();
    QScrollBar* bar = AreaBar(source);
    bar->setValue(scrollStart + (vertical ? pressPoint.y() - pos.y() : pressPoint.x() - pos.x()));
    inertia->AddSample(vertical ? pos.y() : pos.x(), false);
    // Read back from the bar because it limits the value to its range; a drag beyond the end must
    // not count towards the distance still to go.
    scrollStart = bar->value();
    if (inertia->StartInertiaScroll(true)) {
      // Here scrollTarget is a distance, but in the branch below it is an absolute bar value. From
      // 250 with an end frame of 200 and a pitch of 108, 450 snaps to 432, so the glide covers
      // 182.
      scrollTarget = SnapValue(source, scrollStart + inertia->EndFrame()) - scrollStart;
      // The glide finds its bar through inertiaOnSource, so the drag flags can go. The snap below
      // leaves them set, since effectScroll needs them to choose the bar and clears them when it
      // ends.
      draggingSource = draggingDest = false;
      inertiaOnSource = source;
      inertia->ScrollBy(scrollTarget);
    } else {
      scrollTarget = SnapValue(source, scrollStart);
      if (scrollTarget == scrollStart) {
        draggingSource = draggingDest = false;
      } else {
        const int p = std::max(1, source ? SourcePitch() : DestPitch());
        // The time grows with the distance, at 500 ms for a full pitch: 34 pixels of 108 take 157
        // ms in 31 frames. The lower limits keep both the duration and the frame range above zero.
        const int duration = std::max(5, std::abs(scrollTarget - scrollStart) * 500 / p);
        scrollTimeLine->setDuration(duration);
        scrollTimeLine->setFrameRange(0, std::max(1, duration / 5));
        scrollTimeLine->start();
      }
    }
  }
  manage.MouseRelease(pos);
  QWidget::mouseReleaseEvent(event);
}

// With neither flag set there is no snap in progress, so a late frame is ignored and cannot move
// an area.
void FormCustomizeBase::effectScroll(int frame) {
  if (!draggingSource && !draggingDest) return;
  QScrollBar* bar = AreaBar(draggingSource);
  const int end = scrollTimeLine->endFrame();
  if (frame < end) {
    // Multiplying before dividing keeps the integer steps even: from 250 to 216, frame 10 of 31
    // gives 240. The end frame sets the target itself, so rounding leaves no remainder.
    bar->setValue(scrollStart + (scrollTarget - scrollStart) * frame / end);
  } else {
    bar->setValue(scrollTarget);
    draggingSource = draggingDest = false;
  }
}

// The frame number is the distance travelled from scrollStart, not a share of the way. Reaching
// either end of the bar stops the glide, as further frames could not move it.
void FormCustomizeBase::scrollInertia(int frame) {
  QScrollBar* bar = AreaBar(inertiaOnSource);
  bar->setValue(scrollStart + frame);
  if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) inertia->Stop();
}
