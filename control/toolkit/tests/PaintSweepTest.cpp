// Every combination of the design-code fields and every custom kind paints
// without fault, also with empty texts, images and panel lists.
#include "DesignCustom.h"
#include "DesignWidgets.h"
#include "ToolkitTestEnv.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {
// Paints widgets off screen through their Draw method and checks that they survive every listed
// setting. The helper clears the canvas first, so pixels found afterwards belong to the last
// widget alone, and its painter ends on return, before the image is read. The first test creates
// widgets from design codes and only needs the painting to finish; the second sets up custom
// widgets directly and also counts the pixels they leave.
void PaintInto(DesignBase* w, QImage& canvas) {
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  w->Draw(&p);
}
}  // namespace

TEST(PaintSweep, EveryFieldCombinationPaints) {
  const int classes[] = {1, 2};
  const int behaviours[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x33};
  const uint32_t looks[] = {0x00000, 0x00001, 0x00002, 0x00004, 0x00008, 0x00010, 0x00020, 0x00040, 0x00080,
                            0x00100, 0x00200, 0x00400, 0x00800, 0x01000, 0x02000, 0x05000, 0x0a000, 0x10000,
                            0x20000, 0x40000, 0x80400, 0xfffff};
  const uint32_t layouts[] = {0x0000, 0x0001, 0x0002, 0x0010, 0x0020, 0xffff};
  const uint32_t painters[] = {0x0000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                               0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x3883};
  QWidget form;
  form.resize(200, 200);
  form.show();
  QImage canvas(64, 32, QImage::Format_ARGB32_Premultiplied);
  int painted = 0;
  for (int cls : classes) {
    for (int b : behaviours) {
      for (uint32_t look : looks) {
        for (uint32_t layout : layouts) {
          for (uint32_t painter : painters) {
            DesignManage manage;
            // Creation must succeed before the lines below use the pointer, so the assertion ends
            // the whole test on null.
            DesignBase* w = manage.Create(&form, design::Make(cls, b, look, layout, painter), "W", nullptr);
            ASSERT_NE(w, nullptr);
            w->resize(64, 32);
            w->fontPixelSize = 12;
            w->smallFontPixelSize = 9;
            w->textColor = Qt::white;
            // The running count also varies the settings outside the design code. The periods 3, 5
            // and 7 share no factor with the 16 painters, so fit, check state, image and enabled
            // state shift from one painter round to the next.
            w->textFit = (painted % 3);
            w->SetTexts(painted % 2 ? QStringList{"12a", "long text line here", "c", "d", "e"} : QStringList{});
            w->imageRect = painted % 4 ? QRect(0, 0, 64, 32) : QRect();
            w->markRect = QRect(10, 10, 50, 50);
            if (painted % 5 == 0) w->SetImage("tk_only.png");
            if (auto* button = qobject_cast<DesignButton*>(w)) {
              button->pressed = button->down = painted % 2;
              button->checked = painted % 3 == 0;
            }
            if (auto* label = dynamic_cast<DesignLabel*>(w)) label->stepCount = painted % 4;
            w->setEnabled(painted % 7 != 0);
            PaintInto(w, canvas);
            ++painted;
          }
        }
      }
    }
  }
  // The product is 29568; a list that gains or loses an entry needs its factor changed here.
  EXPECT_EQ(painted, 2 * 7 * 22 * 6 * 16);
}

namespace {
int PaintedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) ++n;
  return n;
}
}  // namespace

// Every custom kind paints, in every press and check state, also with empty
// texts and lists; the kinds the toolkit draws leave pixels, the unknown ones
// and the microscope picture without its pictures (12) draw nothing.
TEST(PaintSweep, EveryCustomKindPaintsWithEmptyLists) {
  QImage canvas(120, 80, QImage::Format_ARGB32_Premultiplied);
  QList<int> blank;
  for (int kind = -1; kind <= 40; ++kind) {
    int most = 0;
    for (int state = 0; state < 4; ++state) {
      DesignCustom c;
      c.SetCustomKind(kind);
      c.resize(120, 80);
      c.fontPixelSize = 12;
      c.textColor = Qt::white;
      // Bit 0 of the state is pressed and down together, bit 1 is checked, so 0 to 3 cover the
      // four pairs.
      c.pressed = c.down = state & 1;
      c.checked = state & 2;
      // These marks are on for every kind, so a kind expected to be blank must not draw them
      // either.
      c.errorBadge = c.checkMark = c.deleteMark = true;
      c.labelBadge = 5 + (state & 1);
      c.setText("A\tB");
      if (kind == 14) {
        c.segmentTexts = {"a", "b"};  // fewer enabled flags than texts
        c.segmentEnabled = {true};
        c.rows = state;  // includes 0
      }
      if (kind >= 21 && kind <= 33) c.panelRect = c.rect();
      PaintInto(&c, canvas);
      // The best of the four states counts: a kind is blank only if none of them leaves a pixel.
      most = std::max(most, PaintedPixels(canvas));
    }
    if (most == 0) blank << kind;
  }
  EXPECT_EQ(blank, (QList<int>{-1, 0, 12, 35, 36, 37, 38, 39, 40}));
}
