/*
 * Builds and runs the XYZ stage page: title bars, a track pad, a Z gauge and one side panel at a
 * time. Clicks reach buttonClicked as numeric codes, while drags and swipes on the pad are passed
 * to moves, which does the stage work. The pad has two views, plain movement and a map of the
 * travel range with the Z gauge beside it, and SetViewMode keeps pad and gauge on the same one.
 * The panel type in g_appConfig decides through DisplayMode which panel shows, and FreeRect gives
 * the rest of the page to the views. Layout therefore has to run again after a change of panel,
 * view or stage axis.
 */
#include "FormXYZ.h"

#include <algorithm>

#include <QGestureEvent>
#include <cmath>
#include <QMenu>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QTapAndHoldGesture>
#include <QTimeLine>
#include <QWheelEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "CameraField.h"
#include "CameraServices.h"
#include "CustomControls.h"
#include "DrivingState.h"
#include "Ka7UsageBits.h"
#include "MicSendService.h"
#include "DesignCustom.h"
#include "StageRequests.h"
#include "SystemRequests.h"
#include "FormRemocon.h"
#include "FrameStage.h"
#include "HomeMetrics.h"
#include "InertiaScroll.h"
#include "LanguageTable.h"
#include "NamePredicates.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "FormScale.h"

using namespace pads;

namespace {
// Bits of ActiveAccessoryMask(). The first two become moves.bXYStage and moves.bZDrive in
// Retranslate; the third alone decides whether section 1025 is shown.
constexpr uint64_t kAccXYStage = 0x1;
constexpr uint64_t kAccZStage = 0x2;
constexpr uint64_t kAccFocusHolding = 0x200;
// Sections with a toggle, and its two entries.
constexpr int kToggleSections[] = {1025, 1027, 1028, 1029, 1030};
// Both widths are unscaled design units and go through S() wherever they are used.
constexpr int kGaugeWidth = 165;
constexpr int kGap = 8;


// One row per information section, in code order: row i belongs to code 1024 + i. A row holds the
// text key and the English caption that are passed to PadText together, so reordering rows would
// put titles on the wrong sections.
const char* const kSectionTitles[FormXYZ::kSections][2] = {
    {"XYZ_ITM_0001", "Alert"},       {"XYZ_ITM_0002", "ZLK"},        {"XYZ_ITM_0003", "Coordinates"},
    {"XYZ_ITM_0004", "XY Indicator"}, {"XYZ_ITM_0005", "Z Indicator"}, {"XYZ_ITM_0006", "XY Limits"},
    {"XYZ_ITM_0007", "Z Limit"},     {"XYZ_ITM_0008", "Swipe"}};

// Only the upper end counts: the Z limit is regarded as unset when the soft limit's upper end
// equals the upper end of the travel range.
bool NoZLimit() { return g_sMetaData.iZSoftLimit[1] == g_sMetaData.iZRange[1]; }
// One differing end among the four X and Y ends is enough to count as a limit.
bool XYLimitSet() {
  const QmcMetaData& m = g_sMetaData;
  return m.iXSoftLimit[0] != m.iXRange[0] || m.iXSoftLimit[1] != m.iXRange[1] || m.iYSoftLimit[0] != m.iYRange[0] ||
         m.iYSoftLimit[1] != m.iYRange[1];
}
// What the pad shows where the camera picture goes while there is none: the
// field with its centre cross and what a finger does on it.
QPixmap FieldPlate(const QSize& size) {
  // A painter cannot open on a null pixmap, so an empty size is raised to 1 x 1 first.
  QPixmap plate(size.expandedTo(QSize(1, 1)));
  plate.fill(QColor(21, 23, 27));
  QPainter p(&plate);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(90, 96, 104), std::max(1, S(1))));
  // QPainter outlines a rectangle one pixel beyond its width and height, so the size is reduced by
  // one to keep the right and bottom edges on the plate.
  p.drawRect(QRect(QPoint(0, 0), plate.size() - QSize(1, 1)));
  const QPoint c(plate.width() / 2, plate.height() / 2);
  // The cross scales with the shorter side: a plate of 1200 x 900 gets arms of 900 / 12 = 75
  // pixels.
  const int arm = std::min(plate.width(), plate.height()) / 12;
  p.setPen(QPen(QColor(0x33, 0xcc, 0x33), std::max(2, S(2))));
  p.drawLine(c.x() - arm, c.y(), c.x() + arm, c.y());
  p.drawLine(c.x(), c.y() - arm, c.x(), c.y() + arm);
  QFont f = p.font();
  f.setPixelSize(std::max(10, S(18)));
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(170, 176, 184));
  const QRect text(0, c.y() + arm + S(16), plate.width(), S(60));
  p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Drag or swipe to move the stage"));
  p.end();
  return plate;
}

QString Um1(double v) { return QString::number(v, 'f', 1) + QStringLiteral("um"); }
}  // namespace

