/*
 * Answers the wizard's questions from values alone, with no state kept between calls. A tap goes
 * through ResolveGuideCode and an AutoShot walk through AutoShotNextCode; both read the button
 * groups of a FrameView and limit the page's counts to the array capacity. The AutoShot names and
 * text lines share one level test, so that a line's number matches its picture. The layout
 * functions at the end use integer pixels and round down, so a fitted result does not outgrow its
 * area.
 */
#include "WizardRules.h"

#include <algorithm>

#include "PopupGeometry.h"

namespace wizard {

namespace {

// Slot `slot` of a group of `count` buttons (capacity `capacity`); null when
// the page has no such slot.
const ButtonSlot* SlotOf(const ButtonSlot* buttons, int count, int capacity, int slot) {
  // The page's count may exceed the array, so the smaller of count and capacity is the bound; a
  // negative count rejects every slot.
  if (slot < 0 || slot >= std::min(count, capacity)) return nullptr;
  return &buttons[slot];
}

}  // namespace

QString LiveEffectKindName(int kind) {
  // The position is the kind's value, so a name inserted in the middle would rename all later
  // kinds; entry 12 is KOHLER, as in kEffectKohler.
  static const char* const kNames[] = {
      "NONE",         "PH_RING",        "DARK_CROSS",    "SAMPLE",        "SLIT_PARALLEL", "SLIT_VERGE",
      "SLIT_VERGE_CONT", "DIA_AS",      "DIA_FS",        "BUBBLE",        "CRITICAL_ANGLE", "TIRF_FOCUS",
      "KOHLER",       "EPI_KOHLER",     "EPI_FS",        "FOCUS_BAR",     "DARK_KOHLER",   "EPI_FS_CIRCLE",
      "EPI_FS_SQUARE", "EPI_FS_RECT",   "PH_CENTER",     "MEMORY",        "PH_ZOOM",       "FOCUS_BAR_COLOR",
      "FOCUS_BAR_BRIGHTNESS"};
  if (kind < 0 || kind >= static_cast<int>(std::size(kNames))) return QStringLiteral("Unknown");
  return QString::fromLatin1(kNames[kind]);
}

// The order of the tests is the rule: the crop dialog beats everything, and the memory mark is
// returned before the setting is read, so switching live effects off does not remove it.
int CurrentLiveEffectFor(const LiveEffectInputs& in) {
  if (in.cropShown) return -1;
  if (in.kind == kEffectMemory) return kEffectMemory;
  if (in.applySetting && !in.liveEffectSetting) return kEffectNone;
  switch (in.kind) {
    case 1: case 2: case 12: case 15: case 16: case 20: case 21: case 23: case 24:
      return in.kind;
    default:
      break;
  }
  // Only kind 0 falls back to the focus bar. A kind outside the list, such as 22, ends as
  // kEffectNone even with effectOffFocus on.
  if (in.kind == kEffectNone && in.effectOffFocus) return in.guideIndex == 3 ? kEffectFocusBarBrightness : kEffectFocusBar;
  return kEffectNone;
}

bool FrameViewDiffers(const FrameView& a, const FrameView& b) {
  // Field by field through the value's own comparison: a band limit that is
  // not a number compares unequal to everything, itself included, so it
  // counts as a difference as it should.
  return !(a == b);
}

// Maps the code's range to a group and an offset, then reads the step code from that slot. An
// offset past the page's count stays in r.slot but leaves stepCode at -1: 2299 gives Choice, slot
// 79 and nothing to step.
ResolvedCode ResolveGuideCode(const FrameView& view, int code, bool groupListOpen) {
  ResolvedCode r;
  const ButtonSlot* slot = nullptr;
  if (code >= 2200 && code <= 2209) {
    r.group = CodeGroup::Group;
    // The open list has an extra first row, which moves the groups down by one: 2203 is slot 2
    // with the list open and slot 3 with it closed.
    if (groupListOpen) {
      if (code == 2200) {
        r.leave = true;
        return r;
      }
      r.slot = code - 2201;
    } else {
      r.slot = code - 2200;
    }
    slot = SlotOf(view.blockButtons, view.blockCount, FrameView::kBlockSlots, r.slot);
  } else if (code >= 2210 && code <= 2219) {
    // Three ranges lead to the same choice buttons: 2213, 2223 and 2303 all become slot 3.
    r.group = CodeGroup::Choice;
    r.slot = code - 2210;
  } else if (code >= 2220 && code <= 2299) {
    r.group = CodeGroup::Choice;
    r.slot = code - 2220;
  } else if (code >= 2300 && code <= 2309) {
    r.group = CodeGroup::Choice;
    r.slot = code - 2300;
  } else if (code >= 2310 && code <= 2319) {
    r.group = CodeGroup::Answer;
    r.slot = code - 2310;
    slot = SlotOf(view.choiceButtons, view.choiceCount, FrameView::kChoiceSlots, r.slot);
  } else if (code >= 2320 && code <= 2329) {
    // The extend button has no slot: the page's extendCode decides, whichever of the ten codes was
    // tapped.
    r.group = CodeGroup::Extend;
    switch (view.extendCode) {
      case 1:
      case 2: r.toXyz = true; break;
      case 3: r.stepCode = kCodeAuto; break;
      case 4: r.stepCode = kCodeLeave; break;
      default: break;
    }
    return r;
  } else if (code >= 2330 && code <= 2399) {
    r.group = CodeGroup::Help;
    r.slot = code - 2330;
    slot = SlotOf(view.tipsButtons, view.tipsCount, FrameView::kTipsSlots, r.slot);
  } else if (code >= 2400 && code <= 2409) {
    r.group = CodeGroup::Navigation;
    r.slot = code - 2400;
  } else if (code >= 2410 && code <= 2499) {
    r.group = CodeGroup::Navigation;
    r.slot = code - 2410;
  } else {
    return r;
  }
  if (r.group == CodeGroup::Choice)
    slot = SlotOf(view.frameButtons, view.frameCount, FrameView::kFrameSlots, r.slot);
  if (r.group == CodeGroup::Navigation)
    // Both navigation buttons always exist; an absent one carries a negative code.
    slot = SlotOf(view.navigationButtons, FrameView::kNavigationSlots, FrameView::kNavigationSlots, r.slot);
  if (slot) r.stepCode = slot->code;
  return r;
}

// A row holds a box on the picture grid and four edge shifts for bodies other than 0. Equal left
// and right shifts, as in area 500, move the box without changing its width.
StandArea StandAreaFor(int area, int body, bool t) {
  struct Row {
    int x, y, w, h;
    int dl, dt, dr, db;
  };
  Row row{0, 0, 100, 100, 0, 0, 0, 0};
  switch (area) {
    case 100:
    case 600: row = {520, 20, 530, t ? 430 : 480, 70, 0, 70, 30}; break;
    case 200: row = {420, t ? 450 : 500, 450, t ? 380 : 330, 90, 30, 60, 40}; break;
    case 300: row = {t ? 190 : 120, t ? 390 : 320, t ? 260 : 300, t ? 450 : 490, 70, 40, 80, 20}; break;
    case 400: row = {t ? 530 : 500, t ? 850 : 830, t ? 270 : 300, t ? 180 : 200, 70, 0, 70, 0}; break;
    case 500: row = {t ? 200 : 140, t ? 520 : 590, t ? 370 : 390, t ? 510 : 440, -70, 0, -70, 0}; break;
    case 700: row = {t ? 590 : 550, t ? 830 : 800, t ? 290 : 330, t ? 200 : 230, -20, 0, -20, 0}; break;
    default: break;
  }
  // Right and bottom are the last cells inside the box, as QRect's two-point constructor expects.
  // Area 200 with body 0 and t false spans 420 to 869 and 500 to 829, which becomes 30 to 62 and
  // 47 to 78 in hundredths.
  int left = row.x, top = row.y, right = row.x + row.w - 1, bottom = row.y + row.h - 1;
  if (body != 0) {
    left += row.dl;
    top += row.dt;
    right += row.dr;
    bottom += row.db;
  }
  const QString side = area == 500 ? QStringLiteral("left")
                       : (area == 100 || area == 200 || area == 300 || area == 400 || area == 600)
                           ? QStringLiteral("right")
                           : QStringLiteral("front");
  StandArea out;
  out.picture = QStringLiteral("Ka7-%1-%2-%3.png").arg(body == 0 ? QStringLiteral("E") : QStringLiteral("A"),
                                                        t ? QStringLiteral("2") : QStringLiteral("1"), side);
  // Hundredths of a 1400 x 1050 grid.
  out.highlight = QRect(QPoint(left / 14, top * 2 / 21), QPoint(right / 14, bottom * 2 / 21));
  return out;
}

// Every result ends in one underscore, the out-of-range one too (12 gives Unknown12_), because
// AutoShotTextBase chops one character off.
QString AutoShotPrefix(int guideIndex) {
  static const char* const kPrefixes[] = {"BF_",   "PH_",          "DIC_",       "FL_",        "VREX_",
                                          "IMSI_", "P_BF_KOHLER_", "P_PH_RING_", "P_DIC_ORI_", "P_VREX_VREX_"};
  if (guideIndex < 0 || guideIndex >= static_cast<int>(std::size(kPrefixes)))
    return QStringLiteral("Unknown%1_").arg(guideIndex);
  return QString::fromLatin1(kPrefixes[guideIndex]);
}

// Group and frame count from 0 but are written from 1: guide 0, group 0, frame 4 gives
// BF_1_005.png, and on level 2 or 3 the route name with _05.png.
QString AutoShotPictureName(int level, int guideIndex, const QString& routeName, int group, int frame) {
  if (level == 2 || level == 3) return routeName + QStringLiteral("_%1.png").arg(frame + 1, 2, 10, QLatin1Char('0'));
  return AutoShotPrefix(guideIndex) + QStringLiteral("%1_%2.png").arg(group + 1).arg(frame + 1, 3, 10, QLatin1Char('0'));
}

QString AutoShotTextBase(int level, int guideIndex, const QString& routeName) {
  if (level == 2 || level == 3) return routeName;
  QString prefix = AutoShotPrefix(guideIndex);
  prefix.chop(1);
  return prefix;
}

QString AutoShotTextLine(int level, int group, int frame, const QString& message) {
  QString line = level == 2 || level == 3
                     ? QStringLiteral("%1\t").arg(frame + 1, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1_%2\t").arg(group + 1).arg(frame + 1, 3, 10, QLatin1Char('0'));
  QString text = message;
  // The text file holds one page per line, so line ends inside a message are replaced: a carriage
  // return and line feed become @|.
  text.replace(QLatin1Char('\n'), QLatin1Char('|'));
  text.replace(QLatin1Char('\r'), QLatin1Char('@'));
  return line + text + QLatin1Char('\n');
}

QString AutoShotFolderName(int level, bool graph) {
  if (graph) return QStringLiteral("/AutoShot_Graph/");
  if (level == 2) return QStringLiteral("/AutoShot_GuideSub/");
  if (level == 3) return QStringLiteral("/AutoShot_GuideHint/");
  return QStringLiteral("/AutoShot_Guide/");
}

int AutoShotNextCode(const FrameView& view) {
  auto lastEnabled = [](const ButtonSlot* buttons, int count, int capacity, auto accept) {
    // Searches from the last slot, so of two usable buttons the later one wins; -1 means the group
    // has none.
    for (int i = std::min(count, capacity) - 1; i >= 0; --i)
      if (buttons[i].shown && buttons[i].code >= 0 && accept(buttons[i].code)) return buttons[i].code;
    return -1;
  };
  int code = lastEnabled(view.navigationButtons, FrameView::kNavigationSlots, FrameView::kNavigationSlots,
                         [](int c) { return c == kCodeNext || c == kCodeOk; });
  if (code >= 0) return code;
  code = lastEnabled(view.frameButtons, view.frameCount, FrameView::kFrameSlots, [](int) { return true; });
  if (code >= 0) return code;
  code = lastEnabled(view.choiceButtons, view.choiceCount, FrameView::kChoiceSlots,
                     [](int c) { return c == 201 || c == kCodeOk; });
  if (code >= 0) return code;
  // Extend code 4 is the one ResolveGuideCode turns into kCodeLeave, and here it ends the walk.
  // Any other page without a usable button is still stepped with kCodeNext.
  if (view.extendCode == 4) return -1;
  return kCodeNext;
}

QString ShortDyeLabel(const QString& text) {
  return text.size() > 8 ? text.left(8) + QStringLiteral("...") : text;
}

QString BreakMessage(const BreakTexts& t, bool shuttersClosed, bool flGuide) {
  QString text = t.breakTime;
  if (shuttersClosed) text += QStringLiteral("\n\n") + t.shuttersClosed;
  if (flGuide) text += (shuttersClosed ? QStringLiteral("\n") : QStringLiteral("\n\n")) + t.closeFl;
  return text;
}

PictureFit FitPicture(const QSize& picture, const QSize& area) {
  PictureFit fit;
  // A picture that did not load has no size: nothing to fit, no division by it.
  if (picture.width() <= 0 || picture.height() <= 0 || area.isEmpty()) return fit;
  // The smaller ratio keeps both sides inside: 800 x 600 in 400 x 400 gives 0.5 and a 400 x 300
  // rectangle at (0, 50). The scale may exceed 1, so a small picture is enlarged.
  fit.k = std::min(static_cast<double>(area.width()) / picture.width(),
                   static_cast<double>(area.height()) / picture.height());
  const int w = static_cast<int>(picture.width() * fit.k);
  const int h = static_cast<int>(picture.height() * fit.k);
  fit.fitted = QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
  return fit;
}

QRect EnlargedLiveRect(const QSize& form, float scale) {
  const int m = Scaled(4, scale);
  QRect r(m, m, form.width() - 2 * m, form.height() - 2 * m);
  auto centred = [](const QRect& outer, int w, int h) {
    return QRect(outer.left() + (outer.width() - w) / 2, outer.top() + (outer.height() - h) / 2, w, h);
  };
  // Shrinks to whole steps of 80 x 60 first: 1272 x 712 becomes 1200 x 660.
  if (!(r.width() % 80 == 0 && r.height() % 60 == 0)) r = centred(r, 80 * (r.width() / 80), 60 * (r.height() / 60));
  // If that is not 4:3, the side that is too short for it decides, in steps of 32 x 24: 1200 x 660
  // has unit 220 and n 27, which gives 864 x 648.
  if (!(r.width() % 4 == 0 && r.height() % 3 == 0 && r.width() / 4 == r.height() / 3)) {
    const int unit = r.width() <= 4 * r.height() / 3 ? r.width() / 4 : r.height() / 3;
    const int n = unit / 8;
    r = centred(r, 32 * n, 24 * n);
  }
  return r;
}

ChoiceGrid LayOutChoiceGrid(const QRect& area, int count, int columns, bool square, bool phone, float scale,
                            int lines) {
  ChoiceGrid g;
  if (count < 1 || columns < 1) return g;
  // Text buttons widen as columns get fewer: one column takes three base widths, two take two,
  // three or more take one.
  if (square) {
    const int side = Scaled(phone ? 100 : 132, scale);
    g.button = QSize(side, side);
  } else {
    // Three or four text lines (caption, second caption, chosen value) get
    // a line's height each instead of squeezing into one button height.
    g.button = QSize(Scaled(phone ? 124 : 142, scale) * std::max(4 - columns, 1),
                     std::max(Scaled(48, scale), std::clamp(lines, 1, 4) * Scaled(kChoiceLineHeight, scale)));
  }
  // A row wider than the area would put buttons on top of each other: they
  // narrow to leave a small gap at both sides and between them.
  const int minGap = Scaled(8, scale);
  // At scale 1 on a phone, three buttons of 124 and four gaps of 8 need 404; in an area 300 wide
  // they narrow to (300 - 32) / 3 = 89.
  if (g.button.width() * columns + minGap * (columns + 1) > area.width())
    g.button.setWidth(std::max((area.width() - minGap * (columns + 1)) / columns, 1));
  // Rounds up: five buttons in three columns take two rows.
  const int rows = (count - 1) / columns + 1;
  const int hGap = (area.width() - g.button.width() * columns) / (columns + 1);
  const int vGap = (area.height() - g.button.height() * rows) / (rows + 1);
  QPoint at(area.left() + hGap, area.top() + vGap);
  for (int i = 0; i < count; ++i) {
    g.cells.append(QRect(at, g.button));
    if ((i + 1) % columns != 0) {
      at.rx() += g.button.width() + hGap;
    } else {
      at.setX(area.left() + hGap);
      at.ry() += g.button.height() + vGap;
    }
  }
  return g;
}

QRect FloatingBox(const QRect& tile, const QRect& area, float scale) {
  const int w = 2 * tile.width() / 3;
  const int h = w / 3;
  // The box starts over the tile's right sixth: a tile 300 wide at 0 gives a box 200 wide from
  // 250. With the limit at 391 it moves left to 191.
  int x = tile.left() + 5 * tile.width() / 6;
  const int limit = area.right() - Scaled(8, scale);
  if (x + w > limit) x = limit - w;
  return QRect(x, tile.top() + tile.height() / 6, w, h);
}

QSize FloatingPictureSize(const QSize& picture, const QSize& box) {
  if (picture.width() <= 0 || picture.height() <= 0) return {};
  // A picture less than twice as wide as high stands a quarter higher than the box: with a box 66
  // high, 300 x 200 becomes 123 x 82, while 600 x 200 becomes 198 x 66.
  const int h = picture.width() < 2 * picture.height() ? static_cast<int>(box.height() * 1.25) : box.height();
  return QSize(static_cast<int>(static_cast<qint64>(picture.width()) * h / picture.height()), h);
}

}  // namespace wizard
