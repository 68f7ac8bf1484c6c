// Gallery of the skin widgets: every design code in use and every custom kind,
// each in its normal, pressed, checked and disabled state, written as PNG files
// into the folder given as the only argument.
#include "AuronWidgets.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "Ka7UsageBits.h"
#include "DesignWidgets.h"
#include "FrameStage.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SkinEnv.h"
#include "StoredPositions.h"
#include "ToolUsage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTextStream>
#include <cmath>
#include <functional>

namespace {

// One row of a CodesPage picture. The row is built four times, once per State, so nothing here
// says which state to show. The size is in pixels, and the tallest sample of a list sets the row
// height for the whole page.
struct CodeSample {
  // Selects the widget that DesignManage::Create builds and, through design::PainterOf, the
  // rectangles and colours that CodesPage gives it.
  DesignCode code;
  const char* what;
  // Columns stand 250 pixels apart, so a wider sample would run into the next state; the widest
  // one in use is 220.
  QSize size;
  QStringList texts;
  // Picture name handed to SetImage; when it is empty, CodesPage does not call SetImage for the
  // sample.
  QString image;
};

// StateName turns a state into a column heading and Apply turns it into widget flags. A new state
// needs a case in both, a place in the states array of CodesPage and a fifth column there, since
// the loops and the page width count four.
enum class State { Normal, Pressed, Checked, Disabled };
const char* StateName(State s) {
  switch (s) {
    case State::Normal: return "normal";
    case State::Pressed: return "pressed";
    case State::Checked: return "checked";
    case State::Disabled: return "disabled";
  }
  // The switch has no default label, so a compiler can warn about an enumerator without a case;
  // this return covers a value outside the enum.
  return "";
}

// Dark top-level widget that one picture is grabbed from. The page functions create it on the
// stack, so its child widgets are deleted with it when the function ends.
class Page : public QWidget {
 public:
  explicit Page(int w, int h) {
    resize(w, h);
    // The background is filled from the palette's Window colour set below, which gives the light
    // captions and widget texts a dark ground.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(30, 33, 38));
    setPalette(pal);
  }
  // As a member it is destroyed before the QWidget base class deletes the page's children, so a
  // child's destructor must not rely on it.
  DesignManage manage;
};

// The label belongs to parent, so callers can drop the returned pointer. The explicit show()
// matters for StagePage, which adds captions after its page is visible: Qt keeps a child added to
// a visible parent hidden until it is shown.
QLabel* Caption(QWidget* parent, const QString& text, QRect r) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(r);
  l->show();
  l->setStyleSheet(QStringLiteral("color:#c8ccd2; font-size:12px;"));
  l->setWordWrap(true);
  return l;
}

// Puts a finished widget into one state by setting its flags directly, without mouse events.
// Pressed and Checked need a DesignButton; for another type the cast gives null and the widget
// keeps its normal look. Disabled works on any DesignBase, and Normal changes nothing.
void Apply(DesignBase* w, State s) {
  auto* b = dynamic_cast<DesignButton*>(w);
  if (s == State::Pressed && b) b->pressed = b->down = true;
  if (s == State::Checked && b) b->checked = true;
  if (s == State::Disabled) w->setEnabled(false);
}

// Shows the page and lets pending show, resize and paint events run before grab() renders it with
// its children. Qt picks the file format from the suffix of name. A failed write is reported on
// stderr and the run goes on with the next picture.
void Save(QWidget* page, const QString& folder, const QString& name) {
  page->show();
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(name);
  if (!page->grab().save(path)) QTextStream(stderr) << "cannot write " << path << "\n";
}

