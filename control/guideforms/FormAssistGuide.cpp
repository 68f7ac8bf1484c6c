/*
 * Runs the assist guide's start screen: a scrolling grid of observation slots under a title bar,
 * from which a guide is started or, in custom mode, an observation is copied and edited. The
 * constructor makes the parts once; updateView rereads the slots from the shared scenario set and
 * places, shows and enables the parts. Buttons send numeric codes to buttonClicked, which changes
 * the global mode, index or auto-shot level, opens a popup or passes a slot to ChooseSlot. From
 * there StartGuide or StartAutoShot selects the step engine and OpenWizard leaves the screen. The
 * mouse handlers tell a tap from a drag and hand a finished drag to the inertia scroller.
 */
#include "FormAssistGuide.h"

#include <QTimer>

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "AgGrid.h"
#include "AgUtilities.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DialogBase.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "GuideState.h"
#include "InertiaScroll.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "FormScale.h"
#include "DesignCode.h"
#include "MsgBoxRules.h"

namespace {

// Each design length on its own, truncated to a whole pixel.

constexpr DesignCode kObservationButton = 0x2018040000001000ULL;
constexpr DesignCode kBadgeButton = 0x2010000000020002ULL;
constexpr DesignCode kCheckableTitleButton = 0x2080008000020004ULL;
constexpr DesignCode kTextTitleButton = 0x2010000000010002ULL;

// One picture per slot, in slot order. The entries from 10 on, where AddUserObservation puts its
// copies, share one picture.
const char* const kSlotPictures[ScenarioSet::kSlots] = {
    "BF.jpg",        "Ph.jpg",      "DIC.jpg",            "FL.jpg",      "Vrex.jpg",
    "IMSI.jpg",      "kohler@2x.png", "Ring@2x.png",      "Orientation@2x.png", "Vrex@2x.png",
    "startbtn_Normal.png", "startbtn_Normal.png", "startbtn_Normal.png", "startbtn_Normal.png",
    "startbtn_Normal.png", "startbtn_Normal.png"};

QString AgText(const char* key) { return LanguageTable::instance().TextAssist(QString::fromLatin1(key)); }

}  // namespace

