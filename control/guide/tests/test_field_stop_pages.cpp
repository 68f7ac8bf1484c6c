// The field-diaphragm pages of the shipped guides (close, raise or lower the
// condenser, centre, open): each step its own picture, one the program
// draws, and on the live image the field-stop mark of the Köhler adjustment,
// never the phase-ring or orientation marks of other adjustments.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QSet>

#include "CAutoDomParser.h"
#include "ScenarioModel.h"

namespace {

const QString kShippedFile = QStringLiteral(KA7_RESOURCES_DIR "/AssistGuide/XML/WizardMode.xml");
const QString kDrawnPictureList = QStringLiteral(KA7_RESOURCES_DIR "/design/wizard_images.txt");

// Live effects of the image compositor that mark other adjustments.
constexpr int kPhaseRing = 1, kDarkCross = 2, kPhaseCentre = 20, kRingMemory = 21;

QSet<QString> DrawnPictureNames() {
  QSet<QString> names;
  QFile f(kDrawnPictureList);
  if (!f.open(QIODevice::ReadOnly)) return names;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QString path = QString::fromUtf8(line).trimmed();
    if (!path.isEmpty()) names.insert(path.section(QLatin1Char('/'), -1));
  }
  return names;
}

TEST(FieldStopPages, EachStepHasItsOwnPictureAndTheFieldStopMark) {
  ScenarioModel m;
  QFile file(kShippedFile);
  ASSERT_TRUE(CAutoDomParser::ReadXML(m, file));
  const QSet<QString> drawn = DrawnPictureNames();
  ASSERT_FALSE(drawn.isEmpty());
  // Message ids of the four steps, in their order.
  const QStringList steps{"XGM0015", "XGM0016", "XGM0017", "XGM0018"};
  int guides = 0;
  for (int slot = 0; slot < m.Scenarios.size(); ++slot) {
    QMap<QString, QString> pictures;  // step -> picture
    for (const WizardGroup& g : m.Scenarios[slot].Groups)
      for (const WizardFrame& f : g.Frames) {
        if (!steps.contains(f.Message)) continue;
        const std::string where = "guide " + std::to_string(slot) + " " + f.Message.toStdString();
        const QString picture = f.Image.isEmpty() ? f.SubImage : f.Image;
        EXPECT_FALSE(picture.isEmpty()) << where;
        EXPECT_TRUE(drawn.contains(picture)) << picture.toStdString() << " on " << where;
        pictures.insert(f.Message, picture);
        for (int other : {kPhaseRing, kDarkCross, kPhaseCentre, kRingMemory})
          EXPECT_NE(f.LiveEffect, other) << where;
      }
    if (pictures.isEmpty()) continue;
    ++guides;
    EXPECT_EQ(pictures.size(), steps.size()) << "guide " << slot;
    const QList<QString> names = pictures.values();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), steps.size())
        << "guide " << slot << ": " << QStringList(names).join(", ").toStdString();
  }
  // Bright field, phase contrast, DIC, Vrex, IMSI and the Köhler adjustment.
  EXPECT_EQ(guides, 6);
}

}  // namespace
