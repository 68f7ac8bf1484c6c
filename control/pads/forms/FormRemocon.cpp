/*
 * Runs the home pad: a scrollable grid of unit buttons beside a picture of the microscope, below
 * two title bars. Relayout sizes these parts and calls RebuildButtons, which places the buttons by
 * the layout in g_appConfig.remoconButton. Mouse handlers turn a drag into scrolling, and the
 * timelines carry it on until it rests on a column. The list of custom sets opens as a shared
 * popup; its answers change selectedSet, editSetIndex and the layout, which is then saved. The
 * title bar functions are free functions because the elements pad uses them too.
 */
#include "FormRemocon.h"

#include "CameraServices.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QTapAndHoldGesture>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeLine>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "ListSettings.h"
#include "DesignCustom.h"
#include "DialogList.h"
#include "LanguageTable.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "PadListDialogs.h"
#include "PopupGeometry.h"
#include "SharedPopups.h"
#include "FilterQueries.h"
#include "HomeLayout.h"
#include "InertiaScroll.h"
#include "HomeMetrics.h"
#include "PadTexts.h"
#include "MicroscopePicture.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "ModeSelection.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "FormScale.h"
#include "SettingsNotWritten.h"

using namespace pads;

namespace {
// Drops the fraction instead of rounding: 71.9 becomes 71.
int T(float v) { return int(v); }
}  // namespace

// Builds the widgets and their connections once. The resize comes before scroll_ exists, but Qt
// holds the resize event of a hidden widget back until it is shown, so Relayout finds the scroll
// area in place.
FormRemocon::FormRemocon(QWidget* parent) : FormRemoconBase(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FormRemocon"));
  resize(800, 800);
  const QColor white(255, 255, 255);
  auto make = [&](const char* name, DesignCode code) { return manage.Create(this, code, QString::fromLatin1(name), nullptr); };
  CreatePadTitleBars(manage, this, true);
  make("BackGround", 0x1000000100000008);
  if (auto* pic = dynamic_cast<DesignCustom*>(make("Microscope", 0x4000000000000000))) pic->SetCustomKind(12);
  if (DesignBase* w = make("MicroscopeLabel", 0x1000000000000001)) {
    w->fontPixelSize = S(14);
    w->textFlags = kTextCentred;
    w->textColor = white;
  }
  if (DesignBase* w = make("DisplayLabel", 0x1000000000000001)) {
    w->fontPixelSize = S(14);
    w->textFlags = kTextLeftMiddle;
    w->textColor = white;
  }
  make("CameraLabel", 0x1000000000000001);

  scroll_ = CreateButtonScrollArea(true, &area_);
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    // The parent is the content widget of the scroll area, so the buttons' geometry is in its
    // coordinates and they move with it when it scrolls. LongPressAt has to allow for that.
    auto* b = dynamic_cast<DesignCustom*>(
        manage.Create(area_, 0x4000000000000000, QStringLiteral("RemoconButton%1").arg(code), scroll_));
    if (!b) continue;
    b->SetCustomKind(code >= 33 && code <= 70 ? 7 : 5);
    // Leads to the focused signal connected below, and through buttonFocused to the ripple on the
    // microscope picture.
    b->focusAfterClick = true;
    connect(b, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
    connect(b, &DesignButton::focused, this, [this, code] { buttonFocused(code); });
    CreateChannelBars(b, code);
    UpdateStatusIcon(code);
    UpdateCaption(code);
  }
  if (DesignBase* ghost = make("Ghost", 0x2010000000000080)) {
    ghost->firstHitOnly = true;
    ghost->hide();
  }
  // Title bar buttons stand for codes of buttonClicked.
  const std::pair<const char*, int> commands[] = {{"Ghost", 3},         {"DisplayButton", 104},
                                                  {"CustomizeButton", 4000}, {"ReloadButton", 105},
                                                  {"CheckButton", 114}, {"ModeButton", 74},
                                                  {"XYZButton", 1000},  {"AssistGuideButton", 2000},
                                                  {"ZevoCameraButton", 8000}, {"LangReloadButton", 5102},
                                                  {"LangChangeButton", 5103}};
  // ReloadButton and the two language buttons exist only with their settings on, so a name that
  // isn't found is passed over.
  for (auto [name, code] : commands)
    if (auto* b = FindDesign<DesignButton>(manage, QString::fromLatin1(name)))
      connect(b, &DesignButton::clicked, this, [this, c = code] { buttonClicked(c); });
  // Queued, so that the dialog opens after the code that emitted the signal has returned.
  connect(this, &FormRemoconBase::doShowAccDialog, this, &FormRemocon::showAccDialog, Qt::QueuedConnection);
  // The check mode lays the pad out for its method and gives the layout back after.
  checkMode.buttonSlots = &g_appConfig.remoconButton;
  // A function and not a value, so the check mode reads the set chosen at the time it asks.
  checkMode.selectedLayout = [this] { return selectedSet; };
  // The chosen custom set comes back from the settings file.
  if (g_appConfig.defaultRemocon >= 0 && g_appConfig.defaultRemocon < g_appConfig.remoconLayouts.size())
    selectedSet = g_appConfig.defaultRemocon;

  // Half a second in frames 0 to 100 on a linear curve, so frame 25 comes at 125 ms. effectScroll
  // turns the frame into a position between scrollStart_ and scrollTarget_.
  snap_ = new QTimeLine(500, this);
  snap_->setUpdateInterval(5);
  snap_->setFrameRange(0, 100);
  snap_->setEasingCurve(QEasingCurve::Linear);
  connect(snap_, &QTimeLine::frameChanged, this, &FormRemocon::effectScroll);
  grabGesture(Qt::TapAndHoldGesture);
  inertia_ = new InertiaScroll(this);
  inertia_->SetScale(Scale());
  connect(inertia_->timeLine(), &QTimeLine::frameChanged, this, &FormRemocon::scrollInertia);
}

