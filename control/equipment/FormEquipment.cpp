/*
 * Shows the microscope's slots, lets the user pick a part for each and sends the choices to the
 * body. Refresh builds the working state: dedicated_ is the edit copy, and description_ holds the
 * slots with their chosen entries. Clicks arrive as numbers in buttonClicked, which changes the
 * selection or state; a slot click opens the popup, and popupButtonClicked writes the pick back.
 * Send checks the rules and calls SendToMic, which updates the mirror g_sDedicated only after an
 * answer or when nothing has to be sent. The mouse handlers share one press between dragging the
 * list and clicking a button.
 */
#include "FormEquipment.h"
#include "SendEndText.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>
#include <algorithm>
#include <cmath>

#include "AppConfig.h"
#include "DataFolders.h"
#include "DialogList.h"
#include "DrivingState.h"
#include "EquipmentChecks.h"
#include "EquipmentHost.h"
#include "EquipmentRules.h"
#include "InertiaScroll.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "ActiveLink.h"
#include "ProcessFlags.h"
#include "RecordSettings.h"
#include "StatusControl.h"
#include "FormScale.h"
#include "DesignCode.h"

namespace {

constexpr int kFormSettings = 4000;
constexpr int kFormEquipment = 5000;

constexpr DesignCode kMainBack = 0x1000000100000008ULL;
constexpr DesignCode kFlatTextButton = 0x2010000000010002ULL;
constexpr DesignCode kTabLabel = 0x1000000400000010ULL;
constexpr DesignCode kTabButton = 0x2010000400100040ULL;
constexpr DesignCode kAreaButton = 0x2010040000000001ULL;
constexpr DesignCode kTabletPartButton = 0x2010000000002000ULL;
constexpr DesignCode kPopupRows = 0x2020500000000100ULL;

// The phone list shows the slots in reading order, so its widgets and its click codes (5136 to
// 5171) reach as far as the flat list can.
constexpr int kPhoneParts = EquipmentDescription::kMaxFlatParts;
const QColor kWhite(255, 255, 255);
const QColor kFrame(255, 213, 0);
const QColor kFrameBack(255, 213, 0, 40);
const QColor kErrorText(255, 170, 200);

}  // namespace

QString FormEquipment::Indexed(const char* name, int n) { return QString::fromLatin1(name) + QString::number(n); }

FormEquipment::FormEquipment(QWidget* parent) : QWidget(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FormEquipment"));
  resize(800, 800);
  QFont f = font();
  f.setPointSize(20);
  setFont(f);
  setAttribute(Qt::WA_AcceptTouchEvents);
  description_.Clear();
  CreateTitleBar();
  if (Phone())
    CreatePhoneWidgets();
  else
    CreateTabletWidgets();

  popup_ = new DialogList(this);
  popup_->setObjectName(QStringLiteral("EquipmentPartPopup"));
  popup_->rowFontSize = popup_->rowFontSize * 2 / 3;
  popup_->rowDesignCode = kPopupRows;
  popup_->resize(popup_->width() + S(60), popup_->height());
  popup_->hide();
  connect(popup_, &DialogBase::PressedPopupButton, this, &FormEquipment::popupButtonClicked);

  // Only phones have partScroll_, so inertia_ stays null on tablets and is tested before use in
  // code that both share.
  if (partScroll_) {
    inertia_ = new InertiaScroll(this);
    inertia_->SetMultiplier(3);
    inertia_->SetScale(Scale());
    connect(inertia_->timeLine(), &QTimeLine::frameChanged, this, &FormEquipment::scrollInertia);
  }
}

FormEquipment::~FormEquipment() = default;

// Read anew at each call, while the widgets are made once in the constructor: the value has to
// stay on the same side of 2 for the form's life, or GetSelectedPart and the mouse handlers no
// longer fit the widgets that exist.
bool FormEquipment::Phone() const { return g_iScreenType >= 2; }

