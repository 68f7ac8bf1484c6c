// The parts of each picture variant and the focus points of the pad items.
#include <QDir>
#include "MicroscopePicture.h"
#include "PadsFixture.h"

using namespace pads;

namespace {
// Checks how the microscope picture is built: PictureConditions select a variant, FrontParts and
// SideParts list the placed parts, and ComposeView or ComposeViews draws them in list order, later
// parts over earlier ones. The placement tests give every part the size 100 x 50 through Fixed, so
// expected positions do not depend on the image files. The composing tests use the real sizes and
// images from the resources. PictureAhead prepares decoded parts and blank canvases that
// ComposeViews can use up, and the result has to equal the picture made without them. The focus
// points are checked apart from this, as percentages of the canvas.
QSize Fixed(const QString&) { return QSize(100, 50); }
// The default position (-1, -1) means anywhere, so a part expected at exactly that point cannot be
// asked for. One match is enough; use Count where the same part may appear twice.
bool Has(const QList<PartPlacement>& parts, const QString& name, QPoint at = QPoint(-1, -1)) {
  for (const PartPlacement& p : parts)
    if (p.name == name && (at == QPoint(-1, -1) || p.pos == at)) return true;
  return false;
}
int Count(const QList<PartPlacement>& parts, const QString& name) {
  int n = 0;
  for (const PartPlacement& p : parts) n += p.name == name;
  return n;
}
}  // namespace

TEST(MicroscopePicture, VariantByModelAndFilterDevices) {
  struct Case {
    int model;
    bool two;
    const char* variant;
    const char* stand;
  };
  // The digit of the variant counts the filter devices. Model 2 has no variant of its own here and
  // gives the same A1 and stand as model 1.
  const Case cases[] = {{0, false, "E1", "E-Honki-F.png"}, {0, true, "E2", "E-Honki-F.png"},
                        {1, false, "A1", "A-Honki-F.png"}, {1, true, "A2", "A-Honki-F.png"},
                        {2, false, "A1", "A-Honki-F.png"}};
  for (const Case& c : cases) {
    PictureConditions pc;
    pc.model = c.model;
    pc.twoFilters = c.two;
    EXPECT_EQ(PictureVariant(pc), c.variant);
    const auto front = FrontParts(pc, Fixed);
    EXPECT_EQ(front.last().name == c.stand || Has(front, c.stand), true) << c.variant;
    // The second filter device swaps two parts: UpKit-F.png appears in the front view and Dial.png
    // leaves the side view.
    EXPECT_EQ(Has(front, "UpKit-F.png"), c.two) << c.variant;
    const auto side = SideParts(pc, Fixed);
    EXPECT_EQ(Has(side, "Dial.png"), !c.two) << c.variant;
  }
}

TEST(MicroscopePicture, AOneFrontInTableOrder) {
  PictureConditions c;
  c.model = 1;
  c.condenser = c.lens = c.polarizer = c.turret = c.camL = c.camR = true;
  const auto parts = FrontParts(c, Fixed);
  // The whole list is compared, so an additional, missing or reordered part fails as well. The
  // order matters because it decides which part covers which; the stand comes last and lies over
  // the others.
  const QList<PartPlacement> expected{
      {"Sityuu-F.png", {550, 115}}, {"Condenser-Lens.png", {547, 529}}, {"Condenser-F.png", {548, 461}},
      {"Polarizer-F.png", {532, 380}}, {"FL-F.png", {515, 983}}, {"Revo-F.png", {384, 815}},
      {"Stage-F-Mid.png", {210, 730}}, {"Gv6-FL.png", {145, 1190}}, {"Gv6-FR.png", {794, 1190}},
      {"A-Honki-F.png", {550, 539}}};
  EXPECT_EQ(parts, expected);
  // The side view's spacer keeps its right and bottom edges.
  EXPECT_TRUE(Has(SideParts(c, Fixed), "Spacer.png", QPoint(480, 1147)));
}

TEST(MicroscopePicture, BarrierWheelsOfTheKa7E) {
  PictureConditions c;
  c.model = 0;
  c.b3 = true;
  auto front = FrontParts(c, Fixed);
  // With one filter device the wheel is at y 946; with two, further down, it is at 1006, which is
  // 60 lower.
  EXPECT_TRUE(Has(front, "Barrier-F.png", {219, 946}));
  EXPECT_TRUE(Has(SideParts(c, Fixed), "Barrier-R.png", {420, 983}));
  EXPECT_TRUE(Has(front, "Gv6-F-Tubebase.png")) << "a top barrier brings the front camera";
  c.turret = true;  // the turret takes the barrier's place
  front = FrontParts(c, Fixed);
  EXPECT_FALSE(Has(front, "Barrier-F.png"));
  EXPECT_TRUE(Has(front, "FL-F.png", {515, 983}));
  // Two filter devices, one turret: both the turret and the barrier below it.
  c.twoFilters = true;
  front = FrontParts(c, Fixed);
  EXPECT_EQ(Count(front, "FL-F.png"), 1);
  EXPECT_TRUE(Has(front, "Barrier-F.png", {219, 1006}));
  // b3 is still set: the second turret takes the wheel's place, just as the first one did with a
  // single filter device.
  c.twoTurrets = true;
  front = FrontParts(c, Fixed);
  // Both turrets use the same image name, so Has could not tell one from two.
  EXPECT_EQ(Count(front, "FL-F.png"), 2);
  EXPECT_FALSE(Has(front, "Barrier-F.png"));
}

