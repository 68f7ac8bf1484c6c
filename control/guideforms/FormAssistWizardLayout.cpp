// The page layouts: every rebuild brings every widget of the form's set up to
// date from the current page, places it, shows what the page uses and hides
// the rest; the image area, the graph area, the cover and the enlarged picture.
#include <QDebug>
#include <QFontMetrics>
#include <QScrollArea>

#include "ActiveLink.h"
#include "AgUtilities.h"
#include "AppConfig.h"
#include "CAutoMode.h"
#include "FilterGraph.h"
#include "FormAssistWizard.h"
#include "FormScale.h"
#include "GuidePictures.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "ProcessFlags.h"
#include "SkinEnv.h"
#include "WizardHost.h"
#include "WizardRules.h"

namespace {

// Accepts null, so callers can pass the result of W() unchecked.
void Hide(DesignBase* w) {
  if (w) w->hide();
}

// The objectives and filters chosen so far, the two joined by `separator`
// only when both are there (a guide may choose its filter first).
QString SelectionText(QChar separator) {
  QString objectives, filters;
  if (g_pAutoMode) g_pAutoMode->GetSelectionTexts(objectives, filters);
  // With one of the two empty the sum is simply the other, without a stray separator.
  if (objectives.isEmpty() || filters.isEmpty()) return objectives + filters;
  return objectives + separator + filters;
}

// Moves the widget and gives it a text rectangle over the whole of it.
void PlaceText(DesignBase* w, const QRect& r) {
  if (!w) return;
  w->move(r.topLeft());
  w->ResizeWithTextRect(r.width(), r.height());
}

// A top view's message: one centred line (`line`) when it fits, else wrapped
// over the lines it needs, at most `most` high, so that it is not cut at both
// ends; what stands under it moves down. Answers the height taken.
int PlaceTopMessage(DesignBase* g, const QString& text, const QRect& line, int most, int pad) {
  // Measures with the widget's own size and weight, so these must be set before the call; another
  // font would give a wrong width and a wrong decision to wrap.
  QFont font;
  SetSkinPixelSize(font, g->fontPixelSize);
  font.setWeight(g->bold ? QFont::Bold : QFont::Normal);
  const QFontMetrics metrics(font);
  const bool wraps = metrics.horizontalAdvance(text) > line.width();
  int height = line.height();
  if (wraps) {
    // The measuring rectangle is four times the allowed height, so that long text is measured
    // beyond the limit and then cut back by the clamp.
    const QRect need =
        metrics.boundingRect(QRect(0, 0, line.width(), 4 * most), Qt::AlignCenter | Qt::TextWordWrap, text);
    // Never lower than the single line. With a line of 20, a pad of 4 and a limit of 68, wrapped
    // text 34 high takes 38, and text 85 high takes 68.
    height = std::clamp(need.height() + pad, line.height(), std::max(most, line.height()));
  }
  // Set in both cases, since the label is reused and may still carry the flags of the page before.
  g->textFlags = wraps ? (Qt::AlignCenter | Qt::TextWordWrap) : Qt::AlignCenter;
  PlaceText(g, QRect(line.topLeft(), QSize(line.width(), height)));
  return height;
}

// The height a page's message takes, wrapped at `width`: at least `least`
// (what a page of one or two lines has), at most `most`; a longer message
// (the last page naming what is still to do) pushes what stands under it down.
int MessageHeight(const DesignBase* g, const QString& text, int width, int least, int most) {
  QFont font;
  SetSkinPixelSize(font, g->fontPixelSize);
  font.setWeight(g->bold ? QFont::Bold : QFont::Normal);
  const QRect need = QFontMetrics(font).boundingRect(QRect(0, 0, width, 4 * most), Qt::AlignLeft | Qt::TextWordWrap, text);
  // The upper bound is raised to `least` when `most` is smaller, because std::clamp needs its
  // bounds in order.
  return std::clamp(need.height() + 4, least, std::max(least, most));
}

// Does nothing for null or for a widget that is not a DesignButton, as qobject_cast then answers
// null. The same holds for the two helpers below.
void ClearPressed(DesignBase* w) {
  if (auto* b = qobject_cast<DesignButton*>(w)) {
    b->pressed = false;
    b->down = false;
  }
}

void SetChecked(DesignBase* w, bool on) {
  if (auto* b = qobject_cast<DesignButton*>(w)) b->checked = on;
}

void SetSensored(DesignBase* w, bool on) {
  if (auto* b = qobject_cast<DesignButton*>(w)) {
    // Repaints only on a change, so rebuilding a page with the same state costs no extra update.
    if (b->sensored != on) {
      b->sensored = on;
      b->update();
    }
  }
}

// Counted from 0; the phone title adds 1 to show it.
int CurrentGroup() { return g_sWizardView.position[1]; }

// The page's place on its route for the progress strip; count and index 0
// when it has none. A main-route or sub-route page outside the counted frames
// (one the body cannot carry out, shown by a jump or the editor) has no place
// in the count: no "0 / n". Every page of a help route keeps the route's bar.
void PageProgress(const FrameView& v, int& count, int& index, QString& title) {
  int kind = 0;
  count = index = 0;
  if (!g_pAutoMode->GetProgressInfo(v.position, count, index, kind, title)) {
    count = index = 0;
  } else if (kind == 3 && count >= 1) {
    // The test for count >= 1 keeps the clamp's bounds in order. With 4 pages an index of 6
    // becomes 3 on a help route, while on another route it drops the count altogether.
    index = std::clamp(index, 0, count - 1);
  } else if (index < 0 || index >= count) {
    count = index = 0;
  }
}

QString GroupName(int group) {
  const FrameView& v = g_sWizardView;
  // blockCount may exceed the slots that exist, so the smaller of the two is the limit; a group
  // outside it has an empty name.
  if (group < 0 || group >= std::min<int>(v.blockCount, FrameView::kBlockSlots)) return {};
  return v.blockButtons[group].label;
}

}  // namespace

// ---------------------------------------------------------------- shared rules

bool FormAssistWizard::HasAnswerRow() const { return g_sWizardView.choiceCount >= 1 || g_sWizardView.extendCode != 0; }

// Extend codes 1 and 2 need a connected link and a run outside kExecAssistGuide; other codes are
// enabled at once. In the custom guide the button is shown but stays disabled.
bool FormAssistWizard::ExtendEnabled() const {
  if (AgCustomGuideActive()) return false;
  const int code = g_sWizardView.extendCode;
  if (code == 1 || code == 2) {
    const WizardHost* host = GetWizardHost();
    return host && host->LinkState() == wizard::kLinkConnected && ExecType != kExecAssistGuide;
  }
  return true;
}