FormRemocon::~FormRemocon() = default;

// Gives the shared list itself, which callers may edit in place. A list that is too short, an
// empty one included, is first filled with the defaults.
QList<int>& FormRemocon::CurrentLayout() {
  if (g_appConfig.remoconButton.size() < kRemoconButtonCount)
    DefaultRemoconButtons(g_appConfig.remoconButton, true, false);
  return g_appConfig.remoconButton;
}

void FormRemocon::resizeEvent(QResizeEvent* event) {
  FormRemoconBase::resizeEvent(event);
  Relayout();
}

// Works from the outside in: title bars, background, scroll area, and then the picture, which
// takes the width the scroll area leaves. The labels need both of the last two placed, and
// RebuildButtons reads the scroll area's size.
void FormRemocon::Relayout() {
  const HomeMetrics m = CurrentHomeMetrics();
  const int W = width(), H = height();
  auto find = [this](const char* n) { return manage.find(QString::fromLatin1(n)); };
  const int h1 = LayoutPadTitleBar1(manage, W);
  if (auto* t2 = find("TitleBar2")) t2->setGeometry(0, h1, W, S(m.sub_title_height));
  LayoutTitleBar2();
  const int top = (find("TitleBar2") ? find("TitleBar2")->height() : 0) + (find("TitleBar1") ? find("TitleBar1")->height() : 0);
  const int rest = H - top;
  if (auto* bg = find("BackGround")) bg->setGeometry(0, top, W, std::max(rest, 1));
  int aw = 0, ax = 0;
  if (g_iScreenType == 2) {
    // Five buttons with six equal gaps, four between them and one at each side. With W = 400,
    // margins of 10, buttons of 60 and scale 1 the gap is (400 - 20 - 300) / 6 = 13, the area 300
    // + 52 = 352 wide, and ax = 10 + (380 - 352) / 2 = 24. The gap is stored unscaled, hence the
    // division by Scale().
    g_design.button_spacing =
        T(float((W - S(m.area_margin_left + m.area_margin_right) - S(5 * m.remocon_button_size)) / 6) / Scale());
    aw = T(float(5 * m.remocon_button_size + 4 * g_design.button_spacing) * Scale());
    ax = S(m.area_margin_left) + (W - S(m.area_margin_left + m.area_margin_right) - aw) / 2;
  } else {
    // Here the gap is fixed and the area stands against the right margin, which leaves the left
    // side for the picture.
    aw = T(float(5 * m.remocon_button_size + 4 * m.remocon_button_gap) * Scale());
    ax = W - S(m.area_margin_right) - aw;
  }
  scroll_->setGeometry(ax, S(m.area_margin_top) + top, aw,
                       std::max(rest, 1) - S(m.area_bottom_extra + m.area_margin_bottom + m.area_margin_top));
  if (auto* pic = find("Microscope")) {
    if (g_iScreenType == 2) {
      pic->hide();
    } else {
      const int x0 = S(m.area_margin_left);
      int y0 = h1 + S(m.area_margin_top) + (find("TitleBar2") ? find("TitleBar2")->height() : 0);
      int aw0 = scroll_->x() - x0;
      const int ah = H - S(m.area_margin_bottom) - y0;
      // Fits a picture of 1200 by 1600 into the free space. A width of 600 asks for a height of
      // 800; with 700 available the width shrinks to 700 * 1200 / 1600 = 525. Multiplying before
      // dividing keeps the integer result exact to the pixel.
      const int ph = aw0 * 1600 / 1200;
      if (ph > ah) aw0 = ah * 1200 / 1600;
      const int ph2 = std::min(ah, ph);
      // A picture limited by its width is centred vertically: 300 wide is 400 high, and in a space
      // of 700 it moves down by 150.
      if (ph2 < ah) y0 += (ah - ph2) / 2;
      pic->move(x0, y0);
      pic->ResizeWithImageRect(aw0, ph2);
      pic->show();
    }
  }
  // One label stands over the picture and the other over the scroll area, both in the strip that
  // area_margin_top leaves free under the title bars. They take x and width from their neighbours,
  // so those must be placed first.
  for (auto [name, over] : {std::pair{"MicroscopeLabel", true}, std::pair{"DisplayLabel", false}}) {
    auto* l = find(name);
    if (!l) continue;
    if (g_iScreenType == 2) {
      l->hide();
      continue;
    }
    const QRect ref = over ? (find("Microscope") ? find("Microscope")->geometry() : QRect()) : scroll_->geometry();
    l->move(ref.x(), top);
    l->ResizeWithTextRect(ref.width(), S(m.area_margin_top));
    l->show();
  }
  if (auto* cam = find("CameraLabel")) {
    cam->move(S(m.area_margin_left), S(m.area_margin_top) + top);
    cam->ResizeWithImageRect(S(60), S(30));
  }
  if (auto* ghost = find("Ghost")) ghost->setGeometry(0, 0, W, H);
  RebuildButtons();
  // RebuildButtons cleared the badges, so they are set again.
  if (IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
  UpdateModeButton();
}

// Creates the two title bars for a page but places nothing; LayoutPadTitleBar1 and
// LayoutPadTitleBar2 do that by the names given here. Buttons that depend on a setting or on
// languageTools are left out altogether, so code that looks them up must accept null.
void CreatePadTitleBars(DesignManage& manage, QWidget* page, bool languageTools) {
  const HomeMetrics m = CurrentHomeMetrics();
  const QColor white(255, 255, 255);
  auto make = [&](const char* name, DesignCode code) {
    return manage.Create(page, code, QString::fromLatin1(name), nullptr);
  };
  auto titled = [&](DesignBase* w, const QString& text, int font) {
    if (!w) return;
    w->setText(text);
    w->fontPixelSize = S(font);
    w->textColor = white;
  };
  make("TitleBar1", 0x1000000200000010);
  titled(make("HomeButton", 0x1000008000000004), QStringLiteral("Home"), m.title_font_size);
  DesignBase* xyz = make("XYZButton", 0x2010008000010001);
  titled(xyz, QStringLiteral("XYZ"), m.title_font_size);
  if (xyz && ExecType == kExecAssistGuide) xyz->setEnabled(false);
  titled(make("AssistGuideButton", 0x2010008000010001), QStringLiteral("Assist Guide"), m.title_font_size);
  DesignBase* exitButton = make("ZevoCameraButton", 0x2010008000010001);
  titled(exitButton, QStringLiteral("Exit"), m.title_font_size);
  // Kept as a hidden widget and not left out, so that lookups and the click connection work in the
  // same way.
  if (exitButton && ExecType != kExecQm88) exitButton->hide();
  if (DesignBase* w = make("CustomizeButton", 0x2010008000020001)) w->SetImage(QStringLiteral("And_settings.png"));
  if (DesignBase* w = make("LockedLabel", 0x1000000000000001)) {
    w->setText(QStringLiteral("Locked"));
    w->fontPixelSize = S(m.title_font_size);
    w->textColor = QColor(219, 68, 55);
  }
  if (g_appConfig.testSupportReload)
    if (DesignBase* w = make("ReloadButton", 0x2010008000020001)) w->SetImage(QStringLiteral("Reload.png"));
  if (languageTools && (g_appConfig.langReloadButton || g_appConfig.langFullDebug))
    if (DesignBase* w = make("LangReloadButton", 0x2010008000020001)) w->SetImage(QStringLiteral("lang_reload.png"));
  if (languageTools && (g_appConfig.langChangeButton || g_appConfig.langFullDebug))
    if (DesignBase* w = make("LangChangeButton", 0x2010008000020001)) w->SetImage(QStringLiteral("lang_change.png"));
  if (DesignBase* w = make("TitleBar2", 0x1000000200000010)) w->backColor = QColor(38, 38, 38);
  titled(make("CheckButton", 0x2010040000000001), QStringLiteral("Check"), m.sub_title_font_size);
  DesignBase* mode = make("ModeButton", 0x2010040000000001);
  titled(mode, QStringLiteral("Mode"), m.sub_title_font_size);
  if (mode && ExecType == kExecAssistGuide) mode->setEnabled(false);
  titled(make("DisplayButton", 0x2010040000000001), QStringLiteral("Display"), m.sub_title_font_size);
}

void FormRemocon::LayoutTitleBar2() { LayoutPadTitleBar2(manage); }

// Places the upper bar from both ends, page buttons from the left and tools from the right, and
// returns its height so that the caller can put the next bar under it.
int LayoutPadTitleBar1(const DesignManage& manage, int width) {
  const HomeMetrics m = CurrentHomeMetrics();
  auto find = [&manage](const char* n) { return manage.find(QString::fromLatin1(n)); };
  const int h1 = S(m.title_height);
  if (auto* w = find("TitleBar1")) w->setGeometry(0, 0, width, h1);
  const int mg = S(m.title_margin);
  // Page buttons from the left, the wider Assist Guide and Exit after them.
  const int w = (g_iScreenType == 2 ? S(6) : S(7)) * m.title_font_size;
  if (auto* b = find("HomeButton")) b->setGeometry(mg, 0, w, h1);
  // The margin counts twice, before and after Home. With a font of 20, margins of 10 and scale 1,
  // a button is 7 * 20 = 140 wide: Home starts at 10, XYZ at 160, Assist Guide at 310 and, being
  // 160 wide, leaves Exit at 480.
  int x = w + 2 * mg;
  if (auto* b = find("XYZButton")) b->setGeometry(x, 0, w, h1);
  x += w + mg;
  const int wide = w + S(m.title_font_size);
  if (auto* b = find("AssistGuideButton")) b->setGeometry(x, 0, wide, h1);
  x += wide + mg;
  if (auto* b = find("ZevoCameraButton")) b->setGeometry(x, 0, wide, h1);
  // Tool squares from the right, the "Locked" badge to their left.
  int xr = width - S(m.title_right_margin) - h1;
  const int icon = S(m.title_icon_size);
  // Reads xr by reference, so each call uses the position as moved by the loop below.
  auto tool = [&](DesignBase* b) {
    b->setGeometry(xr, 0, h1, h1);
    b->imageRect = QRect((h1 - icon) / 2, (h1 - icon) / 2, icon, icon);
  };
  if (auto* b = find("CustomizeButton")) tool(b);
  const int g = S(m.title_tool_gap);
  for (const char* n : {"ReloadButton", "LangReloadButton", "LangChangeButton"})
    if (auto* b = find(n)) {
      // Moves left only for a tool that exists, so a missing one leaves no hole. With width 800,
      // right margin 10, height 40 and gap 5, CustomizeButton is at 750 and the first tool at 705.
      xr -= g + h1;
      tool(b);
    }
  if (auto* l = find("LockedLabel")) {
    const int lw = S(5) * m.title_font_size;
    l->setGeometry(xr - lw - g, 0, lw, h1);
  }
  return h1;
}

// Needs the geometry of TitleBar2 to be set already, as the buttons are centred on it vertically.
// It is called again whenever the title buttons are updated, because the body model can add or
// remove one.
void LayoutPadTitleBar2(const DesignManage& manage) {
  DesignBase* bar = manage.find(QStringLiteral("TitleBar2"));
  if (!bar) return;
  const HomeMetrics m = CurrentHomeMetrics();
  const int h = S(m.sub_title_button_height), mg = S(m.sub_title_margin), w = S(5) * m.sub_title_font_size;
  const int y = bar->y() + (bar->height() - h) / 2;
  int x = mg;
  if (auto* c = manage.find(QStringLiteral("CheckButton"))) {
    c->setGeometry(mg, y, w, h);
    x = w + 2 * mg;
  }
  if (auto* mode = manage.find(QStringLiteral("ModeButton"))) {
    // Without Mode, x is not advanced and Display moves into its place: with margins of 10 and
    // buttons of 100, Display is at 230 beside Mode and at 120 without it.
    if (g_iBodyModel == 0 || g_iBodyModel == 1) {
      mode->setGeometry(x, y, w, h);
      mode->show();
      x += w + mg;
    } else {
      mode->hide();
    }
  }
  if (auto* d = manage.find(QStringLiteral("DisplayButton"))) d->setGeometry(x, y, w, h);
}

// Places the buttons from the current layout for the size of the scroll area, with painting paused
// as long as it was on at entry. It also drops checked states and error badges, so a caller that
// needs the marks sets them afterwards, as Relayout does.
void FormRemocon::RebuildButtons() {
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  const GridPlacement p = PlaceButtons(CurrentLayout(), CurrentGridMetrics(), scroll_->width(), scroll_->height());
  const int b = S(CurrentHomeMetrics().remocon_button_size);
  for (const ButtonSpot& spot : p.spots) {
    DesignCustom* button = PadButton(spot.code);
    if (!button) continue;
    if (!spot.visible) {
      button->hide();
      continue;
    }
    button->setGeometry(QRect(spot.pos, QSize(b, b)));
    button->show();
    if (button->checked) {
      button->down = button->pressed = button->checked = false;
      button->repaint();
    }
    if (button->errorBadge) {
      button->errorBadge = false;
      button->update();
    }
  }
  if (DesignCustom* b71 = PadButton(71)) b71->setEnabled(g_sDedicated.iSet123C != 1);
  // The size of the content decides the range of the scroll bar, and so whether mousePressEvent
  // starts a drag at all.
  area_->resize(p.contentWidth, p.contentHeight);
  if (wasOn) setUpdatesEnabled(true);
}

// Ends the check mode first, since that decides how the buttons are then enabled, placed and
// captioned.
void FormRemocon::Refresh(bool endCheckMode) {
  if (endCheckMode) ResetCheckMode(false);
  UpdateTitleButtons(ActiveAccessoryMask());
  RebuildButtons();
  UpdateMicroscopeLabel();
  UpdateDisplayLabel();
  const CameraServices* cam = GetCameraServices();
  UpdateCameraLabel(cam && cam->IsAssistCameraOpen());
  UpdateAllButtons();
  // editSetIndex is still set when the user comes back from editing a set, which listDialogClicked
  // started; the list is then opened again.
  if (editSetIndex != -1) ShowAccDialog(kCustomSetListCode);
}

// Sets the title buttons by body model, lock and mounted units. A locked body disables Mode and
// Check but not XYZ. The second bar is laid out again because Mode may appear or vanish with the
// model.
void FormRemocon::UpdateTitleButtons(uint64_t mask) {
  const bool modelOk = g_iBodyModel == 0 || g_iBodyModel == 1;
  const bool locked = PadActions::BodyLocked();
  if (auto* xyz = manage.find(QStringLiteral("XYZButton"))) {
    xyz->setEnabled(modelOk && ExecType != kExecAssistGuide);
    xyz->setText((mask & 0x3) ? QStringLiteral("XYZ") : QStringLiteral("Live"));
    xyz->repaint();
  }
  for (const char* n : {"ModeButton", "CheckButton"})
    if (auto* b = manage.find(QString::fromLatin1(n))) b->setEnabled(modelOk && !locked);
  if (auto* l = manage.find(QStringLiteral("LockedLabel"))) l->setVisible(locked);
  UpdateFormButtons();
  LayoutTitleBar2();
  EnableButtons(mask);
}

void FormRemocon::UpdateFormButtons() {
  for (auto [name, form] : {std::pair{"AssistGuideButton", 2000}, std::pair{"CustomizeButton", 4000}})
    if (auto* b = manage.find(QString::fromLatin1(name))) b->setEnabled(CanSwitchTo(form));
}

void FormRemocon::UpdateMicroscopeLabel() {
  if (auto* l = manage.find(QStringLiteral("MicroscopeLabel"))) l->setText(g_sDedicated.sSystemName, true);
}

void FormRemocon::UpdateDisplayLabel() {
  auto* l = manage.find(QStringLiteral("DisplayLabel"));
  if (!l) return;
  const auto& sets = g_appConfig.remoconLayouts;
  // An index outside the list, such as -1, means that no custom set is chosen.
  l->setText(selectedSet < 0 || selectedSet >= sets.size() ? QStringLiteral("All") : sets[selectedSet].name, true);
}

void FormRemocon::UpdateCameraLabel(bool cameraOpen) {
  auto* l = manage.find(QStringLiteral("CameraLabel"));
  if (!l) return;
  if (g_iScreenType == 2 || !IsEyeShutterTube()) {
    l->hide();
    return;
  }
  l->SetImage(cameraOpen ? QStringLiteral("camera-conected.png") : QStringLiteral("camera-unconected.png"), true);
  l->show();
}

// Composes front and side views anew from the current conditions and hands them, with the flipped
// side view, to the Microscope widget. Nothing is compared with the previous picture, so a call
// costs a full composition.
void FormRemocon::UpdateMicroscopePicture() {
  auto* pic = FindDesign<DesignCustom>(manage, QStringLiteral("Microscope"));
  if (!pic) return;
  const PictureConditions c = CurrentPictureConditions();
  // The first picture starts from what the program made ahead while its window was built.
  PictureMaterial material = GetPictureAhead() ? GetPictureAhead()->Take() : PictureMaterial();
  const ComposedViews views = ComposeViews(FrontParts(c, PartSizeFromResources), kFrontCanvas,
                                           SideParts(c, PartSizeFromResources), kSideCanvas, &material);
  pic->SetStateImages(views.front, views.side, views.sideFlipped);
  pic->update();
}

// Goes in two steps, from button code to unit and from unit to a spot on the picture, and stops
// quietly if either has no answer. The spot is in percent, so it holds for whatever size Relayout
// gave the picture.
void FormRemocon::buttonFocused(int code) {
  const int unit = FocusCodeForButton(code, g_iBodyModel);
  if (unit < 0) return;
  const auto f = FocusFor(unit, g_iBodyModel, CurrentPictureConditions().twoFilters,
                          g_sMetaData.iControlMode[12], GetBarrier1Type(), GetBarrier2Type());
  if (!f) return;
  if (auto* pic = FindDesign<DesignCustom>(manage, QStringLiteral("Microscope")))
    pic->StartRipple(f->state, f->xPercent, f->yPercent);
}

// Clearing lastOpened also makes the list handlers ignore a press that is still queued, since they
// compare it with kCustomSetListCode.
void FormRemocon::CloseSubDialogs() {
  lastOpened = kNoSubDialog;
  selectedModeIndex = -1;
  editSetIndex = -1;
  followUp = -1;
  ShowSubDialog(false, kNoSubDialog);
}

// Handles the title bar's codes; others, such as 74 for Mode and the unit buttons, go to the base
// class. The codes 1, 1000, 2000 and 4000 are at the same time the form numbers given to
// Transition.
void FormRemocon::buttonClicked(int code) {
  PadHost* h = GetPadHost();
  switch (code) {
    case 1: if (h) h->Transition(1, FormId()); return;
    case 3: editSetIndex = -1; ShowSubDialog(false, kNoSubDialog); return;
    case 104: ShowSubDialog(true, kCustomSetListCode); return;
    case 105:
      if (MicSendService* s = GetMicSendService()) s->MicReload();
      return;
    case 5102: case 5103:
      if (code == 5102) LanguageTable::instance().ReloadCaptions();
      else LanguageTable::instance().ToggleKeyDisplay();
      // The captions are taken from the language table, so the page is refreshed to show the
      // change; a running check mode goes on.
      Refresh(false);
      return;
    case 114:
      if (IsCheckModeSet()) {
        Refresh(true);
      } else {
        ClearModeSelection(true);
        ShowSubDialog(true, kCheckListCode);
      }
      return;
    case 1000: if (h) h->Transition(1000, FormId()); return;
    case 2000: if (h) h->Transition(2000, FormId()); return;
    case 4000:
      // With a password set, the dialog is opened instead of the page.
      if (!g_sDedicated.sPassword.isEmpty()) ShowSubDialog(true, kPasswordCode);
      else if (h) h->Transition(4000, FormId());
      return;
    case 8000: if (h) h->ReturnToCameraUnit(); return;
    default: FormRemoconBase::buttonClicked(code);
  }
}

int FormRemocon::SnapScrollPosition(int value) const {
  const QScrollBar* bar = scroll_->horizontalScrollBar();
  // The pads:: prefix is needed: without it the name would find this member function and not the
  // free one.
  return pads::SnapScrollPosition(value, ColumnPitch(CurrentGridMetrics()), bar->minimum(), bar->maximum());
}

// Starts a drag only if there is something to scroll and the press lies on the scroll area. The
// press goes to the design widgets in either case, as it may turn out to be a plain tap.
void FormRemocon::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressPos_ = event->position().toPoint();
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const QPoint at = mapFromGlobal(event->globalPosition().toPoint());
    if (bar->minimum() != bar->maximum() && scroll_->geometry().contains(at)) {
      scrollStart_ = BeginDrag(bar, pressPos_.x(), snap_, inertia_);
      dragging_ = true;
    }
    manage.MousePress(pressPos_);
  }
  FormRemoconBase::mousePressEvent(event);
}

