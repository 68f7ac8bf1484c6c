/*
 * Works out which part pictures show the microscope in use, paints them into a front and a side
 * view, and finds where a pad item's unit lies on those views. The accessory mask and state
 * mirrors are read into one conditions struct, from which the layout functions build placement
 * lists. Composition decodes the listed pictures, paints the two views side by side and flips the
 * side view, using material prepared ahead where it fits. The focus lookup keeps its own
 * coordinates on the same canvases, so moving a part in a layout does not move its ripple.
 */
#include "MicroscopePicture.h"

#include <QDir>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>
#include <QPainter>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "EquipmentRules.h"
#include "PadItems.h"
#include "PositionPredicates.h"
#include "PrgFuncDevices.h"
#include "PrgFuncTable.h"
#include "QmcDedicated.h"

namespace pads {
namespace {

// Collects placements in call order, which becomes the drawing order. The size function is held by
// reference and must outlive the builder.
struct Builder {
  const PartSize& sizeOf;
  QList<PartPlacement> out;
  // x and y may depend on the part's own size.
  void Add(const char* name, const std::function<QPoint(QSize)>& at) {
    const QString n = QString::fromLatin1(name);
    // A part without a picture is still listed: its size is empty, so a centred part simply gets
    // the centre point as its position, and painting skips it later.
    out.append({n, at(sizeOf(n))});
  }
  void At(const char* name, int x, int y) {
    Add(name, [=](QSize) { return QPoint(x, y); });
  }
  void CentreX(const char* name, int cx, int y) {
    // A part 300 pixels wide centred on 600 starts at x = 450; for an odd width the half is
    // rounded down.
    Add(name, [=](QSize s) { return QPoint(cx - s.width() / 2, y); });
  }
  void Centre(const char* name, int cx, int cy) {
    Add(name, [=](QSize s) { return QPoint(cx - s.width() / 2, cy - s.height() / 2); });
  }
  void RightBottom(const char* name, int right, int bottom) {
    // The given point is the part's lower right corner: a 100 by 50 part at (580, 1197) is placed
    // at (480, 1147).
    Add(name, [=](QSize s) { return QPoint(right - s.width(), bottom - s.height()); });
  }
};

// Both models use the same set of pictures; any other model value gets the Ka7-E layout.
bool IsA(const PictureConditions& c) { return c.model == 1 || c.model == 2; }

// The tube base of the Ka7-E front view: dy moves the two-filter variant down.
void TubeBaseFront(Builder& b, const PictureConditions& c, int dy) {
  // One tube base at most is placed, and the order of the tests decides: the EXPH base wins over a
  // camera port, and the eye-shutter flag counts only together with a port.
  if (c.exph) b.At("Tubebase-EXPH-F.png", 418, 842 + dy);
  else if (c.port && c.eyeShutter) b.At("Tubebase-A-D.png", 345, 950 + dy);
  else if (c.port) b.At("Tubebase-C-F.png", 404, 847 + dy);
  else b.At("Tubebase-B-F.png", 444, 946 + dy);
}

void SidePortsFront(Builder& b, const PictureConditions& c, int dy) {
  // A barrier on a side brings its own camera unit picture, placed further out, so the plain unit
  // of that side is placed only without the barrier.
  if (c.b1) {
    b.At("Side-Barrier-FL.png", 93, 1092 + dy);
    b.At("Gv6-FRL.png", 177, 1190 + dy);
  } else if (c.camL) {
    b.At("Gv6-FL.png", 145, 1190 + dy);
  }
  if (c.b2) {
    b.At("Side-Barrier-FR.png", 629, 1092 + dy);
    b.At("Gv6-FRR.png", 911, 1190 + dy);
  } else if (c.camR) {
    b.At("Gv6-FR.png", 794, 1190 + dy);
  }
}

}  // namespace

PictureConditions CurrentPictureConditions() {
  const uint64_t m = ActiveAccessoryMask();
  PictureConditions c;
  c.model = g_iBodyModel;
  c.twoFilters = HasTwoFilterDevices();
  c.condenser = m & ACC_CONDENSER;
  c.lens = IsCondenserLensMounted(g_sDedicated);
  c.polarizer = m & ACC_DIC_POLARIZER;
  c.turret = m & (ACC_TURRET1 | ACC_TURRET2);
  // Needs both turret bits, so it implies the turret flag above; the layouts rely on this when
  // they add the second turret to the first.
  c.twoTurrets = (m & (ACC_TURRET1 | ACC_TURRET2)) == (ACC_TURRET1 | ACC_TURRET2);
  c.zStage = m & ACC_ZSTAGE;
  c.zDevice = HasNosepieceAndZDevice();
  c.exph = m & ACC_EYEPIECE_TUBEBASE;
  c.port = m & ACC_EYEPIECE_CAMERAPORT;
  c.eyeShutter = IsEyeShutterTube();
  c.b1 = IsBarrierType1();
  c.b2 = IsBarrierType2();
  c.b3 = IsBarrierType3();
  c.camL = HasEpiUnitType1();
  c.camR = HasEpiUnitType2();
  c.camF = HasEpiUnitType3();
  return c;
}

QString PictureVariant(const PictureConditions& c) {
  return QString(IsA(c) ? QStringLiteral("A") : QStringLiteral("E")) + (c.twoFilters ? "2" : "1");
}

QList<PartPlacement> FrontParts(const PictureConditions& c, const PartSize& sizeOf) {
  Builder b{sizeOf, {}};
  // Used by the Ka7-A and Ka7-U branch only. The Ka7-E list for two filter devices has the shift
  // already worked into its numbers (the Sityuu part at 115 - 60 = 55), so a change of the shift
  // must be made there too.
  const int dy = c.twoFilters ? -60 : 0;  // optics sit higher above the stage-up kit
  if (IsA(c)) {
    b.CentreX("Sityuu-F.png", 600, 115 + dy);
    if (c.twoFilters) b.CentreX("UpKit-F.png", 597, 634);
    if (c.condenser && c.lens) b.CentreX("Condenser-Lens.png", 597, 529 + dy);
    if (c.condenser) b.CentreX("Condenser-F.png", 598, 461 + dy);
    if (c.polarizer) b.CentreX("Polarizer-F.png", 582, 380 + dy);
    if (c.turret) b.CentreX("FL-F.png", 565, 983 + dy);
    if (c.twoFilters && c.twoTurrets) b.CentreX("FL-F.png", 565, 1042);
    b.At("Revo-F.png", 384, 815 + dy);
    b.At("Stage-F-Mid.png", 210, c.twoFilters ? 642 : 730);
    if (c.camL) b.At("Gv6-FL.png", 145, c.twoFilters ? 1250 : 1190);
    if (c.camR) b.At("Gv6-FR.png", 794, c.twoFilters ? 1250 : 1190);
    // Placed last, so the body covers the edges of the parts before it wherever they overlap. In
    // the side views the body comes first and lies underneath.
    b.CentreX("A-Honki-F.png", 600, c.twoFilters ? 599 : 539);
    return b.out;
  }
  if (!c.twoFilters) {
    b.CentreX("Sityuu-F.png", 600, 115);
    if (c.condenser && c.lens) b.CentreX("Condenser-Lens.png", 597, 529);
    if (c.condenser) b.CentreX("Condenser-F.png", 598, 461);
    if (c.polarizer) b.CentreX("Polarizer-F.png", 582, 380);
    if (c.zDevice) b.At("ZLK-Revo-F.png", 287, 809);
    else b.At("Revo-F.png", 384, 815);
    // With one filter device the turret and the third barrier type share a place, so the barrier
    // is shown only when there is no turret.
    if (c.turret) b.CentreX("FL-F.png", 565, 983);
    else if (c.b3) b.At("Barrier-F.png", 219, 946);
    SidePortsFront(b, c, 0);
    if (c.zStage) b.At("E-Stage-F.png", 12, 740);
    else b.At("Stage-F-Mid.png", 210, 730);
    b.CentreX("E-Honki-F.png", 595, 536);
    TubeBaseFront(b, c, 0);
    // One camera picture serves both conditions, so a barrier together with a camera unit does not
    // place it twice. It follows the tube base in order to lie over it.
    if (c.b3 || c.camF) b.At("Gv6-F-Tubebase.png", 281, 947);
    return b.out;
  }
  b.CentreX("Sityuu-F.png", 600, 55);
  b.CentreX("UpKit-F.png", 597, 634);
  if (c.condenser && c.lens) b.CentreX("Condenser-Lens.png", 597, 469);
  if (c.condenser) b.CentreX("Condenser-F.png", 598, 401);
  if (c.polarizer) b.CentreX("Polarizer-F.png", 582, 320);
  if (c.zDevice) b.At("ZLK-Revo-F.png", 287, 749);
  else b.At("Revo-F.png", 384, 755);
  if (c.turret) b.CentreX("FL-F.png", 565, 923);
  if (c.twoTurrets) b.CentreX("FL-F.png", 565, 1042);
  // Here a single turret leaves the lower level free, so turret and barrier can appear together;
  // only a second turret, placed at that level, rules the barrier out.
  if (!c.twoTurrets && c.b3) b.At("Barrier-F.png", 219, 1006);
  if (c.zStage) b.At("E-Stage-F.png", 12, 651);
  else b.At("Stage-F-Mid.png", 210, 642);
  // The side ports move down by 60 while the optics move up: the camera units go from 1190 to
  // 1250, the same height the Ka7-A branch uses for two filter devices.
  SidePortsFront(b, c, 60);
  b.CentreX("E-Honki-F.png", 595, 596);
  TubeBaseFront(b, c, 60);
  if (c.b3 || c.camF) b.At("Gv6-F-Tubebase.png", 281, 1007);
  return b.out;
}

QList<PartPlacement> SideParts(const PictureConditions& c, const PartSize& sizeOf) {
  Builder b{sizeOf, {}};
  if (IsA(c) && !c.twoFilters) {
    b.At("A-Honki-R.png", 0, 553);
    b.RightBottom("Spacer.png", 580, 1197);
    b.At("Kotei-Blanch.png", 797, 1029);
    b.At("Dial.png", 1123, 841);
    if (c.condenser && c.lens) b.At("Condenser-Lens.png", 605, 579);
    if (c.condenser) b.At("Condenser-R.png", 598, 509);
    b.At("Sityuu-R.png", 545, 170);
    if (c.polarizer) b.At("Polarizer-R.png", 559, 397);
    if (c.turret) b.At("FL-R.png", 354, 1013);
    b.At("Revo-R.png", 546, 853);
    b.At("Stage-R-Mid.png", 350, 807);
    // Only the right-hand unit faces the viewer in this view, so the left one has no side picture.
    // The barrier flags are not consulted for this body.
    if (c.camR) b.Centre("Gv6-R.png", 685, 1321);
    return b.out;
  }
  if (IsA(c)) {
    b.At("A-Honki-R.png", 0, 620);
    b.RightBottom("Spacer.png", 580, 1264);
    if (c.condenser && c.lens) b.At("Condenser-Lens.png", 607, 513);
    if (c.condenser) b.At("Condenser-R.png", 599, 442);
    b.At("Sityuu-R.png", 545, 104);
    if (c.polarizer) b.At("Polarizer-R.png", 557, 330);
    if (c.turret) b.At("FL-R.png", 354, 973);
    if (c.twoTurrets) b.At("FL-R.png", 354, 1080);
    // The kit parts come after the turrets and before the nosepiece and stage, which therefore
    // stay visible in front of them.
    b.At("UpKitB-R.png", 403, 1116);
    b.At("UpKitC-R.png", 750, 669);
    b.At("UpKitA-R.png", 386, 847);
    b.At("Kotei-Blanch.png", 797, 963);
    b.At("Revo-R.png", 546, 813);
    b.At("Stage-R-Mid.png", 350, 739);
    if (c.camR) b.Centre("Gv6-R.png", 685, 1388);
    return b.out;
  }
  if (!c.twoFilters) {
    b.At("E-Honki-R.png", 0, 561);
    b.RightBottom("Spacer.png", 591, 1195);
    b.At("Kotei-Blanch.png", 808, 1027);
    b.At("Dial.png", 1133, 839);
    if (c.condenser && c.lens) b.At("Condenser-Lens.png", 615, 579);
    if (c.condenser) b.At("Condenser-R.png", 608, 509);
    b.At("Sityuu-R.png", 555, 170);
    if (c.polarizer) b.At("Polarizer-R.png", 569, 397);
    if (c.turret) b.At("FL-R.png", 364, 1011);
    else if (c.b3) b.At("Barrier-R.png", 420, 983);
    if (c.zDevice) b.At("ZLK-Revo-R.png", 495, 849);
    else b.At("Revo-R.png", 556, 851);
    if (c.zStage) b.At("E-Stage-R.png", 382, 792);
    else b.At("Stage-R-Mid.png", 362, 805);
    if (c.b2) b.Centre("Side-Barrier-R.png", 838, 1321);
    // The barrier goes in first so that the camera unit lies over it; barrier or unit alone is
    // enough to show the camera, and both together still place it once.
    if (c.b2 || c.camR) b.Centre("Gv6-R.png", 696, 1319);
    if (c.exph) b.At("Tubebase-EXPH-R.png", 142, 904);
    else if (c.port) b.At("Tubebase-Port-R.png", 206, 913);
    return b.out;
  }
  b.At("E-Honki-R.png", 0, 628);
  b.RightBottom("Spacer.png", 591, 1262);
  if (c.condenser && c.lens) b.At("Condenser-Lens.png", 615, 513);
  if (c.condenser) b.At("Condenser-R.png", 608, 443);
  b.At("Sityuu-R.png", 555, 104);
  if (c.polarizer) b.At("Polarizer-R.png", 569, 331);
  if (c.turret) b.At("FL-R.png", 364, 971);
  if (c.twoTurrets) b.At("FL-R.png", 364, 1078);
  if (!c.twoTurrets && c.b3) b.At("Barrier-R.png", 420, 1050);
  b.At("UpKitB-R.png", 412, 1113);
  b.At("UpKitC-R.png", 760, 669);
  b.At("UpKitA-R.png", 399, 846);
  b.At("Kotei-Blanch.png", 808, 963);
  if (c.zDevice) b.At("ZLK-Revo-R.png", 495, 805);
  else b.At("Revo-R.png", 556, 809);
  if (c.zStage) b.At("E-Stage-R.png", 382, 725);
  else b.At("Stage-R-Mid.png", 362, 739);
  if (c.b2) b.Centre("Side-Barrier-R.png", 838, 1388);
  if (c.b2 || c.camR) b.Centre("Gv6-R.png", 696, 1386);
  if (c.exph) b.At("Tubebase-EXPH-R.png", 142, 971);
  else if (c.port) b.At("Tubebase-Port-R.png", 206, 980);
  return b.out;
}

QImage LoadPart(const QString& name) { return QImage(QStringLiteral(":/Microscope/Parts/") + name); }

QSize PartSizeFromResources(const QString& name) {
  // The header says the size: decoding every part twice (for its size, then to
  // draw it) held back the connected pad.
  const QSize size = QImageReader(QStringLiteral(":/Microscope/Parts/") + name).size();
  // An unreadable picture reports a size of -1 by -1, which would shift parts placed by their
  // right or bottom edge; zero keeps the arithmetic neutral.
  return size.isValid() ? size : QSize(0, 0);
}

namespace {

// Runs `work` on the calling thread and on up to `helpers` more threads, all
// joined before it returns; a thread that cannot be made leaves its share to
// the others.
void RunShared(int helpers, const std::function<void()>& work) {
  // Every thread runs the same function, so `work` has to fetch its items from a shared counter
  // until none is left. It must not throw: an exception leaving a helper, or skipping the joins
  // here, ends the program.
  std::vector<std::thread> threads;
  for (int i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

// The parts decoded side by side: one after another on the GUI thread they held
// the connected pad back. A part the material holds is not decoded again.
std::vector<QImage> LoadParts(const QList<PartPlacement>& parts, const QHash<QString, QImage>* decoded) {
  // One slot per part, in list order, sized before any thread starts. Each thread writes only the
  // slots whose index it drew, so no lock is needed and the drawing order is kept.
  std::vector<QImage> images(static_cast<size_t>(parts.size()));
  std::vector<qsizetype> missing;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (decoded) {
      // The lookup is const and does not detach the hash, which matters because the front and the
      // side composition search the same hash at the same time.
      if (const auto found = decoded->constFind(parts[i].name); found != decoded->cend()) {
        images[static_cast<size_t>(i)] = *found;
        continue;
      }
    }
    missing.push_back(i);
  }
  if (missing.empty()) return images;
  // The core count may be reported as 0, which the clamp turns into 1 and so into no helper. Eight
  // cores give 4 - 1 = 3 helpers, and two missing parts cut that to one, since the calling thread
  // takes a share.
  const int helpers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) - 1;
  std::atomic<size_t> next{0};
  RunShared(std::min(helpers, static_cast<int>(missing.size()) - 1), [&] {
    // The atomic increment hands out each index once. Each thread stops on its first index past
    // the end, so the counter may finish above the number of parts.
    for (size_t k; (k = next++) < missing.size();)
      images[static_cast<size_t>(missing[k])] = LoadPart(parts[missing[k]].name);
  });
  return images;
}

// A transparent canvas of `size`: the one made ahead when it fits (handed over
// whole, so the painter draws into it without a copy), else a new one.
QImage Canvas(QSize size, QImage* ahead) {
  if (ahead && ahead->size() == size && ahead->format() == QImage::Format_ARGB32_Premultiplied) {
    // The source is emptied as well, so a later composition from the same material makes a new
    // canvas instead of painting over this picture.
    QImage out = std::move(*ahead);
    *ahead = QImage();
    return out;
  }
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  return out;
}

QImage Compose(const QList<PartPlacement>& parts, QSize canvas, PictureMaterial* material, QImage* aheadCanvas) {
  const std::vector<QImage> images = LoadParts(parts, material ? &material->parts : nullptr);
  QImage out = Canvas(canvas, aheadCanvas);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QImage& img = images[static_cast<size_t>(i)];
    if (!img.isNull()) p.drawImage(parts[i].pos, img);
  }
  return out;
}

// `image` upside down, written into `ahead` when that has its size and format.
QImage Flipped(const QImage& image, QImage* ahead) {
  if (!ahead || image.isNull() || ahead->size() != image.size() || ahead->format() != image.format())
    return image.mirrored(false, true);
  QImage out = std::move(*ahead);
  *ahead = QImage();
  // Rows may be padded differently in the two images, so only the length both have is copied.
  const size_t bytes = static_cast<size_t>(std::min(out.bytesPerLine(), image.bytesPerLine()));
  const int h = image.height();
  // Row 0 lands in the last row: with a height of 1700 it goes to row 1699. Both images have the
  // same height, so every row of the target is overwritten and it need not be cleared.
  for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(h - 1 - y), image.constScanLine(y), bytes);
  return out;
}