// Draws a table with one row per sample and one column per state. The caption column takes 300
// pixels and the headings the top 36. The first button list has 16 samples and a tallest height of
// 100, so rowH is 124 and the page is 1300 by 40 + 16 * 124 = 2024.
void CodesPage(const QString& folder, const QString& file, const QList<CodeSample>& samples) {
  const State states[] = {State::Normal, State::Pressed, State::Checked, State::Disabled};
  int rowH = 0;
  for (const CodeSample& s : samples) rowH = std::max(rowH, s.size.height());
  rowH += 24;
  Page page(300 + 4 * 250, 40 + rowH * static_cast<int>(samples.size()));
  for (int c = 0; c < 4; ++c) Caption(&page, StateName(states[c]), QRect(300 + c * 250, 8, 240, 20));
  int y = 36;
  for (const CodeSample& s : samples) {
    // The code is printed in base 16, padded with zeros to 16 digits, so it can be compared with
    // the literals in main; the description goes on a second line.
    Caption(&page, QStringLiteral("0x%1\n%2").arg(s.code, 16, 16, QLatin1Char('0')).arg(s.what),
            QRect(8, y, 280, rowH - 8));
    for (int c = 0; c < 4; ++c) {
      // A fresh widget is made for each state, so flags set by Apply in one column cannot carry
      // over to the next.
      DesignBase* w = page.manage.Create(&page, s.code, QStringLiteral("w%1").arg(c), nullptr);
      // A null result leaves this cell empty, while the caption and the other columns are still
      // drawn.
      if (!w) continue;
      w->setGeometry(300 + c * 250, y, s.size.width(), s.size.height());
      w->texts = s.texts;
      w->fontPixelSize = 18;
      w->smallFontPixelSize = 13;
      w->textColor = QColor(240, 240, 240);
      if (!s.image.isEmpty()) {
        w->SetImage(s.image);
        // A mark or list row gets a 32 pixel square near the left edge, centred vertically: at a
        // height of 48 it starts at y = (48 - 32) / 2 = 8. For other painters the picture covers
        // the whole widget.
        w->imageRect = (design::PainterOf(s.code) & (design::kPaintMark | design::kPaintListRow))
                           ? QRect(8, (s.size.height() - 32) / 2, 32, 32)
                           : QRect(0, 0, s.size.width(), s.size.height());
      }
      // The square is set here even for samples without a picture. It ends at x = 40, the text
      // starts at 52 and stops 8 pixels before the right edge: a 220 wide row has 160 pixels of
      // text, from 52 to 212.
      if (design::PainterOf(s.code) == design::kPaintListRow || design::PainterOf(s.code) == design::kPaintMark) {
        w->imageRect = QRect(8, (s.size.height() - 32) / 2, 32, 32);
        w->textRect = QRect(52, 0, s.size.width() - 60, s.size.height());
        w->textFlags = kTextLeftMiddle;
        w->backColor = QColor(46, 50, 57);
      }
      if (design::PainterOf(s.code) == design::kPaintPlain) w->backColor = QColor(52, 57, 65);
      // This code needs its own rectangles and a smaller font, so the block must stay after the
      // general settings that it overrides. For 220 by 56 the image rectangle is 0, 4, 220, 28 and
      // the text rectangle 12, 28, 208, 24.
      if (s.code == 0x2010000400100040ULL) {  // title in the image rectangle, the rest below it
        w->imageRect = QRect(0, 4, s.size.width(), s.size.height() / 2);
        w->textRect = QRect(12, s.size.height() / 2, s.size.width() - 12, s.size.height() / 2 - 4);
        w->fontPixelSize = 16;
      }
      // The glow colour is tied to a flag bit, so it is tested with & and not with == as the
      // painters above are; the bit can stand beside other bits.
      if (design::PainterOf(s.code) & design::kFlagGlow) w->glowColor = QColor(255, 196, 46);
      Apply(w, states[c]);
    }
    y += rowH;
  }
  Save(&page, folder, file);
}

