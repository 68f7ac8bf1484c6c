/*
 * Lets the user pick one of six epi modules, numbered 0 to 5 and split over two layers of three.
 * Prepare stores the setting and its current value, and Layout then checks that value, reads the
 * module list, creates pictures, titles and buttons hidden, and lets the tablet or the phone
 * arrangement place and show those of the fitted layers. A click moves selectedValue and the
 * pressed mark, and OK follows from comparing selectedValue with initialValue. Prepare has to run
 * before Layout, which works from the stored index and value.
 */
#include "DialogCheckFlSetting.h"

#include <QScrollArea>

#include "DialogEnv.h"
#include "EquipmentRules.h"
#include "FilterQueries.h"
#include "LanguageTable.h"
#include "ModuleDialogRules.h"
#include "QmcRecords.h"
#include "DesignCode.h"

namespace {
constexpr DesignCode kTitleLabel = 0x1000000000000001ULL;
constexpr DesignCode kModuleButton = 0x2010000000010002ULL;
constexpr int kAlignLeftTop = 0x21;

// An empty answer and the key handed back unchanged both count as a missing text, and then the
// English wording is used.
QString FlText(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString t = LanguageTable::instance().Text(k);
  return t.isEmpty() || t == k ? QString::fromUtf8(english) : t;
}

QString MosaButtonName(int k) { return QStringLiteral("MosaButton%1").arg(k + 1); }
}  // namespace

DialogCheckFlSetting::DialogCheckFlSetting(QWidget* parent) : DialogScroll(parent) {}

DialogCheckFlSetting::~DialogCheckFlSetting() = default;

// Both values start equal, so ModuleChoiceOkEnabled keeps OK disabled until another module is
// picked.
void DialogCheckFlSetting::Prepare(const QString& title, int index, int value) {
  SetTitleText(title);
  settingIndex = index;
  initialValue = value;
  selectedValue = value;
}

void DialogCheckFlSetting::Layout(int mode) {
  DialogScroll::Layout(mode);
  // The stored choice may not fit the present equipment, so it is replaced by the checked index
  // first. A negative index or a layer code of 0 ends the layout before any picture or button is
  // created.
  selectedValue = GetValidIlluminatorIndex(settingIndex, selectedValue);
  if (selectedValue < 0) return;
  layerCode = GetIlluminatorList(settingIndex, entries, true, true);
  if (layerCode == 0) return;
  inverted = IsInvertedStand(g_sDedicated);

  pictureSize = QSize();
  for (int layer = 1; layer <= 2; ++layer) {
    DesignBase* picture =
        design.Create(contentWidget, kPictureLabel, QStringLiteral("MosaImage%1").arg(layer), scrollArea);
    if (picture) {
      picture->SetImage(modes::MosaLayerPicture(layer, inverted));
      // The size of the layer 1 picture serves both rows: it sets their scale and the start of
      // their leader lines.
      if (layer == 1) pictureSize = picture->image.isNull() ? picture->pixmap.size() : picture->image.size();
      picture->hide();
    }
    DesignBase* title =
        design.Create(contentWidget, kTitleLabel, QStringLiteral("MosaTitle%1").arg(layer), scrollArea);
    if (title) {
      title->fontPixelSize = 24;
      title->textColor = Qt::white;
      title->textFlags = kAlignLeftTop;
      title->setText(layer == 1 ? FlText("ASS1008", "Upper") : FlText("ASS1009", "Lower"));
      title->hide();
    }
  }
  // All six buttons are created whatever the layer code is. They stay hidden here, and the
  // arrangement shows those whose layer has a row.
  for (int k = 0; k < 6; ++k) {
    auto* button = qobject_cast<DesignButton*>(design.Create(contentWidget, kModuleButton, MosaButtonName(k), scrollArea));
    if (!button) continue;
    button->setText(entries[k].name);
    button->fontPixelSize = 18;
    button->textColor = Qt::white;
    button->setEnabled(entries[k].mounted);
    button->pressed = button->checked = k == selectedValue;
    button->hide();
    connect(button, &DesignButton::clicked, this, [this, k] { buttonClicked(k); });
  }
  if (g_iScreenType >= 2) LayoutPhone();
  else LayoutTablet();
  SetButtonEnabled(1, modes::ModuleChoiceOkEnabled(selectedValue, initialValue));
}

