#pragma once
// The objective records and the other optics names as the two optics dialogs
// edit them: catalogue files, a private copy of the name slots, and the write
// back on "Update".
#include <array>
#include <string>
#include <vector>

#include "SimData.h"

namespace ka7::simwin {

inline constexpr int kCatalogueMax = 300;

// "%programdata%\Orvel\Shared\Data\Ka7\<name>" on this system.
std::string CataloguePath(const char* fileName);

// ObjectiveNames.txt: lines whose column 0 is not empty, the first of them a
// header; each kept line without its leading white space. A catalogue file over
// 4 MiB (here and below) is not used: no entries.
std::vector<std::string> ReadObjectiveCatalogue(const std::string& path);
// Condensers.txt and the like: (short, long) per line whose column 0 is not
// empty; a long name starting "---" is left out when skipDashes is set.
struct NameItem {
  std::string shortName, longName;
};
std::vector<NameItem> ReadNameCatalogue(const std::string& path, bool skipDashes);

// What the objective dialog shows of one position.
struct ObjectiveView {
  std::string order, magnification, aperture;
  int zlkIndex = 0;  // list index (code - 1), -1 none
  std::string model, workingDistance, usage, type, extra;
  int collarIndex = 0;  // -1 none
  int mask = 0;
  std::string ph, exph, dic, dicSlider, dicHr, dicSliderHr;
  int dfIndex = 0;  // -1 none
  std::string vrex;
};

ObjectiveView ParseObjective(const std::string& first, const std::string& second);
// The two records from a catalogue line.
ObjectiveView ObjectiveFromCatalogue(const std::string& line);
void BuildObjectiveRecords(const ObjectiveView& v, std::string* first, std::string* second);

class CObjectiveModel {
 public:
  explicit CObjectiveModel(sim::CKa7SimData& s) : s_(s) { Reload(); }
  void Reload();  // "Default": the store's records again
  ObjectiveView Show(int p) const;
  void Store(int p, const ObjectiveView& v);
  // "Update": the ten slots of both records, the enable codes, the change mark.
  void Update();
  const std::string& First(int p) const { return first_[static_cast<size_t>(p - 1)]; }
  const std::string& Second(int p) const { return second_[static_cast<size_t>(p - 1)]; }

 private:
  sim::CKa7SimData& s_;
  std::array<std::string, 10> first_, second_;
};

// The six name groups of the other optics dialog.
struct NameGroup {
  const char* title;
  int table;      // image offset of slot 1
  int positions;  // shown positions
  int livePos;    // live position field
  int markBit;    // first-group change bit of group 0
};
extern const NameGroup kNameGroups[6];

class COtherNamesModel {
 public:
  explicit COtherNamesModel(sim::CKa7SimData& s);
  // (short, long) of a group's position (1-based).
  NameItem Show(int group, int pos) const;
  // Trimmed, short cut to 10 and long to 30, stored as a pair.
  void Store(int group, int pos, const std::string& shortName, const std::string& longName);
  void Update();
  // The position a group opens at: the unit's position, at least 1.
  int OpeningPosition(int group) const;

 private:
  sim::CKa7SimData& s_;
  std::array<std::array<std::string, 10>, 6> slots_;
};

}  // namespace ka7::simwin