// Design controls are created through manage and found again later by their object name. The
// lookups skip a null result, so renaming a control in one place drops it from layout and wiring
// without an error.
FormXYZ::FormXYZ(QWidget* parent) : FormRemoconBase(parent) {
  setObjectName(QStringLiteral("FormXYZ"));
  setWindowTitle(QStringLiteral("XYZ"));
  resize(800, 800);
  const HomeMetrics m = CurrentHomeMetrics();
  const QColor white(255, 255, 255);
  auto make = [&](const QString& name, DesignCode code) { return manage.Create(this, code, name, nullptr); };
  // Accepts the null that Create may return, which lets calls be nested without a check at each
  // one.
  auto titled = [&](DesignBase* w, const QString& text, int font) {
    if (!w) return;
    w->setText(text);
    w->fontPixelSize = S(font);
    w->textColor = white;
  };
  make(QStringLiteral("TitleBar1"), 0x1000000200000010);
  titled(make(QStringLiteral("HomeButton"), 0x2010008000010001), QStringLiteral("Home"), m.title_font_size);
  titled(make(QStringLiteral("XYZButton"), 0x1000008000000004), QStringLiteral("XYZ"), m.title_font_size);
  titled(make(QStringLiteral("AssistGuideButton"), 0x2010008000010001), QStringLiteral("Assist Guide"),
         m.title_font_size);
  DesignBase* exitButton = make(QStringLiteral("ZevoCameraButton"), 0x2010008000010001);
  titled(exitButton, QStringLiteral("Exit"), m.title_font_size);
  // The button is created in every mode so that its lookup and connection work alike; only its
  // visibility depends on ExecType.
  if (exitButton && ExecType != kExecQm88) exitButton->hide();
  if (DesignBase* w = make(QStringLiteral("CustomizeButton"), 0x2010008000020001))
    w->SetImage(QStringLiteral("And_settings.png"));
  if (DesignBase* w = make(QStringLiteral("LockedLabel"), 0x1000000000000001)) {
    w->setText(QStringLiteral("Locked"));
    w->fontPixelSize = S(m.title_font_size);
    w->textColor = QColor(219, 68, 55);
    w->hide();
  }
  // The test and language tools, only where the settings ask for them.
  const std::pair<const char*, const char*> tools[] = {{"ReloadButton", "Reload.png"},
                                                       {"LangReloadButton", "lang_reload.png"},
                                                       {"LangChangeButton", "lang_change.png"}};
  // Runs parallel to tools, index for index. langFullDebug turns on both language buttons whatever
  // their own settings say. A tool that is off is not created at all.
  const bool toolOn[] = {g_appConfig.testSupportReload, g_appConfig.langReloadButton || g_appConfig.langFullDebug,
                         g_appConfig.langChangeButton || g_appConfig.langFullDebug};
  for (int i = 0; i < 3; ++i)
    if (toolOn[i])
      if (DesignBase* w = make(QString::fromLatin1(tools[i].first), 0x2010008000020001))
        w->SetImage(QString::fromLatin1(tools[i].second));
  if (DesignBase* w = make(QStringLiteral("TitleBar2"), 0x1000000200000010)) w->backColor = QColor(38, 38, 38);
  if (DesignBase* w = make(QStringLiteral("CheckButton"), 0x2010040000000001)) {
    titled(w, QStringLiteral("Check"), m.sub_title_font_size);
    w->setEnabled(false);
  }
  if (DesignBase* w = make(QStringLiteral("ModeButton"), 0x2010040000000001)) {
    titled(w, QStringLiteral("Mode"), m.sub_title_font_size);
    if (ExecType == kExecAssistGuide) w->setEnabled(false);
  }
  titled(make(QStringLiteral("DisplayButton"), 0x2010040000000001), QStringLiteral("Display"), m.sub_title_font_size);
  make(QStringLiteral("Sep1"), 0x1000000000000001);
  titled(make(QStringLiteral("MoveButton"), 0x2020010000010010), QStringLiteral("Move"), m.sub_title_font_size);
  make(QStringLiteral("Sep2"), 0x1000000000000001);
  titled(make(QStringLiteral("MapButton"), 0x2020010000010010), QStringLiteral("Map"), m.sub_title_font_size);
  make(QStringLiteral("Sep3"), 0x1000000000000001);
  titled(make(QStringLiteral("MemoryButton"), 0x2010040000000001), QStringLiteral("Memory"), m.sub_title_font_size);
  if (DesignBase* w = make(QStringLiteral("MenuButton"), 0x2010040000000001)) w->SetImage(QStringLiteral("And_menu.png"));
  make(QStringLiteral("BackGround"), 0x1000000100000008);

  gauge_ = new FrameZIndicator(this);
  gauge_->setObjectName(QStringLiteral("frameZ"));
  gauge_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
  gauge_->setFrameShape(QFrame::NoFrame);
  gauge_->hide();
  pad_ = new FrameTrackPad(this);
  pad_->setObjectName(QStringLiteral("TrackPad"));
  pad_->setFrameShape(QFrame::NoFrame);
  pad_->bVerticalByControl = true;

  // The information panel: a title (tap to fold) and a body per section, in a
  // scroll area that a finger drags.
  infoScroll_ = new QScrollArea(this);
  infoScroll_->setObjectName(QStringLiteral("scrollInfoArea"));
  infoScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  infoScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  infoScroll_->setFrameShape(QFrame::NoFrame);
  infoScroll_->setStyleSheet(QStringLiteral("QScrollArea, QWidget#InfoArea { background: transparent; }"));
  infoArea_ = new QWidget;
  infoArea_->setObjectName(QStringLiteral("InfoArea"));
  // The scroll area takes ownership of infoArea_. Automatic resizing is switched off because
  // UpdateInfoArea computes the content height itself from the open sections.
  infoScroll_->setWidget(infoArea_);
  infoScroll_->setWidgetResizable(false);
  auto inArea = [&](const QString& name, DesignCode code) { return manage.Create(infoArea_, code, name, infoScroll_); };
  for (int i = 0; i < kSections; ++i) {
    const int code = 1024 + i;
    if (DesignBase* t = inArea(QStringLiteral("InfoAreaTitle%1").arg(code), 0x2010040000000001)) {
      t->fontPixelSize = S(14);
      t->textColor = white;
      t->backColor = QColor(55, 55, 55);
      t->textFlags = kTextLeftMiddle;
      t->SetImage(QStringLiteral("arrow_O_75.png"));
    }
    if (DesignBase* b = inArea(QStringLiteral("InfoAreaBody%1").arg(code), 0x1000000000000001)) {
      b->fontPixelSize = S(14);
      b->textColor = white;
      b->textFlags = kTextLeftMiddle;
    }
  }
  for (int code : kToggleSections) {
    // The toggles are plain children of infoArea_ and are not registered with manage, so Toggle()
    // has to look them up with findChild by this object name.
    auto* t = new CustomPushButton(infoArea_);
    t->setObjectName(QStringLiteral("InfoAreaToggle%1").arg(code));
    t->setStyleSheet(QStringLiteral("Text-align:center"));
    t->setFocusPolicy(Qt::NoFocus);
    // The order of the entries matters, since UpdateButton selects them by index: 0 is OFF or
    // Absolute, 1 is ON or Relative.
    if (code == 1025 || code == 1029 || code == 1030) {
      t->AddItem(QStringLiteral("OFF"), false);
      t->AddItem(QStringLiteral("ON"), true);
    } else {
      t->AddItem(QStringLiteral("Absolute"), 0);
      t->AddItem(QStringLiteral("Relative"), 1);
    }
    t->SetCurrentIndex(0);
    t->hide();
    // A finger that lands on a toggle may mean to drag the panel.
    t->installEventFilter(this);
    // A toggle's click code is its section code plus 10, for example 1027 gives 1037. This keeps
    // it apart from a click on the section title, which sends the plain section code and folds the
    // section.
    connect(t, &QPushButton::clicked, this, [this, code] { buttonClicked(code + 10); });
  }
  mnuDisplay_ = new QMenu(QStringLiteral("Menu"), this);
  mnuDisplay_->setObjectName(QStringLiteral("menuXYZ"));
  const char* const entries[4][2] = {{"actionHide", "Hide"},
                                     {"actionInfo", "Information"},
                                     {"actionButton", "Microscope Control"},
                                     {"actionCamera", "Camera Control"}};
  // The loop index is also the stored panel type: 0 hides the panel, 1 is information, 2 the
  // buttons and 3 the camera. The entries must stay in this order.
  for (int mode = 0; mode < 4; ++mode) {
    QAction* a = mnuDisplay_->addAction(QString::fromLatin1(entries[mode][1]));
    a->setObjectName(QString::fromLatin1(entries[mode][0]));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, mode] { menuClicked(mode); });
  }
  BuildButtonArea();
  BuildCameraArea();
  // Stays hidden at first and is stretched over the whole page by Relayout. A click on it arrives
  // as code 1003, which closes the dialog that is open.
  if (DesignBase* ghost = make(QStringLiteral("Ghost"), 0x2010000000000080)) {
    ghost->firstHitOnly = true;
    ghost->hide();
  }
  const std::pair<const char*, int> commands[] = {
      {"MenuButton", 1002},      {"HomeButton", 0},          {"AssistGuideButton", 2000}, {"ZevoCameraButton", 8000},
      {"CustomizeButton", 4000}, {"MoveButton", 1007},       {"MapButton", 1008},         {"ModeButton", 74},
      {"DisplayButton", 104},    {"MemoryButton", 1011},     {"ReloadButton", 105},       {"LangReloadButton", 5102},
      {"LangChangeButton", 5103}, {"Ghost", 1003}};
  // Buttons that were not created, such as switched-off tools, come back null and are passed over.
  // The code is copied into the lambda under a new name because the loop's binding ends with its
  // iteration.
  for (auto [name, code] : commands)
    if (auto* b = FindDesign<DesignButton>(manage, QString::fromLatin1(name)))
      connect(b, &DesignButton::clicked, this, [this, c = code] { buttonClicked(c); });
  for (int i = 0; i < kSections; ++i)
    if (auto* b = FindDesign<DesignButton>(manage, QStringLiteral("InfoAreaTitle%1").arg(1024 + i)))
      connect(b, &DesignButton::clicked, this, [this, c = 1024 + i] { buttonClicked(c); });

  connect(pad_, &FrameGraphicBase::doTrackStart, this, &FormXYZ::TrackStartXY);
  connect(pad_, &FrameGraphicBase::doTrackUpdate, this, &FormXYZ::TrackUpdateXY);
  connect(pad_, &FrameGraphicBase::doTrackEnd, this, &FormXYZ::TrackEndXY);
  connect(pad_, &FrameGraphicBase::doPageScroll, this, &FormXYZ::PageScrollStartXY);
  connect(pad_, &FrameGraphicBase::doDepthScroll, this, &FormXYZ::DepthScrollStartZ);
  moves.onRecordsChanged = [this] { UpdateInfoBody(); };
  // The queued connection runs showAccDialog from the event loop, after the handler that emitted
  // the signal has returned.
  connect(this, &FormRemoconBase::doShowAccDialog, this, &FormXYZ::showAccDialog, Qt::QueuedConnection);
  // Drives the snap of the button column to a whole row: 500 ms over frames 0 to 100. effectScroll
  // passes the end frame along with the current one, so progress is relative to this range.
  tlScroll_ = new QTimeLine(500, this);
  tlScroll_->setUpdateInterval(5);
  tlScroll_->setFrameRange(0, 100);
  tlScroll_->setEasingCurve(QEasingCurve::Linear);
  connect(tlScroll_, &QTimeLine::frameChanged, this, &FormXYZ::effectScroll);
  inertia_ = new InertiaScroll(this);
  inertia_->SetScale(Scale());
  connect(inertia_->timeLine(), &QTimeLine::frameChanged, this, &FormXYZ::scrollInertia);
  // Grabbed gestures arrive as QEvent::Gesture in event(), not in the mouse handlers.
  grabGesture(Qt::TapAndHoldGesture);
  grabGesture(Qt::PinchGesture);
  // The selected custom set comes back from the settings file.
  if (g_appConfig.defaultXyz >= 0 && g_appConfig.defaultXyz < g_appConfig.xyzLayouts.size())
    selectedSet = g_appConfig.defaultXyz;
  // Qt delivers the mouse and wheel events of a scrolling view to its viewport, so a filter on the
  // frame itself would miss them.
  pad_->viewport()->installEventFilter(this);
  gauge_->viewport()->installEventFilter(this);
}

