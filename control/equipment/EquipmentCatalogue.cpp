#include "EquipmentCatalogue.h"

#include <QHash>

namespace {
const CatalogueEntry kEntries[] = {
    {"ENA0001", "LHD10500"},  // LED lamp house
    {"ENA0002", "LHD10400"},  // Pre-centred lamp house
    {"ENA0003", "LHD10600"},  // High-colour-rendering LED lamp house
    {"ENA0101", "PLZ10110"},  // DIC polarizer
    {"ENA0102", "PLZ10120"},  // Intelligent polarizer
    {"ENA0103", "PLZ10130"},  // Vrex polarizer
    {"ENA0201", "CND10220"},  // HNA condenser slider
    {"ENA0202", "CND10210"},  // ELWD-S condenser
    {"ENA0203", "CND10230"},  // Condenser turret
    {"ENA0204", "CND10240"},  // Intelligent condenser turret
    {"ENA0205", "CND10250"},  // Motorized condenser turret
    {"ENA0301", "CNL10310"},  // HNA dry lens
    {"ENA0302", "CNL10320"},  // HNA oil lens
    {"ENA0303", "CNL10330"},  // ELWD lens
    {"ENA0304", "CNL10340"},  // LWD lens
    {"ENA0305", "CNL10360"},  // Vrex lens
    {"ENA0306", "CNL10350"},  // CLWD lens
    {"ENA0307", "CNL10370"},  // Dark-field lens (oil)
    {"ENA0308", "CNL10380"},  // Dark-field lens (dry)
    {"ENA0401", "CSH10410"},  // ELWD contrast shield
    {"ENA0402", "CSH10420"},  // Contrast shield
    {"ENA1001", "STG10100"},  // Motorized stage
    {"ENA1002", "STG10110"},  // Motorized stage with encoders
    {"ENA1003", "STG10200"},  // Plain stage
    {"ENA1004", "STG10210"},  // Ceramic-coated stage
    {"ENA1005", "STG10220"},  // Rotating stage
    {"ENA1101", "NSP11010"},  // Sextuple nosepiece
    {"ENA1102", "NSP11020"},  // DIC sextuple nosepiece
    {"ENA1103", "NSP11030"},  // Intelligent DIC nosepiece
    {"ENA1104", "NSP11040"},  // Motorized DIC nosepiece
    {"ENA1105", "ZLK11110"},  // ZLK nosepiece
    {"ENA1106", "ZLK11120"},  // ZLK nosepiece MP
    {"ENA1107", "ZLK11130"},  // ZLK nosepiece for the automatic collar
    {"ENA1201", "FTI11210"},  // Intelligent filter turret
    {"ENA1202", "FTM11220"},  // Motorized filter turret
    {"ENA1203", "FTM11230"},  // Motorized HQ filter turret
    {"ENA1204", "FTB11240"},  // Stage-up barrier filter wheel
    {"ENA1205", "FTM11250"},  // Motorized six-position filter turret
    {"ENA1206", "FTM11260"},  // Motorized quad filter turret
    {"ENA1301", "ANL11410"},  // Analyzer
    {"ENA2001", "TUB12010"},  // Binocular tube
    {"ENA2002", "TUB12020"},  // Trinocular tube
    {"ENA2101", "TBB12110"},  // Tube base
    {"ENA2102", "TBM12110"},  // Motorized tube base for external phase contrast
    {"ENA2103", "TBP12120"},  // Tube base with camera port
    {"ENA2104", "TBA12130"},  // Assist tube base
    {"ENA3001", "BAW11310"},  // Motorized barrier filter wheel
    {"ENA5001", "EMB20020"},  // Motorized main branch
    {"ENA5002", "EMB20010"},  // Main branch
    {"ENA5003", "EMB20040"},  // Fixed main branch
    {"ENA5004", "EFM20160"},  // Simple epi-FL attachment
    {"ENA5005", "EBP20050"},  // Back port unit
    {"ENA5101", "EMB20030"},  // Motorized sub branch
    {"ENA5102", "EMB20060"},  // Sub branch
    {"ENA5201", "EFM20110"},  // Epi-FL module
    {"ENA5202", "EFM20130"},  // Epi-FL module for large field
    {"ENA5203", "ETM20210"},  // TIRF module
    {"ENA5204", "ETM20230"},  // Tovrel TIRF module
    {"ENA5205", "ESM20410"},  // Halvek module
    {"ENA5206", "EMM20330"},  // DMD module
    {"ENA5207", "EMM20340"},  // FRAP module
    {"ENA5208", "ETM20220"},  // Pelvar motorized TIRF module
    {"ENA5209", "EFM20120"},  // Epi-FL module type 2
    {"ENA5210", "EFM20170"},  // FL module L type 2
    {"ENA5301", "EFS20510"},  // Field stop
    {"ENA5302", "EFS20520"},  // Field stop slider
    {"ENA5303", "EFS20530"},  // Field stop for large field
    {"ENA5401", "ILF15410"},  // Fervolux fibre illuminator
    {"ENA5402", "ILF15420"},  // Fervolux illuminator (controllable)
    {"ENA5403", "ILL15430"},  // X-PRONO LED illuminator
    {"ENA5404", "ILH15460"},  // Mercury lamp house
    {"ENA5405", "ILH15470"},  // Mercury lamp house with back mirror
    {"ENA5406", "ILB15440"},  // Brisa LED illumination system
    {"ENA5407", "EFM20150"},  // Epi-FL module type 3
};
}  // namespace

const QList<CatalogueEntry>& CatalogueEntries() {
  static const QList<CatalogueEntry> entries(std::begin(kEntries), std::end(kEntries));
  return entries;
}

QString CatalogueCode(const char* textId) {
  static const QHash<QString, QString> byId = [] {
    QHash<QString, QString> out;
    for (const CatalogueEntry& e : kEntries) out.insert(QString::fromLatin1(e.textId), QString::fromLatin1(e.code));
    return out;
  }();
  return byId.value(QString::fromLatin1(textId));
}