TEST(MicroscopePicture, SideBarrierWheelsBringTheirCameraHeads) {
  PictureConditions c;
  c.model = 0;
  c.b1 = true;
  auto front = FrontParts(c, Fixed);
  EXPECT_TRUE(Has(front, "Side-Barrier-FL.png", {93, 1092}));
  // The head beside a left barrier wheel is another image, and it replaces Gv6-FL.png rather than
  // joining it.
  EXPECT_TRUE(Has(front, "Gv6-FRL.png", {177, 1190}));
  EXPECT_FALSE(Has(front, "Gv6-FL.png"));
  // Starts from fresh conditions, so that b1 from the first half does not affect the check of b2.
  c = PictureConditions{};
  c.model = 0;
  c.b2 = true;
  const auto side = SideParts(c, Fixed);
  EXPECT_TRUE(Has(side, "Gv6-R.png", {646, 1294})) << "without a camera recorded at the right port";
  EXPECT_TRUE(Has(side, "Side-Barrier-R.png", {788, 1296}));
  // Models 1 and 2 have no side barriers in their tables.
  c.model = 1;
  EXPECT_FALSE(Has(FrontParts(c, Fixed), "Side-Barrier-FR.png"));
}

TEST(MicroscopePicture, KaSevenETubeBaseAndStage) {
  PictureConditions c;
  c.model = 0;
  EXPECT_TRUE(Has(FrontParts(c, Fixed), "Tubebase-B-F.png", {444, 946}));
  // The conditions pile up from here on: port stays set when eyeShutter is added, and both stay
  // set when exph is added. Each step thus shows that the newer tube base appears although the
  // earlier conditions still hold.
  c.port = true;
  EXPECT_TRUE(Has(FrontParts(c, Fixed), "Tubebase-C-F.png", {404, 847}));
  c.eyeShutter = true;
  EXPECT_TRUE(Has(FrontParts(c, Fixed), "Tubebase-A-D.png", {345, 950}));
  c.exph = true;
  EXPECT_TRUE(Has(FrontParts(c, Fixed), "Tubebase-EXPH-F.png", {418, 842}));
  c.zStage = true;
  c.zDevice = true;
  c.twoFilters = true;
  const auto front = FrontParts(c, Fixed);
  EXPECT_TRUE(Has(front, "E-Stage-F.png", {12, 651}));
  EXPECT_TRUE(Has(front, "ZLK-Revo-F.png", {287, 749}));
  // The same part was at y 842 a moment ago; 902 is 60 lower, the same step the barrier wheel
  // makes with two filter devices.
  EXPECT_TRUE(Has(front, "Tubebase-EXPH-F.png", {418, 902}));
}