QString FormEquipment::T(const char* key) const { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

QScrollArea* FormEquipment::List() const { return partScroll_ ? partScroll_ : tabScroll_; }

// Goes by the working copy, so the layout and the rules follow the stage-up button at once, before
// anything is sent.
bool FormEquipment::StageUp() const { return IsStageUp(dedicated_); }

// ---- construction ----

void FormEquipment::CreateTitleBar() {
  auto button = [this](DesignCode code, const QString& name, const char* image, int click) {
    // Create may return null, and then the callers skip the styling. The code passed must make a
    // DesignButton, since the cast below is not checked.
    DesignBase* b = design_.Create(this, code, name, nullptr);
    if (!b) return b;
    if (image) b->SetImage(QString::fromLatin1(image));
    connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, click] { buttonClicked(click); });
    return b;
  };
  design_.Create(this, kTitleBar, QStringLiteral("TitleBar"), nullptr);
  if (DesignBase* title = design_.Create(this, kPlainLabel, QStringLiteral("MainLabel"), nullptr)) {
    title->fontPixelSize = S(21);
    title->textColor = kWhite;
    title->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
  }
  button(kTitleButton, QStringLiteral("ReturnButton"), "Return.png", 5101);
  if (g_appConfig.langReloadButton || g_appConfig.langFullDebug)
    button(kTitleButton, QStringLiteral("LangReloadButton"), "lang_reload.png", 5102);
  if (g_appConfig.langChangeButton || g_appConfig.langFullDebug)
    button(kTitleButton, QStringLiteral("LangChangeButton"), "lang_change.png", 5103);
  // Says what it does, in words: an alert sign there read as an alert.
  if (g_appConfig.supportSimulator)
    if (DesignBase* b = button(kTextButton, QStringLiteral("NoRegEnableButton"), nullptr, 5104)) {
      b->textColor = kWhite;
      b->fontPixelSize = S(Phone() ? 14 : 15);
    }
  design_.Create(this, kMainBack, QStringLiteral("MainBack"), nullptr);

  const bool phone = Phone();
  if (DesignBase* send = button(kTextButton, QStringLiteral("SendButton"), nullptr, 5105)) {
    send->textColor = kWhite;
    send->fontPixelSize = S(phone ? 20 : 14);
    send->firstHitOnly = !phone;
  }
  for (const auto& [name, click] : {std::pair{"StageUpButton", 5107}, std::pair{"DirectionButton", 5106}}) {
    DesignBase* b = button(phone ? kTextButton : kFlatTextButton, QString::fromLatin1(name), nullptr, click);
    if (!b) continue;
    b->textColor = kWhite;
    b->fontPixelSize = S(phone ? 20 : 16);
    if (!phone) b->backColor = kFrameBack;
  }
}

void FormEquipment::CreatePhoneWidgets() {
  partScroll_ = new QScrollArea(this);
  partScroll_->setObjectName(QStringLiteral("partScroll"));
  partScroll_->setFrameShape(QFrame::NoFrame);
  partScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  partScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  partScroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  partContent_ = new QWidget;
  partScroll_->setWidget(partContent_);
  // The list's widgets draw only: the form takes the presses and drags.
  partScroll_->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (int n = 0; n < kPhoneParts; ++n) {
    if (DesignBase* b = design_.Create(partContent_, kFlatTextButton, Indexed("PartsButton", n), partScroll_)) {
      b->fontPixelSize = S(18);
      b->textColor = kWhite;
      b->hide();
      connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, n] { buttonClicked(5136 + n); });
    }
    if (DesignBase* mark = design_.Create(partContent_, kPlainLabel, Indexed("ExclamationLabel", n), partScroll_)) {
      mark->SetImage(QStringLiteral("btn_error.png"));
      mark->hide();
    }
  }
  // Lies under the open popup and catches the clicks beside it: code 5108 closes the popup.
  if (DesignBase* ghost = design_.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr)) {
    ghost->firstHitOnly = true;
    ghost->hide();
    connect(static_cast<DesignButton*>(ghost), &DesignButton::clicked, this, [this] { buttonClicked(5108); });
  }
}