// Holds a plain pointer without owning it; whoever sets it keeps the object alive and clears the
// slot before destroying it.
PictureAhead*& AheadSlot() {
  static PictureAhead* ahead = nullptr;
  return ahead;
}

}  // namespace

QImage ComposeView(const QList<PartPlacement>& parts, QSize canvas) { return Compose(parts, canvas, nullptr, nullptr); }

ComposedViews ComposeViews(const QList<PartPlacement>& frontParts, QSize frontCanvas,
                           const QList<PartPlacement>& sideParts, QSize sideCanvas, PictureMaterial* material) {
  ComposedViews views;
  std::atomic<int> next{0};
  // Two jobs for the calling thread and one helper; if the helper cannot be made, the loop does
  // both here. The jobs write different members of the result and take different canvases, so they
  // need no lock.
  RunShared(1, [&] {
    for (int i; (i = next++) < 2;) {
      if (i == 0) {
        views.front = Compose(frontParts, frontCanvas, material, material ? &material->front : nullptr);
      } else {
        views.side = Compose(sideParts, sideCanvas, material, material ? &material->side : nullptr);
        // Flipping belongs to the side job because it needs the finished side view.
        views.sideFlipped = Flipped(views.side, material ? &material->sideFlipped : nullptr);
      }
    }
  });
  return views;
}