FormXYZ::~FormXYZ() = default;

// The pad's copy of the mode is the one to read; SetViewMode writes the gauge's copy at the same
// time.
int FormXYZ::ViewMode() const { return pad_->iViewMode; }

void FormXYZ::resizeEvent(QResizeEvent* event) {
  FormRemoconBase::resizeEvent(event);
  Relayout();
}

// Refreshes texts, enabled states and layout from the current accessories, body and language. A
// fromForm of -1 means the page is only being refreshed, so the earlier origin is kept. The two
// axis flags have to be set before AnyAxis() is asked, since everything below depends on the
// answer.
void FormXYZ::Retranslate(int fromForm) {
  if (fromForm != -1) iFromForm = fromForm;
  const uint64_t mask = ActiveAccessoryMask();
  EnableButtons(mask);
  moves.bXYStage = (mask & kAccXYStage) != 0;
  moves.bZDrive = (mask & kAccZStage) != 0;
  const bool axis = moves.AnyAxis();
  const bool locked = PadActions::BodyLocked();
  // While the page was entered from form 3000, Home, Customize, Display, Reload and Mode are
  // disabled, and Assist Guide leads back to 3000 instead of 2000.
  const bool fromWizard = iFromForm == 3000;
  if (auto* b = manage.find(QStringLiteral("HomeButton"))) b->setEnabled(!fromWizard);
  if (auto* b = manage.find(QStringLiteral("CustomizeButton"))) b->setEnabled(!fromWizard && CanSwitchTo(4000));
  // Tests the same target that code 2000 in buttonClicked will use, so the button is enabled only
  // if that switch is possible.
  if (auto* b = manage.find(QStringLiteral("AssistGuideButton"))) b->setEnabled(CanSwitchTo(fromWizard ? 3000 : 2000));
  for (const char* n : {"DisplayButton", "ReloadButton"})
    if (auto* b = manage.find(QString::fromLatin1(n))) b->setEnabled(!fromWizard);
  if (auto* b = manage.find(QStringLiteral("XYZButton"))) b->setText(axis ? QStringLiteral("XYZ") : QStringLiteral("Live"));
  if (auto* b = manage.find(QStringLiteral("ModeButton")))
    b->setEnabled((g_iBodyModel == 0 || g_iBodyModel == 1) && !fromWizard && !locked && ExecType != kExecAssistGuide);
  for (const char* n : {"MoveButton", "MapButton"})
    if (auto* b = manage.find(QString::fromLatin1(n))) b->setEnabled(axis);
  if (auto* b = manage.find(QStringLiteral("MemoryButton"))) b->setEnabled(axis && !locked);
  if (DesignCustom* b = PadButton(1005)) b->setEnabled(axis);
  if (auto* l = manage.find(QStringLiteral("LockedLabel"))) l->setVisible(locked);
  // Without a stage axis there is nothing to inform about.
  QAction* info = mnuDisplay_->findChild<QAction*>(QStringLiteral("actionInfo"));
  QAction* buttons = mnuDisplay_->findChild<QAction*>(QStringLiteral("actionButton"));
  if (info && buttons) {
    // Removing the action does not delete it. It remains a child of the menu, so findChild still
    // finds it here and it can be put back before the button entry once an axis is present.
    if (!axis) mnuDisplay_->removeAction(info);
    else if (!mnuDisplay_->actions().contains(info)) mnuDisplay_->insertAction(buttons, info);
  }
  LayoutTitleBar2();
  // Corrects the stored panel type only once the page has an origin. Until then DisplayMode()
  // falls back in the same way without changing the setting.
  if (iFromForm != -1) {
    if (g_appConfig.xyzPanelType == 3 && !IsCameraOpen()) g_appConfig.xyzPanelType = 2;
    if (!axis && g_appConfig.xyzPanelType == 1) g_appConfig.xyzPanelType = 2;
  }
  // The map needs a stage axis, so the page goes back to the movement view when there is none.
  if (!axis && ViewMode() != 0) SetViewMode(0);
  for (int i = 0; i < kSections; ++i)
    if (auto* t = manage.find(QStringLiteral("InfoAreaTitle%1").arg(1024 + i)))
      t->setText(PadText(kSectionTitles[i][0], kSectionTitles[i][1]));
  for (int code : {1027, 1028})
    if (CustomPushButton* t = Toggle(code)) {
      // The captions are replaced in place and the current index is handed back, so the choice
      // survives a language change.
      t->itemTexts = QStringList{PadText("XYZ_ITM_0009", "Absolute"), PadText("XYZ_ITM_0010", "Relative")};
      t->SetCurrentIndex(t->currentIndex);
    }
  for (int code : {1025, 1027, 1028, 1029, 1030}) UpdateButton(code);
  RebuildButtons();
  UpdateViewLayout();
  UpdateInfoBody();
  UpdateInfoArea();
  RetranslateCameraArea();
  UpdateDisplayLabel();
  ShowDisplayMode();
  // A custom set was being edited when the refresh came, so its list is opened again on top of the
  // new layout.
  if (editSetIndex != -1) ShowAccDialog(kCustomSetListCode);
}

// The area left for pad and gauge, below both title bars and inside the margins. The panel width
// and its gap are taken off only when a panel shows. On a page too small for that, left + 10 and
// top + 10 win; as both corner points belong to the rectangle, it is then still 11 pixels wide and
// high.
QRect FormXYZ::FreeRect() const {
  const HomeMetrics m = CurrentHomeMetrics();
  const int top = S(m.title_height) + S(m.sub_title_height) + S(m.area_margin_top);
  const int left = S(m.area_margin_left);
  const int right = width() - S(m.area_margin_right) - (DisplayMode() != 0 ? S(kPanelWidth) + S(kGap) : 0);
  const int bottom = height() - S(m.area_margin_bottom);
  return QRect(QPoint(left, top), QPoint(std::max(left + 10, right), std::max(top + 10, bottom)));
}