// Siblings made later lie above earlier ones, so the order here is also the stacking order: the
// background first, then the scroll area, the title bar, the popups and the ghost. Geometry and
// visibility are mostly left to updateView, so the form has its final layout only after activate
// or refresh.
FormAssistGuide::FormAssistGuide(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormAssistGuide"));
  setAttribute(Qt::WA_AcceptTouchEvents);
  QFont f = font();
  f.setPointSize(20);
  setFont(f);
  setAutoFillBackground(true);
  setWindowTitle(QStringLiteral("Assist Guide"));
  resize(1024, 695);
  // The scenarios are loaded before any widget shows them.
  AgReloadXml(1);

  const bool phone = Phone();
  const QColor white(255, 255, 255);
  auto make = [this](QWidget* parent, DesignCode code, const QString& name, QAbstractScrollArea* clip) {
    return manage.Create(parent, code, name, clip);
  };
  make(this, kPlainLabel, QStringLiteral("MainBack"), nullptr);
  if (DesignBase* custom = make(this, kPlainLabel, QStringLiteral("MainCustom"), nullptr)) {
    custom->backColor = QColor(0, 56, 144);
    // The custom-guide area is drawn framed, so that it reads as a mode of its own.
    custom->borderColor = QColor(120, 170, 255);
    custom->borderWidth = std::max(1, S(2));
    custom->hide();
  }

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("AssistGuideScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // LayOutGrid fixes the content's size itself; a resizable widget would be stretched to the
  // viewport instead.
  scroll_->setWidgetResizable(false);
  // The scroll area covers MainBack and MainCustom, so it must be transparent for the panel colour
  // and the custom-mode frame to show through.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("AssistGuideContent"));
  scroll_->setWidget(content_);

  // The slot number travels in the click code: slot 3 sends 2103, and buttonClicked takes off the
  // 2100 again.
  for (int i = 0; i < ScenarioSet::kSlots; ++i) {
    DesignBase* b = make(content_, kObservationButton, MakeIndexedName(QStringLiteral("Observation"), i), scroll_);
    b->SetImage(QString::fromLatin1(kSlotPictures[i]));
    b->hide();
    connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, i] { buttonClicked(2100 + i); });
  }
  // A badge sends the same code as its observation button. Outside custom mode a tap on it
  // therefore leads ChooseSlot to show why the slot is unavailable.
  for (int i = 0; i < ScenarioSet::kSlots; ++i) {
    DesignBase* b = make(content_, kBadgeButton, MakeIndexedName(QStringLiteral("ObsErrMsg"), i), scroll_);
    b->SetImage(QStringLiteral("exclamation.png"));
    b->hide();
    connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, i] { buttonClicked(2100 + i); });
  }
  for (int i = 0; i < ScenarioSet::kSlots; ++i) {
    DesignBase* t = make(content_, kPlainLabel, MakeIndexedName(QStringLiteral("ObservationText"), i), scroll_);
    t->textFlags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap;
    t->hide();
  }
  const int titleFont = S(phone ? 14 : 21);
  for (const char* name : {"ObservationlTitleLabel", "PartialLineLabel", "PartialTitleLabel"}) {
    DesignBase* t = make(content_, kPlainLabel, QString::fromLatin1(name), nullptr);
    t->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    t->fontPixelSize = titleFont;
    t->textColor = white;
    t->hide();
  }
  if (DesignBase* line = manage.find(QStringLiteral("PartialLineLabel"))) line->backColor = QColor(80, 80, 80);

  make(this, kTitleBar, QStringLiteral("TitleBar"), nullptr);
  if (DesignBase* title = make(this, kPlainLabel, QStringLiteral("MainLabel"), nullptr)) {
    title->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    title->fontPixelSize = titleFont;
    title->textColor = white;
  }
  // One row per title bar button. A button whose exists is false is not made at all; later lookups
  // by name find nothing and LayOutTitleBar gives it no room.
  struct TitleButton {
    const char* name;
    DesignCode code;
    const char* image;
    const char* text;
    int clickCode;
    bool exists;
  };
  const bool custom = g_appConfig.assistUserCustom;
  const bool autoShot = g_appConfig.autoShotAssistGuide;
  // The settings are read here once, so a change to one of them adds or removes its button only
  // when the form is made anew. The click codes must match the cases in buttonClicked; the place
  // in the bar is decided in LayOutTitleBar, not by this order.
  const TitleButton buttons[] = {
      {"HomeButton", kTitleButton, "common_HOME.png", nullptr, 2000, true},
      {"DisplayButton", kTitleButton, "icon_show_hide.png", nullptr, 2009, g_appConfig.testAssistDisplayObs},
      {"FileButton", kTitleButton, "icon_settingcopy.png", nullptr, 2008, custom},
      {"CustomButton", kCheckableTitleButton, "icon_usercustom.png", nullptr, 2007, custom && !phone},
      {"DeleteButton", kTitleButton, "icon_delete.png", nullptr, 2010, custom && !phone},
      {"LangReloadButton", kTitleButton, "lang_reload.png", nullptr, 2002,
       g_appConfig.langReloadButton || g_appConfig.langFullDebug},
      {"LangChangeButton", kTitleButton, "lang_change.png", nullptr, 2003,
       g_appConfig.langChangeButton || g_appConfig.langFullDebug},
      {"AutoShotButton", kBadgeButton, "Live_Play_64x64.png", nullptr, 2004, autoShot},
      {"AutoShotSubButton", kTextTitleButton, nullptr, "Sub", 2005, autoShot},
      {"AutoShotHintButton", kTextTitleButton, nullptr, "Hint", 2006, autoShot},
      // Says what it does, in words: an alert sign there read as an alert.
      {"ErrMsgHideButton", kTextButton, nullptr, "", 2001, g_appConfig.supportSimulator},
  };
  for (const TitleButton& t : buttons) {
    if (!t.exists) continue;
    DesignBase* b = make(this, t.code, QString::fromLatin1(t.name), nullptr);
    if (t.image) b->SetImage(QString::fromLatin1(t.image));
    if (t.text) {
      b->setText(QString::fromLatin1(t.text));
      b->fontPixelSize = S(t.code == kTextButton ? (phone ? 14 : 15) : 14);
      b->textColor = white;
      b->textFlags = Qt::AlignCenter;
    }
    // Copied out for the lambda, which outlives the local table that t refers to.
    const int code = t.clickCode;
    connect(static_cast<DesignButton*>(b), &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
  }

  // The popups of the setting files and the observation lists.
  edit_ = new DialogEdit(this);
  edit_->setObjectName(QStringLiteral("AssistGuideTextEntry"));
  edit_->hide();
  listA_ = new DialogList(this);
  listA_->setObjectName(QStringLiteral("AssistGuideListA"));
  listA_->hide();
  listB_ = new DialogList(this);
  listB_->setObjectName(QStringLiteral("AssistGuideListB"));
  listB_->hide();
  // All three popups report to the same slot as the observation editor, which SetObservationEditor
  // connects later.
  for (DialogBase* popup : {static_cast<DialogBase*>(edit_), static_cast<DialogBase*>(listA_),
                            static_cast<DialogBase*>(listB_)})
    connect(popup, &DialogBase::PressedPopupButton, this, &FormAssistGuide::popupButtonClicked);

  // Hidden at first. While it is visible, mousePressEvent starts no scroll drag.
  if (DesignBase* ghost = make(this, kCoverLabel, QStringLiteral("Ghost"), nullptr)) {
    ghost->firstHitOnly = true;
    ghost->passive = false;
    ghost->hide();
  }

  inertia_ = new InertiaScroll(this);
  inertia_->SetMultiplier(3);
  inertia_->SetScale(Scale());
  // Each frame number arrives in scrollInertia as an offset from scrollStart_, not as a scroll
  // position.
  connect(inertia_->timeLine(), &QTimeLine::frameChanged, this, &FormAssistGuide::scrollInertia);
}