// Stacks labels in one column with captions at the left. The lambda add builds a row and moves y
// down, so the order of the calls is the order in the picture. The page height is fixed, and a
// further row needs a taller page.
void LabelsPage(const QString& folder) {
  Page page(900, 620);
  int y = 12;
  // The cast is unchecked and the pointer is used at once, so pass only codes for which Create
  // returns a DesignLabel. Since setup runs after the font size and text colour are set, a row can
  // replace these defaults.
  auto add = [&](DesignCode code, const char* what, QSize size, std::function<void(DesignLabel*)> setup) {
    Caption(&page, QStringLiteral("0x%1 %2").arg(code, 16, 16, QLatin1Char('0')).arg(what), QRect(8, y, 300, 40));
    auto* l = static_cast<DesignLabel*>(page.manage.Create(&page, code, QString::fromLatin1(what), nullptr));
    l->setGeometry(320, y, size.width(), size.height());
    l->fontPixelSize = 18;
    l->textColor = QColor(240, 240, 240);
    setup(l);
    // A row is at least 40 pixels high, the height of its caption, plus a gap of 14: a label 48
    // high moves y by 62, one 40 high by 54.
    y += std::max(size.height(), 40) + 14;
  };
  add(0x1000000000000001ULL, "plain", QSize(400, 40), [](DesignLabel* l) {
    l->setText("Plain label");
    l->backColor = QColor(52, 57, 65);
  });
  add(0x1000000100000008ULL, "BackGround", QSize(400, 80), [](DesignLabel* l) { l->setText("Page background"); });
  add(0x1000000200000010ULL, "TitleBar", QSize(500, 48), [](DesignLabel* l) { l->setText("Title bar"); });
  add(0x1000000400000010ULL, "GroupLabel", QSize(400, 48), [](DesignLabel* l) { l->setText("Group label"); });
  add(0x1000008000000004ULL, "HomeButton", QSize(160, 48), [](DesignLabel* l) { l->setText("Home"); });
  add(0x1000020000000001ULL, "ProgressLabel", QSize(400, 48), [](DesignLabel* l) {
    l->setText("Step 2 of 5");
    l->stepCount = 5;
    // Counted from zero: 1 belongs to the text "Step 2 of 5", and 4 in the next row to "5/5".
    l->stepIndex = 1;
    l->stepColor = QColor(255, 196, 46);
    l->stepTrackColor = QColor(70, 76, 86);
  });
  // The same code as the row before; here the last step is set, and stepTextRight is turned on as
  // well.
  add(0x1000020000000001ULL, "ProgressRight", QSize(400, 48), [](DesignLabel* l) {
    l->setText("5/5");
    l->stepCount = 5;
    l->stepIndex = 4;
    l->stepTextRight = true;
    l->stepColor = QColor(255, 196, 46);
    l->stepTrackColor = QColor(70, 76, 86);
  });
  // Shows three overlays at once: the picture over the full 200 by 80, a mark rectangle inside it
  // and an error badge placed 40 pixels before the right edge.
  add(0x1000040000000001ULL, "FloatImageLabel", QSize(200, 80), [](DesignLabel* l) {
    l->SetImage("Obj_on.png");
    l->imageRect = QRect(0, 0, 200, 80);
    l->markRect = QRect(20, 20, 40, 40);
    l->markColor = QColor(255, 196, 46);
    l->errorBadge = true;
    l->errorBadgePos = QPoint(160, 4);
  });
  add(0x1000000000000001ULL, "borders and lines", QSize(400, 60), [](DesignLabel* l) {
    l->setText("Border 3, lines");
    l->borderWidth = 3;
    l->borderColor = QColor(255, 196, 46);
    ConnectorLine line;
    line.startX = 10, line.startY = 10, line.endX = 120, line.endY = 50, line.route = 1, line.dotFlags = 3;
    line.lineColor = QColor(82, 188, 222);
    line.dotOutlineColor = Qt::white;
    line.width = 2;
    l->lines << line;
    // The second line reuses the first one's startY, endY, dotFlags, colours and width. Only its
    // ends and route change, and it runs from right to left, 380 to 260.
    line.startX = 380, line.endX = 260, line.route = 3;
    l->lines << line;
  });
  Save(&page, folder, QStringLiteral("toolkit_labels.png"));
}