// Places everything for the current page size, from the top down: bars first, then the panel
// column, then the views in what FreeRect leaves.
void FormXYZ::Relayout() {
  const HomeMetrics m = CurrentHomeMetrics();
  const int W = width(), H = height();
  auto find = [this](const char* n) { return manage.find(QString::fromLatin1(n)); };
  const int h1 = LayoutPadTitleBar1(manage, W);
  if (auto* t2 = find("TitleBar2")) t2->setGeometry(0, h1, W, S(m.sub_title_height));
  LayoutTitleBar2();
  const int top = h1 + S(m.sub_title_height);
  if (auto* bg = find("BackGround")) bg->setGeometry(0, top, W, std::max(H - top, 1));
  if (auto* ghost = find("Ghost")) ghost->setGeometry(0, 0, W, H);
  // The side panel at the right edge: the button column below the name of its set.
  const int panelX = W - S(m.area_margin_right) - S(kPanelWidth);
  const int panelTop = top + S(m.area_margin_top);
  const int panelHeight = std::max(1, H - S(m.area_margin_bottom) - panelTop);
  int labelHeight = 0;
  if (auto* l = find("DisplayLabel")) {
    // On screen type 2 the set name is hidden and labelHeight stays 0. Otherwise the label sits in
    // the top margin, directly above the button column.
    if (g_iScreenType == 2) {
      l->hide();
    } else {
      labelHeight = S(m.area_margin_top);
      l->move(panelX, top);
      l->ResizeWithTextRect(S(kPanelWidth), labelHeight);
    }
  }
  buttonScroll_->setGeometry(panelX, panelTop, S(kPanelWidth), panelHeight);
  const QRect free = FreeRect();
  LayoutCameraArea(QRect(panelX, free.y(), S(kPanelWidth), free.height()));
  UpdateViewLayout();
  UpdateInfoArea();
  RebuildButtons();
  ShowDisplayMode();
}

// Lays the second title bar out from left to right with a running x. An item that is not shown
// takes no room, so the later ones move up. It has to run after the axis flags or the bar's
// geometry change.
void FormXYZ::LayoutTitleBar2() {
  DesignBase* bar = manage.find(QStringLiteral("TitleBar2"));
  if (!bar) return;
  const HomeMetrics m = CurrentHomeMetrics();
  const int h = S(m.sub_title_button_height);
  int mg = S(m.sub_title_margin), w = S(5) * m.sub_title_font_size;
  const int y = bar->y() + (bar->height() - h) / 2;
  const bool axis = moves.AnyAxis();
  // A narrow page (the phone's) keeps every item clear of the menu icon: the
  // gaps close up first, then the items narrow.
  {
    // Check and Display are counted as fixed, Mode only for body models 0 and 1, and Move, Map and
    // Memory only with an axis. These conditions must match the visibility rules below, or the
    // fitting is computed for the wrong number of items.
    const int items = 2 + ((g_iBodyModel == 0 || g_iBodyModel == 1) ? 1 : 0) + (axis ? 3 : 0);
    const int seps = axis ? 3 : 0;
    // The menu button is a square as high as the bar, so that much plus the right margin is kept
    // free.
    const int room = bar->width() - S(m.title_right_margin) - bar->height();
    // Captures by reference, so each call sees the current gap and width. With 6 items of 100, 3
    // separators of 2 and gaps of 10 the end is 706. For a room of 600 the gap drops to 5, giving
    // 656, and then the width to (600 - 50 - 6) / 6 = 90, giving 596.
    auto end = [&] { return (items + seps + 1) * mg + items * w + seps * S(2); };
    if (end() > room) mg = std::max(1, mg / 2);
    if (end() > room) w = std::max(1, (room - (items + seps + 1) * mg - seps * S(2)) / items);
  }
  int x = mg;
  if (auto* c = manage.find(QStringLiteral("CheckButton"))) {
    c->setGeometry(x, y, w, h);
    x += w + mg;
  }
  if (auto* mode = manage.find(QStringLiteral("ModeButton"))) {
    const bool shown = g_iBodyModel == 0 || g_iBodyModel == 1;
    mode->setVisible(shown);
    if (shown) {
      mode->setGeometry(x, y, w, h);
      x += w + mg;
    }
  }
  if (auto* d = manage.find(QStringLiteral("DisplayButton"))) {
    d->setGeometry(x, y, w, h);
    x += w + mg;
  }
  if (auto* menu = manage.find(QStringLiteral("MenuButton"))) {
    const int side = bar->height();
    const int icon = S(CurrentHomeMetrics().title_icon_size);
    menu->setGeometry(bar->width() - S(CurrentHomeMetrics().title_right_margin) - side, bar->y(), side, side);
    menu->imageRect = QRect((side - icon) / 2, (side - icon) / 2, icon, icon);
  }
  for (const char* n : {"Sep1", "MoveButton", "Sep2", "MapButton", "Sep3", "MemoryButton"}) {
    DesignBase* b = manage.find(QString::fromLatin1(n));
    if (!b) continue;
    b->setVisible(axis);
    if (!axis) continue;
    // Among these names only the separators begin with S; they get a thin fixed width and a fill
    // instead of the item width.
    const bool sep = n[0] == 'S';
    if (sep) b->backColor = QColor(80, 80, 80);
    b->setGeometry(x, y, sep ? S(2) : w, h);
    x += (sep ? S(2) : w) + mg;
  }
}

// Sets pad and gauge together, because the zoom and tap code tests both copies. The information
// area follows since section 1031 is shown only in the movement view.
void FormXYZ::SetViewMode(int mode) {
  pad_->iViewMode = mode;
  gauge_->iViewMode = mode;
  UpdateViewLayout();
  UpdateInfoArea();
}