void DialogCheckFlSetting::LayoutPhone() {
  const double s = DialogScale();
  const modes::ModuleArrangement a = modes::ArrangeModulesPhone(layerCode, contentWidget->width(), s);
  for (const modes::ModuleRow& row : a.rows) {
    if (DesignBase* title = design.find(QStringLiteral("MosaTitle%1").arg(row.layer))) {
      title->setGeometry(row.title);
      title->show();
    }
    for (int m = 0; m < 3; ++m) {
      // Layer and position give the button index: layer 2, position 1 is (2 - 1) * 3 + 1 = 4, the
      // same index as in entries.
      const int k = (row.layer - 1) * 3 + m;
      if (DesignBase* b = design.find(MosaButtonName(k))) {
        b->setGeometry(row.buttons[m]);
        b->setText(modes::PhoneModuleCaption(m, entries[k].name));
        b->show();
      }
    }
  }
  contentWidget->resize(contentWidget->width(), a.contentHeight);
}

void DialogCheckFlSetting::LayoutTablet() {
  const double s = DialogScale();
  const modes::ModuleArrangement a = modes::ArrangeModulesTablet(layerCode, contentWidget->width(), s, pictureSize);
  const QColor lineColour(255, 213, 0), outlineColour(255, 128, 50);
  for (const modes::ModuleRow& row : a.rows) {
    if (DesignBase* title = design.find(QStringLiteral("MosaTitle%1").arg(row.layer))) {
      title->setGeometry(row.title);
      title->show();
    }
    DesignBase* picture = design.find(QStringLiteral("MosaImage%1").arg(row.layer));
    if (picture) {
      picture->setGeometry(row.picture);
      picture->imageRect = row.pictureImage;
      // Old leader lines are dropped first, because the loop below appends one per button and a
      // second layout would otherwise double them.
      picture->lines.clear();
    }
    const bool side = modes::MosaLayerSideFlag(row.layer, inverted);
    for (int m = 0; m < 3; ++m) {
      const int k = (row.layer - 1) * 3 + m;
      DesignBase* b = design.find(MosaButtonName(k));
      if (!b) continue;
      b->setGeometry(row.buttons[m]);
      b->setText(entries[k].name);
      b->show();
      if (!picture) continue;
      // The start point is already scaled by row.k, so it lies in the same label coordinates as
      // the end point, which is the button position less the picture's corner.
      const QPointF from = modes::MosaLeaderPoint(m, side, pictureSize.width(), row.k);
      ConnectorLine line;
      line.startX = static_cast<int>(from.x());
      line.startY = static_cast<int>(from.y());
      // The middle of the button's left edge, in the picture's coordinates.
      line.endX = row.buttons[m].left() - row.picture.left();
      line.endY = row.buttons[m].center().y() - row.picture.top();
      line.lineColor = lineColour;
      line.dotOutlineColor = outlineColour;
      // The width never falls below one pixel, however small the dialog scale is.
      line.width = std::max(1, Scaled(3, s));
      picture->lines << line;
    }
    if (picture) {
      picture->show();
      picture->update();
    }
  }
  contentWidget->resize(contentWidget->width(), a.contentHeight);
}

// Exactly one button ends up pressed. With an initial value of 2, a click on 4 enables OK and a
// click back on 2 disables it again.
void DialogCheckFlSetting::buttonClicked(int code) {
  selectedValue = code;
  for (int k = 0; k < 6; ++k) {
    auto* b = FindDesign<DesignButton>(design, MosaButtonName(k));
    if (!b) continue;
    b->pressed = b->checked = k == code;
    b->down = false;
    b->repaint();
  }
  SetButtonEnabled(1, modes::ModuleChoiceOkEnabled(selectedValue, initialValue));
}
