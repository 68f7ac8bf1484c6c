// The skin-widget manager: creation, lookup, touch dispatch, radio groups,
// covers, scrolled widgets, clearing, image lookup and the image set.
#include "DesignCustom.h"
#include "DesignWidgets.h"
#include "SkinPaint.h"
#include "ToolkitTestEnv.h"

#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// Drives DesignManage as a window would: widgets are created from codes under a parent, then
// presses, moves and releases are sent in as form points and the results read from the widgets'
// fields and signals. The manager keeps its widgets in creation order, which decides which of two
// equal names is found, while a touch reaches a later widget before an earlier one beneath it.
// Widgets may be deleted by others, even from inside a click, and the manager must cope. The
// remaining tests cover what a style sheet may change, and how images are found, faded and listed.
constexpr DesignCode kLatchRadio = 0x2020500000000100ULL;
// Has the same painter field as the code above, 0x0100, but behaviour 0x08 instead of 0x02, so a
// second click clears it again.
constexpr DesignCode kToggle = 0x2080a00000000100ULL;

// Gives each test a new manager and a form that is already shown. Showing it matters, because a
// button that is not visible takes no touches.
class Form : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(600, 400);
    form.show();
  }
  // Only for codes that create a button: for others the cast gives null, and the geometry call
  // would go through a null pointer.
  DesignButton* Button(DesignCode code, const QString& name, QRect r) {
    auto* b = qobject_cast<DesignButton*>(manage.Create(&form, code, name, nullptr));
    b->setGeometry(r);
    return b;
  }
  QWidget form;
  DesignManage manage;
};

}  // namespace