// Arranges pad and gauge for the current view, then restores their zoom and centres them. It can
// be called at any time and does not change the mode.
void FormXYZ::UpdateViewLayout() {
  if (auto* b = FindDesign<DesignButton>(manage, QStringLiteral("MoveButton"))) {
    b->checked = ViewMode() == 0;
    b->update();
  }
  if (auto* b = FindDesign<DesignButton>(manage, QStringLiteral("MapButton"))) {
    b->checked = ViewMode() == 1;
    b->update();
  }
  QRect free = FreeRect();
  // Each view's zoom keeps its ratio to the base zoom across layouts.
  const double padRatio = pad_->dBaseZoom > 0 ? pad_->dZoom / pad_->dBaseZoom : 1.0;
  const double gaugeRatio = gauge_->dBaseZoom > 0 ? gauge_->dZoom / gauge_->dBaseZoom : 1.0;
  if (ViewMode() == 1) {
    gauge_->setGeometry(free.x(), free.y(), S(kGaugeWidth), free.height());
    gauge_->show();
    gauge_->UpdateScene();
    const double zRange = double(g_sMetaData.iZRange[1]) - g_sMetaData.iZRange[0];
    // At the base zoom the whole Z range fills the gauge's height: a range of 1000 on 500 pixels
    // with scene scale 1 gives 0.5. An empty or reversed range falls back to 1.0 and avoids the
    // division by zero.
    gauge_->dBaseZoom = zRange > 0 ? gauge_->viewport()->height() / zRange / gauge_->dSceneScale : 1.0;
    // A ratio below 1 is raised to 1, so the view does not zoom out past the full range.
    gauge_->dZoom = gauge_->dBaseZoom * std::max(1.0, gaugeRatio);
    gauge_->LoadImages();
    free.setLeft(free.left() + S(kGaugeWidth) + S(kGap));
    // The pad is the map of the travel range, with its aspect.
    const QPoint range = QPoint(g_sMetaData.iXRange[1] - g_sMetaData.iXRange[0],
                                g_sMetaData.iYRange[1] - g_sMetaData.iYRange[0]);
    QSize size(free.width(), free.height());
    // A range of 300 x 200 in a free area of 900 x 500 becomes 750 x 500 and is then centred with
    // 75 pixels on either side. Without a valid range the pad takes the whole free area.
    if (range.x() > 0 && range.y() > 0) size = QSize(range.x(), range.y()).scaled(free.size(), Qt::KeepAspectRatio);
    pad_->setGeometry(QRect(QPoint(free.x() + (free.width() - size.width()) / 2,
                                   free.y() + (free.height() - size.height()) / 2),
                            size));
    pad_->setStyleSheet(QStringLiteral("border: none; background: #15171b;"));
    pad_->UpdateScene();
    pad_->dBaseZoom = range.x() > 0 ? double(pad_->viewport()->width()) / (range.x() * pad_->dSceneScale) : 1.0;
    pad_->dZoom = pad_->dBaseZoom * std::max(1.0, padRatio);
    // The field plate belongs to the movement view, so its rectangle is emptied for the map.
    pad_->rcBackground = QRect();
  } else {
    gauge_->hide();
    pad_->setGeometry(free);
    // Without a camera picture the field is drawn dark with a frame, so the
    // touch surface can be seen.
    pad_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    // Only the 4:3 ratio of these numbers matters. In a free area of 1000 x 600 the field becomes
    // 800 x 600 and starts at x = 100.
    const QSize field = QSize(24000, 18000).scaled(free.size(), Qt::KeepAspectRatio);
    pad_->rcBackground = QRect(QPoint((free.width() - field.width()) / 2, (free.height() - field.height()) / 2), field);
    pad_->UpdateScene();
    // Drawn again only when the field's size changes.
    if (!pad_->pBackground || pad_->pBackground->size() != field) {
      const QPixmap plate = FieldPlate(field);
      pad_->SetBackgroundPixmap(&plate);
    }
  }
  pad_->LoadImages();
  pad_->ApplyZoom();
  gauge_->ApplyZoom();
  // Centring comes after ApplyZoom, so it works with the scale that is actually in force.
  pad_->CenterOn(pad_->sceneRect().center());
  if (ViewMode() == 1) gauge_->CenterOn(gauge_->sceneRect().center());
  pad_->viewport()->update();
  gauge_->viewport()->update();
  CameraForView();
}

// Decides which sections have something to tell at the moment. The result depends on accessories,
// axis flags and view mode, so UpdateInfoArea must run after any of these changes.
bool FormXYZ::IsSectionShown(int code) const {
  switch (code) {
    case 1024: return !InfoLines(1024).isEmpty();
    case 1025: return (ActiveAccessoryMask() & kAccFocusHolding) != 0;
    case 1026: return true;
    case 1027: case 1029: return moves.bXYStage;
    case 1030: return moves.bZDrive;
    case 1028: return moves.bZDrive;
    case 1031: return ViewMode() == 0 && moves.AnyAxis();
    default: return false;  // the toggle sections come with their toggles
  }
}

// Produces the body text of a section from the current records. Sections that consist of a toggle
// return no lines, and UpdateInfoArea then gives them no text body.
QStringList FormXYZ::InfoLines(int code) const {
  QStringList lines;
  switch (code) {
    case 1024:
      if (NoZLimit()) lines << PadText("XYZ_ITM_0011", "No Z Limitation.");
      if (g_sData.iZEscape != 0) lines << PadText("XYZ_ITM_0012", "Being escaped.");
      break;
    case 1026: {
      const bool xyRel = g_appConfig.xyRelative;
      const bool zRel = g_appConfig.zRelative;
      // In relative mode the reference is subtracted, so 1500 with a reference of 1000 shows as
      // 500. The unset marker passes through unchanged; subtracting from it would turn "no
      // position" into a number that looks real.
      auto rel = [](int v, int origin, bool on) { return (on && v != kUnsetCoordinate) ? v - origin : v; };
      lines << QStringLiteral("X: ") + FormatTenths(rel(g_sData.iXPos, g_sData.iXReference, xyRel), true)
            << QStringLiteral("Y: ") + FormatTenths(rel(g_sData.iYPos, g_sData.iYReference, xyRel), true)
            << QStringLiteral("Z: ") + FormatHundredths(rel(g_sData.iZPos, g_sData.iZReference, zRel), true);
      break;
    }
    case 1031:
      lines << QStringLiteral("X: ") + Um1(StageMoves::PageStepWidth(false))
            << QStringLiteral("Y: ") + Um1(CameraFieldHeight()) << QStringLiteral("Z: ") + Um1(GetDepthOfField());
      break;
    default: break;
  }
  return lines;
}

// The panel that can really be shown now, worked out from the stored type without changing it. The
// checks run in sequence: a stored 7 becomes 1, and without a stage axis that 1 becomes 2. A
// stored camera panel gives 2 while the camera is closed.
int FormXYZ::DisplayMode() const {
  int mode = g_appConfig.xyzPanelType;
  if (mode < 0 || mode > 3) mode = 1;
  if (mode == 1 && !moves.AnyAxis()) mode = 2;
  if (mode == 3 && !IsCameraOpen()) mode = 2;
  return mode;
}

// Stores the chosen panel and lays the page out again. The views go first because FreeRect widens
// or narrows with the panel. Choosing the type that is already stored does nothing.
void FormXYZ::menuClicked(int code) {
  if (code < 0 || code > 3 || code == g_appConfig.xyzPanelType) return;
  // The menu offers the information only with a stage axis, the camera only while it is open.
  if ((code == 1 && !moves.AnyAxis()) || (code == 3 && !IsCameraOpen())) return;
  g_appConfig.xyzPanelType = code;
  UpdateViewLayout();
  UpdateInfoArea();
  ShowDisplayMode();
}

// At most one of the three panels is visible. cameraScroll_ is checked because it may be null, and
// the set name goes with the button column only.
void FormXYZ::ShowDisplayMode() {
  const int mode = DisplayMode();
  infoScroll_->setVisible(mode == 1);
  buttonScroll_->setVisible(mode == 2);
  if (cameraScroll_) cameraScroll_->setVisible(mode == 3);
  if (auto* l = manage.find(QStringLiteral("DisplayLabel"))) l->setVisible(mode == 2 && g_iScreenType != 2);
}

