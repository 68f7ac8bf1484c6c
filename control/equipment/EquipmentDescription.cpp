/*
 * Turns a body model's INI file into views, areas and slots, and marks in each slot the part that
 * is mounted. The walk follows names: a view entry names a section, that section names area
 * sections, and those name slot sections; a run of views, areas or slots ends at its first empty
 * name. TakePartCodes has to come before Load, because Load matches the entries against
 * mountedCodes while it reads them. Load also fills flat_, the list of places that Flat and
 * FindItem go through, so a slot missing from it is out of their reach.
 */
#include "EquipmentDescription.h"

#include <QSettings>

#include "EquipmentRules.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "QmcDedicated.h"

namespace {

// A function-local static, so the source exists by its first use, whatever the order in which
// globals elsewhere are set up. An empty function stands for the language table.
EquipmentDescription::TextSource& Source() {
  static EquipmentDescription::TextSource source;
  return source;
}

// A value as the INI reader gives it: a value with commas is a list, one
// without a list of one text; a missing key a list of one empty text.
QStringList ReadList(QSettings& ini, const QString& key) {
  // QSettings splits an unquoted INI value at its commas, so "10,20,30,40" arrives as a list of
  // four texts while "Branch1" arrives as one plain text.
  const QVariant v = ini.value(key);
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  return QStringList{v.toString()};
}

// Puts back the commas that the INI reader split on, so a name or path holding one reads as a
// single text.
QString ReadText(QSettings& ini, const QString& key) { return ReadList(ini, key).join(QLatin1Char(',')); }

// x, y, w, h from the first four numbers; an empty rectangle when the value
// holds fewer (a number that does not parse counts as 0).
bool ReadRect(QSettings& ini, const QString& key, QRect* out) {
  QStringList fields = ReadList(ini, key);
  if (fields.size() == 1 && fields[0].trimmed().isEmpty()) fields.clear();
  if (fields.size() < 4) return false;
  int n[4];
  for (int i = 0; i < 4; ++i) n[i] = fields[i].trimmed().toInt();
  *out = QRect(n[0], n[1], n[2], n[3]);
  return true;
}

// Rect2 is the rectangle for the stage-up layout; a file that gives only Rect uses it for both
// layouts.
void ReadRects(QSettings& ini, const QString& section, QRect* rect, QRect* rect2) {
  if (!ReadRect(ini, section + QStringLiteral("/Rect"), rect)) *rect = QRect(0, 0, 0, 0);
  if (!ReadRect(ini, section + QStringLiteral("/Rect2"), rect2)) *rect2 = *rect;
}

struct SlotName {
  int kind;
  const char* section;
  int item;
  const char* key;
};
// Only kinds 0 to 3 are listed here; the tier areas, kinds 4 and 5, share kTierSlots.
const SlotName kSlots[] = {
    {0, "DIA_Lamp", 0, "EPA0001"},       {0, "Polarizer", 1, "EPA0002"},     {0, "Condenser", 2, "EPA0003"},
    {0, "Condenser_Lens", 3, "EPA0004"}, {0, "Light_Shield", 4, "EPA0005"},  {1, "Stage", 10, "EPA0006"},
    {1, "Nosepiece", 11, "EPA0007"},     {1, "FL_Turret_Upper", 12, "EPA0008"}, {1, "FL_Turret_Lower", 13, "EPA0009"},
    {1, "Analyzer", 14, "EPA0010"},      {2, "Tube", 20, "EPA0011"},         {2, "Tube_Base", 21, "EPA0012"},
    {3, "BA_Left", 30, "EPA0013"},       {3, "BA_Right", 31, "EPA0014"},
};
// The position here is part of the item number and of the language key, so a reorder renumbers
// slots: "Module2" at position 3 is item 43 in area 4, item 53 in area 5, and has key EPA0023 in
// both.
const char* const kTierSlots[] = {"Branch1",      "Branch2",      "Module1",      "Module2",     "Module3",
                                  "Field_Stop", "Illuminator1", "Illuminator2", "Illuminator3"};

}  // namespace