// Lays widgets out from left to right like words in a text. The lambda place keeps the position in
// x, y and rowH, which its calls share, so inserting a widget shifts those after it.
void CustomPage(const QString& folder) {
  Page page(1300, 1050);
  int x = 12, y = 12, rowH = 0;
  auto place = [&](int kind, QSize size, const char* what, std::function<void(DesignCustom*)> setup) {
    // Starts a new row when the widget and a margin of 12 no longer fit. At x = 1267 a width of
    // 200 gives 1479, above 1300, so x returns to 12 and y grows by rowH + 40. The old rowH must
    // be added before it is cleared.
    if (x + size.width() + 12 > page.width()) x = 12, y += rowH + 40, rowH = 0;
    Caption(&page, QStringLiteral("kind %1 %2").arg(kind).arg(what), QRect(x, y, size.width() + 100, 18));
    // The custom widgets share this one code; SetCustomKind on the next line tells them apart, so
    // it has to come before the settings that depend on the kind.
    auto* c = static_cast<DesignCustom*>(page.manage.Create(&page, 0x4000000000000000ULL, QString(), nullptr));
    c->SetCustomKind(kind);
    c->setGeometry(x, y + 20, size.width(), size.height());
    // Font size and text colour are filled in only where they are still unset at this point, so
    // values already present after SetCustomKind survive. The later setup call can override both.
    if (c->fontPixelSize < 1) c->fontPixelSize = 16;
    if (!c->textColor.isValid()) c->textColor = QColor(240, 240, 240);
    setup(c);
    x += size.width() + 24;
    rowH = std::max(rowH, size.height());
  };
  // Shorthand for the kinds shown as 100 by 100 squares.
  auto pad = [&](int kind, const char* what, std::function<void(DesignCustom*)> setup) {
    place(kind, QSize(100, 100), what, setup);
  };
  pad(5, "normal", [](DesignCustom* c) {
    c->setText("Nosepiece");
    c->SetImage("Obj_off.png");
  });
  pad(5, "pressed", [](DesignCustom* c) {
    c->setText("Nosepiece");
    c->SetImage("Obj_off.png");
    c->pressed = c->down = true;
  });
  pad(5, "checked+badges", [](DesignCustom* c) {
    c->setText("Lamp");
    c->SetImage("lightcircle_on.png");
    c->checked = true;
    c->labelBadge = 5;
    c->errorBadge = true;
  });
  pad(6, "text", [](DesignCustom* c) { c->setText("Shutter"); });
  pad(7, "two lines", [](DesignCustom* c) {
    // Two texts go in as a list here, where the single-line kinds use setText.
    c->SetTexts({"Function", "key 3"});
    c->SetImage("motor.png");
    c->labelBadge = 6;
    c->checkMark = true;
  });
  pad(7, "disabled", [](DesignCustom* c) {
    c->SetTexts({"Function", "key 4"});
    c->SetImage("motor.png");
    c->labelBadge = 6;
    c->setEnabled(false);
  });
  pad(5, "delete mark", [](DesignCustom* c) {
    c->setText("Zoom");
    c->deleteMark = true;
  });
  place(11, QSize(95, 56), "", [](DesignCustom* c) {
    c->SetImage("zlk_on.png");
    c->checked = true;
    c->checkMark = true;
  });
  place(1, QSize(20, 100), "", [](DesignCustom*) {});
  place(2, QSize(200, 100), "", [](DesignCustom* c) {
    c->setText("Area");
    c->textRect = QRect(0, 0, 200, 100);
  });
  place(3, QSize(200, 3), "", [](DesignCustom*) {});
  place(4, QSize(200, 30), "", [](DesignCustom*) {});
  place(8, QSize(140, 48), "checked", [](DesignCustom* c) {
    c->setText("Tab");
    c->textRect = QRect(0, 0, 140, 48);
    c->checked = true;
  });
  place(13, QSize(200, 3), "", [](DesignCustom*) {});
  place(14, QSize(420, 48), "one row", [](DesignCustom* c) {
    // segmentTexts and segmentEnabled run in parallel, one flag per text, so both lists need the
    // same length; here "High" is the disabled one.
    c->segmentTexts = {"Off", "Low", "High"};
    c->segmentEnabled = {true, true, false};
    c->selectedSegment = 1;
    c->textFlags = kTextCentred;
  });
  place(14, QSize(300, 99), "two rows", [](DesignCustom* c) {
    c->segmentTexts = {"1", "2", "3", "4", "5"};
    c->segmentEnabled = {true, true, true, true, true};
    // Five segments over two rows do not divide evenly, so this sample also shows how an
    // incomplete row is laid out.
    c->rows = 2;
    c->selectedSegment = 3;
    c->textFlags = kTextCentred;
  });
  place(15, QSize(269, 64), "checked", [](DesignCustom* c) {
    c->setText("Custom modes");
    c->SetImage("btn_check.png");
    c->checked = true;
  });
  place(16, QSize(454, 48), "", [](DesignCustom* c) {
    c->setText("Bright field");
    c->rowNumber = 3;
    c->SetImage("radiobutton_outline.png");
  });
  place(17, QSize(454, 48), "checked", [](DesignCustom* c) {
    // This kind takes a whole table row as one string with tabs between the columns, seven fields
    // here. The dark text colour below replaces the light default from place.
    c->setText("T1\t1\t1200.0\t1\t-350.5\t0\t(Unset)");
    c->checked = true;
    c->textColor = QColor(20, 22, 26);
  });
  place(18, QSize(120, 60), "pressed", [](DesignCustom* c) {
    c->setText("ZLK");
    c->textRect = QRect(0, 0, 120, 60);
    c->pressed = c->down = true;
  });
  place(19, QSize(120, 60), "", [](DesignCustom* c) {
    c->setText("Setup");
    c->textRect = QRect(0, 0, 120, 60);
    c->errorBadge = true;
  });
  place(20, QSize(120, 60), "", [](DesignCustom* c) {
    c->setText("40x");
    c->textRect = QRect(0, 0, 120, 60);
  });
  place(34, QSize(260, 24), "62 %", [](DesignCustom* c) { c->level = 62; });
  place(12, QSize(200, 200), "ripple", [](DesignCustom* c) {
    c->SetImage("Obj_on.png");
    c->imageRect = QRect(0, 0, 200, 200);
    // With radius 55 the circle spans x 45 to 155 and y 65 to 175, so it lies wholly inside the
    // 200 by 200 widget.
    c->rippleCenter = QPoint(100, 120);
    c->rippleRadius = 55;
    c->rippleOpacity = 1.0;
  });
  Save(&page, folder, QStringLiteral("toolkit_custom_kinds.png"));
}