FormAssistGuide::~FormAssistGuide() {
  // Stopped first, so that no further frame moves the list while the parts are being cleared.
  inertia_->Stop();
  // The editor belongs to its maker; the form only stops talking to it.
  if (editor_) disconnect(editor_, nullptr, this, nullptr);
  manage.Clear();
}

bool FormAssistGuide::event(QEvent* event) { return QWidget::event(event); }

bool FormAssistGuide::Phone() const { return g_iScreenType >= 2; }

// The old connection is cut before the new one is made. Otherwise setting the same editor twice
// would deliver each of its button presses twice. A null editor just detaches the current one.
void FormAssistGuide::SetObservationEditor(DialogBase* editor, std::function<void(DialogBase*)> prepare) {
  if (editor_) disconnect(editor_, nullptr, this, nullptr);
  editor_ = editor;
  prepareEditor_ = std::move(prepare);
  if (editor_) connect(editor_, &DialogBase::PressedPopupButton, this, &FormAssistGuide::popupButtonClicked);
}

// The scenario set is brought up to date with the active accessories and the device data before
// updateView, because the grid asks that set which slots are available.
void FormAssistGuide::activate() {
  if (ScenarioSet* set = GuideScenarios()) {
    set->ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
    set->SetAutoOperation(AgAutoOperationAllowed() ? 1 : 0);
  }
  updateView();
  // A fault of the guides loaded at start-up is told once the list is up.
  QTimer::singleShot(0, this, [this] {
    // The timer fires once control is back in the event loop. With the form as its context it is
    // dropped if the form is destroyed first, and a form hidden in the meantime leaves the report
    // untaken.
    if (isVisible()) TellLoadReport();
  });
}

// Like activate, but it leaves the automatic operation setting alone and tells no load report.
void FormAssistGuide::refresh() {
  if (ScenarioSet* set = GuideScenarios()) set->ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
  updateView();
}

// The slot's own text in Spare wins over the translated LangID. The answer comes from slots_, so
// it is as current as the last ReadSlots; a slot number out of range gives an empty text.
QString FormAssistGuide::SlotText(int slot) const {
  if (slot < 0 || slot >= ScenarioSet::kSlots) return {};
  const GuideSlot& s = slots_[size_t(slot)];
  return s.Spare.isEmpty() ? LanguageTable::instance().TextAssist(s.LangID) : s.Spare;
}