PictureAhead::~PictureAhead() {
  // The thread writes into this object, and destroying a thread object that is still joinable
  // would terminate the program.
  if (thread_.joinable()) thread_.join();
}

void PictureAhead::Start(QSize frontCanvas, QSize sideCanvas) {
  // A second start is ignored until the first material has been taken; after that the thread is no
  // longer joinable and a new start works.
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this, frontCanvas, sideCanvas] {
      const QStringList names = QDir(QStringLiteral(":/Microscope/Parts")).entryList(QDir::Files, QDir::Name);
      std::vector<QImage> images(static_cast<size_t>(names.size()));
      std::atomic<qsizetype> next{0};
      // Two threads for the parts: the canvases are only cleared after them,
      // and all of it is wanted before the body has answered its first queries.
      RunShared(1, [&] {
        for (qsizetype i; (i = next++) < names.size();) images[static_cast<size_t>(i)] = LoadPart(names[i]);
      });
      PictureMaterial m;
      // The hash is filled only after the decoding threads have been joined, as inserting from
      // several threads at once is not allowed. Pictures that failed to decode are left out, so a
      // composition needing one tries to load it again.
      for (qsizetype i = 0; i < names.size(); ++i)
        if (!images[static_cast<size_t>(i)].isNull()) m.parts.insert(names[i], images[static_cast<size_t>(i)]);
      // Fresh memory is handed out page by page as it is first written: clearing
      // the canvases here spares the composition that cost too.
      for (auto [canvas, size] : {std::pair{&m.front, frontCanvas}, std::pair{&m.side, sideCanvas},
                                  std::pair{&m.sideFlipped, sideCanvas}}) {
        *canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
        canvas->fill(Qt::transparent);
      }
      // The member is written once, as the thread's last step, and read only after the join, which
      // is what makes the hand-over need no lock.
      material_ = std::move(m);
    });
  } catch (const std::system_error&) {
    // No thread: the first composition decodes its parts itself, as later ones do.
  }
}