// Stacks the sections with a running y and sizes the content to match. At scale 1 a folded section
// takes 32 + 6 = 38 units, and the open coordinates take 32 + (3 * 24 + 4) + 6 = 114.
void FormXYZ::UpdateInfoArea() {
  const QRect free = FreeRect();
  infoScroll_->setGeometry(width() - S(CurrentHomeMetrics().area_margin_right) - S(kPanelWidth), free.y(),
                           S(kPanelWidth), free.height());
  const int px = 0;
  const int pw = S(kPanelWidth - 4 - 2) - S(8);
  int y = 0;
  const int titleH = S(32), lineH = S(24), gap = S(6);
  for (int i = 0; i < kSections; ++i) {
    const int code = 1024 + i;
    DesignBase* t = manage.find(QStringLiteral("InfoAreaTitle%1").arg(code));
    DesignBase* b = manage.find(QStringLiteral("InfoAreaBody%1").arg(code));
    if (!t || !b) continue;
    const bool shown = IsSectionShown(code);
    t->setVisible(shown);
    CustomPushButton* toggle = Toggle(code);
    // Hidden up front and shown again only for an open section, so folding a section or losing its
    // accessory cannot leave a stray toggle behind.
    if (toggle) toggle->hide();
    if (!shown) {
      b->hide();
      continue;
    }
    t->setGeometry(px, y, pw, titleH);
    t->imageRect = QRect(S(2), (titleH - S(28)) / 2, S(28), S(28));
    t->textRect = QRect(S(37), 0, pw - S(37) - S(8), titleH);
    t->SetImage(bSectionOpen[i] ? QStringLiteral("arrow_O_75.png") : QStringLiteral("arrow_C_75.png"), true);
    y += titleH;
    if (bSectionOpen[i]) {
      const QStringList lines = InfoLines(code);
      b->setGeometry(px, y, pw, lineH * int(lines.size()) + S(4));
      b->textRect = QRect(S(7), 0, pw - S(14), b->height());
      b->SetTexts(lines, true);
      b->setVisible(!lines.isEmpty());
      // An empty body takes no height, so the toggle moves up directly below the title.
      if (!lines.isEmpty()) y += b->height();
      if (toggle) {
        toggle->setGeometry(px + S(3), y + S(3), pw - S(6), S(40));
        toggle->show();
        toggle->raise();
        y += S(46);
      }
    } else {
      b->hide();
    }
    y += gap;
  }
  // The content is at least as high as the scroll area, so a short list still fills it.
  infoArea_->resize(S(kPanelWidth - 4 - 2), std::max(y, infoScroll_->height()));
}

// Called when the records change. It rewrites only the coordinate text, which has three lines in
// either mode, so the sections need no new layout. A point joins the pad's track only when both X
// and Y are known.
void FormXYZ::UpdateInfoBody() {
  if (auto* b = manage.find(QStringLiteral("InfoAreaBody1026"))) b->SetTexts(InfoLines(1026), true);
  if (g_sData.iXPos != kUnsetCoordinate && g_sData.iYPos != kUnsetCoordinate)
    pad_->AddLocusPoint(QPoint(g_sData.iXPos, g_sData.iYPos));
  UpdateIndicators();
}

void FormXYZ::UpdateIndicators() {
  pad_->viewport()->update();
  gauge_->viewport()->update();
}

// Central dispatcher for the page's click codes. Codes from 1024 up to 1024 + kSections - 1 fold a
// section, and whatever is not handled here goes to the base class.
void FormXYZ::buttonClicked(int code) {
  PadHost* h = GetPadHost();
  switch (code) {
    case 0: if (h) h->Transition(0, FormId()); return;
    case 104: OpenSubDialog(true, kCustomSetListCode); return;
    case 105:
      if (MicSendService* s = GetMicSendService()) s->MicReload();
      return;
    case 1001: if (h) h->Transition(1001, FormId()); return;
    case 1002: {
      static const char* const kEntries[4] = {"actionHide", "actionInfo", "actionButton", "actionCamera"};
      const bool camera = IsCameraOpen();
      for (int mode = 0; mode < 4; ++mode)
        if (auto* a = mnuDisplay_->findChild<QAction*>(QString::fromLatin1(kEntries[mode]))) {
          // A checkable action flips its own mark when triggered, so the marks are set afresh from
          // the panel in effect each time the menu opens.
          a->setChecked(mode == DisplayMode());
          a->setEnabled(mode != 1 ? (mode != 3 || camera) : moves.AnyAxis());
        }
      // Its right side at the page's right edge, one title-bar height down.
      const QSize size = mnuDisplay_->sizeHint();
      mnuDisplay_->popup(mapToGlobal(QPoint(width() - size.width(), S(CurrentHomeMetrics().title_height))));
      return;
    }
    case 1003:
      // Closing by a tap outside gives up the set being edited. Dialog 1017 has its own closing
      // routine, so it is told apart by lastOpened.
      editSetIndex = -1;
      if (lastOpened == 1017) {
        CloseRoiDialog(false);
        return;
      }
      OpenSubDialog(false, 1023);
      return;
    case 1005:
      pad_->lstLocus.clear();
      pad_->viewport()->update();
      return;
    case 1007: SetViewMode(0); return;
    case 1011: case 1012: case 1015: OpenSubDialog(true, code); return;
    case 1017: OpenRoiDialog(); return;
    case 1020:
      if (CameraServices* cam = GetCameraServices()) cam->GetCameraWhiteBalance();
      return;
    case 1022: FormRemoconBase::buttonClicked(30); return;
    // The limit toggles open the dialog of their section, 1039 giving 1029, and change nothing
    // themselves. Their position follows the limits through UpdateButton.
    case 1039: case 1040: OpenSubDialog(true, code - 10); return;
    case 5102: case 5103:
      if (code == 5102) LanguageTable::instance().ReloadCaptions();
      else LanguageTable::instance().ToggleKeyDisplay();
      Retranslate(-1);
      return;
    case 1035:
      // With a body connected, only a request goes out, and neither the record nor the toggle is
      // changed here. Offline or with a manual body there is nobody to answer, so the record is
      // switched directly. The value alternates between 1 and 2, and anything other than 2 becomes
      // 2.
      if (!IsOfflineOrManualBody()) {
        QmcData change;
        InitQmcData(change);
        // The mask names the single field that this change carries.
        change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_SWITCH);
        change.iZLKSwitch = g_sData.iZLKSwitch == 2 ? 1 : 2;
        if (GetMicSendService()) SendToBody([&change](BodyQueue& frames) { frames.Data(change); }).AsUsersSend(this);
      } else {
        g_sData.iZLKSwitch = g_sData.iZLKSwitch == 2 ? 1 : 2;
        UpdateButton(1035);
      }
      iAreaDrag = 0;
      return;
    case 1037:
      g_appConfig.xyRelative = !g_appConfig.xyRelative;
      UpdateButton(1037);
      UpdateInfoBody();
      iAreaDrag = 0;
      return;
    case 1038:
      // The test comes before the flip: when relative mode is about to start, the gauge takes the
      // Z reference as its origin, and when it has just ended the origin returns to 0. The gauge
      // then counts from the same origin as the text.
      if (!g_appConfig.zRelative) gauge_->iZOrigin = g_sData.iZReference;
      g_appConfig.zRelative = !g_appConfig.zRelative;
      if (!g_appConfig.zRelative) gauge_->iZOrigin = 0;
      UpdateButton(1038);
      gauge_->viewport()->update();
      UpdateInfoBody();
      iAreaDrag = 0;
      return;
    case 1008: SetViewMode(1); return;
    case 2000: if (h) h->Transition(iFromForm == 3000 ? 3000 : 2000, FormId()); return;
    case 4000:
      // With a password set, dialog 4000 is opened first; without one the page switches directly.
      if (!g_sDedicated.sPassword.isEmpty()) ShowSubDialog(true, 4000);
      else if (h) h->Transition(4000, FormId());
      return;
    case 8000: if (h) h->ReturnToCameraUnit(); return;
    default:
      if (code >= 1024 && code < 1024 + kSections) {
        bSectionOpen[code - 1024] = !bSectionOpen[code - 1024];
        UpdateInfoArea();
        return;
      }
      FormRemoconBase::buttonClicked(code);
  }
}

// Returns null for sections without a toggle, so callers check the result.
CustomPushButton* FormXYZ::Toggle(int code) const {
  return findChild<CustomPushButton*>(QStringLiteral("InfoAreaToggle%1").arg(code));
}