// Places the answers and the extend button side by side in `row`. It shows what the page uses but
// hides nothing, so the caller must hide YesNoButton and ExtendButton first.
void FormAssistWizard::LayoutAnswerRow(const QRect& row, int gap) {
  const FrameView& v = g_sWizardView;
  const int answers = std::clamp<int>(v.choiceCount, 0, FrameView::kChoiceSlots);
  const int width = 2 * S(48);
  QRect t = row;
  // With an extend button the answers are centred in the right two thirds. In a row of 600 from 0
  // that puts their centre near 400.
  if (v.extendCode != 0) t.setLeft(t.left() + t.width() / 3);
  const int cx = t.center().x();
  auto place = [&](int i, int x, int w) {
    DesignBase* b = W("YesNoButton", i);
    if (!b) return;
    const ButtonSlot& s = v.choiceButtons[i];
    b->setText(s.label);
    if (phone_) {
      PlaceText(b, QRect(x, row.top(), w, S(48)));
    } else {
      b->setGeometry(x, row.top(), w, S(48));
    }
    // `done` colours the button through its sensored state, while `shown` 0 only disables it: an
    // answer keeps its place in the row.
    SetSensored(b, s.done != 0);
    b->setEnabled(s.shown != 0);
    b->show();
  };
  if (answers == 2) {
    // Two answers stand on either side of the centre with `gap` between them.
    place(0, cx - gap / 2 - width, width);
    place(1, cx + gap / 2, width);
  } else if (answers == 1) {
    int w = width;
    // A lone answer on the phone has room to grow: from 7 characters on, a width of 96 becomes
    // 124.
    if (phone_ && v.choiceButtons[0].label.size() >= 7) w = width * 13 / 10;
    place(0, cx - w / 2, w);
  }
  if (v.extendCode != 0) {
    t = row;
    // The extend button is centred in what the answers leave on the left. In a row of 600, two
    // answers leave 200 and a centre of 100, one answer leaves 400 and a centre of 200; with no
    // answers it stands in the middle of the row.
    if (answers >= 1) t.setRight(t.left() + t.width() * (3 - answers) / 3);
    if (DesignBase* e = W(QStringLiteral("ExtendButton"))) {
      e->setText(v.extendText);
      const QRect r(t.center().x() - S(48), row.top(), width, S(48));
      if (phone_)
        PlaceText(e, r);
      else
        e->setGeometry(r);
      e->setEnabled(ExtendEnabled());
      e->show();
    }
  }
}

// Must run before PlaceNavigation. Both kinds of button are hidden for each slot, as the kind can
// change from page to page.
void FormAssistWizard::HideNavigation() {
  for (int i = 0; i < 2; ++i)
    for (const char* kind : {"ProgressButton", "CircleButton"})
      if (DesignBase* b = W(kind, i)) {
        // PlaceNavigation sets either the icon or the text, so what the last page left would
        // otherwise show beside the new one.
        b->SetImage(QString());
        b->setText(QString());
        b->hide();
      }
  Hide(W(QStringLiteral("ProgressLabel")));
}

// Fills one navigation slot from the page: an icon if it has one, else the label. Answers null,
// with the button left hidden, when the slot is unused (a negative code) or has neither.
DesignBase* FormAssistWizard::PlaceNavigation(int slot, const QRect& at) {
  const ButtonSlot& s = g_sWizardView.navigationButtons[slot];
  if (s.code < 0) return nullptr;
  DesignBase* b = W(s.kind == 3 ? "CircleButton" : "ProgressButton", slot);
  if (!b) return nullptr;
  b->setGeometry(at);
  if (!s.icon.isEmpty()) {
    b->SetImage(s.icon);
    // Centres a 32 unit icon: a 52 button gets a margin of 10, an 80 circle one of 24.
    const int m = (at.width() - S(32)) / 2;
    b->imageRect = QRect(0, 0, at.width(), at.height()).adjusted(m, m, -m, -m);
  } else if (!s.label.isEmpty()) {
    // The start circle's skin carries its own play mark: its label ("Start")
    // would be drawn over it, so the mark stands alone.
    if (s.kind != 3) {
      b->setText(s.label);
      b->textRect = QRect(0, 0, at.width(), at.height());
    }
    b->setToolTip(s.label);
  } else {
    return nullptr;
  }
  // As with the answers, `shown` 0 greys the button rather than hiding it.
  b->setEnabled(s.shown != 0);
  SetSensored(b, s.done != 0);
  b->show();
  return b;
}

// Ignores a widget that is null or not a DesignLabel. The track colour follows the light or dark
// contents so that it stands out from the panel.
void FormAssistWizard::SetProgressColours(DesignBase* widget) const {
  auto* label = dynamic_cast<DesignLabel*>(widget);
  if (!label) return;
  label->stepColor = QColor(255, 213, 0);
  label->stepTrackColor = g_appConfig.testContentsLight ? QColor(216, 216, 220) : QColor(120, 120, 120);
  label->textColor = AgTextColour();
}

void FormAssistWizard::SetProgressIndicator(DesignBase* widget, const QString& text, int count, int index, bool flag,
                                            bool repaint) {
  auto* label = dynamic_cast<DesignLabel*>(widget);
  if (!label) return;
  // An empty text leaves the list empty, so the strip then carries steps alone.
  label->texts.clear();
  if (!text.isEmpty()) label->texts << text;
  label->stepCount = count;
  label->stepIndex = index;
  label->stepTextRight = flag;
  // The page layouts pass false because they still set the colours and show the label afterwards.
  if (repaint) label->repaint();
}

// ---------------------------------------------------------------- phone

