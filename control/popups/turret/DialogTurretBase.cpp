#include "DialogTurretBase.h"

#include <QMouseEvent>

#include "AppConfig.h"
#include "DialogEnv.h"
#include "LanguageTable.h"
#include "PopupRules.h"

namespace {
constexpr DesignCode kCheckBox = 0x2010008000020001ull;
constexpr DesignCode kLabel = 0x1000000000000001ull;
constexpr DesignCode kGhost = 0x2010000000000080ull;
QString LinkCaption() {
  const QString text = LanguageTable::instance().Text(QStringLiteral("SET_ITM_0141"));
  return text.isEmpty() || text == QLatin1String("SET_ITM_0141") ? QStringLiteral("Link") : text;
}
}  // namespace

DialogTurretBase::DialogTurretBase(QWidget* parent) : DialogScroll(parent) {}

DialogTurretBase::~DialogTurretBase() = default;

void DialogTurretBase::Layout(int code) {
  itemCode = code;
  if (const popups::TurretUnit* unit = popups::FindTurretUnit(code)) numberOffset = unit->numberOffset;
  DialogScroll::Layout(0);
}

int DialogTurretBase::CurrentPosition() const { return popups::CurrentTurretPosition(itemCode); }

void DialogTurretBase::SetChoiceEnabled(bool enabled) {
  choiceEnabled = enabled;
  if (itemCode != 5) return;
  if (DesignBase* box = design.find(QStringLiteral("checkLink"))) box->setEnabled(enabled);
  if (DesignBase* text = design.find(QStringLiteral("textLink"))) {
    text->textColor = enabled ? QColor(255, 255, 255) : QColor(255, 255, 255, 77);
    text->update();
  }
}

void DialogTurretBase::PrepareShow() {
  if (itemCode != 5) return;
  if (DesignBase* text = design.find(QStringLiteral("textLink"))) text->setText(LinkCaption());
  UpdateLinkCheck();
}

void DialogTurretBase::UpdateLinkCheck() {
  if (DesignBase* box = design.find(QStringLiteral("checkLink")))
    box->SetImage(g_appConfig.objLink ? QStringLiteral("checkmark.png") : QStringLiteral("checkmark_outline.png"), true);
}

void DialogTurretBase::buttonClicked(int code) {
  if (code >= 1 && code <= positionCount) {
    if (suppressClick) {
      suppressClick = false;
      return;
    }
    if (choiceEnabled) RotatePosition(code);
  } else if (code == positionCount + 3) {
    ShowOpticsDialog(false, 0);
  } else if (code == positionCount + 9) {
    g_appConfig.objLink = !g_appConfig.objLink;
    // Written with the other program settings.
    UpdateLinkCheck();
  }
}

void DialogTurretBase::ShowOpticsDialog(bool show, int position) {
  (void)position;
  // The per-position settings dialogs are not part of this program yet, so
  // nothing opens over the popup; closing only takes the cover away.
  if (show) return;
  if (DesignBase* ghost = design.find(QStringLiteral("Ghost"))) ghost->hide();
  if (openNestedDialog >= 0) {
    openNestedDialog = -1;
    emit subDialogOpened(false, -1);
  }
  UpdateCurrentMark();
}

void DialogTurretBase::mousePressEvent(QMouseEvent* event) {
  suppressClick = false;
  DialogScroll::mousePressEvent(event);
}

void DialogTurretBase::AddLinkCheck(QWidget* parent, const QPoint& at, int fontSize, QAbstractScrollArea* scroll) {
  const double s = DialogScale();
  if (auto* box = qobject_cast<DesignButton*>(design.Create(parent, kCheckBox, QStringLiteral("checkLink"), scroll))) {
    box->setGeometry(at.x(), at.y(), Scaled(32, s), Scaled(32, s));
    box->imageRect = QRect(0, 0, box->width(), box->height());
    connect(box, &DesignButton::clicked, this, [this] { buttonClicked(positionCount + 9); });
  }
  UpdateLinkCheck();
  if (DesignBase* text = design.Create(parent, kLabel, QStringLiteral("textLink"), scroll)) {
    text->setGeometry(at.x() + Scaled(40, s), at.y(), Scaled(96, s), Scaled(32, s));
    text->fontPixelSize = fontSize;
    text->textColor = Qt::white;
    text->textFlags = 0x81;
    text->textRect = QRect(0, 0, text->width(), text->height());
    text->setText(LinkCaption());
  }
}

void DialogTurretBase::AddGhost() {
  if (auto* ghost = qobject_cast<DesignButton*>(design.Create(this, kGhost, QStringLiteral("Ghost"), nullptr))) {
    ghost->firstHitOnly = true;
    ghost->setGeometry(0, 0, width(), height());
    ghost->hide();
    connect(ghost, &DesignButton::clicked, this, [this] { buttonClicked(positionCount + 3); });
  }
}