void FormRemocon::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The distance is taken from the press point and the starting value, not from the previous move,
  // so rounding does not add up along the way.
  if (dragging_) DragTo(scroll_->horizontalScrollBar(), scrollStart_, pressPos_.x(), pos.x(), inertia_);
  manage.MouseMove(pos);
}

void FormRemocon::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button does not end a drag made with the left one.
  if (event->button() != Qt::LeftButton) {
    FormRemoconBase::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (dragging_) {
    QScrollBar* bar = scroll_->horizontalScrollBar();
    DragTo(bar, scrollStart_, pressPos_.x(), pos.x(), inertia_);
    // The movement after the release starts from where the drag ended, so scrollStart_ is renewed
    // before SnapAfterDrag. If dragging_ stays set here, effectScroll clears it once SnapFrame
    // reports the end.
    scrollStart_ = bar->value();
    // Flung or let go, the area ends on a column.
    dragging_ = SnapAfterDrag(bar, scrollStart_, ColumnPitch(CurrentGridMetrics()), inertia_, snap_,
                              [this](int value) { return SnapScrollPosition(value); }, scrollTarget_);
  }
  manage.MouseRelease(pos);
  FormRemoconBase::mouseReleaseEvent(event);
}

void FormRemocon::effectScroll(int frame) {
  if (SnapFrame(scroll_->horizontalScrollBar(), scrollStart_, scrollTarget_, frame, snap_->endFrame()))
    dragging_ = false;
}