int EquipmentPart::OfferedCount() const {
  int n = 0;
  while (n < entries.size() && !entries[n].code.isEmpty()) ++n;
  return n;
}

QString EquipmentDescription::FileName(int bodyModel) {
  if (bodyModel == 0) return QStringLiteral("Equipment.ini");
  if (bodyModel == 1) return QStringLiteral("EquipmentKa7A.ini");
  return QStringLiteral("EquipmentKa7U.ini");
}

int EquipmentDescription::AreaKind(const QString& name) {
  static const char* const kNames[] = {"Pillar", "Core", "Eyepiece", "BA", "Upper", "Lower"};
  for (int k = 0; k < 6; ++k)
    if (name == QLatin1String(kNames[k])) return k;
  return -1;
}

int EquipmentDescription::ItemOfSlot(int areaKind, const QString& section) {
  if (areaKind == 4 || areaKind == 5) {
    for (int i = 0; i < 9; ++i)
      if (section == QLatin1String(kTierSlots[i])) return (areaKind == 4 ? 40 : 50) + i;
    return -1;
  }
  for (const SlotName& s : kSlots)
    if (s.kind == areaKind && section == QLatin1String(s.section)) return s.item;
  return -1;
}

QString EquipmentDescription::SlotNameKey(int item) {
  for (const SlotName& s : kSlots)
    if (s.item == item) return QString::fromLatin1(s.key);
  if ((item >= 40 && item <= 48) || (item >= 50 && item <= 58))
    return QStringLiteral("EPA%1").arg(20 + item % 10, 4, 10, QLatin1Char('0'));
  return {};
}

void EquipmentDescription::SetTextSource(TextSource source) { Source() = std::move(source); }

QString EquipmentDescription::Text(const QString& key) {
  if (Source()) return Source()(key);
  return LanguageTable::instance().Text(key);
}

// mountedCodes stays as it is: Load calls this first and still needs the codes from TakePartCodes.
void EquipmentDescription::Clear() {
  for (EquipmentView& v : views) v = EquipmentView{};
  flat_.clear();
  dropped_ = 0;
}

// Wipes the old codes first, so an item that GetEquipmentItems leaves out for this record matches
// no entry in Load and its slot stays at 0.
void EquipmentDescription::TakePartCodes(const QmcDedicated& dedicated) {
  for (QString& code : mountedCodes) code.clear();
  for (int item : GetEquipmentItems(dedicated))
    if (item >= 0 && item < kItemCount) mountedCodes[size_t(item)] = PartCodeOfItem(dedicated, item);
}