// Sets a toggle from the real state, not from the click. It takes either the section code or the
// click code, so 1027 and 1037 do the same. Codes 1024 to 1040 end here; the rest belong to the
// base class.
void FormXYZ::UpdateButton(int code) {
  if (code == 1025 || code == 1035)
    if (CustomPushButton* t = Toggle(1025)) t->SetCurrentIndex(g_sData.iZLKSwitch != 2 ? 1 : 0);
  if (code == 1027 || code == 1037)
    if (CustomPushButton* t = Toggle(1027)) t->SetCurrentIndex(g_appConfig.xyRelative ? 1 : 0);
  if (code == 1028 || code == 1038)
    if (CustomPushButton* t = Toggle(1028)) t->SetCurrentIndex(g_appConfig.zRelative ? 1 : 0);
  if (code == 1029 || code == 1039)
    if (CustomPushButton* t = Toggle(1029)) t->SetCurrentIndex(XYLimitSet() ? 1 : 0);
  // The test is for the absence of a limit, hence the reversed indexes: no Z limit selects OFF.
  if (code == 1030 || code == 1040)
    if (CustomPushButton* t = Toggle(1030)) t->SetCurrentIndex(NoZLimit() ? 0 : 1);
  if (code >= 1024 && code <= 1040) return;
  FormRemoconBase::UpdateButton(code);
}

// Moves the stage to a tapped place, given in page coordinates. Nothing happens without an axis,
// while earlier commands are still queued, or while the body is locked. The axis that is not meant
// is passed as unset: a tap on the map gives X and Y only, a tap on the gauge Z only.
void FormXYZ::MoveToMapPoint(const QPoint& point) {
  if (!moves.AnyAxis() || !StageMoves::IsCommandQueueIdle() || PadActions::BodyLocked()) return;
  if (pad_->iViewMode == 1 && pad_->geometry().contains(point)) {
    const QPoint xy = pad_->PosToXY(pad_->viewport()->mapFrom(this, point));
    moves.MoveToPosition(MemoryXYZ{1, kUnsetCoordinate, xy.x(), xy.y()});
    return;
  }
  QRect gaugeArea = gauge_->geometry();
  // The area is stretched down to the page's lower edge, so a tap below the gauge still counts as
  // one on its low end.
  gaugeArea.setBottom(height());
  if (gauge_->iViewMode == 1 && gauge_->isVisible() && gaugeArea.contains(point)) {
    // An escaped objective is brought back by the move itself, after Yes.
    const int z = gauge_->PosToZ(gauge_->viewport()->mapFrom(this, point).y());
    moves.MoveToPosition(MemoryXYZ{2, z, kUnsetCoordinate, kUnsetCoordinate});
  }
}

void FormXYZ::ApplyViewZooms() {
  pad_->ApplyZoom();
  gauge_->ApplyZoom();
  pad_->viewport()->update();
  gauge_->viewport()->update();
}

// Adds delta to the map's zoom and keeps it between the whole range and one camera field. With a
// base of 0.5, a pad 800 wide and a field of 100 scene units the limit is 8, so 7.9 + 0.3 ends at
// 8. If the limit lies below the base, the base wins.
void FormXYZ::ZoomPad(double delta) {
  if (!moves.AnyAxis() || pad_->iViewMode != 1) return;
  // At most one camera field across the pad.
  const double field = pad_->ToScene(ToTenths(CameraFieldWidth()));
  const double upper = field > 0 ? pad_->width() / field : pad_->dBaseZoom;
  pad_->dZoom = std::max(pad_->dBaseZoom, std::min(pad_->dZoom + delta, upper));
  ApplyViewZooms();
}

// Counterpart of ZoomPad for the gauge. A height of 500 with scene scale 1 gives a limit of 500 /
// 1000 = 0.5, and here too the base zoom wins over a smaller limit.
void FormXYZ::ZoomGauge(double delta) {
  if (!moves.AnyAxis() || gauge_->iViewMode != 1) return;
  // At most 10 um over the gauge's height.
  const double upper = gauge_->height() / (1000.0 * gauge_->dSceneScale);
  gauge_->dZoom = std::max(gauge_->dBaseZoom, std::min(gauge_->dZoom + delta, upper));
  ApplyViewZooms();
}

// Turns wheel steps into a zoom change for the view under the pointer; a point outside the pad
// goes to the gauge.
void FormXYZ::Wheel(QWheelEvent* event, const QPoint& point) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const int keys = int((mods & Qt::ShiftModifier) != 0) + int((mods & Qt::ControlModifier) != 0) +
                   int((mods & Qt::AltModifier) != 0);
  double factor = 1.0;
  // Each of Shift, Ctrl and Alt that is held makes the step ten times larger, so two of them give
  // 100.
  for (int i = 0; i < keys; ++i) factor *= 10.0;
  // One notch is 120 units in Qt. Both directions are added because Qt can report the wheel as
  // horizontal while Alt is held.
  const double notches = (event->angleDelta().x() + event->angleDelta().y()) / 120.0;
  if (pad_->geometry().contains(point)) ZoomPad(notches * 1e-5 / pad_->dSceneScale * factor);
  else ZoomGauge(notches * 1e-5 / gauge_->dSceneScale * factor);
}

// Lets a finger drag the panel even when it lands on a toggle. Returning false leaves the event to
// the toggle, true withholds it.
bool FormXYZ::ToggleDrag(QPushButton* toggle, QMouseEvent* event) {
  // Measured in page coordinates, because the toggle itself moves with the panel and positions
  // relative to it would shift during the drag.
  const QPoint at = mapFromGlobal(event->globalPosition().toPoint());
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      if (event->button() != Qt::LeftButton) return false;
      QScrollArea* area = SideScrollArea();
      QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
      if (bar && area->isVisible() && bar->minimum() != bar->maximum() && area->geometry().contains(at)) {
        ptPress = at;
        iAreaDrag = 7;
        iScrollStart = BeginDrag(bar, at.y(), tlScroll_, inertia_);
      }
      return false;  // the toggle shows itself pressed
    }
    case QEvent::MouseMove:
      if (iAreaDrag == 7)
        if (QScrollArea* area = SideScrollArea()) {
          DragTo(area->verticalScrollBar(), iScrollStart, ptPress.y(), at.y(), inertia_);
          // Once the panel moves, the finger drags and no longer presses.
          if (std::abs(at.y() - ptPress.y()) > S(4)) toggle->setDown(false);
        }
      return false;
    case QEvent::MouseButtonRelease: {
      if (event->button() != Qt::LeftButton || iAreaDrag != 7) return false;
      const bool dragged = std::abs(at.y() - ptPress.y()) > S(4);
      EndAreaDrag(at.y());
      if (!dragged) return false;  // a tap: the toggle switches
      // The toggle is released by hand and the event withheld, so a drag does not end in a click
      // that switches the setting.
      toggle->setDown(false);
      return true;
    }
    default:
      return false;
  }
}

// Handles the toggles of the information area first, then the viewports of pad and gauge. Events
// it has no use for go on to the base class.
bool FormXYZ::eventFilter(QObject* watched, QEvent* event) {
  if (auto* toggle = qobject_cast<CustomPushButton*>(watched); toggle && toggle->parentWidget() == infoArea_) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)
      return ToggleDrag(toggle, static_cast<QMouseEvent*>(event));
    return FormRemoconBase::eventFilter(watched, event);
  }
  auto* view = watched == pad_->viewport() ? static_cast<QWidget*>(pad_->viewport())
               : watched == gauge_->viewport() ? static_cast<QWidget*>(gauge_->viewport())
                                                 : nullptr;
  if (view) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      auto* e = static_cast<QMouseEvent*>(event);
      // Converted from viewport to page coordinates, which MoveToMapPoint expects. Returning true
      // keeps the view from handling the same double click as well.
      MoveToMapPoint(view->mapTo(this, e->position().toPoint()));
      return true;
    }
    if (event->type() == QEvent::Wheel) {
      auto* e = static_cast<QWheelEvent*>(event);
      Wheel(e, view->mapTo(this, e->position().toPoint()));
      return true;
    }
  }
  return FormRemoconBase::eventFilter(watched, event);
}

