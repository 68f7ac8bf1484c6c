/*
 * Lays the turret's positions out as rows named buttonPosition1, buttonPosition2 and so on, and
 * finds them again by those names whenever texts or marks change. positionCount must be set before
 * Layout, which creates one row for each position. A tap passes through buttonClicked to
 * RotatePosition, which hands the choice on and then marks the row that CurrentPosition reports.
 */
#include "DialogTurretList.h"

#include <QScrollArea>

#include "AppConfig.h"
#include "DialogEnv.h"
#include "PopupRules.h"

namespace {
constexpr DesignCode kRow = 0x2010000000010002ull;
}  // namespace

DialogTurretList::DialogTurretList(QWidget* parent) : DialogTurretBase(parent) {}

DialogTurretList::~DialogTurretList() = default;

void DialogTurretList::Layout(int code) {
  const double s = DialogScale();
  DialogTurretBase::Layout(code);
  if (!scrollArea || !contentWidget) return;
  // At scale 1 a row is 48 high with a gap of 3, so row 3 starts at 102.
  const int rowHeight = Scaled(48, s), step = rowHeight + Scaled(3, s);
  const int width = contentWidget->width();
  int y = 0;
  for (int n = 1; n <= positionCount; ++n) {
    if (auto* row = qobject_cast<DesignButton*>(design.Create(contentWidget, kRow, QStringLiteral("buttonPosition%1").arg(n), scrollArea))) {
      row->setGeometry(0, y, width, rowHeight);
      row->fontPixelSize = 18;
      row->textColor = Qt::white;
      if (code == 5) {
        row->textFlags = kTextLeftMiddle;
        row->textRect = QRect(Scaled(18, s), 0, width - 2 * Scaled(18, s), rowHeight);
      } else {
        row->textRect = QRect(0, 0, width, rowHeight);
      }
      connect(row, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
    }
    y += step;
  }
  int end = y;
  if (code == 5) {
    // With six rows at scale 1, y is 306, the link line starts at 317 and the content ends at 357.
    const int lineY = y + Scaled(8, s) + Scaled(3, s);
    AddLinkCheck(contentWidget, QPoint(0, lineY), 18, scrollArea);
    end = lineY + Scaled(32, s) + Scaled(8, s);
  }
  // At least as high as the viewport, so a short list still fills it.
  contentWidget->resize(width, std::max(scrollArea->viewport()->height(), end));
  AddGhost();
}

void DialogTurretList::PrepareShow() {
  DialogTurretBase::PrepareShow();
  for (int n = 1; n <= positionCount; ++n) {
    DesignBase* row = design.find(QStringLiteral("buttonPosition%1").arg(n));
    if (!row) continue;
    // Passive follows the choice flag for the whole list, while enabling is decided per position
    // for item 5.
    row->passive = !choiceEnabled;
    if (itemCode == 5) row->setEnabled(!popups::PositionDisabled(5, n));
  }
}

void DialogTurretList::UpdatePositions() {
  for (int n = 1; n <= positionCount; ++n) {
    auto* row = qobject_cast<DesignButton*>(design.find(QStringLiteral("buttonPosition%1").arg(n)));
    if (!row) continue;
    row->setText(popups::PositionTexts(itemCode, n, false).value(0));
    const bool marked = modePositions.contains(n);
    if (row->sensored != marked) {
      row->sensored = marked;
      row->update();
    }
  }
  UpdateCurrentMark();
}

void DialogTurretList::UpdateCurrentMark() {
  const int current = CurrentPosition();
  for (int n = 1; n <= positionCount; ++n) {
    auto* row = qobject_cast<DesignButton*>(design.find(QStringLiteral("buttonPosition%1").arg(n)));
    if (!row) continue;
    row->down = false;
    row->pressed = false;
    row->checked = n == current;
    row->update();
  }
}

void DialogTurretList::RotatePosition(int n) {
  popups::ChooseTurretPosition(itemCode, n, true, true);
  UpdateCurrentMark();
}