void FormEquipment::CreateTabletWidgets() {
  design_.Create(this, kTabLabel, QStringLiteral("TabLabel"), nullptr);
  if (DesignBase* top = design_.Create(this, kTabButton, QStringLiteral("TopButton"), nullptr)) {
    top->SetImage(QStringLiteral("icon_microscope.png"));
    top->fontPixelSize = S(14);
    top->textColor = kWhite;
    top->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    connect(static_cast<DesignButton*>(top), &DesignButton::clicked, this, [this] { buttonClicked(5100); });
  }
  if (DesignBase* space = design_.Create(this, kPlainLabel, QStringLiteral("GroupSpaceLabel"), nullptr))
    space->SetImage(QStringLiteral("step_Normal.png"));
  tabScroll_ = new QScrollArea(this);
  tabScroll_->setObjectName(QStringLiteral("tabScroll"));
  tabScroll_->setFrameShape(QFrame::NoFrame);
  tabScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  tabContent_ = new QWidget;
  tabScroll_->setWidget(tabContent_);
  tabScroll_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Tabs and part buttons both stand for the nine places of the open area, so the same n gives
  // 5109 + n here and 5126 + n below, and both select slot n.
  for (int n = 0; n < EquipmentArea::kMaxParts; ++n)
    if (DesignBase* tab = design_.Create(tabContent_, kTabButton, Indexed("TabButton", n), tabScroll_)) {
      tab->fontPixelSize = S(21);
      tab->smallFontPixelSize = S(16);
      tab->textColor = kWhite;
      tab->group = 1;
      tab->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
      tab->hide();
      connect(static_cast<DesignButton*>(tab), &DesignButton::clicked, this, [this, n] { buttonClicked(5109 + n); });
    }
  if (DesignBase* message = design_.Create(this, kPlainLabel, QStringLiteral("MessageLabel"), nullptr)) {
    message->fontPixelSize = S(14);
    message->textColor = kWhite;
    message->textFlags = Qt::AlignCenter;
  }
  if (DesignBase* error = design_.Create(this, kPlainLabel, QStringLiteral("ErrorMessageLabel"), nullptr)) {
    error->fontPixelSize = S(14);
    error->textColor = kErrorText;
    error->textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  }
  design_.Create(this, kPlainLabel, QStringLiteral("ImageLabel"), nullptr);
  // k is the area kind itself, which buttonClicked gets back as code - 5119: 5123 opens kind 4,
  // Upper.
  for (int k = 0; k < 6; ++k)
    if (DesignBase* b = design_.Create(this, kAreaButton, Indexed("AreaButton", k), nullptr)) {
      b->borderWidth = 2;
      b->borderColor = kFrame;
      b->backColor = kFrameBack;
      b->fontPixelSize = S(16);
      b->textColor = kWhite;
      connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, k] { buttonClicked(5119 + k); });
    }
  for (int n = 0; n < EquipmentArea::kMaxParts; ++n)
    if (DesignBase* b = design_.Create(this, kTabletPartButton, Indexed("PartsButton", n), nullptr)) {
      b->borderWidth = 2;
      b->borderColor = kFrame;
      b->backColor = kFrameBack;
      b->fontPixelSize = S(28);
      b->textColor = kWhite;
      b->textFlags = Qt::AlignCenter;
      connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, n] { buttonClicked(5126 + n); });
    }
  for (int n = 0; n < EquipmentArea::kMaxParts; ++n)
    if (DesignBase* mark = design_.Create(this, kPlainLabel, Indexed("ExclamationLabel", n), nullptr))
      mark->SetImage(QStringLiteral("btn_error.png"));
  // What the marks mean, shown while any is.
  if (DesignBase* legend = design_.Create(this, kPlainLabel, QStringLiteral("LegendLabel"), nullptr)) {
    legend->SetImage(QStringLiteral("btn_error.png"));
    legend->fontPixelSize = S(14);
    legend->textColor = kWhite;
    legend->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    legend->hide();
  }
  if (DesignBase* ghost = design_.Create(this, kCoverButton, QStringLiteral("Ghost"), nullptr)) {
    ghost->firstHitOnly = true;
    ghost->hide();
    connect(static_cast<DesignButton*>(ghost), &DesignButton::clicked, this, [this] { buttonClicked(5108); });
  }
}

// ---- entry and data ----