void FormAssistWizard::LayoutPhonePage() {
  const FrameView& v = g_sWizardView;
  const int w = width(), h = height();
  const bool top = AgIsTopButtonView();
  const int s48 = S(48), s8 = S(8), s12 = S(12);

  if (DesignBase* bar = W(QStringLiteral("TitleBar"))) bar->setGeometry(0, 0, w, s48);
  // The top view and the guide pages use different widgets at the left of the bar; hiding both
  // sets first covers a change between the two.
  for (const char* name : {"TopButton", "ListButton", "GroupNoLabel"}) Hide(W(QString::fromLatin1(name)));
  if (top) {
    if (DesignBase* b = W(QStringLiteral("TopButton"))) {
      b->setGeometry(s8, 0, s48, s48);
      b->show();
    }
  } else {
    if (DesignBase* b = W(QStringLiteral("ListButton"))) {
      b->setGeometry(s8, 0, s48, s48);
      b->show();
    }
    if (DesignBase* n = W(QStringLiteral("GroupNoLabel"))) {
      n->setText(QString::number(CurrentGroup() + 1));
      PlaceText(n, QRect(s48 + 2 * s8, 0, S(24), s48));
      n->show();
    }
  }
  // The title starts after the button, at 64 units in the top view; on a guide page it follows the
  // group number, which ends at 88, and starts at 96.
  const int titleX = top ? s48 + 2 * s8 : s48 + 3 * s8 + S(24);
  if (DesignBase* t = W(QStringLiteral("TitleLabel"))) {
    t->setText(top ? g_sGuideTitle : GroupName(CurrentGroup()));
    PlaceText(t, QRect(titleX, 0, w - titleX, s48));
    t->show();
  }
  // Left edge of the next title bar button. It moves left as buttons are added, and the lambda
  // below captures it by reference, so each call uses the current value.
  int x = w - s8 - s48;
  for (const char* name : {"HomeButton", "RestButton", "MenuButton"}) Hide(W(QString::fromLatin1(name)));
  auto titleButton = [&](const char* name) {
    if (DesignBase* b = W(QString::fromLatin1(name))) {
      b->setGeometry(x, 0, s48, s48);
      b->show();
    }
  };
  if (top) {
    titleButton("HomeButton");
    x -= s48 + s12;
    titleButton("RestButton");
  } else {
    titleButton("MenuButton");
  }
  if (DesignBase* shot = W(QStringLiteral("AutoShotGraphButton"))) {
    shot->hide();
    // The button appears just on a graph page of guide index 3 where the dye can be chosen; x
    // moves only then, so no hole is left otherwise.
    if (g_iGuideIndex == 3 && v.dyeFrameKind != 0 && v.dye.set == 1) {
      x -= s48 + s12;
      shot->SetImage(autoShotState_ == kAutoShotGraph ? QStringLiteral("Live_Stop_64x64.png")
                                                      : QStringLiteral("Live_Play_64x64.png"));
      const int a = (s48 - S(32)) / 2;
      shot->imageRect = QRect(a, a, S(32), S(32));
      shot->setGeometry(x, 0, s48, s48);
      shot->show();
    }
  }
  for (int i = 0; i < 2; ++i) Hide(W("HelpButton", i));
  if (!top) {
    const int n = std::clamp<int>(v.tipsCount, 0, FrameView::kTipsSlots);
    const int step = s12 + S(76);
    // Right-aligned against the leftmost button so far: two help buttons take 88 + 76 = 164 units,
    // so the first starts at x - 164.
    int hx = x - (step * (n - 1) + S(76));
    for (int i = 0; i < n; ++i, hx += step)
      if (DesignBase* b = W("HelpButton", i)) {
        b->setText(v.tipsButtons[i].label);
        PlaceText(b, QRect(hx, 0, S(76), s48));
        b->show();
      }
  }

  const QRect back(0, s48, w, h - s48);
  if (DesignBase* b = W(QStringLiteral("ContentsBackLabel"))) {
    b->setGeometry(back);
    b->backColor = AgPanelColour();
    b->show();
  }
  QRect r = back.adjusted(s8, S(4), -s8, -S(6));
  QRect m = r, left = r, right = r;
  // A top view without a back button gives its left column to the content.
  const bool noLeftColumn = top && v.navigationButtons[0].code < 0;
  if (noLeftColumn) {
    left.setWidth(0);
  } else {
    // What remains beside two tiles of 224 and their gap of 16 is split into two side columns, at
    // least 52 wide for the navigation button. A window of 640 units leaves 624 inside, so each
    // column is 80 and the middle 464.
    const int c = std::max((r.width() - 2 * S(224) - S(16)) / 2, S(52));
    left.setRight(c);
    right.setLeft(right.right() - c);
    m.adjust(c, 0, -c, 0);
  }

  const bool answerRow = HasAnswerRow();
  int guideHeight = 0;
  // Kept for the answer row at the end: it normally stands 8 units above the picture tile, but
  // moves down when a long message reaches below that.
  int messageBottom = m.top();
  if (DesignBase* g = W(QStringLiteral("GuideLabel"))) {
    QString text = v.message;
    if (top) {
      g->fontPixelSize = 14;
      // The top view tries for a single line first, so line breaks in the message become spaces.
      text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      guideHeight = PlaceTopMessage(g, text, QRect(S(76), m.top(), w - S(152), S(20)), S(68), S(4));
    } else {
      // Longer messages get the smaller font; the limit is halved outside English, where fewer
      // characters fill a line.
      const int limit = AgIsEnglish() ? 256 : 128;
      g->fontPixelSize = v.message.size() > limit ? 12 : 14;
      g->textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
      // With an answer row the message gives up half its usual 68 units to the buttons.
      const int least = answerRow ? S(34) : S(68);
      const int height = MessageHeight(g, text, w - S(152), least, S(150));
      // Only the growth beyond `least` moves the content. A message of 50 over a least of 34 gives
      // 84, while one that fits gives 68 with or without answers, so the picture starts at the
      // same height.
      guideHeight = S(68) + height - least;
      messageBottom = m.top() + height;
      PlaceText(g, QRect(S(76), m.top(), w - S(152), height));
    }
    g->textColor = AgTextColour();
    g->setText(text);
    g->show();
  }
  // Hides the choice and picture widgets of the last page; the layout methods called below show
  // again what this page needs.
  for (const char* kind : {"ConditionButton", "DioramaButton", "BodyButton"})
    for (int i = 0; i < 8; ++i) Hide(W(kind, i));
  for (int i = 0; i < 2; ++i) Hide(W("ImageButton", i));
  for (const char* name : {"FloatImageLabel", "AutoLabel", "ExcramationLabel", "ImageChangeButton", "LiveEffectButton"})
    Hide(W(QString::fromLatin1(name)));

  QRect a = m;
  a.setTop(m.top() + guideHeight);
  // Height at the bottom for the progress strip, which the top view does not have.
  const int strip = top ? 0 : S(24);
  if (!top) {
    a.setBottom(a.bottom() - strip);
    if (v.frameCount <= 0) {
      // A page without choice frames shows its pictures.
      LayoutImageArea(a);
    } else if (v.message.isEmpty() && v.arrangement && !answerRow) {
      // With an arrangement but neither message nor answers, the grid takes the whole middle,
      // widened by 24 units on both sides.
      LayoutChoiceGrid(QRect(QPoint(m.left() - S(24), m.top() + S(24)), QPoint(m.right() + S(24), m.bottom() - S(24))));
    } else {
      LayoutChoiceGrid(a);
    }
  } else {
    LayoutChoiceGrid(a);
  }

  Hide(W(QStringLiteral("GraphLabel")));
  for (int i = 0; i < 3; ++i) Hide(W("GraphButton", i));
  graph_->hide();
  QRect g;
  if (v.dyeFrameKind != 0) {
    QRect area = r;
    area.setTop(r.top() + S(20));
    // Answers the place right of the graph for the next button. Without a graph g stays a null
    // rectangle of width 0, which is tested below.
    g = LayoutGraphArea(area);
  }
  QRect progress = m;
  progress.setTop(m.bottom() - strip);

  HideNavigation();
  int side = top && noLeftColumn ? S(80) : S(52);
  // On guide pages the button's top lines up with the top of a 168 high picture tile centred in
  // the area; in the top view the button itself is centred.
  const int y0 = top ? a.center().y() - side / 2 : a.top() + (a.height() - S(168)) / 2;
  PlaceNavigation(0, QRect(left.left(), y0, side, side));
  {
    const ButtonSlot& s = v.navigationButtons[1];
    int y1 = y0;
    int side1 = side;
    if (s.kind == 3) {
      // The start circle is larger than the arrows and is always centred on the area, whatever y0
      // is.
      side1 = S(80);
      y1 = a.center().y() - S(40);
    }
    QRect at(right.right() - side1, y1, side1, side1);
    // In the top view with a graph, the arrow goes beside the graph instead of to the right edge.
    if (top && s.kind != 3 && g.width() > 0) at = g;
    PlaceNavigation(1, at);
  }
  if (!top) {
    int count = 0, index = 0;
    QString title;
    PageProgress(v, count, index, title);
    // The index counts from 0, so page index 2 of 7 reads "3 / 7". A route of a single page has no
    // text.
    const QString text = count >= 2 ? QStringLiteral("%1 / %2").arg(index + 1).arg(count) : QString();
    if (DesignBase* p = W(QStringLiteral("ProgressLabel"))) {
      p->setGeometry(progress);
      p->textRect = QRect(0, 0, progress.width(), progress.height());
      SetProgressIndicator(p, text, count, index, true, false);
      SetProgressColours(p);
      p->show();
    }
  }

  for (int i = 0; i < 2; ++i) Hide(W("YesNoButton", i));
  // Hidden here because LayoutAnswerRow does not run for a page without answers and would leave
  // the last page's buttons standing.
  Hide(W(QStringLiteral("ExtendButton")));
  // The answers stand under the message, never over it.
  if (answerRow)
    LayoutAnswerRow(QRect(m.left(), std::max(a.top() + (a.height() - S(168)) / 2 - s48 - s8, messageBottom + S(4)),
                          m.width(), s48),
                    S(64));

  // The overlays come last: the enlarged picture copies its look from a tile that must already be
  // laid out, and the group list and menu raise themselves over the page.
  UpdatePageCover();
  LayoutLargeImage();
  LayoutGroupList();
  LayoutMenu();
}