// Draws two Z gauges and the track pad map from made-up stage data. The views are not handed the
// positions and limits as arguments, so the global records are filled before a view is created.
// The values stay in the globals afterwards; PanelsPage resets both records before it sets its
// own.
void StagePage(const QString& folder) {
  // Comes first, so that the initialisation cannot overwrite the ranges and limits assigned below.
  InitQmcMetaData(g_sMetaData);
  g_sMetaData.iZRange[0] = 0;
  // The gauge lambda repeats this range as its divisor 1000000.0 and its midpoint 500000; change
  // them together.
  g_sMetaData.iZRange[1] = 1000000;
  g_sMetaData.iZSoftLimit[0] = 300000;
  g_sMetaData.iZSoftLimit[1] = 700000;
  g_sMetaData.iXSoftLimit[0] = -300000;
  g_sMetaData.iXSoftLimit[1] = 250000;
  g_sMetaData.iYSoftLimit[0] = -200000;
  g_sMetaData.iYSoftLimit[1] = 180000;
  // The zoomed gauge is centred on this same number, and the last locus point repeats the X and Y
  // values below.
  g_sData.iZPos = 512340;
  g_sData.iXPos = 120000;
  g_sData.iYPos = -60000;
  g_sData.iZEscape = 0;
  g_listMemoryXYZ.clear();
  // Covers entries with gaps as well as full ones: the second has only its first coordinate, the
  // third lacks just that one, and the first and last are complete.
  g_listMemoryXYZ << MemoryXYZ{0, 520000, -100000, 80000} << MemoryXYZ{2, 900000, kUnsetCoordinate, kUnsetCoordinate}
                  << MemoryXYZ{1, kUnsetCoordinate, 200000, 150000} << MemoryXYZ{0, 480000, 50000, -150000};

  Page page(1000, 560);
  page.show();  // the views take their zoom from their viewport's final size
  QApplication::processEvents();
  Caption(&page, QStringLiteral("Z gauge (whole range, then zoomed)"), QRect(10, 4, 400, 18));
  // Builds one gauge by setting the view's zoom fields directly. The frame must be shown and its
  // events processed before the viewport height is read, and dZoom must be set before ApplyZoom.
  auto gauge = [&](int x, double zoom) {
    auto* z = new FrameZIndicator(&page);
    z->setFrameShape(QFrame::NoFrame);
    z->setStyleSheet(QStringLiteral("background: transparent;"));
    z->setGeometry(x, 26, 180, 520);
    z->show();
    QApplication::processEvents();
    z->UpdateScene();
    z->iViewMode = zoom > 1 ? 1 : 0;
    // Pixels per Z unit at which the whole range fits the height. A 520 pixel viewport gives
    // 0.00052; the zoom of 40 makes that 0.0208, so the second gauge covers 1000000 / 40 = 25000
    // units.
    z->dBaseZoom = z->viewport()->height() / 1000000.0;
    z->dZoom = z->dBaseZoom * zoom;
    z->ApplyZoom();
    z->CenterOn(QPointF(0, z->ToSceneY(zoom > 1 ? 512340 : 500000)));
    z->LoadImages();
    z->SetMarkedMemory(1, 0);
  };
  gauge(10, 1.0);
  gauge(200, 40.0);
  Caption(&page, QStringLiteral("Track pad map (view mode)"), QRect(400, 4, 400, 18));
  auto* pad = new FrameTrackPad(&page);
  pad->setFrameShape(QFrame::NoFrame);
  pad->setStyleSheet(QStringLiteral("background: #15171b;"));
  pad->setGeometry(400, 26, 580, 420);
  pad->show();
  QApplication::processEvents();
  pad->iViewMode = 1;
  pad->UpdateScene();
  // The smaller ratio wins, so that 1140000 by 750000 units fit in both directions. For 580 by 420
  // pixels the width gives about 0.00051 and the height 0.00056, so the width decides.
  pad->dBaseZoom = std::min(pad->viewport()->width() / 1140000.0, pad->viewport()->height() / 750000.0);
  pad->dZoom = pad->dBaseZoom;
  pad->ApplyZoom();
  pad->CenterOn(QPointF(0, 0));
  pad->LoadImages();
  // Traces a sine wave of 40 points with x from -200000 to 112000. The point added after the loop
  // ends the path at the stage position set in g_sData.
  for (int i = 0; i < 40; ++i) pad->AddLocusPoint(QPoint(-200000 + i * 8000, static_cast<int>(60000 * std::sin(i / 5.0))));
  pad->AddLocusPoint(QPoint(120000, -60000));
  pad->SetMarkedMemory(1, 3);
  Save(&page, folder, QStringLiteral("toolkit_stage_views.png"));
}