void FormEquipment::Refresh() {
  if (view_ < 0) view_ = 0;
  EquipmentHost* host = GetEquipmentHost();
  dedicated_ = host ? host->SettingsFormDedicated() : g_sDedicated;
  // Laid over the fresh copy before TakePartCodes, so that Load marks the unsent codes as chosen;
  // after Load they would have no effect on the slots.
  if (unsent_) {
    // The choices the body was lost with are the user's still.
    for (int item : GetEquipmentItems(dedicated_))
      if (item >= 0 && item < 100) dedicated_.sPartCodeTable[item].sPartCode = unsentCopy_.sPartCodeTable[item].sPartCode;
    dedicated_.iDIALampType = unsentCopy_.iDIALampType;
  }
  description_.TakePartCodes(dedicated_);
  const QString folder = folder_.isEmpty() ? GetDataFolder() : folder_;
  const QString copy = folder + QLatin1Char('/') + EquipmentDescription::FileName(g_iBodyModel);
  // A data folder that took no copy (full, read-only): the shipped file serves.
  description_.Load(folder_.isEmpty() && !QFileInfo::exists(copy)
                        ? QStringLiteral(":/Microscope/") + EquipmentDescription::FileName(g_iBodyModel)
                        : copy);
  // Unsent choices count as a change, so the return button still asks before they are given up.
  modified_ = unsent_;
  // The old indexes mean nothing for the newly loaded slots, so no area and no slot stays
  // selected.
  area_ = part_ = -1;
  scrollStart_ = 0;
  messages_.clear();
  moved_ = false;
  offerNotRegistered_ = false;
  Relayout();
}

// Compares with the codes the slots were loaded with, not with the user's picks, so editing alone
// makes no difference here. A blank code and "--------" count as the same.
bool FormEquipment::PartCodesDiffer(const QmcDedicated& record) const {
  auto norm = [](const QString& code) { return code.trimmed().isEmpty() ? QStringLiteral("--------") : code; };
  for (int item : GetEquipmentItems()) {
    if (item < 0 || item >= EquipmentDescription::kItemCount) continue;
    if (norm(description_.mountedCodes[size_t(item)]) != norm(PartCodeOfItem(record, item))) return true;
  }
  return false;
}

// Refresh drops the user's picks unless unsent_ is set, so a record with the same part codes must
// leave the form alone. The popup closes first, because it edits a slot that Load is about to
// replace.
void FormEquipment::OnDedicatedDataChanged() {
  if (!PartCodesDiffer(g_sDedicated)) return;
  HidePopup();
  Refresh();
}

void FormEquipment::HidePopup() {
  if (popupOpen_) {
    popup_->hide();
    popupOpen_ = false;
  }
  if (DesignBase* ghost = design_.find(QStringLiteral("Ghost"))) ghost->hide();
}

// ---- queries ----

EquipmentArea* FormEquipment::CurrentArea() {
  if (area_ < 0 || view_ < 0) return nullptr;
  return description_.AreaOfKind(area_);
}

// part_ counts differently by screen: on a phone it is a place in the flat list, on a tablet a
// place in the open area. Thus 12 can be a slot on a phone but gives null on a tablet, where
// places end at 8. Callers have to allow for null, which also stands for a place the description
// file leaves free.
EquipmentPart* FormEquipment::GetSelectedPart() {
  if (part_ < 0) return nullptr;
  if (Phone()) return part_ < description_.FlatCount() ? &description_.Flat(part_) : nullptr;
  EquipmentArea* area = CurrentArea();
  if (!area || part_ >= EquipmentArea::kMaxParts || !area->parts[size_t(part_)].used()) return nullptr;
  return &area->parts[size_t(part_)];
}

bool FormEquipment::IsAreaMirrored() const {
  return (area_ == 4 && IsInvertedStand(dedicated_)) || (area_ == 5 && !IsInvertedStand(dedicated_));
}

// Without stage-up the tier words are cut wherever they occur: "FL_Turret_Upper" becomes
// "FL_Turret". A stage-up body keeps them unless force is set, since there they tell two slots
// apart. The final trim takes off the blank that Load put behind the tier word.
QString FormEquipment::DisplayPartName(const QString& name, bool force) const {
  if (StageUp() && !force) return name.trimmed();
  QString out = name;
  for (const QString& cut : {QStringLiteral("_Upper"), QStringLiteral("_Lower"), QStringLiteral("Upper_"),
                             QStringLiteral("Lower_"), T("EME0009"), T("EME0010")})
    if (!cut.isEmpty()) out.remove(cut);
  return out.trimmed();
}