// The phone's sliding list: row 0 is the guide itself, row k + 1 is group k. This offset differs
// from the tablet, where button k is group k.
void FormAssistWizard::LayoutGroupList() {
  if (!groupScrollArea_) return;
  const FrameView& v = g_sWizardView;
  groupScrollArea_->hide();
  // One title row and eight groups.
  for (int i = 0; i < 9; ++i) Hide(W("GroupButton", i));
  if (!groupListOpen_) return;
  const int listWidth = S(400), row = S(48);
  const int n = std::clamp<int>(v.blockCount, 0, FrameView::kBlockSlots);
  groupScrollArea_->setGeometry(0, 0, listWidth + S(8), height());
  // The content is as high as its rows, so the scroll area can scroll when it is taller than the
  // page: five groups give 6 x 48 = 288 units.
  groupListContent_->setGeometry(0, 0, listWidth, (n + 1) * row);
  if (DesignBase* first = W("GroupButton", 0)) {
    first->SetTexts({g_sGuideTitle, SelectionText(QLatin1Char(','))});
    PlaceText(first, QRect(0, 0, listWidth, row));
    ClearPressed(first);
    SetChecked(first, false);
    first->show();
  }
  for (int k = 0; k < n; ++k)
    if (DesignBase* b = W("GroupButton", k + 1)) {
      // A single group needs no number; the empty text keeps the label in its second position.
      b->SetTexts({n == 1 ? QString() : QString::number(k + 1), v.blockButtons[k].label});
      PlaceText(b, QRect(0, row * (k + 1), listWidth, row));
      // The list may have been closed by pressing one of its rows, so the pressed look is cleared
      // at each rebuild.
      ClearPressed(b);
      SetChecked(b, k == CurrentGroup());
      b->show();
    }
  groupListContent_->show();
  groupScrollArea_->raise();
  groupScrollArea_->show();
}

// Stacks the menu items under the title bar at the right edge. Items are hidden even when the menu
// is closed, so this also closes it.
void FormAssistWizard::LayoutMenu() {
  for (const char* name :
       {"MenuLangReloadButton", "MenuLangChangeButton", "MenuCropButton", "MenuRestButton", "MenuHomeButton"})
    Hide(W(QString::fromLatin1(name)));
  if (!menuOpen_) return;
  const int itemWidth = 4 * S(48), itemHeight = S(48);
  const int x = width() - itemWidth;
  const int textLeft = S(48) + 2 * S(16);
  int y = S(48);
  auto item = [&](const char* name) {
    DesignBase* b = W(QString::fromLatin1(name));
    if (!b) return;
    b->setGeometry(x, y, itemWidth, itemHeight);
    b->textRect = QRect(textLeft, 0, itemWidth - textLeft, itemHeight);
    b->raise();
    b->show();
    // Neighbours overlap by one pixel, so that their edges do not add up to a double line.
    y += itemHeight - 1;
  };
  item("MenuLangReloadButton");
  item("MenuLangChangeButton");
  // Opening the menu ends cropping, before the test that may offer it again.
  if (cropDialogShown_) HideCropDialog();
  const WizardHost* host = GetWizardHost();
  // Cropping needs an open camera and a live page; without it the rest and home items move up, as
  // y has not advanced.
  if (host && host->IsAssistCameraOpen() && g_sWizardView.live == 1) item("MenuCropButton");
  item("MenuRestButton");
  item("MenuHomeButton");
}

// ---------------------------------------------------------------- tablet