void FormAssistGuide::ReadSlots() {
  // Reset first, so that an entry ReadCustomRules does not fill keeps nothing from the previous
  // read.
  for (GuideSlot& s : slots_) s = GuideSlot{};
  if (ScenarioSet* set = GuideScenarios()) set->ReadCustomRules(slots_);
}

// A slot must both be present in the scenario set and be switched on in the settings. The index is
// not checked, so callers must stay within 0 to kSlots - 1.
bool FormAssistGuide::SlotDisplayed(int slot) const {
  return slots_[size_t(slot)].present && g_appConfig.observationDisp[size_t(slot)];
}

// The reason may be null when only the answer counts. Without a scenario set the slot counts as
// unavailable and the caller's text stays as it was.
bool FormAssistGuide::SlotAvailable(int slot, QString* reason) const {
  const ScenarioSet* set = GuideScenarios();
  if (!set) return false;
  QString text;
  const bool available = set->CheckObservationAvailable(slot, text);
  if (reason) *reason = text;
  return available;
}

void FormAssistGuide::updateView() {
  const int TB = S(48);
  const int SM = S(Phone() ? 8 : 16);
  const int w = width(), h = height();
  const bool custom = g_iCustomGuideMode != 0;
  // Comes before any layout, since both the grid and the title bar read slots_.
  ReadSlots();
  if (DesignBase* back = manage.find(QStringLiteral("MainBack"))) {
    back->setGeometry(0, TB, w, h - TB);
    back->backColor = AgPanelColour();
    back->update();
  }
  if (DesignBase* area = manage.find(QStringLiteral("MainCustom"))) {
    area->setGeometry(S(16), TB + S(16), w - S(32), h - TB - S(32));
    area->setVisible(custom);
  }
  if (DesignBase* bar = manage.find(QStringLiteral("TitleBar"))) bar->setGeometry(0, 0, w, TB);
  if (DesignBase* title = manage.find(QStringLiteral("MainLabel"))) {
    title->setGeometry(S(Phone() ? 64 : 80), (TB - S(24)) / 2, w / 2, S(24));
    QString text;
    if (const ScenarioSet* set = GuideScenarios()) set->SetName(text);
    title->setText(text);
    title->update();
  }
  // Hidden while the parts are moved about and shown again at the end, so the half-finished grid
  // is not seen. LayOutTitleBar has to allow for this when it looks for badges.
  scroll_->hide();
  content_->hide();
  scroll_->setGeometry(SM, TB, w - 2 * SM, h - TB);
  // Each update returns the list to its top, also when only the mode or the language has changed.
  scroll_->verticalScrollBar()->setValue(0);
  LayOutGrid();
  // After the grid: the title bar offers to hide the marks the grid shows.
  LayOutTitleBar();
  content_->show();
  scroll_->show();
  update();
}