// Receives the gesture asked for by grabGesture in the constructor. Acting on the finished state
// alone makes one hold count once; gesture() gives null for other gestures, which are consumed
// without effect.
bool FormRemocon::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* g = static_cast<QGestureEvent*>(event);
    if (auto* hold = static_cast<QTapAndHoldGesture*>(g->gesture(Qt::TapAndHoldGesture)))
      if (hold->state() == Qt::GestureFinished) LongPressAt(hold->position().toPoint());
    event->accept();
    return true;
  }
  return FormRemoconBase::event(event);
}

// Finds the unit button under a global point, points the picture at its unit and returns its code,
// or -1 if there is none. The button's corner is mapped through its parent: with the content at
// (500, 200) on screen, a button at (80, 0) starts at (580, 200).
int FormRemocon::LongPressAt(const QPoint& globalPos) {
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    DesignCustom* b = PadButton(code);
    if (!b || !b->isVisible()) continue;
    const QRect onScreen(b->parentWidget()->mapToGlobal(b->geometry().topLeft()), b->size());
    if (!onScreen.contains(globalPos)) continue;
    // Takes back the pressed look that the start of the hold gave the button.
    b->down = false;
    b->repaint();
    buttonFocused(code);
    return code;
  }
  return -1;
}

void FormRemocon::scrollInertia(int frame) {
  FlingFrame(scroll_->horizontalScrollBar(), scrollStart_, frame, inertia_);
}