// A parent is polished when it gets its first skin widget instead of at the
// window's first show: what a style sheet gives the parent (font, text colour,
// a background chosen by its object name) is what it gets when polished after
// them. The skin widgets take nothing from the sheet: they paint from their
// own fonts and colours, the same pixels under any sheet, enabled or not.
TEST(DesignManageStyle, TheSheetReachesTheParentAsWhenPolishedLaterAndLeavesSkinWidgetsAsTheyPaint) {
  const QString sheet = QStringLiteral("* { color: #e0e0e0; font-weight: bold; font-size: 21px; background: #204060; }"
                                       "*:disabled { color: #404040; }"
                                       "QWidget#Area { background: #123456; }");
  struct Seen {
    QFont parentFont;
    QColor parentText;
    bool parentStyledBackground = false;
    QImage label, button, disabledButton;
  };
  // Builds the same small tree in two ways. Through the manager the parent is polished at the
  // first Create; without it the widgets are made by hand, and polishing waits for ensurePolished
  // below.
  auto build = [&](bool throughManage, const QString& styleSheet) {
    QWidget top;
    top.setStyleSheet(styleSheet);
    auto* area = new QWidget(&top);
    area->setObjectName(QStringLiteral("Area"));
    DesignManage manage;
    auto make = [&](DesignCode code, const QString& name) {
      DesignBase* w = nullptr;
      if (throughManage) {
        w = manage.Create(area, code, name, nullptr);
      } else {
        w = code == kPlainLabel ? static_cast<DesignBase*>(new DesignLabel(area)) : new DesignButton(area);
        // Set by hand because the manager is bypassed here, so that both ways paint from the same
        // code.
        w->designCode = code;
        w->show();
      }
      w->texts = {QStringLiteral("Skin 12")};
      w->fontPixelSize = 18;
      w->resize(120, 40);
      return w;
    };
    DesignBase* label = make(kPlainLabel, QStringLiteral("L"));
    DesignBase* button = make(kLatchRadio, QStringLiteral("B"));
    DesignBase* disabled = make(kLatchRadio, QStringLiteral("D"));
    disabled->setEnabled(false);
    // Polishes the whole tree without showing a window; this is the late moment that the early one
    // is compared with.
    top.ensurePolished();
    Seen s;
    s.parentFont = area->font();
    s.parentText = area->palette().color(QPalette::Active, QPalette::WindowText);
    s.parentStyledBackground = area->testAttribute(Qt::WA_StyledBackground);
    const auto picture = [](DesignBase* w) {
      QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
      // A new QImage has undefined pixels, so without this fill two equal drawings could compare
      // as different.
      image.fill(Qt::transparent);
      w->render(&image);
      return image;
    };
    s.label = picture(label);
    s.button = picture(button);
    s.disabledButton = picture(disabled);
    return s;
  };
  // early against late checks what the parent gets from the sheet; plain, built without a sheet,
  // is the reference for the skin widgets' pixels.
  const Seen early = build(true, sheet), late = build(false, sheet), plain = build(true, QString());
  EXPECT_EQ(early.parentFont, late.parentFont);
  EXPECT_EQ(early.parentFont.pixelSize(), 21);
  EXPECT_EQ(early.parentText, late.parentText);
  EXPECT_EQ(early.parentText, QColor(0xe0, 0xe0, 0xe0));
  EXPECT_TRUE(late.parentStyledBackground);
  EXPECT_EQ(early.parentStyledBackground, late.parentStyledBackground);
  // Guards the comparisons below: if the label drew nothing, blank pictures would match under
  // every sheet.
  QImage blank(plain.label.size(), QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  EXPECT_NE(plain.label, blank) << "the label drew its text";
  for (const Seen* s : {&early, &late}) {
    EXPECT_EQ(s->label, plain.label);
    EXPECT_EQ(s->button, plain.button);
    EXPECT_EQ(s->disabledButton, plain.disabledButton);
  }
}

TEST_F(Form, CreateByClassAndFindByName) {
  // Class 3 has no widget, so Create returns null and must not leave an entry in the list.
  EXPECT_EQ(manage.Create(&form, 0x3000000000000001ULL, "x", nullptr), nullptr);
  EXPECT_TRUE(manage.widgets.isEmpty());
  DesignBase* label = manage.Create(&form, kPlainLabel, "Same", nullptr);
  DesignBase* button = manage.Create(&form, kPush, "Same", nullptr);
  DesignBase* custom = manage.Create(&form, 0x4000000000000000ULL, "Custom", nullptr);
  ASSERT_TRUE(label && button && custom);
  EXPECT_NE(dynamic_cast<DesignLabel*>(label), nullptr);
  EXPECT_TRUE(label->passive);
  EXPECT_NE(qobject_cast<DesignButton*>(button), nullptr);
  EXPECT_NE(qobject_cast<DesignCustom*>(custom), nullptr);
  EXPECT_EQ(manage.find("Same"), label);  // first in creation order
  EXPECT_EQ(manage.find("None"), nullptr);
  EXPECT_EQ(FindDesign<DesignCustom>(manage, "Custom"), custom);
  // The name is found, but it belongs to a label, so the typed lookup gives null instead of a
  // wrongly cast pointer.
  EXPECT_EQ(FindDesign<DesignCustom>(manage, "Same"), nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->parent(), &form);
}

TEST_F(Form, PressAndReleaseClicksOnce) {
  DesignButton* b = Button(kPush, "B", QRect(10, 10, 100, 50));
  QSignalSpy clicks(b, &DesignButton::clicked);
  EXPECT_TRUE(manage.MousePress(QPoint(20, 20)));
  EXPECT_TRUE(b->pressed && b->down);
  EXPECT_TRUE(manage.MouseRelease(QPoint(20, 20)));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_FALSE(b->checked);
  // No widget lies at this point, so the press is reported as not taken and the caller may use it
  // elsewhere.
  EXPECT_FALSE(manage.MousePress(QPoint(300, 300)));
}

TEST_F(Form, DragCancelAtTheScaledDistance) {
  ScopedUiScale scale(1.5f);  // trunc(25 x 1.5) = 37
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 200, 60));
  DesignButton* cover = Button(kCoverButton, "C", QRect(300, 0, 200, 60));
  QSignalSpy clicks(b, &DesignButton::clicked);
  QSignalSpy coverClicks(cover, &DesignButton::clicked);
  manage.MousePress(QPoint(10, 10));
  // 46 - 10 = 36 is one short of the limit and clicks; the next drag, to 47, reaches 37 and must
  // leave the count at 1. Both end points lie inside the button, so only the distance can cancel.
  manage.MouseMove(QPoint(46, 10));
  manage.MouseRelease(QPoint(46, 10));
  EXPECT_EQ(clicks.count(), 1);
  manage.MousePress(QPoint(10, 10));
  manage.MouseMove(QPoint(47, 10));
  manage.MouseRelease(QPoint(47, 10));
  EXPECT_EQ(clicks.count(), 1);
  manage.MousePress(QPoint(310, 10));
  // 90 px is far beyond the limit but still inside the cover, which has no distance limit.
  manage.MouseMove(QPoint(400, 10));
  manage.MouseRelease(QPoint(400, 10));
  EXPECT_EQ(coverClicks.count(), 1);
}