PictureMaterial PictureAhead::Take() {
  // Covers an object never started, a thread that could not be made and material already taken;
  // the caller gets empty material and composes without it.
  if (!thread_.joinable()) return {};
  thread_.join();
  PictureMaterial out = std::move(material_);
  material_ = PictureMaterial();
  return out;
}

void SetPictureAhead(PictureAhead* ahead) { AheadSlot() = ahead; }
PictureAhead* GetPictureAhead() { return AheadSlot(); }

namespace {
// A point in canvas pixels, on the side view (1275 by 1700) or on the front view (1200 by 1600).
struct Entry {
  bool side;
  int x, y;
};
// `e` selects the Ka7-E and `two` the layout with two filter devices. No value means that this
// body has no place for the code, so no ripple is shown.
std::optional<Entry> Lookup(int code, bool e, bool two, int upper, int b1, int b2) {
  auto S = [](int x, int y) { return std::optional<Entry>(Entry{true, x, y}); };
  auto F = [](int x, int y) { return std::optional<Entry>(Entry{false, x, y}); };
  const int turretY = two ? 1095 : 1135;
  switch (code) {
    case 5: return S(689, two ? 918 : 960);
    case 6: return S(689, two ? 519 : 586);
    case 7: case 8: case 9: case 10: {
      const int x = (code == 7 || code == 9) ? 531 : 644;
      // Codes 7 and 8 belong to turret 1, 9 and 10 to turret 2. With two filter devices and
      // `upper` at 2, code 9 gets y = 1095 and code 7 gets 1202; with one device both sit at 1135.
      const int own = code <= 8 ? 1 : 2;
      return S(x, two ? (upper == own ? 1095 : 1202) : turretY);
    }
    case 11: case 12: {
      if (!e) return std::nullopt;
      // The barrier type decides the place: 1 is the left and 2 the right of the front view, 3 is
      // on the side view at the height of the lower turret, and 0 gives no point.
      const int type = code == 11 ? b1 : b2;
      if (type == 1) return F(343, two ? 1316 : 1257);
      if (type == 2) return F(855, two ? 1316 : 1257);
      if (type == 3) return S(531, two ? 1202 : 1135);
      return std::nullopt;
    }
    case 13: return F(598, e ? (two ? 1350 : 1290) : (two ? 1336 : 1276));
    case 14: return e ? F(598, two ? 1142 : 1075) : std::nullopt;
    case 15: return S(e ? 341 : 327, two ? 1142 : 1075);
    case 16: return e ? S(968, two ? 198 : 266) : std::nullopt;
    case 17: case 18: return S(1111, two ? 203 : 269);
    case 19: return e ? S(689, two ? 918 : 960) : std::nullopt;
    case 20: return e ? S(1187, two ? 1054 : 1120) : std::nullopt;
    case 21: case 22: case 23: case 24: case 25: case 26: case 71: case 72:
      return S(e ? 1187 : 1174, two ? 1054 : 1120);
    case 27: return S(689, two ? 958 : 1000);
    case 28: return S(689, two ? 1257 : 1189);
    case 29: return S(689, two ? 418 : 485);
    case 30: return F(400, two ? 1074 : 1014);
    case 31: return F(670, two ? 1421 : 1361);
    case 32: return F(527, two ? 1421 : 1361);
    case kXyStageFocusCode: return e ? S(689, two ? 820 : 890) : std::nullopt;
    default: return std::nullopt;
  }
}
}  // namespace

