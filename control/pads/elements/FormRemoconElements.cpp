/*
 * Shows a microscope body as status panels and lays touch buttons over them, then turns clicks
 * into commands, dialogs or page changes. The constructor creates panels and buttons once, hidden;
 * Relayout sizes the title bars and the background, and RebuildButtons derives from the background
 * and the data usage mask which panels appear and where the buttons go. UpdateElementButton then
 * fills captions and pictures from g_sData, and UpdateButton adds the check mode's marks.
 * buttonClicked handles the page's own codes and leaves the rest to the base class.
 */
#include "FormRemoconElements.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DesignCustom.h"
#include "DrivingState.h"
#include "ElementsLayout.h"
#include "FormRemocon.h"
#include "FormScale.h"
#include "HomeMetrics.h"
#include "Ka7UsageBits.h"
#include "MicSendService.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"

using namespace pads;

namespace {

// The pad buttons on the panels and the three the page adds: the focus-holding
// switch (126), its dichroic mirror (127) and the assist camera (128).
constexpr int kZlkSwitch = 126, kZlkMirror = 127, kAssistCamera = 128;

// The kind decides the button's inner layout in RebuildButtons: 19 has its picture on the left, 20
// on the right, and 18 leaves the showing to the panel beneath. Code 15 gives 20, for instance,
// while 17 falls through to 18 and gets its centred picture as a special case there.
int KindOfButton(int code) {
  static const QList<int> k19 = {6, 8, 10, 14, 16, 18, 19, 20, 23, 24, 25, 26, 71};
  static const QList<int> k20 = {15, 27, 28, 29, 31, 32};
  if (k19.contains(code)) return 19;
  if (k20.contains(code)) return 20;
  return 18;
}

// These codes are also in the list for kind 19, so RebuildButtons first gives them that kind's
// areas and then replaces them with a small icon and a left-aligned caption.
bool ShutterLike(int code) { return code == 8 || code == 10 || code == 16 || code == 20 || code == 23 || code == 71; }

// A control mode other than 2, zero included, counts as 1, which keeps both fields within the 1 or
// 2 that ElementsState asks for.
ElementsState CurrentState() {
  ElementsState s;
  s.usage = g_sData.uiDataUsageMask;
  s.upperTurret = g_sMetaData.iControlMode[12] == 2 ? 2 : 1;
  s.upperMainBranch = g_sMetaData.iControlMode[13] == 2 ? 2 : 1;
  return s;
}

QString ShutterImage(int state) {
  return state != 0 ? QStringLiteral("shutter_on.png") : QStringLiteral("shutter_off.png");
}
}  // namespace