// The thirteen status panels on a body state with most units reporting.
void PanelsPage(const QString& folder) {
  // Both records are reset, so positions and limits left by StagePage do not show up in the
  // panels.
  InitQmcMetaData(g_sMetaData);
  InitQmcData(g_sData);
  const double mags[6] = {4, 10, 20, 40, 60, 100};
  for (int i = 0; i < 6; ++i) g_sMetaData.sObjective[i].dMagnification = mags[i];
  // A turret name holds three parts split by colons, each a single number or a range with a dash.
  // Barrier names further down hold one such part. Empty strings keep some positions without a
  // name.
  const char* turret1[6] = {"330-385:400:420", "450-490:505:520-560", "", "510-550:575:590", "", ""};
  const char* turret2[6] = {"360-370:380:420-460", "470-495:505:510-550", "530-550:570:575-625", "", "", ""};
  const char* barrier[7] = {"420-460", "510-550", "575-625", "", "650", "", ""};
  for (int i = 0; i < 6; ++i) {
    g_sMetaData.sPositionName[kNameTurret1][i].sName = QString::fromLatin1(turret1[i]);
    g_sMetaData.sPositionName[kNameTurret2][i].sName = QString::fromLatin1(turret2[i]);
  }
  // A loop of its own, because the barrier list has seven positions and the turrets have six.
  for (int i = 0; i < 7; ++i) g_sMetaData.sPositionName[kNameBarrier1][i].sName = QString::fromLatin1(barrier[i]);
  // The numbered bits are shifted as uint64_t, since some lie above bit 31 and shifting a plain
  // int that far is undefined.
  g_sData.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_XPOSITION | MIC_DATA_MASK_YPOSITION |
                            MIC_DATA_MASK_NOSEPIECE | MIC_DATA_MASK_TURRET1POS | MIC_DATA_MASK_TURRET2POS |
                            MIC_DATA_MASK_LIGHTPATH | MIC_DATA_MASK_FILTERWHEEL_BARRIER1 |
                            MIC_DATA_MASK_DIALAMP_SWITCH | MIC_DATA_MASK_ZLK_SWITCH | MIC_DATA_MASK_ZLK_DM |
                            MIC_DATA_MASK_MOSA_MAIN_BRANCH1 | MIC_DATA_MASK_MOSA_MAIN_BRANCH2 |
                            MIC_DATA_MASK_EYEPIECE_TUBEBASE_TURRET | (uint64_t{1} << 34) | (uint64_t{1} << 35) |
                            (uint64_t{1} << 36) | (uint64_t{1} << 41) | (uint64_t{1} << 21) | (uint64_t{1} << 40);
  g_sData.iZPos = 512345;
  g_sData.iXPos = 120005;
  g_sData.iYPos = -60010;
  g_sData.iNosepiece = 4;
  g_sData.iTurret1Pos = 2;
  g_sData.iTurret2Pos = 3;
  g_sData.iBarrier1 = 2;
  g_sData.iLightPath = 2;
  g_sData.iDIALampSwitch = 1;
  g_sData.iZLKSwitch = 1;

  Page page(1280, 700);
  page.show();
  QApplication::processEvents();
  // Creates one status panel; lay then fills in the rectangles. The parameters texts and images
  // must be at least one above the highest index lay writes, because it assigns by index and adds
  // no elements.
  auto panel = [&](int kind, QRect geo, int texts, int images, std::function<void(DesignCustom*)> lay) {
    auto* c = static_cast<DesignCustom*>(page.manage.Create(&page, 0x4000000000000000ULL, QString(), nullptr));
    c->SetCustomKind(kind);
    c->setGeometry(geo);
    c->panelRect = QRect(0, 0, geo.width(), geo.height());
    // Panel rectangles count from the widget's own corner, not the page's. A 200 by 120 panel gets
    // the body 4, 24, 192, 92, which leaves a strip for the title at the top.
    c->panelBodyRect = c->panelRect.adjusted(4, 24, -4, -4);
    c->panelTitleRect = c->panelRect.adjusted(8, 5, -6, -6);
    for (int i = 0; i < texts; ++i) c->panelTextRects << QRect();
    for (int i = 0; i < images; ++i) c->panelImageRects << QRect();
    lay(c);
  };
  panel(21, QRect(10, 10, 200, 120), 0, 0, [](DesignCustom*) {});
  panel(22, QRect(220, 10, 140, 120), 0, 1, [](DesignCustom* c) { c->panelImageRects[0] = QRect(40, 36, 64, 64); });
  panel(23, QRect(370, 10, 220, 120), 1, 2, [](DesignCustom* c) {
    c->panelImageRects[0] = QRect(16, 40, 64, 64);
    c->panelTextRects[0] = QRect(110, 30, 60, 20);
    c->panelImageRects[1] = QRect(120, 44, 64, 64);
  });
  panel(24, QRect(600, 10, 300, 120), 3, 0, [](DesignCustom* c) {
    for (int i = 0; i < 3; ++i) c->panelTextRects[i] = QRect(16, 30 + i * 28, 270, 26);
  });
  panel(25, QRect(910, 10, 240, 120), 3, 0, [](DesignCustom* c) {
    for (int i = 0; i < 3; ++i) c->panelTextRects[i] = QRect(16, 30 + i * 28, 200, 26);
  });
  panel(26, QRect(10, 140, 520, 170), 6, 6, [](DesignCustom* c) {
    for (int i = 0; i < 6; ++i) {
      c->panelImageRects[i] = QRect(16 + i * 82, 60, 40, 56);
      // Columns are 82 pixels apart. The text is 60 wide and starts 10 pixels left of the 40 wide
      // image, so both share one centre: x = 36 in the first column.
      c->panelTextRects[i] = QRect(6 + i * 82, 122, 60, 24);
    }
  });
  panel(27, QRect(540, 140, 160, 100), 1, 0, [](DesignCustom* c) { c->panelTextRects[0] = QRect(16, 36, 130, 24); });
  panel(28, QRect(710, 140, 440, 170), 6, 4, [](DesignCustom* c) {
    for (int i = 0; i < 4; ++i) {
      c->panelImageRects[i] = QRect(16 + i * 104, 36, 96, 48);
      c->panelTextRects[i] = QRect(16 + i * 104, 86, 96, 30);
    }
    c->panelTextRects[4] = QRect(16, 110, 200, 40);
    c->panelTextRects[5] = QRect(220, 110, 200, 40);
  });
  // Sits in the bottom row of the page, to the right of kinds 32 and 33, although it is created
  // before them.
  panel(29, QRect(430, 510, 160, 100), 2, 0, [](DesignCustom* c) {
    c->panelTextRects[0] = QRect(10, 30, 80, 26);
    c->panelTextRects[1] = QRect(10, 60, 80, 26);
  });
  panel(30, QRect(10, 320, 560, 180), 4, 12, [](DesignCustom* c) {
    c->panelTextRects[0] = QRect(8, 40, 60, 56);
    c->panelTextRects[1] = QRect(8, 104, 60, 56);
    c->panelTextRects[2] = QRect(380, 40, 170, 56);
    c->panelTextRects[3] = QRect(380, 104, 170, 56);
    // Twelve images in two rows of six: i % 6 gives the column and i < 6 the row. Image 7 lands at
    // x = 76 + 50 = 126, y = 104. A row ends at 374, just before the texts at 380.
    for (int i = 0; i < 12; ++i) c->panelImageRects[i] = QRect(76 + (i % 6) * 50, i < 6 ? 40 : 104, 48, 56);
  });
  panel(31, QRect(580, 320, 600, 180), 4, 14, [](DesignCustom* c) {
    c->panelTextRects[0] = QRect(8, 40, 30, 56);
    c->panelTextRects[1] = QRect(8, 104, 30, 56);
    c->panelTextRects[2] = QRect(410, 40, 180, 56);
    c->panelTextRects[3] = QRect(410, 104, 180, 56);
    // The same scheme with seven images per row, so image 7 starts the second row at x = 44 and a
    // row ends at 406, before the texts at 410.
    for (int i = 0; i < 14; ++i) c->panelImageRects[i] = QRect(44 + (i % 7) * 52, i < 7 ? 40 : 104, 50, 56);
  });
  panel(32, QRect(10, 510, 200, 100), 0, 0, [](DesignCustom*) {});
  panel(33, QRect(220, 510, 200, 100), 0, 0, [](DesignCustom*) {});
  Save(&page, folder, QStringLiteral("toolkit_status_panels.png"));
  // Clears the made-up body state once the picture is saved, so the pages after this one start
  // from initial data; g_sMetaData keeps its names and magnifications.
  InitQmcData(g_sData);
}

