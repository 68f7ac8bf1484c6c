#pragma once
// The equipment description file of a body model: its views (whole-body
// pictures), the touch areas on them, the slots of each area and the parts a
// slot may hold. Read with Qt's INI reader; what the file lacks reads as empty
// and ends the walk that reads it.
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

struct QmcDedicated;

struct EquipmentPartEntry {
  QString code;
  QString name;
  int kind = 0;  // bits: 1 by hand, 2 motorized, 4 intelligent
};

struct EquipmentPart {
  static constexpr int kMaxEntries = 99;
  int item = 0;
  QString section;
  QString displayName;
  QRect rect, rect2;
  QList<EquipmentPartEntry> entries;  // kMaxEntries once loaded; free ones have an empty code
  int chosen = 0;                     // 0 not registered, 1 "Unmount"

  bool used() const { return !section.isEmpty(); }
  // Entries offered: up to the first one whose code is empty.
  int OfferedCount() const;
  const EquipmentPartEntry* ChosenEntry() const {
    return chosen >= 0 && chosen < entries.size() ? &entries[chosen] : nullptr;
  }
  QString ChosenCode() const { return ChosenEntry() ? ChosenEntry()->code : QString(); }
  const QRect& RectFor(bool stageUp) const { return stageUp ? rect2 : rect; }
};

struct EquipmentArea {
  static constexpr int kMaxParts = 9;
  int kind = 0;  // 0 Pillar .. 5 Lower, -1 unknown
  QString name;
  QString image, image2;
  QRect rect, rect2;
  std::array<EquipmentPart, kMaxParts> parts;

  bool used() const { return !name.isEmpty(); }
  const QRect& RectFor(bool stageUp) const { return stageUp ? rect2 : rect; }
};

struct EquipmentView {
  static constexpr int kMaxAreas = 9;
  QString name;
  QString image, image2;
  std::array<EquipmentArea, kMaxAreas> areas;

  bool used() const { return !name.isEmpty(); }
};

class EquipmentDescription {
 public:
  static constexpr int kMaxViews = 2;
  static constexpr int kMaxFlatParts = 36;
  static constexpr int kItemCount = 100;

  // The file of a body model (0 Ka7-E, 1 Ka7-A, else Ka7-U).
  static QString FileName(int bodyModel);
  // Area kind of an area section name; -1 for an unknown one.
  static int AreaKind(const QString& name);
  // Slot number of (area kind, slot section); -1 for a pair not known.
  static int ItemOfSlot(int areaKind, const QString& section);
  // Language key of a slot's shown name; empty when it has none.
  static QString SlotNameKey(int item);

  // Where shown names come from (the language table by default); tests
  // and tools may set their own.
  using TextSource = std::function<QString(const QString& key)>;
  static void SetTextSource(TextSource source);
  static QString Text(const QString& key);

  void Clear();
  // Reads `path`; the caller fills mountedCodes first (TakePartCodes).
  void Load(const QString& path);
  void TakePartCodes(const QmcDedicated& dedicated);

  std::array<EquipmentView, kMaxViews> views;
  std::array<QString, kItemCount> mountedCodes;

  // Every slot in reading order (view, area, slot), at most kMaxFlatParts.
  int FlatCount() const { return int(flat_.size()); }
  EquipmentPart& Flat(int n) { return Part(flat_[n]); }
  const EquipmentPart& Flat(int n) const { return Part(flat_[n]); }
  // The first slot of an item; null when the file has none.
  const EquipmentPart* FindItem(int item) const;
  EquipmentPart* FindItem(int item);
  // Slots the file held beyond kMaxFlatParts (left out and logged).
  int DroppedParts() const { return dropped_; }
  // The area of a kind: view 1 for kinds 4 and 5, else view 0; index = kind
  // (minus 4 in view 1). Null when that place is free.
  const EquipmentArea* AreaOfKind(int kind) const;
  EquipmentArea* AreaOfKind(int kind);

 private:
  struct Ref {
    int view, area, part;
  };
  EquipmentPart& Part(const Ref& r) { return views[r.view].areas[r.area].parts[r.part]; }
  const EquipmentPart& Part(const Ref& r) const { return views[r.view].areas[r.area].parts[r.part]; }
  QList<Ref> flat_;
  int dropped_ = 0;
};