// Handles the list of custom sets here and passes other dialogs to the base class. Ghost is raised
// before the list opens, so that it lies over the page but under the list.
void FormRemocon::ShowSubDialog(bool open, int code) {
  if (open && code == kCustomSetListCode) {
    lastOpened = code;
    followUp = -1;
    if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) {
      ghost->show();
      ghost->raise();
    }
    OpenCustomSetList();
    return;
  }
  // This class opened the list, so it hides it as well before the base class closes the rest.
  if (!open)
    if (SharedPopupHost* host = GetSharedPopupHost())
      if (DialogBase* list = host->GetSubDialog(kCustomSetListCode)) list->hide();
  FormRemoconBase::ShowSubDialog(open, code);
}

void FormRemocon::OpenCustomSetList() {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* list = host ? qobject_cast<DialogList*>(host->PrepareSubDialog(kCustomSetListCode)) : nullptr;
  if (!list) return;
  // Queued, so the popup finishes its own click handling before listDialogClicked closes it. By
  // then another dialog may have been opened, hence the test of lastOpened.
  connect(list, &DialogBase::PressedPopupButton, this,
          [this, list](int index) {
            if (lastOpened == kCustomSetListCode) listDialogClicked(index, LastCheckedValue(*list));
          },
          Qt::QueuedConnection);
  connect(list, &DialogList::TapAndHoldPopupButton, this, &FormRemocon::listDialogTapAndHold, Qt::QueuedConnection);
  connect(list, &DialogList::selectChanged, this, &FormRemocon::listDialogSelectChanged);
  FillCustomSetList(list, QStringLiteral("Display (Home)"), g_appConfig.remoconLayouts, selectedSet, editSetIndex);
  // Right edge, vertically centred.
  list->MovePopupTo(kPlaceRightCentre);
  list->show();
  list->raise();
  list->Layout(-1);
  // Brings the list's buttons into their first state; the argument is not used.
  listDialogSelectChanged(-1);
}