// Replaces messages_ and notes which area they belong to, so that ChoiceChanged can run the same
// check again. An area of -1 runs every rule, as Send does.
bool FormEquipment::CheckArea(int area) {
  EquipmentCheckContext c;
  c.stageUp = StageUp();
  c.offline = g_bOffline;
  c.firmwareV210 = ActiveFirmwareAtLeast(QStringLiteral("V2.10"));
  messages_.clear();
  messagesArea_ = area;
  for (const QString& key : CheckEquipmentArea(description_, area, c)) messages_ << LanguageTable::instance().Text(key);
  return messages_.isEmpty();
}

void FormEquipment::ChoiceChanged() {
  modified_ = true;
  // The header shows what holds for the choices now, never an old verdict.
  if (!messages_.isEmpty()) CheckArea(messagesArea_);
}

// ---- buttons ----

void FormEquipment::buttonClicked(int code) {
  if (inertia_) inertia_->Stop();
  MainWindowServices* window = GetMainWindowServices();
  // Codes 5100 to 5108 are single commands that return from here; the higher ranges carry an index
  // and go on to the selection below.
  switch (code) {
    case 5100:
      // Broken rules keep the user in the area; only a consistent one gives way to the whole view.
      if (!CheckArea(area_)) {
        if (window) window->ShowMessage(JoinEquipmentMessages(messages_), kMsgOk);
      } else {
        area_ = part_ = -1;
      }
      Relayout();
      return;
    case 5101:
      if (modified_ && window && window->ShowMessage(T("EME0001"), kMsgOk | kMsgCancel) != kMsgOk) return;
      // Leaving gives up the choices of an unfinished send; otherwise the next Refresh would bring
      // them back.
      unsent_ = false;
      if (window) window->Transition(kFormSettings, kFormEquipment);
      return;
    case 5102:
      LanguageTable::instance().ReloadCaptions();
      Relayout();
      return;
    case 5103:
      LanguageTable::instance().ToggleKeyDisplay();
      Relayout();
      return;
    case 5104:
      // Lets the popup offer entry 0 from now on, which takes a slot back to not registered;
      // Refresh turns this off again.
      offerNotRegistered_ = true;
      Relayout();
      return;
    case 5105:
      Send();
      return;
    case 5106: {
      // Any text but "Inverted" turns into "Inverted", so a blank stand direction does too.
      QString& stand = dedicated_.sPartCodeTable[emeiStandDirection].sPartCode;
      stand = stand == QLatin1String("Inverted") ? QStringLiteral("Standard") : QStringLiteral("Inverted");
      ChoiceChanged();
      Relayout();
      return;
    }
    case 5107:
      SetStageUpText(dedicated_, !IsStageUp(dedicated_));
      ChoiceChanged();
      Relayout();
      return;
    case 5108:
      HidePopup();
      Relayout();
      return;
    default:
      break;
  }
  // The slot and area buttons; each range stops at its last widget.
  if (code >= 5109 && code < 5109 + EquipmentArea::kMaxParts) {
    if (area_ >= 0) part_ = code - 5109;
  } else if (code >= 5119 && code < 5119 + 6) {
    area_ = code - 5119;
    view_ = area_ >= 4 ? 1 : 0;
  } else if (code >= 5126 && code < 5126 + EquipmentArea::kMaxParts) {
    part_ = code - 5126;
  } else if (code >= 5136 && code < 5136 + kPhoneParts) {
    part_ = code - 5136;
  } else {
    return;
  }
  if (part_ >= 0 && GetSelectedPart()) OpenPartPopup();
  if (view_ >= 0) Relayout();
}