void FormAssistWizard::LayoutTabletPage() {
  const FrameView& v = g_sWizardView;
  const int w = width(), h = height();
  const bool top = AgIsTopButtonView();
  const bool custom = AgCustomGuideActive();
  const int s48 = S(48), s16 = S(16);
  WizardHost* host = GetWizardHost();
  // Live on the page is not enough: the camera must also be open before its buttons are offered.
  const bool liveCamera = host && host->IsAssistCameraOpen() && v.live == 1;

  if (DesignBase* bar = W(QStringLiteral("TitleBar"))) bar->setGeometry(0, 0, w, s48);
  if (DesignBase* b = W(QStringLiteral("TopButton"))) {
    b->setGeometry(S(12), 0, s48, s48);
    b->show();
  }
  if (DesignBase* t = W(QStringLiteral("TitleLabel"))) {
    t->setText(g_sGuideTitle);
    PlaceText(t, QRect(S(80), 0, w * 4 / 5, s48));
    t->show();
  }
  // Left edge of the button being placed. Buttons are added from right to left, and x moves only
  // for those that are shown.
  int x = w - S(24) - s48;
  // Does not test for null; the callers do.
  auto place = [&](DesignBase* b) {
    b->setGeometry(x, 0, s48, s48);
    b->show();
  };
  if (DesignBase* home = W(QStringLiteral("HomeButton"))) {
    place(home);
    // In the editor the home button keeps its place but cannot be pressed, while rest, camera and
    // crop disappear.
    home->setEnabled(!custom);
  }
  if (DesignBase* rest = W(QStringLiteral("RestButton"))) {
    rest->hide();
    if (!custom) {
      x -= s48 + s16;
      place(rest);
    }
  }
  if (DesignBase* camera = W(QStringLiteral("CameraButton"))) {
    camera->hide();
    if (!custom) {
      // A rebuild of the page closes an open camera dialog, and likewise the crop dialog below.
      if (cameraDialogShown_) HideCameraDialog();
      if (liveCamera) {
        x -= s48 + s16;
        place(camera);
      }
    }
  }
  if (DesignBase* crop = W(QStringLiteral("CropButton"))) {
    crop->hide();
    if (!custom) {
      if (cropDialogShown_) HideCropDialog();
      if (liveCamera) {
        x -= s48 + s16;
        place(crop);
      }
    }
  }
  for (const char* name : {"LangReloadButton", "LangChangeButton"})
    if (DesignBase* b = W(QString::fromLatin1(name))) {
      x -= s48 + s16;
      place(b);
    }
  if (DesignBase* shot = W(QStringLiteral("AutoShotGraphButton"))) {
    shot->hide();
    if (g_iGuideIndex == 3 && v.dyeFrameKind != 0 && v.dye.set == 1) {
      x -= s48 + s16;
      shot->SetImage(autoShotState_ == kAutoShotGraph ? QStringLiteral("Live_Stop_64x64.png")
                                                      : QStringLiteral("Live_Play_64x64.png"));
      const int a = (s48 - S(32)) / 2;
      shot->imageRect = QRect(a, a, S(32), S(32));
      place(shot);
    }
  }
  const int textButton = s48 * 3 / 2;
  DesignBase* save = W(QStringLiteral("SaveButton"));
  DesignBase* page = W(QStringLiteral("PageButton"));
  Hide(save);
  Hide(page);
  if (custom) {
    // Moves by the text button's own width of 72 units plus the gap, since x is the left edge and
    // these buttons are wider than the icons.
    x -= s16 + textButton;
    if (save) {
      PlaceText(save, QRect(x, 0, textButton, s48));
      save->setEnabled(AgCustomGuideUnsaved());
      save->show();
    }
    x -= s16 + textButton;
    if (page) {
      PlaceText(page, QRect(x, 0, textButton, s48));
      // No deeper page can be opened from custom level 3 on.
      page->setEnabled(v.customLevel < 3);
      page->show();
    }
  }
  if (DesignBase* condition = W(QStringLiteral("ConditionLabel"))) {
    condition->hide();
    if (!custom) {
      condition->setText(SelectionText(QLatin1Char('\n')));
      // Takes what the buttons leave, from 80 units to 16 before the leftmost one, so it must come
      // after them all.
      PlaceText(condition, QRect(S(80), 0, x - s16 - S(80), s48));
      condition->show();
    }
  }

  QRect c(0, s48, w, h - s48);
  if (DesignBase* b = W(QStringLiteral("ContentsBackLabel"))) {
    b->setGeometry(c);
    b->backColor = AgPanelColour();
    b->show();
  }
  Hide(W(QStringLiteral("GroupLabel")));
  for (int i = 0; i < 8; ++i) Hide(W("GroupButton", i));
  // Guide pages have the group column at the left; the top view uses the full width.
  if (!top) {
    const int column = S(192);
    if (DesignBase* back = W(QStringLiteral("GroupLabel"))) {
      back->setGeometry(0, s48, column, h - s48);
      back->show();
    }
    const int n = std::clamp<int>(v.blockCount, 0, FrameView::kBlockSlots);
    for (int k = 0; k < n; ++k)
      if (DesignBase* b = W("GroupButton", k)) {
        // The number, when there is more than one group, is the first text; the caption follows in
        // one or two lines.
        QString line1 = v.blockButtons[k].label, line2;
        // Two lines where one does not fit the column: at 6 characters in
        // the wide scripts, at 14 in English.
        AgSplitCaption(line1, line2, AgIsEnglish() ? 14 : 6, 0);
        QStringList texts{n == 1 ? QString() : QString::number(k + 1), line1};
        if (!line2.isEmpty()) texts << line2;
        b->SetTexts(texts);
        PlaceText(b, QRect(0, s48 + S(56) * k, column, S(56)));
        ClearPressed(b);
        SetChecked(b, k == CurrentGroup());
        b->show();
      }
    // From here on the content lies right of the column.
    c.setLeft(c.left() + column);
  }
  c.adjust(s16, s16, -s16, -s16);
  if (!top) {
    // Narrows the content to two tiles of 336 and their gap, 688 units, centred. A window of 1024
    // leaves 800 beside the column and inside the margins, so 56 goes off each side.
    const int d = (c.width() - 2 * S(336) - s16) / 2;
    c.adjust(d, 0, -d, 0);
  }

  Hide(W(QStringLiteral("GuideLabel")));
  Hide(W(QStringLiteral("CustomGuideButton")));
  // The least height of the message; a longer one grows from here and pushes the answer row and
  // the content down.
  int guideHeight = top ? S(40) : (g_iScreenType == 1 ? S(64) : S(72));
  // The editor shows the message on a button of its own, the running guide on a label; both were
  // hidden above, so that just one is seen.
  if (DesignBase* g = W(custom ? QStringLiteral("CustomGuideButton") : QStringLiteral("GuideLabel"))) {
    g->textColor = AgTextColour();
    QString text = v.message;
    if (!custom && v.live == 1 && g_appConfig.testDrawInfo)
      text += QStringLiteral("  [[ Live Effect = ") + wizard::LiveEffectKindName(v.liveEffect) + QStringLiteral(" ]]");
    g->setText(text);
    if (top) {
      guideHeight = PlaceTopMessage(g, text, QRect(c.left(), c.top(), c.width(), guideHeight), S(112), S(8));
    } else {
      g->textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
      guideHeight = MessageHeight(g, text, c.width(), guideHeight, S(200));
      PlaceText(g, QRect(c.left(), c.top(), c.width(), guideHeight));
    }
    g->show();
  }
  // The row keeps its height on pages without answers too, as the content below starts from its
  // lower edge.
  const QRect row(c.left(), c.top() + guideHeight, c.width(), s48);
  for (int i = 0; i < 2; ++i) Hide(W("YesNoButton", i));
  Hide(W(QStringLiteral("ExtendButton")));
  if (HasAnswerRow()) LayoutAnswerRow(row, S(32));
  for (int i = 0; i < 2; ++i) Hide(W("HelpButton", i));
  if (!top) {
    const int n = std::clamp<int>(v.tipsCount, 0, FrameView::kTipsSlots);
    const int step = textButton + S(32);
    // Right-aligned: with two help buttons the step is 104, so the first starts 176 units before
    // the row's end and the second ends there.
    int hx = row.right() - step * (n - 1) - textButton;
    for (int i = 0; i < n; ++i, hx += step)
      if (DesignBase* b = W("HelpButton", i)) {
        b->setText(v.tipsButtons[i].label);
        PlaceText(b, QRect(hx, row.top(), textButton, s48));
        b->show();
      }
  }
  // The widgets of the four kinds of content below are all hidden here, so each branch has only to
  // show its own.
  for (int i = 0; i < 2; ++i) Hide(W("DioramaLabel", i));
  for (const char* kind : {"ConditionButton", "DioramaButton", "BodyButton"})
    for (int i = 0; i < 8; ++i) Hide(W(kind, i));
  for (int i = 0; i < 2; ++i) Hide(W("ImageButton", i));
  for (const char* name : {"FloatImageLabel", "AutoLabel", "ExcramationLabel", "ImageChangeButton", "LiveEffectButton"})
    Hide(W(QString::fromLatin1(name)));

  QRect a = c;
  a.setTop(row.top() + s48);
  int strip = S(80);
  const int type = v.dioramaType;
  // The plain page: pictures or a choice grid. Type 0 with a diorama image falls through to the
  // last branch.
  if (type == 0 && v.dioramaImage.isEmpty()) {
    if (!top) {
      // The progress strip is lower on a guide page than in the other views; `strip` is used again
      // below for the strip itself.
      strip = S(64);
      a.setBottom(a.bottom() - strip);
      if (v.frameCount <= 0)
        LayoutImageArea(a);
      else
        LayoutChoiceGrid(a);
    } else {
      a.setBottom(a.bottom() - strip);
      LayoutChoiceGrid(a);
    }
  } else if (type == 1) {
    // Keeps one button row free above the strip.
    a.setBottom(a.bottom() - s48 - strip);
    LayoutStandPicture(a);
  } else if (type >= 2 && type <= 4) {
    a.setBottom(a.bottom() - strip);
    const int h280 = S(280);
    // The branch pictures get a band 280 units high, centred in the area.
    a = QRect(a.left(), a.top() + (a.height() - h280) / 2, a.width(), h280);
    LayoutBranchPictures(a);
  } else {
    if (top) {
      a.setTop(a.top() + s48);
    } else {
      // On a guide page the diorama takes the content from its very top, message area included; in
      // the top view it starts a further 48 units below the answer row.
      a = c;
    }
    a.setBottom(c.bottom() - strip);
    LayoutDiorama(a);
  }

  Hide(W(QStringLiteral("GraphLabel")));
  for (int i = 0; i < 3; ++i) Hide(W("GraphButton", i));
  graph_->hide();
  QRect g;
  if (v.dyeFrameKind != 0) {
    // The graph starts under the button row if the page has answers or help buttons; otherwise it
    // moves up to 40 units below the content's top.
    QRect area = c;
    if (v.choiceCount > 0 || v.tipsCount > 0)
      area.setTop(row.top() + s48);
    else
      area.setTop(c.top() + S(40));
    g = LayoutGraphArea(area);
  }
  QRect progress = c;
  progress.setTop(c.bottom() - strip);

  HideNavigation();
  for (int slot = 0; slot < 2; ++slot) {
    const ButtonSlot& s = v.navigationButtons[slot];
    QRect at;
    if (s.kind == 3) {
      const int side = S(80);
      // Circles stand 16 units inside the content's edges, centred on the progress strip.
      at = QRect(slot == 0 ? c.left() + s16 : c.right() - s16 - side, progress.top() + (progress.height() - side) / 2,
                 side, side);
    } else {
      const int side = S(52);
      // Arrows stand their own width inside the strip: with a side of 52 the right one starts 104
      // before the end, which leaves 52 free behind it.
      at = QRect(slot == 0 ? progress.left() + side : progress.right() - 2 * side,
                 progress.top() + (progress.height() - side) / 2, side, side);
      // As on the phone, the next button of a top view with a graph goes beside the graph.
      if (slot == 1 && top && g.width() > 0) at = g;
    }
    PlaceNavigation(slot, at);
  }
  if (!top) {
    int count = 0, index = 0;
    QString title;
    PageProgress(v, count, index, title);
    // The tablet names the route even when there is no count; the numbers follow only from two
    // pages on.
    QString text = title;
    if (count > 1) text += QStringLiteral(" [ %1 / %2 ]").arg(index + 1).arg(count);
    if (DesignBase* p = W(QStringLiteral("ProgressLabel"))) {
      const QRect at(progress.left() + (progress.width() - S(368)) / 2, progress.top() + (progress.height() - S(52)) / 2,
                     S(368), S(52));
      p->setGeometry(at);
      p->textRect = QRect(0, 0, at.width(), at.height());
      SetProgressIndicator(p, text, count, index, false, false);
      SetProgressColours(p);
      p->show();
    }
  }

  // After the tiles and the graph, because the enlarged picture reads the finished tiles.
  UpdatePageCover();
  LayoutLargeImage();
  LayoutCustomPageList();
}