TEST_F(Form, RadioGroupKeepsOneChecked) {
  DesignButton* a = Button(kLatchRadio, "A", QRect(0, 0, 100, 40));
  DesignButton* b = Button(kLatchRadio, "B", QRect(0, 50, 100, 40));
  DesignButton* c = Button(kLatchRadio, "C", QRect(0, 100, 100, 40));
  DesignButton* other = Button(kLatchRadio, "D", QRect(0, 150, 100, 40));
  // Groups are plain numbers on the buttons. Checking one button clears the others with the same
  // number, so the fourth gets a different one.
  for (DesignButton* x : {a, b, c}) x->group = 1;
  other->group = 2;
  a->checked = true;
  other->checked = true;
  manage.MousePress(QPoint(5, 60));
  manage.MouseRelease(QPoint(5, 60));
  EXPECT_FALSE(a->checked);
  EXPECT_TRUE(b->checked);
  EXPECT_FALSE(c->checked);
  EXPECT_TRUE(other->checked);  // another group is left alone
  // A latched button gives no press and no click.
  QSignalSpy clicks(b, &DesignButton::clicked);
  manage.MousePress(QPoint(5, 60));
  EXPECT_FALSE(b->pressed);
  manage.MouseRelease(QPoint(5, 60));
  EXPECT_EQ(clicks.count(), 0);
}

TEST_F(Form, ToggleTwiceSetsThenClears) {
  DesignButton* t = Button(kToggle, "T", QRect(0, 0, 100, 40));
  manage.MousePress(QPoint(5, 5));
  manage.MouseRelease(QPoint(5, 5));
  EXPECT_TRUE(t->checked);
  manage.MousePress(QPoint(5, 5));
  manage.MouseRelease(QPoint(5, 5));
  EXPECT_FALSE(t->checked);
}

TEST_F(Form, CoverWithFirstHitOnlySwallowsThePress) {
  DesignButton* below = Button(kPush, "Below", QRect(0, 0, 200, 200));
  // The manager's flag is copied into a widget when it is created. It therefore has to be set
  // before the cover is made, and the button created earlier keeps false.
  manage.firstHitOnly = true;
  DesignButton* cover = Button(kCoverButton, "Ghost", QRect(0, 0, 600, 400));
  EXPECT_TRUE(cover->firstHitOnly);
  EXPECT_FALSE(below->firstHitOnly);
  QSignalSpy belowClicks(below, &DesignButton::clicked);
  QSignalSpy coverClicks(cover, &DesignButton::clicked);
  // The cover was created last and is asked first; its flag ends the search there, so the button
  // beneath never sees the press.
  manage.MousePress(QPoint(50, 50));
  EXPECT_FALSE(below->pressed);
  manage.MouseRelease(QPoint(50, 50));
  EXPECT_EQ(belowClicks.count(), 0);
  EXPECT_EQ(coverClicks.count(), 1);
}

TEST_F(Form, PassiveLabelAndHiddenButtonNeverTakeTouches) {
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 200, 100));
  DesignBase* label = manage.Create(&form, kPlainLabel, "L", nullptr);
  label->setGeometry(0, 0, 200, 100);
  // Even with this flag a passive widget must not stop the search, otherwise a label laid over a
  // button would block it.
  label->firstHitOnly = true;
  QSignalSpy clicks(b, &DesignButton::clicked);
  manage.MousePress(QPoint(10, 10));
  manage.MouseRelease(QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 1);
  b->hide();
  // A hidden button does not take the point at all, unlike a disabled one, which takes it and does
  // nothing.
  EXPECT_FALSE(manage.MousePress(QPoint(10, 10)));
  EXPECT_FALSE(manage.MouseRelease(QPoint(10, 10)));
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Form, DisabledButtonCountsAsTakingThePoint) {
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 100, 100));
  b->setEnabled(false);
  QSignalSpy clicks(b, &DesignButton::clicked);
  EXPECT_TRUE(manage.MousePress(QPoint(5, 5)));
  // The release is taken as well, so both halves of the touch give the caller the same answer.
  EXPECT_TRUE(manage.MouseRelease(QPoint(5, 5)));
  EXPECT_EQ(clicks.count(), 0);
}