void EquipmentDescription::Load(const QString& path) {
  Clear();
  QSettings ini(path, QSettings::IniFormat);
  for (int v = 0; v < kMaxViews; ++v) {
    const QString viewName = ReadText(ini, QStringLiteral("View/%1").arg(v + 1));
    // An empty name ends the walk, so a gap hides what follows: with View/1 missing, View/2 is not
    // read.
    if (viewName.isEmpty()) break;
    EquipmentView& view = views[size_t(v)];
    view.name = viewName;
    view.image = ReadText(ini, viewName + QStringLiteral("/Image"));
    view.image2 = ReadText(ini, viewName + QStringLiteral("/Image2"));
    if (view.image2.isEmpty()) view.image2 = view.image;
    for (int a = 0; a < EquipmentView::kMaxAreas; ++a) {
      const QString areaName = ReadText(ini, viewName + QStringLiteral("/Area%1").arg(a + 1));
      if (areaName.isEmpty()) break;
      EquipmentArea& area = view.areas[size_t(a)];
      area.name = areaName;
      area.kind = AreaKind(areaName);
      area.image = ReadText(ini, areaName + QStringLiteral("/Image"));
      area.image2 = ReadText(ini, areaName + QStringLiteral("/Image2"));
      if (area.image2.isEmpty()) area.image2 = area.image;
      ReadRects(ini, areaName, &area.rect, &area.rect2);
      for (int p = 0; p < EquipmentArea::kMaxParts; ++p) {
        const QString section = ReadText(ini, areaName + QStringLiteral("/Parts%1").arg(p + 1));
        if (section.isEmpty()) break;
        EquipmentPart& part = area.parts[size_t(p)];
        part.section = section;
        // An unknown section gives -1: the slot is still listed, under its section name, but no
        // mounted code can be matched to it.
        part.item = ItemOfSlot(area.kind, section);
        const QString key = SlotNameKey(part.item);
        part.displayName = key.isEmpty() ? QString() : Text(key);
        if (part.displayName.isEmpty()) part.displayName = section;
        // Both tiers use the same slot keys, so the tier word in front is what tells their names
        // apart.
        if (areaName == QLatin1String("Upper"))
          part.displayName = Text(QStringLiteral("EME0009")) + QLatin1Char(' ') + part.displayName;
        else if (areaName == QLatin1String("Lower"))
          part.displayName = Text(QStringLiteral("EME0010")) + QLatin1Char(' ') + part.displayName;
        ReadRects(ini, section, &part.rect, &part.rect2);
        part.chosen = 0;
        part.entries.resize(EquipmentPart::kMaxEntries);
        // Key n becomes index n - 1, so key "1" is the not registered entry and key "2" is
        // "Unmount". A mounted code found at key 5 gives chosen 4; one found nowhere leaves chosen
        // at 0.
        for (int n = 1; n <= EquipmentPart::kMaxEntries; ++n) {
          const QStringList fields = ReadList(ini, section + QLatin1Char('/') + QString::number(n));
          EquipmentPartEntry& entry = part.entries[n - 1];
          entry.code = fields.value(0).trimmed();
          const QString textId = fields.value(1).trimmed();
          entry.name = textId.isEmpty() ? QString() : Text(textId);
          entry.kind = fields.size() >= 3 ? fields[2].trimmed().toInt() : 0;
          // A later choice with the mounted code wins over an earlier one.
          if (!entry.code.isEmpty() && part.item >= 0 && part.item < kItemCount &&
              mountedCodes[size_t(part.item)] == entry.code)
            part.chosen = n - 1;
        }
        if (flat_.size() < kMaxFlatParts) {
          flat_.append(Ref{v, a, p});
        } else {
          // Shown nowhere and never sent: the file has more slots than the editor holds.
          ++dropped_;
          // Emptying the place makes used() false, so the area does not offer a slot that Flat and
          // FindItem cannot reach.
          part = EquipmentPart{};
          g_LogWriter.writeLine(QStringLiteral("[[E]] EquipmentDescription::Load  slot %1 of %2 left out (over %3)")
                                    .arg(section, areaName)
                                    .arg(kMaxFlatParts),
                                1);
        }
      }
    }
  }
}

// The pointer leads into views, and the next Clear or Load replaces what it points to.
const EquipmentPart* EquipmentDescription::FindItem(int item) const {
  for (const Ref& r : flat_)
    if (Part(r).item == item) return &Part(r);
  return nullptr;
}

EquipmentPart* EquipmentDescription::FindItem(int item) {
  return const_cast<EquipmentPart*>(static_cast<const EquipmentDescription*>(this)->FindItem(item));
}

const EquipmentArea* EquipmentDescription::AreaOfKind(int kind) const {
  if (kind < 0 || kind > 5) return nullptr;
  const EquipmentView& view = views[kind >= 4 ? 1 : 0];
  // By kind rather than by place, so a file that lists its areas in another
  // order still shows each area where it belongs.
  for (const EquipmentArea& area : view.areas)
    if (area.used() && area.kind == kind) return &area;
  return nullptr;
}

EquipmentArea* EquipmentDescription::AreaOfKind(int kind) {
  return const_cast<EquipmentArea*>(static_cast<const EquipmentDescription*>(this)->AreaOfKind(kind));
}
