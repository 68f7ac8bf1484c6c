// The description files: how a file is read, its edge cases, and the shipped
// files of the three body models.
#include "EquipmentFixture.h"

namespace {

const char* kSmall =
    "[View]\n1=DIA\n2=\n\n"
    "[DIA]\nImage=body.png\nArea1=Pillar\nArea2=Core\n\n"
    "[Pillar]\nImage=pillar.png\nImage2=\nRect=45,0,50,40\nRect2=1,2,3\nParts1=DIA_Lamp\nParts2=Condenser\n\n"
    "[Core]\nImage=core.png\nImage2=core2.png\nRect=30,40,45,40\nRect2=30,20,45,40\nParts1=Nosepiece\nParts2=Odd\n\n"
    "[DIA_Lamp]\nRect=60,0,40,30\n1=--------\n2=Unmount\n3=LHD10500,ENA0001,3\n5=LHD10400,ENA0002,3\n\n"
    "[Condenser]\nRect=0,45,70,15\n1=--------\n2=Unmount\n3=CND10220,ENA0201\n4=CND10220,ENA0202,1\n"
    "5=CND10230,ENA0203,\n\n"
    "[Nosepiece]\nRect=25,40,50\n1=--------\n2=Unmount\n3=NSP11010,ENA1101,1\n\n"
    "[Odd]\nRect=0,0,10,10\n1=--------\n2=Unmount\n3=XYZ00001,,2\n";

TEST_F(EquipmentTest, ASmallFileWithItsEdgeCases) {
  d.mountedCodes[0] = QStringLiteral("LHD10400");  // listed only under key 5
  d.mountedCodes[2] = QStringLiteral("CND10220");  // listed twice: the later one wins
  d.mountedCodes[11] = QStringLiteral("Unmount");
  d.Load(Write(QString::fromLatin1(kSmall)));

  ASSERT_TRUE(d.views[0].used());
  EXPECT_FALSE(d.views[1].used());  // key 2 empty: reading stops
  EXPECT_EQ(d.views[0].image2, QStringLiteral("body.png"));  // Image2 missing
  const EquipmentArea& pillar = d.views[0].areas[0];
  EXPECT_EQ(pillar.kind, 0);
  EXPECT_EQ(pillar.image2, QStringLiteral("pillar.png"));  // Image2 empty
  EXPECT_EQ(pillar.rect2, pillar.rect);                     // Rect2 with three numbers
  EXPECT_EQ(pillar.rect, QRect(45, 0, 50, 40));
  const EquipmentArea& core = d.views[0].areas[1];
  EXPECT_EQ(core.rect2, QRect(30, 20, 45, 40));
  EXPECT_EQ(core.image2, QStringLiteral("core2.png"));
  EXPECT_FALSE(d.views[0].areas[2].used());

  ASSERT_EQ(d.FlatCount(), 4);
  const EquipmentPart& lamp = d.Flat(0);
  EXPECT_EQ(lamp.item, 0);
  EXPECT_EQ(lamp.displayName, QStringLiteral("EPA0001"));
  EXPECT_EQ(lamp.OfferedCount(), 3);  // key 4 missing ends the offer
  EXPECT_EQ(lamp.entries[4].code, QStringLiteral("LHD10400"));
  EXPECT_EQ(lamp.chosen, 4);  // key 5 still matches the mounted code
  const EquipmentPart& condenser = d.Flat(1);
  EXPECT_EQ(condenser.chosen, 3);
  EXPECT_EQ(condenser.entries[2].kind, 0);  // two fields: no kind
  EXPECT_EQ(condenser.entries[4].kind, 0);  // empty third field
  EXPECT_EQ(condenser.entries[3].kind, 1);
  EXPECT_EQ(condenser.entries[3].name, QStringLiteral("ENA0202"));
  const EquipmentPart& nosepiece = d.Flat(2);
  EXPECT_EQ(nosepiece.chosen, 1);                        // "Unmount"
  EXPECT_EQ(nosepiece.rect, QRect(0, 0, 0, 0));         // three numbers: empty, not shown
  const EquipmentPart& odd = d.Flat(3);
  EXPECT_EQ(odd.item, -1);  // a slot the table does not know
  EXPECT_EQ(odd.displayName, QStringLiteral("Odd"));
  EXPECT_EQ(odd.entries[2].name, QString());
}

TEST_F(EquipmentTest, EmptyViewKeyOrMissingFileShowsNothing) {
  for (const QString& path : {Write(QStringLiteral("[View]\n1=\n2=EPI\n[EPI]\nArea1=Upper\n")),
                              QStringLiteral("/nonexistent/Equipment.ini")}) {
    SCOPED_TRACE(path.toStdString());
    d.Load(path);
    EXPECT_FALSE(d.views[0].used());
    EXPECT_EQ(d.FlatCount(), 0);
    EXPECT_EQ(d.FindItem(0), nullptr);
  }
}

TEST_F(EquipmentTest, MoreSlotsThanTheEditorHoldsAreLeftOut) {
  QString text = QStringLiteral("[View]\n1=V\n[V]\n");
  for (int a = 1; a <= 5; ++a) text += QStringLiteral("Area%1=A%1\n").arg(a);
  for (int a = 1; a <= 5; ++a) {
    text += QStringLiteral("[A%1]\nRect=0,0,10,10\n").arg(a);
    for (int p = 1; p <= 9; ++p) text += QStringLiteral("Parts%1=S%2_%1\n").arg(p).arg(a);
  }
  d.Load(Write(text));
  EXPECT_EQ(d.FlatCount(), EquipmentDescription::kMaxFlatParts);
  EXPECT_EQ(d.DroppedParts(), 45 - 36);
  EXPECT_FALSE(d.views[0].areas[4].parts[0].used());  // not kept where nothing shows it
}

TEST_F(EquipmentTest, ShippedFilesOfTheThreeBodies) {
  const struct {
    int model;
    int slotCount;
    QList<int> firstViewKinds;
    bool bodyHasWheel;
  } cases[] = {
      {0, 32, {0, 1, 2, 3}, true},
      {1, 30, {0, 1, 2}, false},
      {2, 30, {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    LoadShipped(c.model, {{11, QStringLiteral("")}, {2, QStringLiteral("Unmount")}});
    EXPECT_EQ(d.FlatCount(), c.slotCount);
    QList<int> kinds;
    for (const EquipmentArea& a : d.views[0].areas)
      if (a.used()) kinds << a.kind;
    EXPECT_EQ(kinds, c.firstViewKinds);  // the Ka7-A: Core second, Eyepiece third
    EXPECT_EQ(d.views[1].areas[0].name, QStringLiteral("Upper"));
    EXPECT_EQ(d.views[1].areas[1].name, QStringLiteral("Lower"));
    EXPECT_EQ(d.AreaOfKind(2)->name, QStringLiteral("Eyepiece"));
    EXPECT_EQ(d.FindItem(30) != nullptr, c.bodyHasWheel);
    EXPECT_EQ(d.FindItem(11)->chosen, 0);  // blank: not registered
    EXPECT_EQ(d.FindItem(2)->chosen, 1);   // "Unmount"
    // The upper tier: shown only on a stage-up body, its names prefixed.
    const EquipmentArea* upper = d.AreaOfKind(4);
    EXPECT_TRUE(upper->rect.isEmpty());
    EXPECT_EQ(upper->rect2, QRect(75, 50, 20, 15));
    EXPECT_EQ(d.FindItem(40)->displayName, QStringLiteral("EME0009 EPA0020"));
    EXPECT_EQ(d.FindItem(57)->displayName, QStringLiteral("EME0010 EPA0027"));
    // The last choice of an illuminator: "Others" without a name.
    const EquipmentPart* ill = d.FindItem(46);
    const EquipmentPartEntry& last = ill->entries[ill->OfferedCount() - 1];
    EXPECT_EQ(last.code, QStringLiteral("Others"));
    EXPECT_EQ(last.name, QString());
    EXPECT_EQ(last.kind, 1);
    // The commented module line is not read.
    for (int i = 0; i < d.FindItem(42)->OfferedCount(); ++i)
      EXPECT_NE(d.FindItem(42)->entries[i].code, CatalogueCode("ENA5210"));
  }
}

}  // namespace