// ---------------------------------------------------------------- the image area

void FormAssistWizard::LayoutImageArea(const QRect& area) {
  const FrameView& v = g_sWizardView;
  const bool custom = AgCustomGuideActive();
  const WizardHost* host = GetWizardHost();
  imageSlots_ = {};
  // A null point means not needed: the tests for x() >= 1 further down skip the badge or button
  // whose point was not set in this pass.
  badgeAt_ = changeAt_ = effectAt_ = QPoint();
  if (custom) {
    // In the editor both slots are filled, with kind 6 as the placeholder, so that an empty one
    // can still be seen and pressed.
    GuideImageSlot& first = imageSlots_[0];
    if (v.live == 1) {
      first.kind = 2;
    } else if (!v.subImage.isEmpty()) {
      first.kind = 5;
      first.picture = v.subImage;
    } else {
      first.kind = 6;
    }
    imageSlots_[1].kind = v.image.isEmpty() ? 6 : 3;
    imageSlots_[1].picture = v.image;
  } else {
    int next = 0;
    if (v.live == 1) {
      const bool camera = host && (host->IsAssistCameraStreaming() || host->IsAssistCameraSimulated());
      if (camera && g_iBodyModel != 2)
        imageSlots_[0].kind = 1;
      else if (g_appConfig.testDrawInfo || autoShotState_ == kAutoShotGuide)
        imageSlots_[0].kind = 2;
    }
    // The sub picture steps in when the page is not live or no live picture can be shown.
    if (imageSlots_[0].kind == 0 && !v.subImage.isEmpty()) {
      imageSlots_[0].kind = 5;
      imageSlots_[0].picture = v.subImage;
    }
    // The guide picture goes second after a live or sub picture, or else into the first slot, so
    // the slots are filled without a hole.
    if (imageSlots_[0].kind != 0) next = 1;
    if (!v.image.isEmpty()) {
      GuideImageSlot& slot = imageSlots_[size_t(next)];
      slot.picture = v.image;
      if (v.accessoryArea != 0) {
        StandPicture(v.accessoryArea, slot);
        // Set after StandPicture has filled the slot. Kind 4 lets the user switch between the
        // stand picture and the plain one.
        slot.kind = 4;
      } else {
        slot.kind = 3;
      }
    }
  }
  // Kind 0 is an unused slot; with none in use there is nothing to place.
  int n = 0;
  while (n < 2 && imageSlots_[size_t(n)].kind != 0) ++n;
  if (n == 0) return;

  const QSize tile = phone_ ? QSize(S(224), S(168)) : QSize(S(336), S(252));
  const int gap = n == 2 ? S(16) : 0;
  // Centres the row of tiles: two tablet tiles and the gap take 688, so an area of 800 leaves 56
  // on either side.
  int x = area.left() + (area.width() - n * tile.width() - gap) / 2;
  const int y = area.top() + (area.height() - tile.height()) / 2;
  QRect floatBox;
  const QColor infoText(255, 100, 215);
  const AgPictureNotShownLook notShown = AgPictureNotShownColours();
  const int corner = S(8) + S(48);
  for (int k = 0; k < n; ++k) {
    DesignBase* b = W("ImageButton", k);
    if (!b) continue;
    const GuideImageSlot& slot = imageSlots_[size_t(k)];
    b->setGeometry(x, y, tile.width(), tile.height());
    // The tiles are reused between pages, so image, texts, mark and colours are reset before the
    // switch sets those that this kind needs.
    b->SetImage(QString());
    b->texts.clear();
    b->fontPixelSize = phone_ ? 12 : 18;
    b->markRect = QRect();
    b->markColor = QColor(0, 0, 0, 0);
    b->backColor = QColor(0, 0, 0, 0);
    b->textColor = AgTextColour();
    // The floating picture belongs to the first tile.
    if (k == 0) floatBox = wizard::FloatingBox(QRect(x, y, tile.width(), tile.height()), area, Scale());
    outputSize_ = tile;
    int kind = slot.kind;
    bool pictureNotShown = false;
    if (kind == 3 && v.operationKind != -1 && !custom) badgeAt_ = QPoint(x, y);
    if (kind == 4) {
      changeAt_ = QPoint(x + tile.width() - corner, y + tile.height() - corner);
      if (v.operationKind != -1 && !custom) badgeAt_ = QPoint(x, y);
      // Changes the local kind only. The slot stays 4, so the change button still appears and
      // LayoutLargeImage still knows what it enlarges.
      if (!g_appConfig.awMicImage) kind = 3;
    }
    if (kind == 1 || kind == 2) {
      const int effect = CurrentLiveEffect(false);
      // No button for a page without an effect or with the memory effect.
      if (effect >= 1 && effect != wizard::kEffectMemory)
        effectAt_ = QPoint(x + tile.width() - corner, y + tile.height() - corner);
    }
    switch (kind) {
      case 2:
        b->setText(custom ? QStringLiteral("[[ Live ]]")
                          : QStringLiteral("[[ Live ]]\n\nEffect = ") + wizard::LiveEffectKindName(v.liveEffect));
        b->backColor = QColor(40, 140, 40);
        break;
      case 3:
      case 5:
        b->SetImage(AgGuidePicturePath(slot.picture));
        // An empty image name after SetImage is read as a picture that could not be shown; the
        // tile then gives its name in the warning colours.
        if (b->imageName.isEmpty()) {
          // The name the page gives, not where it was looked for.
          b->setText(GuidePictureLabel(slot.picture));
          b->textColor = notShown.text;
          b->backColor = notShown.back;
          pictureNotShown = true;
        } else if (g_appConfig.testDrawInfo) {
          b->setText(slot.picture);
          b->textColor = infoText;
        }
        break;
      case 4:
        b->SetImage(slot.standPicture);
        // The stand picture comes with a rectangle to mark the area concerned, drawn in yellow.
        b->markRect = slot.highlight;
        b->markColor = QColor(255, 255, 0);
        break;
      case 6:
        b->setText(QStringLiteral("No Image") +
                   (k == 0 ? QStringLiteral("\n\n[[ Live or Sub ]]") : QStringLiteral("\n\n[[ Guide ]]")));
        b->backColor = QColor(180, 50, 50);
        break;
      default:
        break;
    }
    b->imageRect = QRect(0, 0, tile.width(), tile.height());
    b->textRect = b->imageRect;
    b->textFlags = kTextCentred;
    if (pictureNotShown) {
      // A long name breaks within the tile rather than running off it.
      b->textRect = b->imageRect.adjusted(S(8), S(8), -S(8), -S(8));
      b->textFlags = kTextCentred | Qt::TextWrapAnywhere;
    }
    // A border marks the tiles in the editor, and outside it just those whose picture could not be
    // shown.
    b->borderWidth = custom || pictureNotShown ? S(2) : 0;
    b->borderColor = custom ? QColor(0, 156, 244) : notShown.border;
    b->setEnabled(true);
    b->show();
    x += tile.width() + gap;
  }

  if (!v.floatImage.isEmpty()) {
    QString name = v.floatImage;
    // This one name stands for a shape that depends on the accessory variant: 2 gives the square,
    // 3 the rectangle, and an unknown variant keeps the name given. Other names are used as they
    // are.
    if (name.compare(QLatin1String("Epi_Circle_FI.png"), Qt::CaseInsensitive) == 0) {
      switch (g_pAutoMode->GetAccessoryVariant()) {
        case 1: name = QStringLiteral("Epi_Circle_FI.png"); break;
        case 2: name = QStringLiteral("Epi_Square_FI.png"); break;
        case 3: name = QStringLiteral("Epi_Rectangle_FI.png"); break;
        default: break;
      }
    }
    qDebug().noquote() << "XML=" << v.floatImage << "SHOW=" << name;
    if (DesignBase* f = W(QStringLiteral("FloatImageLabel"))) {
      f->SetImage(AgGuidePicturePath(name));
      // A picture that is not there has no size: the label stays hidden.
      const QSize size = wizard::FloatingPictureSize(f->imageLoaded ? f->image.size() : QSize(), floatBox.size());
      if (!size.isEmpty()) {
        f->setGeometry(QRect(floatBox.topLeft(), size));
        f->imageRect = QRect(QPoint(0, 0), size);
        f->show();
      }
    }
  }
  // The badge tells how the step is carried out and sits in the top left corner of the guide
  // picture's tile.
  if (badgeAt_.x() >= 1 && g_iBodyModel != 2)
    if (DesignBase* badge = W(QStringLiteral("AutoLabel"))) {
      struct Badge {
        const char* key;
        QColor back;
      };
      // The default look, kept for an operation kind outside 0 to 3.
      Badge look{"ASS1014", QColor(0, 170, 255)};
      switch (v.operationKind) {
        case 0: look = {"ASS1010", QColor(255, 102, 0)}; break;
        case 1: look = {"ASS1012", QColor(40, 40, 40)}; break;
        case 2: look = {"ASS1011", QColor(0, 204, 102)}; break;
        case 3: look = {"ASS1013", QColor(0, 204, 102)}; break;
        default: break;
      }
      const QString text = AssistText(look.key);
      badge->setText(text);
      badge->textColor = QColor(255, 255, 255);
      badge->borderColor = QColor(255, 255, 255);
      badge->backColor = look.back;
      // As wide as its word needs ("インテリジェント" is longer than the
      // skin's box), within the picture beside the alert.
      const int most = std::max(S(100), tile.width() - S(2) - S(28));
      const int width = std::clamp(badge->TextWidth(text) + 2 * S(6), S(100), most);
      PlaceText(badge, QRect(badgeAt_, QSize(width, S(28))));
      // The alert goes with kind 1 alone, unless the page sets noteFlag.
      if (v.operationKind == 1 && !v.noteFlag)
        if (DesignBase* alert = W(QStringLiteral("ExcramationLabel"))) {
          alert->setGeometry(badgeAt_.x() + S(2) + width, badgeAt_.y(), S(28), S(28));
          alert->imageRect = QRect(0, 0, S(28), S(28));
          alert->show();
        }
      badge->show();
    }
  // Margin that centres a 32 unit icon in a 48 unit button: 8.
  const int a32 = (S(48) - S(32)) / 2;
  if (changeAt_.x() >= 1)
    if (DesignBase* change = W(QStringLiteral("ImageChangeButton"))) {
      change->imageRect = QRect(a32, a32, S(32), S(32));
      change->setGeometry(changeAt_.x(), changeAt_.y(), S(48), S(48));
      change->show();
    }
  if (effectAt_.x() >= 1)
    if (DesignBase* effect = W(QStringLiteral("LiveEffectButton"))) {
      // The icon shows whether the overlay is on, not whether the page has an effect.
      effect->SetImage(g_appConfig.awLiveEffect ? QStringLiteral("overlay_64x64.png")
                                                : QStringLiteral("overlay_hide_64x64.png"));
      effect->imageRect = QRect(a32, a32, S(32), S(32));
      effect->setGeometry(effectAt_.x(), effectAt_.y(), S(48), S(48));
      effect->show();
    }
}