void FormRemocon::listDialogSelectChanged(int) {
  SharedPopupHost* host = GetSharedPopupHost();
  if (lastOpened != kCustomSetListCode || !host) return;
  UpdateCustomSetListButtons(qobject_cast<DialogList*>(host->GetSubDialog(kCustomSetListCode)),
                             int(g_appConfig.remoconLayouts.size()));
}

void FormRemocon::listDialogTapAndHold(int index) {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* list = host ? qobject_cast<DialogList*>(host->GetSubDialog(kCustomSetListCode)) : nullptr;
  if (lastOpened != kCustomSetListCode || !list) return;
  // The row is translated to the value stored with it; a row outside the list gives -1, which
  // AskDeleteSet turns away.
  AskDeleteSet(list->values.value(index, -1).toInt());
}

// The message box is modeless, so this returns before the answer. editSetIndex holds the set
// meanwhile, and MessageBoxAnswered reads it.
void FormRemocon::AskDeleteSet(int index) {
  if (index < 0 || index >= g_appConfig.remoconLayouts.size()) return;
  editSetIndex = index;
  ShowSubDialog(false, kNoSubDialog);
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadTextArg("REM_MSG_0021", "Delete %1 ?", g_appConfig.remoconLayouts[index].name),
                           kMsgOk | kMsgCancel, this);
}