TEST_F(Form, HalfScrolledWidgetTakesOnlyItsVisibleHalf) {
  auto* scroll = new QScrollArea(&form);
  scroll->setGeometry(50, 50, 300, 200);
  // With neither frame nor scroll bars the viewport fills the whole area, so form and viewport
  // coordinates differ by just 50.
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->resize(300, 600);
  scroll->setWidget(content);
  auto* row = qobject_cast<DesignButton*>(manage.Create(content, kPush, "Row", scroll));
  row->setGeometry(0, 200, 300, 100);
  scroll->show();
  scroll->verticalScrollBar()->setValue(50);  // rows 200..299 now sit at 150..249 of the viewport
  // On the form the row spans y 200 to 299, but the viewport ends at 249, which leaves 50 px to
  // hit.
  EXPECT_EQ(row->HitRect(), QRect(50, 200, 300, 50));
  EXPECT_FALSE(manage.MousePress(QPoint(100, 260)));  // hidden half, below the viewport
  EXPECT_TRUE(manage.MousePress(QPoint(100, 240)));
}

TEST_F(Form, ClearDeletesNamedAndUnnamedWidgets) {
  // A QPointer turns null when its object is deleted. No event loop runs before the checks, so
  // Clear has to delete at once and not later.
  QPointer<DesignBase> named = manage.Create(&form, kPush, "Named", nullptr);
  QPointer<DesignBase> unnamed = manage.Create(&form, kPush, QString(), nullptr);
  int clicks = 0;
  QObject::connect(qobject_cast<DesignButton*>(named.data()), &DesignButton::clicked, [&] { ++clicks; });
  manage.Clear();
  EXPECT_TRUE(manage.widgets.isEmpty());
  EXPECT_TRUE(named.isNull());
  EXPECT_TRUE(unnamed.isNull());  // not left on screen without an owner
  EXPECT_FALSE(manage.MousePress(QPoint(1, 1)));
}

TEST_F(Form, WidgetDeletedByItsParentIsSkipped) {
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 100, 100));
  // Deletes the widget behind the manager's back, as a parent does with its children. Lookup,
  // touch and Clear must all step over the dead entry.
  delete b;
  EXPECT_EQ(manage.find("B"), nullptr);
  EXPECT_FALSE(manage.MousePress(QPoint(5, 5)));
  manage.Clear();
}

TEST_F(Form, ClickReceiverMayClearTheManager) {
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 100, 100));
  Button(kPush, "Below", QRect(0, 0, 100, 100));
  // Clear runs while the release is still being dispatched and deletes the sender along with the
  // other button at this point. After the signal returns, the dispatch must not go on through the
  // old list or touch the sender.
  QObject::connect(b, &DesignButton::clicked, [&] { manage.Clear(); });
  manage.MousePress(QPoint(5, 5));
  EXPECT_TRUE(manage.MouseRelease(QPoint(5, 5)));
  EXPECT_TRUE(manage.widgets.isEmpty());
}

TEST(SetImage, FolderOrderByStartMode) {
  QWidget form;
  DesignManage manage;
  DesignBase* w = manage.Create(&form, kPlainLabel, "I", nullptr);
  {
    ScopedExecType mode(1);
    // Both folders hold a picture of this name, 4 px wide in the first and 8 px in a later one, so
    // the width shows which folder was used.
    w->SetImage("tk_both.png");
    EXPECT_TRUE(w->imageLoaded);
    EXPECT_EQ(w->image.width(), 4);  // the first folder's picture
    w->SetImage("tk_only.png");
    EXPECT_EQ(w->image.width(), 6);
  }
  {
    ScopedExecType mode(6);  // the camera-control-unit mode skips the first folder only
    w->SetImage("tk_both.png");
    EXPECT_EQ(w->image.width(), 8);
    // Still found in this mode, since the picture lies in a folder that is not skipped.
    w->SetImage("tk_only.png");
    EXPECT_TRUE(w->imageLoaded);
    EXPECT_EQ(w->image.width(), 6);
  }
  // A failed load clears the name and the loaded flag instead of keeping the previous picture. An
  // empty name does the same.
  w->SetImage("no_such_picture.png");
  EXPECT_FALSE(w->imageLoaded);
  EXPECT_TRUE(w->imageName.isEmpty());
  w->SetImage("tk_only.png");
  w->SetImage("");
  EXPECT_FALSE(w->imageLoaded);
  EXPECT_TRUE(w->imageName.isEmpty());
}

