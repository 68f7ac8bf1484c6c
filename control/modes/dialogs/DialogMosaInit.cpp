/*
 * Shows the light path of one main branch as a picture and offers its start positions as three
 * buttons around it. Layout loads and scales the pictures and works out a normal and a mirrored
 * arrangement; Refresh(true) then applies the flags, the module names and the records to the
 * buttons, and paintEvent draws the chosen picture. The setters and SetModules just store their
 * values, so Refresh(true) has to follow them before a change shows in the arrangement.
 */
#include "DialogMosaInit.h"

#include <QPainter>

#include "BranchUnits.h"
#include "DialogEnv.h"

namespace {
constexpr DesignCode kBranchButton = 0x2010000000010002ULL;

QString ButtonName(int n) { return QStringLiteral("button%1").arg(n); }

const char* const kPictures[3] = {":/Microscope/Images/Mosa_Upper.png", ":/Microscope/Images/Mosa_Right.png",
                                  ":/Microscope/Images/Mosa_Left.png"};
}  // namespace

DialogMosaInit::DialogMosaInit(QWidget* parent) : DialogBase(parent) {}

DialogMosaInit::~DialogMosaInit() = default;

void DialogMosaInit::SetModules(const QmcData& d, const QmcMetaData& m, const QmcDedicated& e) {
  data = d;
  metaData = m;
  dedicated = e;
}

// The pictures are loaded afresh at each layout because they are scaled in place further down,
// while the arrangement needs the unscaled size of the first one.
void DialogMosaInit::Layout(int code) {
  itemCode = code;
  for (int i = 0; i < 3; ++i) pictures[i] = QImage(QString::fromLatin1(kPictures[i]));
  DialogBase::Layout(0);
  const double s = DialogScale();
  const int layoutType = g_iScreenType;
  margin = modes::MosaInitMargin(layoutType, s);
  for (int m = 0; m < 2; ++m)
    arranged_[m] = modes::ArrangeMosaInit(contentRect, layoutType, s, pictures[0].size(), m == 1);
  // Both arrangements must be computed before this assignment, since each one widens the rectangle
  // it is given. Mirroring changes neither content nor box, so the first arrangement's values
  // serve both.
  contentRect = arranged_[0].content;
  const QSize box = arranged_[0].box;
  for (QImage& p : pictures)
    if (!p.isNull()) p = p.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  for (int n = 1; n <= 3; ++n) {
    auto* b = qobject_cast<DesignButton*>(design.Create(this, kBranchButton, ButtonName(n), nullptr));
    if (!b) continue;
    b->resize(Scaled(156, s), Scaled(46, s));
    b->fontPixelSize = layoutType <= 1 ? 14 : 13;
    b->textColor = Qt::white;
    connect(b, &DesignButton::clicked, this, [this, n] { buttonClicked(n); });
  }
}

// The prefixes count down because button1 stands for value 3 and button3 for value 1, as in
// MosaInitValueOfButton.
void DialogMosaInit::PlaceButtons() {
  const modes::MosaInitGeometry& g = arranged_[mirrored ? 1 : 0];
  pictureOrigin = g.origin;
  const int branch = itemCode == 4292 ? 2 : 1;
  const modes::MosaInitModules modules = modes::MosaInitButtonModules(mirrored, subBranch);
  static const char* const kPrefix[3] = {"3 : ", "2 : ", "1 : "};
  for (int i = 0; i < 3; ++i) {
    DesignBase* b = design.find(ButtonName(i + 1));
    if (!b) continue;
    b->setGeometry(g.buttons[i]);
    QString name;
    GetEpiModuleName(name, branch, modules.module[i], metaData, dedicated);
    // An output without a registered module says so, as the settings row does.
    if (name.trimmed().isEmpty()) name = QStringLiteral("-----");
    b->setText(QString::fromLatin1(kPrefix[i]) + name);
    // The first button needs both flags. The other two are shown regardless and turn passive when
    // intelliOff is false.
    if (i == 0) b->setVisible(intelliOff && subBranch);
    else {
      b->passive = !intelliOff;
      b->show();
    }
  }
  const int field = branch == 1 ? data.iMosaMainBranch1 : data.iMosaMainBranch2;
  pictureChoice = modes::MosaInitPictureChoice(field, subBranch, data.iMosaSubBranch);
  update();
}

void DialogMosaInit::Refresh(bool place) {
  // Placing waits until all three buttons exist, so a call before Layout does no harm to the
  // arrangement.
  const bool exist = design.find(ButtonName(1)) && design.find(ButtonName(2)) && design.find(ButtonName(3));
  if (place && exist) PlaceButtons();
  const int pressedButton = modes::MosaInitButtonOfValue(selectedValue);
  // A value outside 1 to 3 belongs to no button, and the pressed marks then stay as they were.
  if (pressedButton == 0) return;
  for (int n = 1; n <= 3; ++n) {
    auto* b = FindDesign<DesignButton>(design, ButtonName(n));
    if (!b) continue;
    b->pressed = b->checked = n == pressedButton;
    b->down = false;
    b->repaint();
  }
}

void DialogMosaInit::buttonClicked(int code) {
  selectedValue = modes::MosaInitValueOfButton(code);
  // A click moves just the pressed mark; names, positions and picture depend on other data.
  Refresh(false);
}

void DialogMosaInit::paintEvent(QPaintEvent* event) {
  DialogBase::paintEvent(event);
  if (pictureChoice < 1 || pictureChoice > 3) return;
  const QImage& picture = pictures[pictureChoice - 1];
  if (picture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The flipped picture fits pictureOrigin because PlaceButtons took that point from the
  // arrangement for the same mirrored flag.
  p.drawImage(pictureOrigin, mirrored ? picture.mirrored(true, false) : picture);
}

void DialogMosaInit::showEvent(QShowEvent* event) {
  DialogBase::showEvent(event);
  // The code sent here is the one Layout stored; hiding sends -1 instead.
  emit subDialogOpened(true, itemCode);
}

void DialogMosaInit::hideEvent(QHideEvent* event) {
  DialogBase::hideEvent(event);
  emit subDialogOpened(false, -1);
}