// Takes the number of the pressed popup button and the checked set: 1 edits the set, 2 applies it,
// 3 starts a new one, and others cancel. The list is closed at the end in each case.
void FormRemocon::listDialogClicked(int index, int value) {
  PadHost* h = GetPadHost();
  const auto& sets = g_appConfig.remoconLayouts;
  switch (index) {
    case 1:
      // Pressing edit with nothing checked gives -1, and the page does not change.
      editSetIndex = (value >= 0 && value < sets.size()) ? value : -1;
      if (editSetIndex >= 0 && h) h->Transition(1, FormId());
      break;
    case 2:
      ApplyCustomSet(sets, value, selectedSet, g_appConfig.remoconButton);
      // Read after ApplyCustomSet, which receives selectedSet together with the layout. Saving
      // comes last, when the page already shows the new layout.
      g_appConfig.defaultRemocon = selectedSet;
      RebuildButtons();
      UpdateDisplayLabel();
      editSetIndex = -1;
      SaveTellingTheUser([] { SaveButtonSettings(GetIniFilePath()); });
      break;
    case 3:
      if (sets.size() < kMaxCustomSets) {
        // An index one past the end stands for a new set: with three sets, 0 to 2, it is 3.
        editSetIndex = int(sets.size());
        if (h) h->Transition(1, FormId());
      }
      break;
    default:
      editSetIndex = -1;
      break;
  }
  ShowSubDialog(false, kNoSubDialog);
}