void FormAssistGuide::LayOutTitleBar() {
  const int TB = S(48);
  const int RM = S(Phone() ? 8 : 24);
  const int BS = S(Phone() ? 12 : 16);
  const int inset = (TB - S(32)) / 2;
  const bool custom = g_iCustomGuideMode != 0;
  const int level = GuideAutoShotLevel();
  // The bar is filled from the right. On a tablet 1024 wide at scale 1 the first button stands at
  // 1024 - 24 - 48 = 952 and the next at 952 - 64 = 888.
  int x = width() - RM - TB;
  // Only a button that exists and is shown takes the position x and moves it on to the left. A
  // missing or hidden one leaves no gap. The return value is null for a button that was not made,
  // so callers test it.
  auto place = [&](const char* name, bool shown) {
    DesignBase* b = manage.find(QString::fromLatin1(name));
    if (!b) return static_cast<DesignBase*>(nullptr);
    b->setVisible(shown);
    if (!shown) return b;
    b->setGeometry(x, 0, TB, TB);
    b->imageRect = QRect(inset, inset, S(32), S(32));
    b->textRect = b->rect();
    x -= BS + TB;
    return b;
  };
  // Home is disabled in custom mode, so that mode has to be switched off before leaving by this
  // button.
  if (DesignBase* home = place("HomeButton", true)) home->setEnabled(!custom);
  place("DisplayButton", true);
  place("FileButton", true);
  if (auto* toggle = qobject_cast<DesignButton*>(place("CustomButton", true))) {
    toggle->checked = custom;
    toggle->update();
  }
  // Slot 10 is the lowest slot AddUserObservation can hand out; while it is empty, or outside
  // custom mode, the button is disabled.
  if (DesignBase* remove = place("DeleteButton", true)) remove->setEnabled(custom && slots_[10].present);
  place("LangReloadButton", true);
  place("LangChangeButton", true);
  // The look follows the auto-shot level alone, so a pressed state left from the last touch is
  // cleared here.
  if (auto* shot = qobject_cast<DesignButton*>(place("AutoShotButton", true))) {
    shot->pressed = false;
    shot->down = false;
    shot->checked = level != 0;
    shot->repaint();
  }
  place("AutoShotSubButton", level != 0);
  place("AutoShotHintButton", level != 0);
  // A framed text button as wide as its caption, shown while there are marks to hide.
  if (DesignBase* b = manage.find(QStringLiteral("ErrMsgHideButton"))) {
    // Asks isHidden, not isVisible: updateView has hidden the content at this point, so isVisible
    // would be false for every badge, while isHidden still gives the badge's own state.
    bool marks = false;
    for (int i = 0; i < ScenarioSet::kSlots && !marks; ++i)
      if (DesignBase* badge = manage.find(MakeIndexedName(QStringLiteral("ObsErrMsg"), i))) marks = !badge->isHidden();
    b->setVisible(level == 0 && marks);
    const QString caption = AgText("ASS1035");
    const int w = b->TextWidth(caption) + S(28), bh = S(34);
    // x is the next free place, so the right edge falls where a normal button would end and a long
    // caption grows to the left. With x 888, a bar height of 48 and a width of 150, the button
    // starts at 786 and ends at 936.
    b->setGeometry(x + TB - w, (TB - bh) / 2, w, bh);
    b->textRect = b->rect();
    b->setText(caption);
  }
}

// Hides all slot parts first and then shows those that received a cell, so a slot switched off or
// deleted since the last layout disappears. Slots without a cell keep their old geometry, hidden.
void FormAssistGuide::LayOutGrid() {
  std::array<bool, ScenarioSet::kSlots> displayed{};
  QStringList texts;
  for (int i = 0; i < ScenarioSet::kSlots; ++i) {
    for (const char* kind : {"Observation", "ObsErrMsg", "ObservationText"})
      if (DesignBase* w = manage.find(MakeIndexedName(QString::fromLatin1(kind), i))) w->hide();
    displayed[size_t(i)] = SlotDisplayed(i);
    if (displayed[size_t(i)]) texts << SlotText(i);
  }
  // One size is worked out from all the displayed texts together, so the labels look alike
  // whatever the length of each.
  const int font = S(AgLabelFontSize(texts));
  const AgGrid grid = LayOutAgGrid(scroll_->width(), Phone(), Scale(), displayed);
  content_->setGeometry(grid.content);
  content_->setFixedSize(grid.content.size());
  const QColor text = AgTextColour();
  const bool badges = g_appConfig.supportSimulator;
  // The badge is 48 square with a margin of 8 on each side, which leaves a picture of 32 at scale
  // 1.
  const int G = S(8), E = S(48);
  for (const AgGridCell& c : grid.cells) {
    const bool available = SlotAvailable(c.slot, nullptr);
    if (DesignBase* b = manage.find(MakeIndexedName(QStringLiteral("Observation"), c.slot))) {
      b->setGeometry(c.button);
      b->imageRect = QRect(QPoint(0, 0), c.button.size());
      b->setEnabled(available);
      b->show();
    }
    if (badges && !available)
      if (DesignBase* badge = manage.find(MakeIndexedName(QStringLiteral("ObsErrMsg"), c.slot))) {
        badge->setGeometry(c.badge);
        badge->imageRect = QRect(G, G, E - 2 * G, E - 2 * G);
        badge->show();
        // Raised so that the badge lies above its observation button and takes the tap there.
        badge->raise();
      }
    if (DesignBase* label = manage.find(MakeIndexedName(QStringLiteral("ObservationText"), c.slot))) {
      label->setGeometry(c.label);
      label->textRect = QRect(QPoint(0, 0), c.label.size());
      label->fontPixelSize = font;
      label->textColor = text;
      label->setText(SlotText(c.slot));
      label->setEnabled(available);
      label->show();
    }
  }
  // Places or hides one heading of the grid. A null key leaves the text alone, as for the
  // separator, which is only a coloured line.
  auto section = [&](const char* name, bool shown, const QRect& rect, const char* key) {
    DesignBase* w = manage.find(QString::fromLatin1(name));
    if (!w) return;
    w->setVisible(shown);
    if (!shown) return;
    w->setGeometry(rect);
    w->textRect = QRect(QPoint(0, 0), rect.size());
    w->textColor = text;
    if (key) w->setText(AgText(key));
    w->update();
  };
  section("ObservationlTitleLabel", grid.methodTitleShown, grid.methodTitle, "ASS1034");
  section("PartialLineLabel", grid.separatorShown, grid.separator, nullptr);
  section("PartialTitleLabel", grid.partialTitleShown, grid.partialTitle, "ASS1033");
}