// Shows the dialog, the large button and the two selection controls together. The page is already
// visible when they are added, so each one needs its own show().
void AuronPage(const QString& folder) {
  Page page(1400, 420);
  page.show();
  QApplication::processEvents();
  auto* dialog = new AuronTextInputDialog(QStringLiteral("Image name"), QStringLiteral("Sample 12"), &page, 1.0);
  // Turns the dialog from a window of its own into a plain child, so that it is part of the page's
  // grab and move() counts from the page's corner. Changing the flags hides a widget, hence show()
  // comes afterwards.
  dialog->setWindowFlags(Qt::Widget);
  dialog->move(10, 10);
  dialog->show();
  auto* std2 = new AuronStdButton(QStringLiteral("ERASE"), &page, {QStringLiteral(":/Qm88/Widget/Image/tool(eraser)c_M.png")});
  std2->setGeometry(760, 10, 232, 224);
  std2->show();
  auto* push = new CustomPushButton(&page);
  push->AddItem(QStringLiteral("Off"), 0);
  push->AddItem(QStringLiteral("Low"), 1);
  push->SetCurrentValue(1);
  push->setGeometry(1010, 10, 160, 48);
  push->show();
  auto* combo = new CustomComboBox(&page);
  combo->addItem(combo->itemIcon, QStringLiteral("English"));
  combo->addItem(combo->itemIcon, QStringLiteral("Japanese"));
  combo->setGeometry(1010, 70, 200, 48);
  combo->show();
  QApplication::processEvents();
  Save(&page, folder, QStringLiteral("toolkit_auron_and_controls.png"));
}

}  // namespace