// Two questions share this answer: messageFor tells a mode list question from the one about
// deleting a set. After the latter, the list opens again whether or not a set was deleted, with
// editSetIndex cleared first.
void FormRemocon::MessageBoxAnswered(int code) {
  if (messageFor == kModeListCode) {
    listRemoconMessageBoxResult(code);
    return;
  }
  if (AnswerDeleteSet(g_appConfig.remoconLayouts, selectedSet, editSetIndex, code, g_appConfig.remoconButton)) {
    g_appConfig.defaultRemocon = selectedSet;
    RebuildButtons();
    UpdateDisplayLabel();
    SaveTellingTheUser([] { SaveButtonSettings(GetIniFilePath()); });
  }
  editSetIndex = -1;
  ShowAccDialog(kCustomSetListCode);
}

void FormRemocon::RefreshItem(int code) {
  // Calls the base version and not this class's own UpdateButton, so that the check mode is
  // evaluated once, whatever the connection, and no marks are set.
  FormRemoconBase::UpdateButton(code);
  checkMode.Evaluate(false);
  UpdateModeButton();
}

void FormRemocon::OnPageShown() {
  FormRemoconBase::OnPageShown();
  // What CanSwitchTo answers may have changed while another page was shown.
  UpdateFormButtons();
  if (checkMode.IsOneHot()) ResetCheckMode(true);
}

void FormRemocon::UpdateButton(int code) {
  FormRemoconBase::UpdateButton(code);
  if (g_bOffline || g_iBodyModel == 2) checkMode.Evaluate(false);
  if (IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
  MarkModeDeviations();
}

QStringList FormRemocon::CheckModeAdvice(int code) const {
  return CheckModeAdviceFor(code, IsCheckModeSet(), checkMode.errorMask | checkMode.accessoryMask);
}

// Starts from the stored set and not from the layout on screen, so that changes made for an
// earlier mode don't pile up. It does nothing while a check mode uses the layout or when no custom
// set is chosen, and rebuilds only on a real difference.
void FormRemocon::AdjustLayoutForMode() {
  if (IsCheckModeSet() || selectedSet < 0 || selectedSet >= g_appConfig.remoconLayouts.size()) return;
  const QList<int> copy = LayoutForMode(GetRemoconButtonList(selectedSet), IsModeSelected() ? GetModeDifference() : 0);
  if (copy != g_appConfig.remoconButton) {
    g_appConfig.remoconButton = copy;
    RebuildButtons();
  }
}

// A mask with bit value 2 rebuilds the check area; other non-zero masks just renew the marks. So 1
// marks, while 2 and 3 rebuild and then mark, in that order because RebuildButtons clears the
// badges.
void FormRemocon::onChangeErrorAcc(uint mask) {
  UpdateCheckButton();
  // Choosing another set would replace the layout that the check mode is using.
  if (auto* d = manage.find(QStringLiteral("DisplayButton"))) d->setEnabled(!IsCheckModeSet());
  // Without a first check cell (no method laid out) there is no check area.
  if ((mask & 2) && checkMode.firstFreeSlot > 0) {
    // A reference, so RebuildCheckArea changes the shared layout that RebuildButtons reads next.
    QList<int>& layout = CurrentLayout();
    RebuildCheckArea(layout, checkMode.firstFreeSlot, checkMode.accessoryMask, CurrentGridMetrics().rows);
    RebuildButtons();
  }
  if (mask != 0 && IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
}