// The slots below only add the pad's vertical-only flag and drop arguments that moves does not
// need. The end of an XY track is treated as one more update with the last difference.
void FormXYZ::TrackStartXY() { moves.TrackStart(pad_->bVerticalOnly); }
void FormXYZ::TrackUpdateXY(QPoint ptDiff) { moves.TrackXY(ptDiff, pad_->bVerticalOnly); }
void FormXYZ::TrackEndXY(QPoint ptDiff) { moves.TrackXY(ptDiff, pad_->bVerticalOnly); }
void FormXYZ::TrackEndZ(QPoint ptDiff) { moves.TrackZ(ptDiff); }
void FormXYZ::PageScrollStartXY(int iDirection, int iTime, int) { moves.PageSwipe(iDirection, iTime); }
void FormXYZ::DepthScrollStartZ(int iDirection, int, int) { moves.DepthSwipe(iDirection); }

// The scroll area of the panel in effect, or null when the panel is hidden. Press, move, release
// and animation all ask here, so they act on the same panel as long as the mode stays.
QScrollArea* FormXYZ::SideScrollArea() const {
  switch (DisplayMode()) {
    case 1: return infoScroll_;
    case 2: return buttonScroll_;
    case 3: return cameraScroll_;
    default: return nullptr;
  }
}

void FormXYZ::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    ptPress = event->position().toPoint();
    QScrollArea* area = SideScrollArea();
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    // A drag starts only if the panel can scroll, that is, if its bar has a range. BeginDrag also
    // receives both animations along with the bar, and its result is the value that later moves
    // are measured from.
    if (bar && area->isVisible() && bar->minimum() != bar->maximum() && area->geometry().contains(ptPress)) {
      iAreaDrag = 7;
      iScrollStart = BeginDrag(bar, ptPress.y(), tlScroll_, inertia_);
    }
    manage.MousePress(ptPress);
  }
  FormRemoconBase::mousePressEvent(event);
}

void FormXYZ::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (iAreaDrag == 7)
    if (QScrollArea* area = SideScrollArea())
      DragTo(area->verticalScrollBar(), iScrollStart, ptPress.y(), pos.y(), inertia_);
  manage.MouseMove(pos);
  FormRemoconBase::mouseMoveEvent(event);
}

void FormXYZ::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint pos = event->position().toPoint();
    // The drag is finished before the controls see the release, so none of them reacts while the
    // panel still counts as being dragged.
    if (iAreaDrag == 7) EndAreaDrag(pos.y());
    manage.MouseRelease(pos);
    // The next pinch may choose its view anew.
    iGestureState = 0;
  }
  FormRemoconBase::mouseReleaseEvent(event);
}

// Applies the last move and then decides how the panel comes to rest. iScrollStart is set to the
// value reached, since the animation frames count from there.
void FormXYZ::EndAreaDrag(int y) {
  QScrollArea* area = SideScrollArea();
  if (!area) {
    iAreaDrag = 0;
    return;
  }
  QScrollBar* bar = area->verticalScrollBar();
  DragTo(bar, iScrollStart, ptPress.y(), y, inertia_);
  iScrollStart = bar->value();
  if (area != buttonScroll_) {
    // The information area flies freely.
    if (inertia_->StartInertiaScroll(true)) inertia_->ScrollBy(inertia_->EndFrame());
    iAreaDrag = 0;
    return;
  }
  // The button area ends on a whole row, after a fling or a slow drag alike.
  if (!SnapAfterDrag(bar, iScrollStart, ButtonPitch(), inertia_, tlScroll_,
                     [this](int value) { return SnapButtonScroll(value); }, iScrollTarget))
    iAreaDrag = 0;
}

// Runs for each frame of the snap and ends the drag state once SnapFrame reports completion. If
// the panel was hidden meanwhile, there is nothing to scroll.
void FormXYZ::effectScroll(int frame) {
  QScrollArea* area = SideScrollArea();
  if (!area) return;
  if (SnapFrame(area->verticalScrollBar(), iScrollStart, iScrollTarget, frame, tlScroll_->endFrame())) iAreaDrag = 0;
}

void FormXYZ::scrollInertia(int frame) {
  QScrollArea* area = SideScrollArea();
  if (!area) return;
  FlingFrame(area->verticalScrollBar(), iScrollStart, frame, inertia_);
}

// Pinches are converted to page coordinates, while a hold is passed on in global ones, as PinchAt
// and HoldAt compare them differently. A hold acts only once it has finished, so it runs once per
// gesture.
bool FormXYZ::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* g = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture)))
      PinchAt(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
    if (auto* hold = static_cast<QTapAndHoldGesture*>(g->gesture(Qt::TapAndHoldGesture)))
      if (hold->state() == Qt::GestureFinished)
        HoldAt(QPoint(int(std::lround(hold->position().x())), int(std::lround(hold->position().y()))));
    event->accept();
    return true;
  }
  return FormRemoconBase::event(event);
}

// Zooms map or gauge by a pinch. The view under the first centre point is remembered as 5 for the
// pad or 6 for the gauge until the left button is released, so fingers drifting across the border
// do not switch views. A pinch that starts outside both does nothing.
void FormXYZ::PinchAt(const QPointF& centre, double scaleFactor) {
  if (!moves.AnyAxis() || pad_->iViewMode != 1 || gauge_->iViewMode != 1 || scaleFactor <= 0.0) return;
  if (iGestureState == 0) {
    if (pad_->geometry().contains(centre.toPoint())) iGestureState = 5;
    else if (gauge_->geometry().contains(centre.toPoint())) iGestureState = 6;
  }
  if (iGestureState != 5 && iGestureState != 6) return;
  // The finger that lifts after the pinch must not tap what lies under it.
  suppressClick = true;
  // Gives opening and closing equal weight: 1.25 stays 1.25, and its inverse 0.8 becomes -1.25.
  const double f = scaleFactor >= 1.0 ? scaleFactor : -1.0 / scaleFactor;
  FrameGraphicBase* view = iGestureState == 5 ? static_cast<FrameGraphicBase*>(pad_) : gauge_;
  // The step grows with the present zoom, so a pinch feels alike at any level. At four times the
  // base zoom, f = 1.25 and scene scale 1 it is 1.25 * 4 * 2.5e-5 = 1.25e-4.
  const double delta = f * (view->dZoom / view->dBaseZoom * 2.5e-5) / view->dSceneScale;
  if (iGestureState == 5) ZoomPad(delta);
  else ZoomGauge(delta);
}

// Toggles the zoom of the view under the held finger. Views not in map mode or hidden are skipped,
// and suppressClick keeps the lifting finger from counting as a tap.
void FormXYZ::HoldAt(const QPoint& globalPos) {
  for (FrameGraphicBase* view : {static_cast<FrameGraphicBase*>(pad_), static_cast<FrameGraphicBase*>(gauge_)}) {
    if (view->iViewMode != 1 || !view->isVisible()) continue;
    if (!QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(globalPos)) continue;
    suppressClick = true;
    view->ToggleZoom();
    ApplyViewZooms();
    return;
  }
}

// Serves double clicks that reach the page itself, whose position is already in page coordinates.
// Those on the viewports are dealt with in eventFilter.
void FormXYZ::mouseDoubleClickEvent(QMouseEvent* event) {
  MoveToMapPoint(event->position().toPoint());
  FormRemoconBase::mouseDoubleClickEvent(event);
}