void FormEquipment::Send() {
  MainWindowServices* window = GetMainWindowServices();
  // With no window each question is answered kMsgOk, so the Yes/No question below counts as not
  // agreed.
  auto show = [window](const QString& text, int mask) { return window ? window->ShowMessage(text, mask) : kMsgOk; };
  if (!CheckArea(-1)) {
    show(JoinEquipmentMessages(messages_), kMsgOk);
    Relayout();
    return;
  }
  const bool stageUp = StageUp();
  // This only offers: on No the slots stay at 0 and the send goes on, with the form staying open
  // afterwards.
  if (HasUnregisteredParts(description_, stageUp) && show(T("EME0013"), kMsgYes | kMsgNo) == kMsgYes) {
    for (int n = 0; n < description_.FlatCount(); ++n) {
      EquipmentPart& p = description_.Flat(n);
      if (p.used() && IsSlotApplicable(p.item, stageUp) && p.chosen == 0) p.chosen = 1;
    }
  }
  const SendEnd end = SendToMic();
  switch (end.outcome) {
    case SendOutcome::kRefused:
      show(T("EME0003"), kMsgOk);
      Relayout();
      return;
    case SendOutcome::kNotSent:
      show(SendEndText(end), kMsgOk);
      Relayout();
      return;
    case SendOutcome::kLost:
      // The window has said that the body is gone and offered to connect
      // again; the choices wait here for it.
      return;
    case SendOutcome::kAnswered:
      break;
  }
  modified_ = false;
  show(T("EME0002"), kMsgOk);
  if (!HasUnregisteredParts(description_, stageUp)) {
    if (window) window->Transition(kFormSettings, kFormEquipment);
    return;
  }
  // SendToMic has changed the mirror, so the codes to compare with are taken again; with the old
  // ones OnDedicatedDataChanged would see a difference and reload the form.
  description_.TakePartCodes(dedicated_);
  Relayout();
}

SendEnd FormEquipment::SendToMic() {
  // Made before g_sDedicated is written below, as the plan takes the mirror's old state as input.
  const EquipmentSendPlan plan = PlanEquipmentSend(description_, dedicated_, g_sDedicated);
  if (!plan.lampLog.isEmpty()) g_LogWriter.writeLine(plan.lampLog, 1);
  MicSendService* sender = GetMicSendService();
  if (!IsOfflineOrManualBody()) {
    // How the Send ended is the link's to say; only what the body answered
    // whole is taken, and what it never had stays the user's.
    const SendEnd end = SendToBody([&plan](BodyQueue& frames) {
                          // Metadata is added only when Dedicated returned something other than 0,
                          // so it does not go to a connected body on its own.
                          if (frames.Dedicated(plan.copy) != 0 && plan.sendMeta) frames.MetaData(plan.meta);
                        }).Wait();
    // Stored before the outcome is sorted out, so whichever end keeps the edits, the next Refresh
    // puts them back over the codes it reads.
    if (end.EditsStay()) {
      unsent_ = true;
      unsentCopy_ = plan.copy;
    }
    switch (end.outcome) {
      case SendOutcome::kAnswered:
        break;
      case SendOutcome::kLost:
        // Nothing of it is known to have reached the body.
        g_LogWriter.writeLine(QStringLiteral("[[E]] FormEquipment::SendToMic  the microscope was lost during the send"), 1);
        return end;
      case SendOutcome::kNotSent:
        g_LogWriter.writeLine(QStringLiteral("[[E]] FormEquipment::SendToMic  nothing was sent"), 1);
        return end;
      case SendOutcome::kRefused:
        g_LogWriter.writeLine(QStringLiteral("[[E]] FormEquipment::SendToMic  dedicated send refused"), 1);
        return end;
    }
  }
  // Reached after a full answer or when nothing is sent at all; from here the plan's copy is what
  // the form and the mirror go by.
  unsent_ = false;
  dedicated_ = plan.copy;
  g_sDedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_PART_CODES;
  EquipmentHost* host = GetEquipmentHost();
  // Each code is written to the mirror before the host is told, as the control state is to be
  // worked out from the changed codes.
  for (int item : GetEquipmentItems(g_sDedicated)) {
    if (item < 0 || item >= 100) continue;
    g_sDedicated.sPartCodeTable[item].sPartCode = dedicated_.sPartCodeTable[item].sPartCode;
    if (host) host->ApplyControlStateForItem(item);
  }
  if (dedicated_.uiDedicatedUsageMask & QMC_DEDICATED_MASK_DIA_LAMP_TYPE) {
    g_sDedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_DIA_LAMP_TYPE;
    g_sDedicated.iDIALampType = dedicated_.iDIALampType;
    g_LogWriter.writeLine(QStringLiteral("[[E]] FormEquipment::SendToMic  DIA mem updated g_sDedicated.iDIALampType=%1")
                              .arg(dedicated_.iDIALampType),
                          1);
  }
  // Nothing leaves here: the window and the link decide so.
  if (plan.sendMeta && sender && IsOfflineOrManualBody())
    SendToBody([&plan](BodyQueue& frames) { frames.MetaData(plan.meta); }).AsUsersSend();
  // Where nothing is sent, the program's records are all there is of what the
  // user entered: kept at exit from now on, on a first run too.
  if (IsOfflineOrManualBody()) MarkMicRecordsValid();
  return SendEnd::Answered();
}