// ---------------------------------------------------------------- the graph area

QRect FormAssistWizard::LayoutGraphArea(const QRect& area) {
  // Must come first: it corrects the dye indices and sets the dye's file in g_sWizardView, which
  // is copied into the graph below and which v refers to.
  RebuildDyeLists(-1);
  const FrameView& v = g_sWizardView;
  const bool choice = v.dye.set == 1;
  const int caption = choice ? S(40) : 0;
  const QSize graphSize = phone_ ? QSize(S(372), S(180)) : QSize(S(612), S(311));
  const QSize button = phone_ ? QSize(S(88), S(52)) : QSize(S(132), S(68));
  // Keeps the same width free on both sides of the graph, for the dye buttons at the left and the
  // next button at the right. A tablet area of 1000 gives (1000 - 280 - 612) / 2 = 54; a narrow
  // one gives 0.
  const int hMargin = std::max((area.width() - 2 * (S(8) + button.width()) - graphSize.width()) / 2, 0);
  // Height held back for the progress strip on the tablet, depending on the screen type and on
  // whether the caption is there.
  const int reserve = !phone_ && (g_iScreenType == 0 || (g_iScreenType == 1 && !choice)) ? S(80) : 0;
  const int vMargin = std::max((area.height() - reserve - caption - graphSize.height()) / 2, 0);
  const QRect b = area.adjusted(hMargin, vMargin, -hMargin, -vMargin);
  const QRect captionRect(b.left(), b.top(), b.width(), caption);
  // Where the dye buttons and the graph do not fit side by side, the graph
  // narrows and stands right of the buttons instead of under them.
  QRect graphRect(b.center().x() - graphSize.width() / 2, b.top() + caption, graphSize.width(), graphSize.height());
  const int reserved = choice ? button.width() + S(8) : 0;
  // In a tablet area of 700 the centred graph would start at 43, under the buttons that need 140.
  // It starts at 140 instead and its width drops from 612 to 560; an area of 800 only shifts it.
  if (graphRect.left() < b.left() + reserved) {
    graphRect.setLeft(b.left() + reserved);
    graphRect.setWidth(std::min(graphSize.width(), b.right() + 1 - graphRect.left()));
  }
  graph_->setGeometry(graphRect);
  // The graph works on its own copy of the page, so the copy has to be renewed before the spectrum
  // is loaded.
  graph_->View() = g_sWizardView;
  graph_->LoadDyeSpectrum();
  graph_->show();
  if (choice) {
    // On the phone the buttons are stacked upwards from the graph's lower end, so the third one is
    // level with the next button returned below; on the tablet they start at the graph's top.
    int y = phone_ ? graphRect.bottom() - S(26) - 3 * button.height() - 2 * S(16) : graphRect.top() + S(16);
    static const char* const kKeys[] = {"ASS1020", "ASS1021", "ASS1022"};
    for (int k = 0; k < 3; ++k, y += button.height() + S(16))
      if (DesignBase* bt = W("GraphButton", k)) {
        // An index outside its list leaves the entry empty under the button's caption.
        const int index = v.dye.value[k];
        const QStringList& list = dyeLists_[k];
        const QString entry =
            index >= 0 && index < list.size() ? wizard::ShortDyeLabel(DyeDisplayName(list[index])) : QString();
        bt->SetTexts({AssistText(kKeys[k]), entry});
        bt->setGeometry(QRect(QPoint(b.left(), y), button));
        bt->textRect = QRect(QPoint(0, S(8)), QPoint(button.width(), button.height() - S(8)));
        bt->show();
      }
    if (DesignBase* label = W(QStringLiteral("GraphLabel"))) {
      const int index = v.dye.value[2];
      label->textColor = AgTextColour();
      // The caption above the graph gives the full display name, where the button has room for the
      // short one only.
      label->setText(index >= 0 && index < dyeLists_[2].size() ? DyeDisplayName(dyeLists_[2][index]) : QString());
      PlaceText(label, captionRect);
      label->show();
    }
  }
  // The place for the next button, right of the graph and near its lower end; the callers use it
  // in the top view.
  return QRect(graphRect.right() + S(8), graphRect.bottom() - S(26) - button.height(), button.width(),
               button.height());
}