// Printed on stdout with exit code 0 when help is asked for, and on stderr with code 2 when the
// folder is missing.
constexpr char kUsage[] =
    "Usage: shots_toolkit OUTPUT_FOLDER\n"
    "Pictures of the skin widgets: every design code in use and every custom kind in each state,\n"
    "written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  // Help is handled before QApplication exists, so it works without a display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  // Checked after QApplication is constructed, because Qt removes its own options from argc and
  // argv; argv[1] is then the folder even if such options came first.
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // Creates missing parent folders too and accepts an existing folder. If it fails, the message
  // from Save shows it.
  QDir().mkpath(folder);
  // A global, set before the first page is built so that the pictures up to the last one are made
  // at scale 1.
  UiScale = 1.0f;

  // The fields follow CodeSample: code, caption, size, texts, picture name. The position in the
  // list matters, since the scaled picture further down picks its samples by index.
  const QList<CodeSample> buttons = {
      {0x2010000000000080ULL, "Ghost cover", QSize(200, 56), {"Cover"}, {}},
      {0x2010000000002000ULL, "PartsButton digits", QSize(200, 56), {"12a"}, {}},
      {0x2010000000010001ULL, "popup bottom button", QSize(200, 56), {"OK"}, {}},
      {0x2010000000010002ULL, "framed button", QSize(200, 56), {"Capture"}, {}},
      {0x2010000000010020ULL, "CircleButton", QSize(80, 80), {}, {}},
      {0x2010000000020002ULL, "framed button", QSize(200, 56), {"Sort"}, {}},
      {0x2010000000200002ULL, "ConditionButton", QSize(200, 100), {"Exposure", "Auto", "12 ms", "Gain 2"}, {}},
      {0x2010004000010002ULL, "setup button", QSize(200, 56), {"Send"}, {}},
      {0x2010008000010001ULL, "title page button", QSize(120, 48), {"XYZ"}, {}},
      {0x2010008000020001ULL, "title tool button", QSize(120, 48), {"Home"}, {}},
      {0x2010040000000001ULL, "image button", QSize(120, 56), {}, {"Obj_on.png"}},
      {0x2010080000010002ULL, "Effect button (glow)", QSize(200, 56), {"Effect"}, {}},
      {0x2011000000010002ULL, "memory recall edit", QSize(200, 56), {"Edit"}, {}},
      {0x2012000000020002ULL, "LiveEffectButton", QSize(200, 56), {"Live"}, {}},
      {0x2014000000020002ULL, "ImageChangeButton", QSize(200, 56), {"View"}, {}},
      {0x2018040000001000ULL, "Observation (round clip)", QSize(200, 56), {"Observation"}, {}},
  };
  const QList<CodeSample> buttons2 = {
      {0x2010000400100040ULL, "TopButton (step)", QSize(220, 56), {"Objectives", "Nosepiece", "six places"}, {}},
      {0x2020010000010010ULL, "MoveButton (latch)", QSize(200, 56), {"Move"}, {}},
      {0x2020100000000100ULL, "ListItem row", QSize(220, 48), {"Bright field"}, {}},
      {0x2020500000000100ULL, "radio row", QSize(220, 48), {"Ka7-E"}, {}},
      {0x2020500000000200ULL, "radio mark", QSize(220, 48), {"Radio"}, {}},
      {0x2040000400100040ULL, "GroupButton normal", QSize(220, 56), {"1", "Light path"}, {}},
      {0x2040000800100040ULL, "GroupButton narrow", QSize(220, 56), {"2", "Filters"}, {}},
      {0x2040001000100040ULL, "GroupButton narrow 2", QSize(220, 56), {"Group", "Barrier"}, {}},
      {0x2080008000020004ULL, "CustomButton (toggle)", QSize(160, 48), {"Custom"}, {}},
      {0x2080a00000000100ULL, "multi-choice row", QSize(220, 48), {"DIC prism"}, {}},
  };
  CodesPage(folder, QStringLiteral("toolkit_buttons_1.png"), buttons);
  CodesPage(folder, QStringLiteral("toolkit_buttons_2.png"), buttons2);
  LabelsPage(folder);
  StagePage(folder);
  PanelsPage(folder);
  AuronPage(folder);
  CustomPage(folder);
  // Must be set before CodesPage creates the widgets. The page's own layout does not use UiScale,
  // so cells keep their size and only what the widgets scale themselves differs. mid(2, 6) takes
  // indices 2 to 7, from the popup bottom button to the setup button.
  UiScale = 1.5f;
  CodesPage(folder, QStringLiteral("toolkit_buttons_scale15.png"), buttons.mid(2, 6));
  UiScale = 1.0f;
  return 0;
}