// ---- the part popup ----

int FormEquipment::BuildPopupItems() {
  popupTexts_.clear();
  popupValues_.clear();
  const EquipmentPart* slot = GetSelectedPart();
  if (!slot) return 0;
  // popupValues_ leads from a row back to its entry, because entries left out shift the rows. With
  // entry 0 left out, entries 1 to 3 offered and 3 chosen, the rows carry 1, 2 and 3, and checkRow
  // is 2. A chosen entry that is not offered leaves checkRow at 0, so the first row is checked
  // instead.
  int checkRow = 0;
  for (int i = 0; i < std::min(int(slot->entries.size()), EquipmentPart::kMaxEntries); ++i) {
    const EquipmentPartEntry& e = slot->entries[i];
    if (e.code.isEmpty()) break;
    if (i == 0 && !offerNotRegistered_) continue;
    // The body's reported units are asked only when not offline. Entry 0 and entry 1 of the lamp
    // slot skip the question, so they stay on offer whatever the body reports.
    if (!g_bOffline && i != 0 && !(i == 1 && slot->item == emeiPillar_DIA_Lamp) && !IsEntryAllowedByStatus(*slot, i))
      continue;
    popupTexts_ << (e.name.isEmpty() ? e.code : e.code + QLatin1Char('\n') + e.name);
    popupValues_ << i;
    if (i == slot->chosen) checkRow = int(popupTexts_.size()) - 1;
  }
  return checkRow;
}

void FormEquipment::OpenPartPopup() {
  popupOpen_ = true;
  // The ghost covers the whole form and is raised first, the popup last; the other way round the
  // ghost would take the popup's clicks.
  if (DesignBase* ghost = design_.find(QStringLiteral("Ghost"))) {
    ghost->hide();
    ghost->move(0, 0);
    ghost->resize(size());
    ghost->show();
    ghost->raise();
  }
  const EquipmentPart* slot = GetSelectedPart();
  const bool registered = slot && slot->chosen != 0;
  QString title = slot ? DisplayPartName(slot->displayName, false) : QString();
  if (!registered) title += QStringLiteral("  ") + T("EME0014");
  popup_->SetTitleText(title);
  popup_->SetErrorIconShown(!registered);
  popup_->ClearItems();
  const int checkRow = BuildPopupItems();
  for (int r = 0; r < popupTexts_.size(); ++r) popup_->AddRow(popupTexts_[r], popupValues_[r]);
  popup_->SetCheckedOnly(popupTexts_.isEmpty() ? -1 : checkRow);
  popup_->SetButtonTexts({T("SET_BTN_CANCEL"), T("SET_BTN_OK")});
  popup_->MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  popup_->show();
  popup_->Layout(-1);
  popup_->raise();
}

