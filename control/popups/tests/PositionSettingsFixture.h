#pragma once
// A body with known catalogues for the per-position settings dialogs: three
// catalogue objectives (one with a DIC slider, one with the automatic
// correction collar), a user objective, filter cubes with their parts, a user
// cube whose parts are not in the catalogues, condensers, barrier filters and
// tube-base rings; a send service that keeps every metadata record.
#include <QList>

#include "FilterBandTable.h"
#include "PadsFixture.h"
#include "PartCodes.h"
#include "QmcRecords.h"

namespace popupstest {

class MetaRecorder : public padstest::Recorder {
 public:
  QList<QmcMetaData> meta;
  int MicSendMetaData(const QmcMetaData& m) override {
    meta << m;
    return 1;
  }
};

// The built-in table knows the long name of one cube.
class OneLongName : public FilterBandTable {
 public:
  QList<FilterTableName> Names() const override {
    return {{QStringLiteral("DAPI Wide"), QStringLiteral("U-DAPI")}, {QStringLiteral("GFP"), QStringLiteral("GFP")}};
  }
  bool GetSpectrum(const QString&, bool, int&, int&, int&, int&, int&, int&) const override { return false; }
};

inline QmcObjective Objective(const QString& code, const QString& series, double mag, double na,
                              const QString& prism = QString()) {
  QmcObjective o;
  o.sPartCode = code;
  o.sSeries = series;
  o.dMagnification = mag;
  o.dNA = na;
  o.sDICPrism = prism;
  return o;
}

inline QmcPositionName Name(const QString& name, const QString& description = QString()) {
  return QmcPositionName{name, description.isEmpty() ? name : description};
}

inline void FillCatalogues(QmcMetaData& m) {
  QmcCatalogue& k = m.sCatalogue;
  k.sObjectives = {QmcObjective{}, Objective("OBJ10", "Plan", 10, 0.3, "DIC10"),
                   Objective(PartCodeOf(PartRole::AutoCollarObjective1), "Apo", 40, 0.95),
                   Objective("OBJ60", "Apo", 60, 1.4)};
  k.sObjectives[0].dMagnification = 0;
  k.sObjectives[0].dNA = 0;
  m.sCustomCatalogue.sObjectives = {QmcObjective{}, Objective("MY20", "Mine", 20, 0.5)};
  k.sNames[QmcCatalogue::kFilterCubes] = {Name("-----", "-----:-----:-----"), Name("U-DAPI", "EX330-380:DM400:EM420"),
                                          Name("GFP", "EX470-495:DM505:EM510")};
  k.sNames[QmcCatalogue::kExFilters] = {Name("-----"), Name("EX330-380"), Name("EX470-495")};
  k.sNames[QmcCatalogue::kDichroicMirrors] = {Name("-----"), Name("DM400"), Name("DM505")};
  k.sNames[QmcCatalogue::kBarrierFilters] = {Name("-----"), Name("EM420"), Name("EM510"), Name("BA590")};
  m.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes] = {Name(""), Name("MyCy5", "EX620-650:DM400:EM670")};
  k.sNames[QmcCatalogue::kCondensers] = {Name("-----"), Name("PH1"), Name("DIC-N2")};
  m.sCustomCatalogue.sNames[QmcCatalogue::kCondensers] = {Name(" "), Name("MyRing")};
  m.sCustomCatalogue.sNames[QmcCatalogue::kBarrierFilters] = {Name("BA700")};
  k.sNames[QmcCatalogue::kExPhaseRings] = {Name("-----"), Name("PHC"), Name("PH3")};
  // Mounted: 10x at 1, 60x at 2, nothing registered at 3.
  m.sObjective[0] = k.sObjectives[1];
  m.sObjective[1] = k.sObjectives[3];
  m.sPositionName[kNameDICPrism][0] = Name("DIC10");
  m.sPositionName[kNameTurret1][0] = k.sNames[QmcCatalogue::kFilterCubes][1];
  m.sPositionName[kNameTurret2][0] = k.sNames[QmcCatalogue::kFilterCubes][2];
  m.sPositionName[kNameCondenser][1] = Name("ph1");
  m.sPositionName[kNameBarrier1][1] = Name("em420");
  m.sPositionName[kNameLightPath][0] = Name("EYE");
  m.sPositionName[kNameExPhase][1] = Name("ph3");
}

class PositionTest : public padstest::PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    SetMicSendService(&meta);
    FillCatalogues(g_sMetaData);
  }
  void TearDown() override {
    SetFilterBandTable(nullptr);
    PadsTest::TearDown();
  }
  MetaRecorder meta;
};

}  // namespace popupstest