void FormAssistGuide::buttonClicked(int code) {
  // Any button ends a running glide, so the list does not go on moving under a popup or after a
  // new layout.
  inertia_->Stop();
  MainWindowServices* services = GetMainWindowServices();
  switch (code) {
    case 2000:
      if (services) services->Transition(0, kFormId);
      return;
    // The badges are only hidden, not switched off: the next LayOutGrid shows them again for the
    // slots that are still unavailable.
    case 2001:
      for (int i = 0; i < ScenarioSet::kSlots; ++i)
        if (DesignBase* badge = manage.find(MakeIndexedName(QStringLiteral("ObsErrMsg"), i))) badge->hide();
      if (DesignBase* b = manage.find(QStringLiteral("ErrMsgHideButton"))) b->hide();
      return;
    case 2002:
      LanguageTable::instance().ReloadCaptions();
      updateView();
      return;
    case 2003:
      LanguageTable::instance().ToggleKeyDisplay();
      updateView();
      return;
    case 2004:
      // Toggles between off and level 1. The sub and hint buttons appear only while the level is
      // not 0, so they are reached through this one.
      SetGuideAutoShotLevel(GuideAutoShotLevel() == 0 ? 1 : 0);
      updateView();
      return;
    case 2005:
    case 2006:
      // Levels 2 and 3 start at once and do not wait for a slot to be chosen, as level 1 does.
      SetGuideAutoShotLevel(code == 2005 ? 2 : 3);
      StartAutoShot();
      return;
    case 2007: {
      auto* toggle = FindDesign<DesignButton>(manage, QStringLiteral("CustomButton"));
      // The toggle sets mode 1 or 0. Mode 2 is set in ChooseSlot, after a copy has been made for
      // editing.
      g_iCustomGuideMode = toggle && toggle->checked ? 1 : 0;
      // Asked again after the mode has changed, and before updateView reads the set.
      if (ScenarioSet* set = GuideScenarios()) set->SetAutoOperation(AgAutoOperationAllowed() ? 1 : 0);
      updateView();
      return;
    }
    case 2008:
      // On a phone this button only offers a restore. Elsewhere custom mode gets the file menu and
      // normal mode the list for loading.
      if (Phone())
        AskRestore();
      else if (g_iCustomGuideMode != 0)
        OpenFileMenu();
      else
        OpenLoadList();
      return;
    case 2009:
      OpenDisplayList();
      return;
    case 2010:
      OpenDeleteObservationList();
      return;
    default:
      // The range check keeps unknown codes away from ChooseSlot, whose helpers use the slot as an
      // array index.
      if (code >= 2100 && code < 2100 + ScenarioSet::kSlots) ChooseSlot(code - 2100);
      return;
  }
}