void FormEquipment::popupButtonClicked(int index) {
  if (popup_->isVisible()) {
    // Index 1 is OK, by the order given to SetButtonTexts; another button closes the popup without
    // taking the pick.
    if (index == 1) {
      int last = -1;
      for (int r = 0; r < popup_->checked.size(); ++r)
        if (popup_->checked.at(r)) last = r;
      EquipmentPart* slot = GetSelectedPart();
      if (last >= 0 && slot) {
        // The row's value is an index into entries, not the row number. An unchanged pick is no
        // edit and leaves modified_ alone.
        const int value = popup_->values.value(last).toInt();
        if (value != slot->chosen) {
          slot->chosen = value;
          ChoiceChanged();
        }
      }
    }
    popup_->hide();
    popupOpen_ = false;
  }
  if (DesignBase* ghost = design_.find(QStringLiteral("Ghost"))) ghost->hide();
  Relayout();
}

// ---- dragging the list ----

void FormEquipment::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressPoint_ = event->position().toPoint();
  QScrollArea* list = List();
  const QScrollBar* bar = list ? list->verticalScrollBar() : nullptr;
  // A drag starts only inside a list that has something to scroll; elsewhere the press is for the
  // buttons alone.
  if (bar && bar->minimum() != bar->maximum() && list->isVisible() && list->geometry().contains(pressPoint_)) {
    scrollStart_ = bar->value();
    dragging_ = true;
    if (inertia_) {
      inertia_->Stop();
      inertia_->AddSample(pressPoint_.y(), true);
    }
  }
  // The press goes to the buttons also when a drag may follow; the release decides which of the
  // two it was.
  design_.MousePress(pressPoint_);
  QWidget::mousePressEvent(event);
}

void FormEquipment::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (dragging_) {
    const int distance = pos.y() - pressPoint_.y();
    // Measured from the press, not from the last move: with scrollStart_ at 100, a pull from y 300
    // up to 260 gives a distance of -40 and sets 140.
    List()->verticalScrollBar()->setValue(scrollStart_ - distance);
    // Once set it stays until the release, so a drag that returns to its start still does not
    // count as a click.
    if (std::abs(distance) >= S(Phone() ? 15 : 12)) moved_ = true;
    if (inertia_) inertia_->AddSample(pos.y(), false);
  }
  design_.MouseMove(pos);
}

void FormEquipment::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (dragging_) {
    QScrollBar* bar = List()->verticalScrollBar();
    bar->setValue(scrollStart_ - (pos.y() - pressPoint_.y()));
    if (!Phone()) {
      if (std::abs(bar->value() - scrollStart_) <= S(4)) QWidget::mouseReleaseEvent(event);
    } else if (std::abs(bar->value() - scrollStart_) > S(4)) {
      // scrollInertia adds its frames to scrollStart_, so the glide has to start from where the
      // finger let go.
      scrollStart_ = bar->value();
      inertia_->AddSample(pos.y(), false);
      inertia_->StartInertiaScroll(false);
    } else {
      QWidget::mouseReleaseEvent(event);
      inertia_->Stop();
    }
    dragging_ = false;
  }
  if (!moved_) {
    design_.MouseRelease(pos);
  } else {
    // After a real drag design_ is not told of the release, so the pressed look is taken off here
    // instead.
    ClearPartButtonLooks();
    moved_ = false;
  }
}

void FormEquipment::scrollInertia(int frame) {
  if (!partScroll_) return;
  QScrollBar* bar = partScroll_->verticalScrollBar();
  // frame is the whole distance since the release, not a step: from 140, frame 25 sets 165.
  // QScrollBar keeps the value within its range, and the test below ends the glide at either end.
  bar->setValue(scrollStart_ + frame);
  if (bar->value() <= bar->minimum() || bar->value() >= bar->maximum()) inertia_->Stop();
}

void FormEquipment::ClearPartButtonLooks() {
  const bool stageUp = StageUp();
  for (int n = 0; n < description_.FlatCount(); ++n) {
    if (description_.Flat(n).RectFor(stageUp).isEmpty()) continue;
    for (const char* name : {"PartsButton", "TabButton"}) {
      // A tablet has part buttons for nine places only, while FlatCount can reach 36, so null is
      // normal here.
      auto* b = FindDesign<DesignButton>(design_, Indexed(name, n));
      if (!b || !(b->pressed || b->down || b->checked) || QString::fromLatin1(name) == QLatin1String("TabButton")) continue;
      b->pressed = b->down = b->checked = false;
      b->repaint();
    }
  }
}