// Panels are created before the buttons and Ghost after both, because Qt stacks later siblings
// above earlier ones. Nothing is placed here: the geometry comes with the first resize event,
// through Relayout.
FormRemoconElements::FormRemoconElements(QWidget* parent) : FormRemoconBase(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FormRemoconElements"));
  resize(800, 800);
  QFont f = font();
  f.setPointSize(20);
  setFont(f);
  setWindowTitle(QString());
  auto make = [&](const char* name, DesignCode code) {
    return manage.Create(this, code, QString::fromLatin1(name), nullptr);
  };
  CreatePadTitleBars(manage, this, false);
  // The shared title bars bring this button along, but the page has no layout list to open, and
  // the command table below gives the button no code.
  if (DesignBase* display = manage.find(QStringLiteral("DisplayButton"))) display->setEnabled(false);
  if (DesignBase* w = make("BackGround", 0x1000000000000001)) w->backColor = QColor(48, 48, 48);
  for (int kind = kFirstPanel; kind <= kLastPanel; ++kind)
    if (auto* panel = dynamic_cast<DesignCustom*>(
            manage.Create(this, 0x4000000000000000, QStringLiteral("Elements%1").arg(kind), nullptr))) {
      panel->SetCustomKind(kind);
      panel->hide();
    }
  QList<int> codes;
  for (int code = kFirstItem; code <= kLastItem; ++code) codes << code;
  // These three lie above kLastItem, so the loops that run to kLastItem in RebuildButtons don't
  // reach them; they are hidden and placed there by separate steps.
  codes << kZlkSwitch << kZlkMirror << kAssistCamera;
  for (int code : codes) {
    auto* b = dynamic_cast<DesignCustom*>(
        manage.Create(this, 0x4000000000000000, QStringLiteral("RemoconButton%1").arg(code), nullptr));
    if (!b) continue;
    // The camera must be tested first, since its code is above kLastItem too and would otherwise
    // become kind 18.
    b->SetCustomKind(code == kAssistCamera ? 19 : code > kLastItem ? 18 : KindOfButton(code));
    b->hide();
    connect(b, &DesignButton::clicked, this, [this, code] { buttonClicked(code); });
    if (code == kAssistCamera) b->SetImage(QStringLiteral(":/Microscope/Images/assist.png"));
    CreateChannelBars(b, code);
  }
  // Relayout gives Ghost the size of the page. While it is shown, a click on it runs code 3, which
  // closes the open dialog.
  if (DesignBase* ghost = make("Ghost", 0x2010000000000080)) {
    ghost->firstHitOnly = true;
    ghost->hide();
  }
  const std::pair<const char*, int> commands[] = {
      {"Ghost", 3},     {"XYZButton", 1000}, {"AssistGuideButton", 2000}, {"ZevoCameraButton", 8000},
      {"CustomizeButton", 4000}, {"ReloadButton", 105}, {"CheckButton", 114}, {"ModeButton", 74}};
  // A button may be absent, as ReloadButton is created only with testSupportReload, so a failed
  // lookup is passed over. The code is copied into the lambda because the loop variable is gone by
  // the time of the click.
  for (auto [name, code] : commands)
    if (auto* b = FindDesign<DesignButton>(manage, QString::fromLatin1(name)))
      connect(b, &DesignButton::clicked, this, [this, c = code] { buttonClicked(c); });
  grabGesture(Qt::TapAndHoldGesture);
  // Queued, so that the dialog opens from the event loop after the code that emitted the signal
  // has returned.
  connect(this, &FormRemoconBase::doShowAccDialog, this, &FormRemoconElements::showAccDialog, Qt::QueuedConnection);
  // The check mode gets the address of the shared list, not a copy, so later changes to the layout
  // are seen through it.
  checkMode.buttonSlots = &g_appConfig.remoconButton;
}

FormRemoconElements::~FormRemoconElements() = default;

void FormRemoconElements::resizeEvent(QResizeEvent* event) {
  FormRemoconBase::resizeEvent(event);
  Relayout();
}