// ---------------------------------------------------------------- cover and enlarged picture

void FormAssistWizard::UpdatePageCover() {
  DesignBase* ghost = W(QStringLiteral("GhostButton"));
  if (!ghost) return;
  ghost->hide();
  const bool covered = largeImageIndex_ >= 0 || groupListOpen_ || menuOpen_ || editorShown_ != 0 ||
                       imageSlotEdited_ >= 0 || pageListOpen_ || cameraDialogShown_ || cropDialogShown_ ||
                       dyeListShown_ >= 0 || waitState_ != kWaitIdle;
  if (!covered) return;
  // The cover carries a text only during a wait; otherwise it is blank, and a text from an earlier
  // wait is cleared.
  ghost->setText(waitState_ != kWaitIdle ? AssistText("ASS1015") : QString());
  ghost->setGeometry(0, 0, width(), height());
  ghost->textRect = ghost->rect();
  ghost->show();
}

// Enlarges the tile chosen by largeImageIndex_ by copying its text, colours and picture, so
// LayoutImageArea must have run before. It hides the picture first, and an index outside 0 and 1
// leaves it hidden.
void FormAssistWizard::LayoutLargeImage() {
  DesignBase* large = W(QStringLiteral("LargeImageButton"));
  if (!large) return;
  large->setText(QString());
  large->borderWidth = 0;
  large->hide();
  if (largeImageIndex_ < 0 || largeImageIndex_ > 1) return;
  const int i = largeImageIndex_;
  const DesignBase* tile = W("ImageButton", i);
  const GuideImageSlot& slot = imageSlots_[size_t(i)];
  if (tile) {
    large->setText(tile->GetText());
    large->textColor = tile->textColor;
    large->backColor = tile->backColor;
    large->borderWidth = tile->borderWidth;
    large->borderColor = tile->borderColor;
    // Cleared so that the pixmap of an earlier live picture does not take the place of a file.
    large->usePixmap = false;
    if (slot.kind == 4) {
      // For a stand picture the page's own guide picture is enlarged, not the stand with its mark.
      large->SetImage(AgGuidePicturePath(slot.picture));
    } else if (tile->usePixmap) {
      large->pixmap = tile->pixmap;
      large->usePixmap = true;
    } else {
      large->SetImage(tile->imageName);
    }
    const QString wanted = slot.kind == 4 ? slot.picture : tile->imageName;
    // The enlarged file may be another one than the tile shows, so its failure is handled here
    // again, with the same look as on the tile.
    if (!large->usePixmap && large->imageName.isEmpty() && !wanted.isEmpty()) {
      const AgPictureNotShownLook notShown = AgPictureNotShownColours();
      large->setText(GuidePictureLabel(wanted));
      large->textColor = notShown.text;
      large->backColor = notShown.back;
      large->borderWidth = S(2);
      large->borderColor = notShown.border;
    }
  }
  QRect r;
  if (g_sWizardView.live == 1 && i == 0) {
    // The live picture has a rectangle of its own, and outputSize_ follows it, replacing the tile
    // size set by LayoutImageArea.
    r = wizard::EnlargedLiveRect(size(), Scale());
    outputSize_ = r.size();
    if (g_appConfig.testDrawInfo || AgCustomGuideActive()) large->setText(LiveInfoText(g_appConfig.testContentsLight));
  } else {
    // Other pictures fill the page up to a margin of 24 units on each side.
    r = QRect(S(24), S(24), width() - S(48), height() - S(48));
  }
  large->setGeometry(r);
  large->textRect = QRect(0, 0, r.width(), r.height());
  large->imageRect = large->textRect;
  large->show();
}