std::optional<FocusPoint> FocusFor(int code, int model, bool twoFilters, int upper, int barrier1Type,
                                   int barrier2Type) {
  const auto entry = Lookup(code, model == 0, twoFilters, upper, barrier1Type, barrier2Type);
  if (!entry) return std::nullopt;
  FocusPoint f;
  if (entry->side) {
    f.state = 2;
    // The divisors are a hundredth of the canvas width and height, so they must follow any change
    // of the canvas sizes: x = 689 on the side view gives 689 / 12.75, about 54.0 percent.
    f.xPercent = entry->x * (1.0 / 12.75);
    f.yPercent = entry->y * (1.0 / 17.0);
  } else {
    f.state = 0;
    f.xPercent = entry->x * (1.0 / 12.0);
    f.yPercent = entry->y * (1.0 / 16.0);
  }
  return f;
}

int FocusCodeForButton(int code, int model) {
  if (model == 0) {
    if (code >= 33 && code <= 70) {
      // The button leads to its stored function, the function to an accessory bit and the bit to
      // an item code. A bit without an item gives 0, which fails the range test below and ends as
      // -1.
      const uint64_t bit = GetDeviceNames(g_prgFuncTable, FunctionIdOfButton(code));
      code = AccessoryBitToItemCode(bit);
    }
    // The upper limit is the XY stage code, so 73 to 164 pass as well; FocusFor has no entry for
    // them and returns no point.
    return (code >= kFirstItem && code <= kXyStageFocusCode) ? code : -1;
  }
  // Function buttons are not translated for the other models: 33 to 70 come back unchanged, and
  // FocusFor finds no place for them.
  return (code >= kFirstItem && code <= kLastItem) ? code : -1;
}

}  // namespace pads