// The order matters: TitleBar2 needs its geometry before LayoutPadTitleBar2 centres buttons on it,
// and BackGround needs its own before RebuildButtons divides it among the panels.
void FormRemoconElements::Relayout() {
  const HomeMetrics m = CurrentHomeMetrics();
  const int W = width(), H = height();
  auto find = [this](const char* n) { return manage.find(QString::fromLatin1(n)); };
  const int h1 = LayoutPadTitleBar1(manage, W);
  int top = h1;
  if (auto* t2 = find("TitleBar2")) {
    t2->setGeometry(0, h1, W, S(m.sub_title_height));
    top += t2->height();
  }
  LayoutPadTitleBar2(manage);
  // A page lower than its title bars still gets a height of 1: with H = 60 and top = 80 the
  // difference would be -20.
  if (auto* bg = find("BackGround")) bg->setGeometry(0, top, W, std::max(H - top, 1));
  if (auto* ghost = find("Ghost")) ghost->setGeometry(0, 0, W, H);
  RebuildButtons();
  // RebuildButtons has just cleared the error badges, so the marks are set again from the masks.
  if (IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
  UpdateModeButton();
}

// Moves the body area from panel to page coordinates: a body at (4, 20) in a panel at (100, 50)
// gives (104, 70). A missing or hidden panel gives a null rectangle. isHidden, unlike !isVisible,
// stays false for a shown panel while the page itself is not on screen.
QRect FormRemoconElements::PanelBodyRectOnPage(int kind) const {
  auto* panel = FindDesign<DesignCustom>(manage, QStringLiteral("Elements%1").arg(kind));
  if (!panel || panel->isHidden()) return {};
  return panel->panelBodyRect.translated(panel->pos());
}

// As PanelBodyRectOnPage, for one image area. How many areas there are depends on the panel's
// kind, so an index outside the list gives a null rectangle too.
QRect FormRemoconElements::PanelImageRectOnPage(int kind, int index) const {
  auto* panel = FindDesign<DesignCustom>(manage, QStringLiteral("Elements%1").arg(kind));
  if (!panel || panel->isHidden() || index < 0 || index >= panel->panelImageRects.size()) return {};
  return panel->panelImageRects[index].translated(panel->pos());
}

// Works in three passes: panels first, collecting their rectangles and geometry; then the pad
// buttons, placed from those maps; then the three buttons added by this page. Painting is off
// meanwhile so that no half-built page shows, and it is turned on again only if it was on at
// entry, so a caller's own pause holds.
void FormRemoconElements::RebuildButtons() {
  DesignBase* bg = manage.find(QStringLiteral("BackGround"));
  if (!bg) return;
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  const float s = Scale();
  QMap<int, QRect> panelRects;
  QMap<int, PanelGeometry> geometry;
  for (const PanelPlace& place : ArrangePanels(width(), bg->geometry(), g_sData.uiDataUsageMask)) {
    auto* panel = FindDesign<DesignCustom>(manage, QStringLiteral("Elements%1").arg(place.kind));
    if (!panel) continue;
    // An absent panel is left out of both maps, which is how placeOn further down knows not to put
    // a button on it.
    if (!place.shown) {
      panel->hide();
      continue;
    }
    const PanelGeometry g = LayoutPanel(place.kind, place.rect.width(), place.rect.height(), s);
    panel->setGeometry(place.rect);
    panel->panelRect = g.rect;
    panel->panelBodyRect = g.body;
    panel->panelTitleRect = g.title;
    panel->panelTextRects = g.texts;
    panel->panelImageRects = g.images;
    panel->show();
    panel->update();
    panelRects.insert(place.kind, place.rect);
    geometry.insert(place.kind, g);
    // The light-source buttons sit on panel 33's body and carry the bars.
    if (place.kind == 33) {
      // The bar area is given in panel coordinates but the buttons that use it fill the body, so
      // the body's corner is subtracted: an area at (10, 40) with the body at (4, 24) becomes (6,
      // 16).
      const BarArea bars{g.barArea.translated(-g.body.topLeft()), g.barSpacing};
      SetChannelBarAreas(bars, bars);
    }
  }
  const ElementsState state = CurrentState();
  for (int code = kFirstItem; code <= kLastItem; ++code) {
    DesignCustom* b = PadButton(code);
    if (!b) continue;
    // Hidden up front, so that the jump on an invalid rectangle below leaves the button out of the
    // page.
    b->hide();
    if (b->errorBadge) {
      b->errorBadge = false;
      b->repaint();
    }
    const QRect r = PlaceRect(ElementButtonPlace(code, state), panelRects, geometry);
    if (!r.isValid()) continue;
    b->setGeometry(r);
    // The panel under it shows the unit's state: a plain button is only its
    // touch area (and lights when pressed); the framed ones carry their
    // picture on one side and the caption on the other.
    const int h = r.height(), w = r.width();
    const int side = std::max(1, h - S(8));
    // Both areas are reset because the button keeps its values from the previous rebuild. rect()
    // has the new size only after setGeometry.
    b->imageRect = QRect();
    b->textRect = b->rect();
    // Pad icons are twice as wide as high.
    if (b->customKind == 19) {
      // With h = 40, w = 200 and scale 1, side is 32: the picture takes 64 by 32 at (4, 4), and
      // the caption starts at 72 with a width of 124, ending 4 short of the edge.
      b->imageRect = QRect(S(4), (h - side) / 2, 2 * side, side);
      b->textRect = QRect(2 * side + S(8), 0, std::max(1, w - 2 * side - S(12)), h);
    } else if (b->customKind == 20) {
      // With h = 40, w = 200 and scale 1 the picture box starts at 130 and its centred square at
      // 146. The caption below starts at 6 and is 200 - 64 + 16 - 14 = 138 wide, so it ends at
      // 144, just before the square.
      b->imageRect = QRect(w - 2 * side - S(6), (h - side) / 2, 2 * side, side);
      // The icon's picture is a centred square: the caption may use the
      // box's free left quarter.
      b->textRect = QRect(S(6), 0, std::max(1, w - 2 * side + side / 2 - S(14)), h);
    } else if (code == 17) {
      b->imageRect = QRect((w - side) / 2, (h - side) / 2, side, side);
    }
    // Must follow the choice by kind above, whose areas it overrides. The text flags change as
    // well, since the caption now starts right after the icon.
    if (ShutterLike(code)) {
      b->imageRect = QRect(S(8), S(8), S(16), S(16));
      b->textRect = QRect(S(32), 0, r.width() - S(32), r.height());
      b->textFlags = kTextLeftMiddle;
    } else if (code == 19) {
      b->imageRect = QRect(S(6), S(10), S(12), S(12));
      b->textRect = QRect(S(24), 0, r.width() - S(24), r.height());
      b->textFlags = kTextLeftMiddle;
    }
    if (code == 21) b->displayOnly = true;
    // A shutter that is not motorized shows its state but takes no touches.
    if (code == 8) b->passive = g_sMetaData.iControlMode[4] != 1;
    if (code == 10) b->passive = g_sMetaData.iControlMode[5] != 1;
    if (code == 71) b->setEnabled(g_sDedicated.iSet123C != 1);
    b->show();
    // Calls UpdateElementButton and not UpdateButton, which would evaluate the check mode and set
    // marks once for each code in the loop.
    UpdateElementButton(code);
  }
  // The focus-holding switch and mirror, and the assist camera on the tube.
  for (int code : {kZlkSwitch, kZlkMirror, kAssistCamera})
    if (DesignCustom* b = PadButton(code)) b->hide();
  const uint64_t usage = g_sData.uiDataUsageMask;
  // Puts a button on an image area of a panel, moved by the panel's corner to page coordinates.
  // Without the panel, or with too few areas, the button stays hidden. contains must be tested
  // before geometry[kind], as that operator adds an empty entry for a missing key.
  const auto placeOn = [&](int code, int kind, int index) {
    DesignCustom* b = PadButton(code);
    if (!b || !geometry.contains(kind) || index >= geometry[kind].images.size()) return;
    b->setGeometry(geometry[kind].images[index].translated(panelRects[kind].topLeft()));
    b->imageRect = b->rect();
    b->textRect = b->rect();
    b->show();
    UpdateElementButton(code);
  };
  // Bit 16 of the mask stands for the switch and bit 19 for the mirror: 0x10000 shows the switch
  // alone, 0x90000 both, provided that panel 23 is shown.
  if ((usage >> 16) & 1u) placeOn(kZlkSwitch, 23, 0);
  if ((usage >> 19) & 1u) placeOn(kZlkMirror, 23, 1);
  if (IsEyeShutterTube()) {
    placeOn(kAssistCamera, 27, 1);
    if (DesignCustom* b = PadButton(kAssistCamera)) {
      const int iw = S(31.5), ih = S(24) < 1 ? S(31.5) : S(24);
      // Replaces the full-size picture area set by placeOn with a centred one: a 31 by 24 picture
      // on a 101 by 64 button goes to (35, 20).
      b->imageRect = QRect((b->width() - iw) / 2, (b->height() - ih) / 2, iw, ih);
    }
  }
  if (wasOn) setUpdatesEnabled(true);
}

// Sets caption and picture from g_sData without touching geometry or check marks, so
// RebuildButtons can call it in its loop. A code without a button here goes to the base class.
void FormRemoconElements::UpdateElementButton(int code) {
  DesignCustom* b = PadButton(code);
  if (!b) {
    FormRemoconBase::UpdateButton(code);
    return;
  }
  // Control mode 12 tells which turret is the upper one. With the value 2 the captions swap: code
  // 8 reads FL-Lo and code 10 FL-Up, while each keeps the shutter state of its own turret.
  // CurrentState reads the same entry for the placing.
  const bool t1Upper = g_sMetaData.iControlMode[12] != 2;
  auto caption = [b](const QString& text) { b->SetTexts(QStringList{text}, false); };
  switch (code) {
    case 8:
      caption(t1Upper ? QStringLiteral("FL-Up") : QStringLiteral("FL-Lo"));
      b->SetImage(ShutterImage(g_sData.iTurret1Shutter), true);
      break;
    case 10:
      caption(t1Upper ? QStringLiteral("FL-Lo") : QStringLiteral("FL-Up"));
      b->SetImage(ShutterImage(g_sData.iTurret2Shutter), true);
      break;
    case 16:
      caption(QStringLiteral("DIA"));
      b->SetImage(ShutterImage(g_sData.iShutterDIA), true);
      break;
    case 19:
      caption(QStringLiteral("Escape"));
      b->SetImage(g_sData.iZEscape != 0 ? QStringLiteral("led_green_on.png") : QStringLiteral("led_green_off.png"), true);
      break;
    case 20:
      caption(QStringLiteral("EPI"));
      b->SetImage(ShutterImage(g_sData.iShutterEpi), true);
      break;
    case 23:
      caption(QStringLiteral("FRVX"));
      b->SetImage(ShutterImage(g_sData.iFervoluxShutter), true);
      break;
    case 71: {
      caption(QStringLiteral("Brisa"));
      bool any = false;
      // One channel that is on is enough to show the shutter as on.
      for (int ch : g_sData.iBrisaSwitch) any = any || ch != 0;
      b->SetImage(ShutterImage(any ? 1 : 0), true);
      break;
    }
    // Kept away from the default branch, which would pass them to the base class. The first two
    // get their pictures below; the camera's was set in the constructor.
    case kZlkSwitch: case kZlkMirror: case kAssistCamera:
      break;
    default:
      FormRemoconBase::UpdateButton(code);
      // A plain button leaves the picture and the texts to its panel. The light
      // source's panel draws nothing of its own: its button keeps its bars and
      // its caption ("OFF" while every channel is off), so that the panel shows
      // the light source the body has.
      if (b->customKind == 18 && code <= kLastItem && code != 22 && code != 72) b->SetTexts(QStringList(), false);
      break;
  }
  if (code == 17)
    b->SetImage(QStringLiteral(":/Microscope/Images/") +
                    (g_sData.iDIALampSwitch == 0 ? QStringLiteral("lightcircle_off.png")
                                                 : QStringLiteral("lightcircle_on.png")),
                true);
  // Here and for the mirror below, a value other than 2, zero included, shows the second picture.
  // ToggleFocusHolding reads the values the same way.
  if (code == kZlkSwitch)
    b->SetImage(QStringLiteral(":/Microscope/Images/") +
                    (g_sData.iZLKSwitch == 2 ? QStringLiteral("zlk_off.png") : QStringLiteral("zlk_on.png")),
                true);
  if (code == kZlkMirror)
    b->SetImage(QStringLiteral(":/Microscope/Images/") +
                    (g_sData.iZLKDM == 2 ? QStringLiteral("VY_zlk_3a.png") : QStringLiteral("VY_zlk_3b.png")),
                true);
  b->update();
}

// Evaluates the check mode here when offline or with body model 2. The masks are read after
// Evaluate, as it may have changed them.
void FormRemoconElements::UpdateButton(int code) {
  UpdateElementButton(code);
  if (g_bOffline || g_iBodyModel == 2) checkMode.Evaluate(false);
  if (IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
  MarkModeDeviations();
}

void FormRemoconElements::UpdateTitleButtons(uint64_t mask) {
  const bool modelOk = g_iBodyModel == 0 || g_iBodyModel == 1;
  const bool locked = PadActions::BodyLocked();
  if (auto* xyz = manage.find(QStringLiteral("XYZButton"))) {
    xyz->setEnabled(modelOk && ExecType != kExecAssistGuide);
    xyz->setText((mask & (ACC_ZSTAGE | ACC_XYSTAGE)) ? QStringLiteral("XYZ") : QStringLiteral("Live"), true);
  }
  for (const char* n : {"ModeButton", "CheckButton"})
    if (auto* b = manage.find(QString::fromLatin1(n))) b->setEnabled(modelOk && !locked);
  if (auto* l = manage.find(QStringLiteral("LockedLabel"))) l->setVisible(locked);
  const bool guide = ExecType == kExecAssistGuide;
  if (DesignCustom* b = PadButton(kZlkSwitch)) b->setEnabled(!guide && (mask & ACC_ZLK));
  if (DesignCustom* b = PadButton(kZlkMirror)) b->setEnabled(!guide && (mask & ACC_ZLK));
  // isCameraOpen is tested before the call because calling an empty std::function throws; until it
  // is set, the button stays disabled.
  if (DesignCustom* b = PadButton(kAssistCamera)) b->setEnabled(!guide && isCameraOpen && isCameraOpen());
  // Repeated here because the body model decides whether ModeButton is shown, and with it where
  // DisplayButton goes.
  LayoutPadTitleBar2(manage);
  EnableButtons(mask);
}

void FormRemoconElements::Refresh(bool endCheckMode) {
  if (endCheckMode) ResetCheckMode(false);
  UpdateTitleButtons(ActiveAccessoryMask());
  RebuildButtons();
  UpdateAllButtons();
}

// Repaints the panels that show something named in the mask and moves nothing. When the units of
// the body change, RebuildButtons is needed instead.
void FormRemoconElements::UpdateElements(uint64_t usageMask) {
  for (int kind = kFirstPanel; kind <= kLastPanel; ++kind)
    if (IsPanelNeeded(kind, usageMask))
      if (auto* panel = FindDesign<DesignCustom>(manage, QStringLiteral("Elements%1").arg(kind))) panel->update();
}

void FormRemoconElements::RefreshCameraPanel() {
  if (auto* panel = FindDesign<DesignCustom>(manage, QStringLiteral("Elements27"))) panel->update();
}

// Unlike UpdateButton, this evaluates the check mode whatever the connection, and refreshes the
// mode button instead of the marks.
void FormRemoconElements::RefreshItem(int code) {
  UpdateElementButton(code);
  checkMode.Evaluate(false);
  UpdateModeButton();
}

void FormRemoconElements::OnPageShown() {
  FormRemoconBase::OnPageShown();
  if (checkMode.IsOneHot()) ResetCheckMode(true);
}

void FormRemoconElements::OpenSubDialog(bool open, int code) {
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  ShowSubDialog(open, code);
  if (wasOn) setUpdatesEnabled(true);
}

// Closes nested dialogs first and the outer one with the last call, which runs even if nothing was
// nested. The count of 8 ends the loop should nestedSubDialog stay set.
void FormRemoconElements::CloseSubDialogs() {
  for (int guard = 0; nestedSubDialog >= 0 && guard < 8; ++guard) OpenSubDialog(false, kNoSubDialog);
  OpenSubDialog(false, kNoSubDialog);
}

// Switches 2 to 1 and other values to 2, so an unset 0 becomes 2. With a connected body the change
// is sent and g_sData is left as it is, so the picture does not change here; offline or with a
// manual body g_sData is written directly and the button and its panels are refreshed.
void FormRemoconElements::ToggleFocusHolding(bool mirror) {
  const int current = mirror ? g_sData.iZLKDM : g_sData.iZLKSwitch;
  const int next = current == 2 ? 1 : 2;
  if (!IsOfflineOrManualBody()) {
    QmcData change;
    InitQmcData(change);
    // The mask names the one field this record carries; the others keep what InitQmcData gave
    // them.
    change.uiDataUsageMask =
        mirror ? KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_DM) : KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_SWITCH);
    if (mirror) change.iZLKDM = next;
    else change.iZLKSwitch = next;
    if (GetMicSendService()) SendToBody([&change](BodyQueue& frames) { frames.Data(change); }).AsUsersSend(this);
    return;
  }
  if (mirror) g_sData.iZLKDM = next;
  else g_sData.iZLKSwitch = next;
  UpdateElementButton(mirror ? kZlkMirror : kZlkSwitch);
  UpdateElements(mirror ? KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_DM) : KA7_USAGE_MASK(KA7_DATA_BIT_ZLK_SWITCH));
}