TEST(MicroscopePicture, FocusPoints) {
  struct Case {
    int code, model;
    bool two;
    int upper, b1, b2;
    bool shown;
    int state;
    double x, y;
  };
  // A point is a pixel position divided by a hundredth of the canvas size. Points with state 2 use
  // the side canvas of 1275 x 1700 (12.75 and 17), those with state 0 the front canvas of 1200 x
  // 1600 (12 and 16). So 689 / 12.75 is about 54 percent of the width. Rows that are not shown
  // carry zeros that are not compared.
  const Case cases[] = {
      {5, 0, false, 1, 0, 0, true, 2, 689 / 12.75, 960 / 17.0},
      {5, 1, true, 1, 0, 0, true, 2, 689 / 12.75, 918 / 17.0},
      {7, 0, true, 1, 0, 0, true, 2, 531 / 12.75, 1095 / 17.0},
      {7, 0, true, 2, 0, 0, true, 2, 531 / 12.75, 1202 / 17.0},
      {10, 1, true, 2, 0, 0, true, 2, 644 / 12.75, 1095 / 17.0},
      {11, 0, false, 1, 1, 0, true, 0, 343 / 12.0, 1257 / 16.0},
      {12, 0, true, 1, 0, 2, true, 0, 855 / 12.0, 1316 / 16.0},
      {11, 0, true, 1, 3, 0, true, 2, 531 / 12.75, 1202 / 17.0},
      {11, 0, false, 1, 0, 0, false, 0, 0, 0},
      {11, 1, false, 1, 1, 0, false, 0, 0, 0},
      {13, 0, false, 1, 0, 0, true, 0, 598 / 12.0, 1290 / 16.0},
      {13, 2, true, 1, 0, 0, true, 0, 598 / 12.0, 1336 / 16.0},
      {16, 1, false, 1, 0, 0, false, 0, 0, 0},
      {22, 1, false, 1, 0, 0, true, 2, 1174 / 12.75, 1120 / 17.0},
      {22, 0, false, 1, 0, 0, true, 2, 1187 / 12.75, 1120 / 17.0},
      {165, 0, false, 1, 0, 0, true, 2, 689 / 12.75, 890 / 17.0},
      {165, 1, false, 1, 0, 0, false, 0, 0, 0},
      {33, 0, false, 1, 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The upper argument decides which turret is on top: code 7 is at y 1095 with upper 1 and at
    // 1202 with upper 2, where code 10 takes 1095. For code 11, b1 chooses the place: 1 gives a
    // point in the front view, 3 the lower turret place in the side view, and 0 gives none.
    const auto f = FocusFor(c.code, c.model, c.two, c.upper, c.b1, c.b2);
    ASSERT_EQ(f.has_value(), c.shown) << c.code << " model " << c.model;
    // Without a point there is nothing to compare, and an empty optional must not be dereferenced.
    if (!f) continue;
    EXPECT_EQ(f->state, c.state) << c.code;
    EXPECT_NEAR(f->xPercent, c.x, 1e-9) << c.code;
    EXPECT_NEAR(f->yPercent, c.y, 1e-9) << c.code;
  }
  EXPECT_EQ(FocusCodeForButton(5, 1), 5);
  // -1 means the button has no focus point in the picture.
  EXPECT_EQ(FocusCodeForButton(80, 1), -1);
}

TEST(MicroscopePicture, ComposedViewsHaveTheCanvasSizes) {
  PictureConditions c;
  const QImage front = ComposeView(FrontParts(c, PartSizeFromResources), kFrontCanvas);
  EXPECT_EQ(front.size(), QSize(1200, 1600));
  EXPECT_EQ(front.format(), QImage::Format_ARGB32_Premultiplied);
  const QImage side = ComposeView(SideParts(c, PartSizeFromResources), kSideCanvas);
  EXPECT_EQ(side.size(), QSize(1275, 1700));
}

// A part's size comes from the file's header; it is the size the part is drawn
// in (every part of the resources, and a missing one as 0 x 0).
TEST(MicroscopePicture, PartSizesFromTheHeaderAreTheDecodedSizes) {
  const QStringList parts = QDir(QStringLiteral(":/Microscope/Parts")).entryList(QDir::Files);
  // Without this an empty resource folder would let the loop pass without comparing anything.
  ASSERT_GT(parts.size(), 20);
  for (const QString& name : parts) EXPECT_EQ(PartSizeFromResources(name), LoadPart(name).size()) << name.toStdString();
  EXPECT_EQ(PartSizeFromResources(QStringLiteral("NoSuchPart.png")), QSize(0, 0));
}

// The two views made side by side are the views made one after the other.
TEST(MicroscopePicture, ViewsComposedTogetherEqualViewsComposedAlone) {
  PictureConditions full;
  full.model = 1;
  full.twoFilters = full.condenser = full.turret = full.twoTurrets = full.zStage = full.zDevice = true;
  full.port = full.b1 = full.b2 = full.camR = true;
  // The default conditions and a crowded set of them, so that both short and long part lists are
  // drawn.
  for (const PictureConditions& c : {PictureConditions{}, full}) {
    const auto frontParts = FrontParts(c, PartSizeFromResources), sideParts = SideParts(c, PartSizeFromResources);
    const ComposedViews views = ComposeViews(frontParts, kFrontCanvas, sideParts, kSideCanvas);
    EXPECT_EQ(views.front, ComposeView(frontParts, kFrontCanvas)) << c.model;
    EXPECT_EQ(views.side, ComposeView(sideParts, kSideCanvas)) << c.model;
    // mirrored(false, true) turns the image upside down and leaves left and right as they are.
    EXPECT_EQ(views.sideFlipped, views.side.mirrored(false, true)) << c.model;
    // Two null images compare equal, so the comparisons above count only if a picture was really
    // made.
    EXPECT_FALSE(views.front.isNull());
  }
}

// The picture composed from material made ahead is the picture composed without
// it, whatever the conditions; the material is handed over once, and a second
// composition (the body's equipment changed meanwhile) shows the new equipment
// rather than anything left from the first.
TEST(MicroscopePicture, MaterialMadeAheadGivesThePictureComposedWithoutIt) {
  PictureConditions full;
  full.model = 1;
  full.twoFilters = full.condenser = full.lens = full.polarizer = full.turret = full.twoTurrets = true;
  full.zStage = full.zDevice = full.port = full.b1 = full.b2 = full.camR = true;
  PictureConditions e;
  e.condenser = e.turret = e.exph = e.b3 = e.camL = e.camF = true;
  for (const PictureConditions& c : {PictureConditions{}, full, e}) {
    const auto frontParts = FrontParts(c, PartSizeFromResources), sideParts = SideParts(c, PartSizeFromResources);
    const ComposedViews plain = ComposeViews(frontParts, kFrontCanvas, sideParts, kSideCanvas);
    PictureAhead ahead;
    ahead.Start(kFrontCanvas, kSideCanvas);
    // Take follows Start at once, so it must give complete material even when the preparation has
    // had no time to run ahead. The two asserts check this before the material is used.
    PictureMaterial material = ahead.Take();
    ASSERT_GT(material.parts.size(), 20);
    ASSERT_EQ(material.front.size(), kFrontCanvas);
    const ComposedViews made = ComposeViews(frontParts, kFrontCanvas, sideParts, kSideCanvas, &material);
    EXPECT_EQ(made.front, plain.front) << c.model;
    EXPECT_EQ(made.side, plain.side) << c.model;
    EXPECT_EQ(made.sideFlipped, plain.sideFlipped) << c.model;
    // Compared with its own side view as well, so a flipped canvas drawn separately cannot drift
    // away from the upright one.
    EXPECT_EQ(made.sideFlipped, made.side.mirrored(false, true)) << c.model;
    // The canvases went into the views; none is left to draw on twice.
    EXPECT_TRUE(material.front.isNull());
    EXPECT_TRUE(material.side.isNull());
    EXPECT_TRUE(material.sideFlipped.isNull());
    // A second Take gives empty material, so nothing prepared for one picture can reach the next.
    const PictureMaterial again = ahead.Take();
    EXPECT_TRUE(again.parts.isEmpty());
    EXPECT_TRUE(again.front.isNull());
  }
  // Canvases of other sizes are not drawn on; an object never started gives nothing.
  PictureAhead wrong;
  wrong.Start(QSize(10, 10), QSize(20, 20));
  PictureMaterial odd = wrong.Take();
  const auto frontParts = FrontParts(full, PartSizeFromResources), sideParts = SideParts(full, PartSizeFromResources);
  const ComposedViews made = ComposeViews(frontParts, kFrontCanvas, sideParts, kSideCanvas, &odd);
  EXPECT_EQ(made.front, ComposeView(frontParts, kFrontCanvas));
  EXPECT_EQ(made.sideFlipped, made.side.mirrored(false, true));
  // The canvas of the wrong size is left in the material, while fitting ones are taken out of it.
  EXPECT_EQ(odd.front.size(), QSize(10, 10));
  PictureAhead never;
  EXPECT_TRUE(never.Take().parts.isEmpty());
}

// A part the material holds is drawn as it is held: the material is what the
// composition uses (a part decoded again would not show the mark).
TEST(MicroscopePicture, TheCompositionDrawsThePartsOfTheMaterial) {
  PictureConditions c;
  const auto frontParts = FrontParts(c, PartSizeFromResources);
  ASSERT_FALSE(frontParts.isEmpty());
  const PartPlacement first = frontParts.first();
  // In ARGB32 setPixel takes a plain colour; in an indexed image the same number would be read as
  // a palette index.
  QImage marked = LoadPart(first.name).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(marked.isNull());
  marked.setPixel(0, 0, qRgba(1, 2, 3, 255));
  PictureMaterial material;
  // The material holds a single part and no canvases, so this also covers material that is only
  // partly filled.
  material.parts.insert(first.name, marked);
  const ComposedViews views = ComposeViews(frontParts, kFrontCanvas, {}, kSideCanvas, &material);
  const ComposedViews plain = ComposeViews(frontParts, kFrontCanvas, {}, kSideCanvas);
  EXPECT_NE(views.front, plain.front);
  // Only that pixel differs where no later part covers it.
  QImage expected = plain.front;
  bool covered = false;
  // Starts at 1 because the marked part is the first one drawn. A later part counts as covering
  // when its rectangle contains the pixel, even if it is transparent there; the exact comparison
  // is then left out.
  for (qsizetype i = 1; i < frontParts.size(); ++i)
    covered |= QRect(frontParts[i].pos, PartSizeFromResources(frontParts[i].name)).contains(first.pos);
  if (!covered) {
    // Pixel (0, 0) of the part lands on first.pos in the view. The view's format is premultiplied
    // and setPixel stores the value as given, hence qPremultiply; with alpha 255 it changes
    // nothing.
    expected.setPixel(first.pos, qPremultiply(qRgba(1, 2, 3, 255)));
    EXPECT_EQ(views.front, expected);
  }
}