// In custom mode a tap edits, otherwise it starts a guide. The index is set at once, since the
// later steps read the global and not the parameter.
void FormAssistGuide::ChooseSlot(int slot) {
  g_iGuideIndex = slot;
  if (g_iCustomGuideMode != 0) {
    // Slots below 10 are not edited themselves but copied. If slot 3 is tapped and the copy goes
    // to slot 10, the index becomes 10 and the mode 2 before the editor opens. A failed copy has
    // already been reported and ends the action with the mode unchanged.
    if (slot < 10) {
      const int n = AddUserObservation(slot);
      if (n < 0) return;
      g_iGuideIndex = n;
      g_iCustomGuideMode = 2;
    }
    OpenObservationEditor();
    return;
  }
  QString reason;
  // Availability is checked again at the tap, and the reason from the scenario set is what the
  // user is told.
  if (!SlotAvailable(slot, &reason)) {
    MessageText(reason);
    return;
  }
  if (GuideAutoShotLevel() == 0) {
    StartGuide();
  } else {
    // Back to level 1, because StartAutoShot would begin at slot 0 for any other level and lose
    // the slot just chosen.
    SetGuideAutoShotLevel(1);
    StartAutoShot();
  }
}

// Refuses to start in certain device states, then makes the chosen slot's engine the current one.
// Title and g_pAutoMode are set before OpenWizard, so they are in place when the wizard starts.
void FormAssistGuide::StartGuide() {
  const QmcDedicated& d = g_sDedicated;
  // Each device value counts only if its bit in the usage mask is set. A value that is not valid
  // therefore never blocks the guide, even if its field happens to hold the blocking number.
  const bool lockValid = (d.uiDedicatedUsageMask & QMC_DEDICATED_MASK_0224) != 0;
  const bool normalValid = (d.uiDedicatedUsageMask & QMC_DEDICATED_MASK_0300) != 0;
  const bool locked = lockValid && d.iSet0224 != 0;
  const bool bioluminescence = normalValid && d.iSet0300 == 0;
  if (locked || bioluminescence) {
    // When both conditions hold, the bioluminescence message is the one shown.
    Message(bioluminescence ? QStringLiteral("ASS1030") : QStringLiteral("ASS1031"));
    return;
  }
  if ((d.uiDedicatedUsageMask & QMC_DEDICATED_MASK_131C) != 0 && d.iSet131C != 1) {
    Message(QStringLiteral("ASS1032"));
    return;
  }
  ScenarioSet* set = GuideScenarios();
  CAutoMode* engine = set ? set->Slot(g_iGuideIndex) : nullptr;
  // No engine means nothing to run: the log gets a line, and the title and the current engine stay
  // unchanged.
  if (!engine) {
    g_LogWriter.writeLine(QStringLiteral("FormAssistGuide: no step engine for slot %1").arg(g_iGuideIndex), 1);
    return;
  }
  g_sGuideTitle = SlotText(g_iGuideIndex);
  g_pAutoMode = engine;
  if (g_iCustomGuideMode != 0) engine->SetRuleValues(0, 1, 2, 4, 2, 1, 1, 2, 3);
  engine->CountApplicableFrames();
  OpenWizard();
}

// Level 1 runs the slot chosen in ChooseSlot; the other levels begin at slot 0. Unlike StartGuide
// it does not consult the device state, and a missing engine ends it without a message.
void FormAssistGuide::StartAutoShot() {
  if (GuideAutoShotLevel() != 1) g_iGuideIndex = 0;
  ScenarioSet* set = GuideScenarios();
  CAutoMode* engine = set ? set->Slot(g_iGuideIndex) : nullptr;
  if (!engine) return;
  g_sGuideTitle = SlotText(g_iGuideIndex);
  g_pAutoMode = engine;
  engine->CountApplicableFrames();
  OpenWizard();
}

void FormAssistGuide::OpenWizard() {
  // A starter that has been set replaces the screen change entirely; without one, and without main
  // window services, nothing happens.
  if (wizardStarter_) {
    wizardStarter_();
    return;
  }
  if (MainWindowServices* services = GetMainWindowServices()) services->Transition(3000, -1);
}