void FormRemoconElements::buttonClicked(int code) {
  PadHost* h = GetPadHost();
  switch (code) {
    case 3:
      editSetIndex = -1;
      OpenSubDialog(false, kNoSubDialog);
      return;
    case 105:
      if (MicSendService* s = GetMicSendService()) s->MicReload();
      return;
    case 114:
      if (!IsCheckModeSet()) {
        ClearModeSelection(true);
        OpenSubDialog(true, kCheckListCode);
      } else {
        // The same four steps as Refresh(true): the mode must end before the buttons are enabled,
        // placed and redrawn.
        ResetCheckMode(false);
        UpdateTitleButtons(ActiveAccessoryMask());
        RebuildButtons();
        UpdateAllButtons();
      }
      return;
    case kZlkSwitch: ToggleFocusHolding(false); return;
    case kZlkMirror: ToggleFocusHolding(true); return;
    case kAssistCamera: case 1000: if (h) h->Transition(1000, FormId()); return;
    case 2000: if (h) h->Transition(2000, FormId()); return;
    case 4000:
      if (!g_sDedicated.sPassword.isEmpty()) OpenSubDialog(true, kPasswordCode);
      else if (h) h->Transition(4000, FormId());
      return;
    case 8000: if (h) h->ReturnToCameraUnit(); return;
    default: FormRemoconBase::buttonClicked(code);
  }
}

// The check button is refreshed even for a mask of 0; the marks need a change and a running check
// mode.
void FormRemoconElements::onChangeErrorAcc(uint mask) {
  UpdateCheckButton();
  if (mask != 0 && IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
}

void FormRemoconElements::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manage.MousePress(event->position().toPoint());
  FormRemoconBase::mousePressEvent(event);
}

// Not filtered by button as press and release are: for a move event Qt reports no button in
// button().
void FormRemoconElements::mouseMoveEvent(QMouseEvent* event) {
  manage.MouseMove(event->position().toPoint());
  FormRemoconBase::mouseMoveEvent(event);
}

void FormRemoconElements::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) manage.MouseRelease(event->position().toPoint());
  FormRemoconBase::mouseReleaseEvent(event);
}