TEST(SetImage, DisabledImageIsFadedToThirtyPercent) {
  QWidget form;
  form.show();
  DesignManage manage;
  DesignBase* w = manage.Create(&form, kPush, "I", nullptr);
  w->setGeometry(0, 0, 40, 40);
  w->SetImage("tk_only.png");
  w->imageRect = QRect(0, 0, 40, 40);
  w->setEnabled(false);
  QImage canvas(40, 40, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    w->Draw(&p);
  }
  // The faded copy has been made by the time Draw returns. Its alpha is 255 x 30 / 100 = 76 in
  // whole numbers, while the original keeps 255, as it is needed again once the widget is enabled.
  ASSERT_TRUE(w->disabledImageMade);
  EXPECT_EQ(qAlpha(w->disabledImage.pixel(2, 2)), 255 * 30 / 100);
  EXPECT_EQ(qAlpha(w->image.pixel(2, 2)), 255);
  // Enabling again draws the full image without a new SetImage.
  w->setEnabled(true);
  // Wipes the faded drawing, so that the opaque pixel checked below can only come from the second
  // Draw.
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    w->Draw(&p);
  }
  EXPECT_EQ(qAlpha(canvas.pixel(20, 20)), 255);
}

// Every picture the image list names is in the resources, and the slice
// families are drawn at twice the size they are shown.
TEST(ImageSet, EveryListedPictureLoads) {
  QFile list(QStringLiteral(KA7_DESIGN_IMAGE_LIST));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&list);
  int count = 0;
  while (!in.atEnd()) {
    const QString name = in.readLine().trimmed();
    if (name.isEmpty()) continue;
    ++count;
    bool loaded = false;
    const QImage img = LoadImageCached(QStringLiteral(":/") + name, &loaded);
    EXPECT_TRUE(loaded && !img.isNull()) << name.toStdString();
  }
  // Without a lower limit, an empty list would pass with nothing checked.
  EXPECT_GT(count, 200);
  // Each of the 14 families needs all nine slices, four corners, four edges and the centre, which
  // makes 126 pictures. A picture that cannot be loaded has no size and fails here with its name.
  const char* const families[] = {"btn_Normal_", "btn_Press_", "btn_Current_", "btn_Normal_Sensored_", "setup_btn_",
                                  "setup_btn_Press_", "filter_type_", "filter_type_Press_", "filter_type_correct_",
                                  "button_MemRecall_edit_Norm_", "button_MemRecall_edit_Press_",
                                  "button_MemRecall_edit_Disable_", "btn_viewchange_Norm_", "btn_viewchange_Press_"};
  for (const char* f : families) {
    for (const char* part : {"R1.png", "R2.png", "R3.png", "R4.png", "top.png", "right.png", "bottom.png",
                             "left.png", "center.png"}) {
      const QImage img = skin::DesignImage(QString::fromLatin1(f) + QLatin1String(part));
      EXPECT_EQ(img.size(), QSize(24, 24)) << f << part;
    }
  }
  for (int d = 0; d < 10; ++d) EXPECT_FALSE(skin::DesignImage(QStringLiteral("24_%1.png").arg(d)).isNull());
}

TEST_F(Form, ButtonDeletedByItsClickReceiver) {
  DesignButton* b = Button(kPush, "B", QRect(0, 0, 100, 100));
  // Leaves the button something to do after clicked, so a release that carries on with the deleted
  // button would show up as a focused signal or a crash.
  b->focusAfterClick = true;
  int focused = 0;
  QObject::connect(b, &DesignButton::focused, [&] { ++focused; });
  QObject::connect(b, &DesignButton::clicked, [b] { delete b; });
  manage.MousePress(QPoint(5, 5));
  // The result must not depend on the button any more: the point was taken, although its taker is
  // gone.
  EXPECT_TRUE(manage.MouseRelease(QPoint(5, 5)));
  EXPECT_EQ(focused, 0);  // the deleted button sends nothing more
  EXPECT_EQ(manage.find("B"), nullptr);
}