// Copies a slot into a free user slot and returns the new slot number, or -1 after telling the
// user what failed. slots_ must be current on entry, because the search for a free slot reads it.
int FormAssistGuide::AddUserObservation(int slot) {
  ScenarioSet* set = GuideScenarios();
  // The copy is added after the last method, a method the list does not
  // offer included: the first free user slot past them all is its own.
  const int methods = set && set->Model() ? static_cast<int>(set->Model()->ObservationNames.size()) : 0;
  int n = -1;
  // The search starts at 10 or behind the last method, whichever is higher. With 12 methods it
  // starts at 12, and if slot 12 is taken the copy gets 13.
  for (int i = std::max(10, methods); i < ScenarioSet::kSlots && n < 0; ++i)
    if (!slots_[size_t(i)].present) n = i;
  if (n < 0) {
    Message(QStringLiteral("ASS2032"));
    return -1;
  }
  if (!set || !set->AddUserFrame(3, slots_, slot)) {
    Message(QStringLiteral("ASS2033"));
    return -1;
  }
  // Read again so that slots_ holds the new entry before it is passed on for the update below.
  if (!set->ReadCustomRules(slots_)) {
    Message(QStringLiteral("ASS2034"));
    return -1;
  }
  // The copy is made; a failed update of its entry is told, and the copy is still edited.
  if (!set->AddUserFrame(4, slots_, n)) Message(QStringLiteral("ASS2035"));
  return n;
}

void FormAssistGuide::Message(const QString& key) const {
  MessageText(LanguageTable::instance().TextAssist(key));
}

void FormAssistGuide::MessageText(const QString& text) const {
  if (MainWindowServices* services = GetMainWindowServices()) services->ShowMessage(text, kMsgOk);
}

// The scenario set decides, from the again flag, which report it gives out; an empty one shows no
// message box.
void FormAssistGuide::TellLoadReport(bool again) {
  ScenarioSet* set = GuideScenarios();
  const QString report = set ? set->TakeLoadReport(again) : QString();
  if (!report.isEmpty()) MessageText(report);
}

// A press goes to the buttons and may also begin a drag. Which of the two it was is settled on
// release, by moved_.
void FormAssistGuide::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressPos_ = event->position().toPoint();
  manage.MousePress(pressPos_);
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const DesignBase* ghost = manage.find(QStringLiteral("Ghost"));
  const bool covered = ghost && ghost->isVisible();
  // A drag needs a list that can scroll, a press inside its area and no visible ghost over the
  // form.
  if (!covered && bar->minimum() != bar->maximum() && scroll_->geometry().contains(pressPos_)) {
    dragging_ = true;
    moved_ = false;
    scrollStart_ = bar->value();
    inertia_->Stop();
    inertia_->AddSample(pressPos_.y(), true);
  }
}

void FormAssistGuide::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  manage.MouseMove(pos);
  if (!dragging_) return;
  const int distance = pos.y() - pressPos_.y();
  // The list follows the finger: starting at 200, a move up by 60 gives 260. The scroll bar limits
  // the value to its range.
  scroll_->verticalScrollBar()->setValue(scrollStart_ - distance);
  // Once set, this stays set until the next drag begins, so returning to the starting point does
  // not turn the drag back into a tap. Less than 12 scaled pixels still counts as a tap.
  if (std::abs(distance) >= S(12)) moved_ = true;
  inertia_->AddSample(pos.y(), false);
}

void FormAssistGuide::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (dragging_ && moved_) {
    // A drag is no tap: no observation button fires.
    for (int i = 0; i < ScenarioSet::kSlots; ++i)
      for (const char* kind : {"Observation", "ObsErrMsg"})
        if (auto* b = FindDesign<DesignButton>(manage, MakeIndexedName(QString::fromLatin1(kind), i))) {
          // MouseRelease is not called for a drag, so the state left by MousePress has to be
          // cleared by hand, or a button would stay drawn as pressed.
          b->pressed = false;
          b->down = false;
          b->checked = false;
          b->update();
        }
  } else {
    manage.MouseRelease(pos);
  }
  if (!dragging_) return;
  dragging_ = false;
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Measures how far the list really moved, not the finger. Pulling at the end of the list moves
  // nothing and so starts no glide.
  if (std::abs(bar->value() - scrollStart_) > S(4)) {
    // The glide's frames are offsets from here, so the base must be renewed before it starts;
    // otherwise the list would jump back to where the drag began.
    scrollStart_ = bar->value();
    inertia_->AddSample(pos.y(), false);
    inertia_->StartInertiaScroll(false);
  } else {
    inertia_->Stop();
  }
}

// With a base of 300, frame 40 puts the list at 340. The bar clips the value at its ends, so
// reaching either end is the sign to stop; further frames would change nothing.
void FormAssistGuide::scrollInertia(int frame) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(scrollStart_ + frame);
  if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) inertia_->Stop();
}
