/*
 * Converts the optics text records of the store's image into editable values and back, and reads
 * the catalogue files that offer ready entries. Both models work on a private copy: construction
 * fills it from the image, Show parses a slot of it, Store rebuilds a slot in it. The store sees
 * none of this until Update, which writes the slots back, sets the change marks and then signals
 * once. Catalogue lines go through the same parser as stored records, so both yield the same view.
 */
#include "SimOpticsRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "SimEditField.h"
#include "SimMainActions.h"
#include "SimUtil.h"

namespace ka7::simwin {

using namespace sim::lv;
namespace img = sim::img;

namespace {

// Only spaces and tabs count as white space; a text of nothing else gives an empty string.
std::string TrimLeading(const std::string& s) {
  size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
  return s.substr(a);
}

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// A decimal number of the catalogue or a record; one outside 32 bits cannot be
// read and counts as 0, like any other text that is no number.
int ToInt(const std::string& s) {
  const long v = std::strtol(s.c_str(), nullptr, 10);
  // With a 64-bit long, "3000000000" parses but exceeds INT32_MAX, so the result is 0 and not a
  // wrapped negative number.
  return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int>(v);
}

// A catalogue is a few hundred short lines. The driver leaves one over 4 MiB
// unused, and so do the dialogs: reading it whole would only take memory.
constexpr long kCatalogueFileMax = 4 * 1024 * 1024;

// Appends the lines to out. False means an empty path, a file that does not open or one over the
// limit, and out then gains no lines.
bool ReadLines(const std::string& path, std::vector<std::string>* out) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) {
    // The position after each read serves as the size check, so reading stops soon after the limit
    // is passed. The lines gathered so far are dropped, since half a catalogue would look like a
    // whole one.
    if (std::ftell(f) > kCatalogueFileMax) {
      sim::SimLog("optics catalogue %s is larger than %ld bytes; it is not used", path.c_str(), kCatalogueFileMax);
      out->clear();
      std::fclose(f);
      return false;
    }
    // The file is opened in binary mode, so a CR before the line feed is still there and has to be
    // removed here.
    std::string l(buf);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out->push_back(l);
  }
  std::fclose(f);
  return true;
}

// The event is set even without a window. The handle is loaded once, so the pointer tested is the
// one used, and a message number of 0 means nothing is posted.
void Signal(sim::CKa7SimData& s) {
  s.ChangeEvent.Set();
  if (sim::ISimWindowSink* w = s.WindowHandle.load()) {
    if (s.StatusChangedMsg) w->PostMessage(s.StatusChangedMsg);
    if (s.RefreshAllMsg) w->PostMessage(s.RefreshAllMsg);
  }
}

}  // namespace

std::string CataloguePath(const char* fileName) {
  return simsetup::MakeProgramDataPath((std::string("\\Orvel\\Shared\\Data\\Ka7\\") + fileName).c_str());
}

std::vector<std::string> ReadObjectiveCatalogue(const std::string& path) {
  std::vector<std::string> lines, out;
  if (!ReadLines(path, &lines)) return out;
  bool header = true;
  for (const std::string& l : lines) {
    if (ExtractField(l, 0).empty() || TrimLeading(ExtractField(l, 0)).empty()) continue;
    // The header is the first line with text in column 0, so blank lines above it do not use up
    // the skip.
    if (header) {
      header = false;
      continue;
    }
    if (static_cast<int>(out.size()) >= kCatalogueMax) break;
    out.push_back(TrimLeading(l));
  }
  return out;
}

// Unlike the objective catalogue there is no header: the first line with a short name is already
// an entry.
std::vector<NameItem> ReadNameCatalogue(const std::string& path, bool skipDashes) {
  std::vector<std::string> lines;
  std::vector<NameItem> out;
  if (!ReadLines(path, &lines)) return out;
  for (const std::string& l : lines) {
    NameItem it{TrimLeading(ExtractField(l, 0)), TrimLeading(ExtractField(l, 1))};
    if (it.shortName.empty()) continue;
    // rfind with position 0 can match only at the start, so this is a prefix test. The entry
    // itself stays, with its short name alone.
    if (skipDashes && it.longName.rfind("---", 0) == 0) it.longName.clear();
    out.push_back(it);
    if (static_cast<int>(out.size()) >= kCatalogueMax) break;
  }
  return out;
}

ObjectiveView ParseObjective(const std::string& a, const std::string& b) {
  ObjectiveView v;
  v.order = ExtractField(a, 0);
  v.magnification = ExtractField(a, 1);
  v.aperture = ExtractField(a, 2);
  const int zlkCode = ToInt(ExtractField(a, 3));
  // The record holds a code from 1 and the list an index from 0: code 3 becomes index 2, while 0
  // or text that is no number becomes -1, no selection.
  v.zlkIndex = zlkCode > 0 ? zlkCode - 1 : -1;
  v.model = ExtractField(a, 4);
  v.workingDistance = ExtractField(a, 5);
  v.usage = ExtractField(a, 6);
  v.type = ExtractField(a, 7);
  v.extra = ExtractField(a, 8);
  v.collarIndex = ToInt(ExtractField(b, 0));
  v.mask = ToInt(ExtractField(b, 1));
  v.ph = ExtractField(b, 2);
  v.exph = ExtractField(b, 3);
  v.dic = ExtractField(b, 4);
  v.dicSlider = ExtractField(b, 5);
  v.dicHr = ExtractField(b, 6);
  v.dicSliderHr = ExtractField(b, 7);
  v.dfIndex = ToInt(ExtractField(b, 8));
  v.vrex = ExtractField(b, 9);
  return v;
}

ObjectiveView ObjectiveFromCatalogue(const std::string& l) {
  auto c = [&l](int n) { return TrimLeading(ExtractField(l, n)); };
  // Columns: 0 order, 1 model list, 2 type list, 3 usage, 6 magnification, 7 NA,
  // 8 working distance, 9 focus-holding code, 10 collar, 11 mask (hex), 12-17
  // module names, 18 dark field, 19 Vrex, 20 further data. A record built from
  // an entry takes column 2 as its model and column 1 as its type.
  std::string first = c(0) + "," + c(6) + "," + c(7) + "," + c(9) + "," + c(2) + "," + c(8) + "," + c(3) + "," +
                      c(1) + "," + c(20);
  // The catalogue gives the mask in hex but ParseObjective reads decimal, so 1F has to enter the
  // record as 31.
  std::string second = c(10) + "," + std::to_string(simsetup::HexToUInt(c(11).c_str()));
  // Column n lands in field n - 10: 12 becomes field 2 (ph), 18 field 8 (dfIndex) and 19 field 9
  // (vrex).
  for (int n = 12; n <= 19; ++n) second += "," + c(n);
  return ParseObjective(first, second);
}

// The inverse of ParseObjective, so field order and the index shift must match it: index 2 is
// written as 3, and -1 as 0. Each text but extra is cut to its width. The fields before extra take
// at most 62 characters with their commas, so the cut to 127 can shorten only extra.
void BuildObjectiveRecords(const ObjectiveView& v, std::string* first, std::string* second) {
  auto f = [](const std::string& s, size_t w) { return Cut(TrimLeading(s), w); };
  *first = f(v.order, 8) + "," + f(v.magnification, 5) + "," + f(v.aperture, 5) + "," +
           std::to_string(v.zlkIndex < 0 ? 0 : v.zlkIndex + 1) + "," + f(v.model, 14) + "," +
           f(v.workingDistance, 4) + "," + f(v.usage, 4) + "," + f(v.type, 4) + "," + v.extra;
  *second = std::to_string(v.collarIndex) + "," + std::to_string(v.mask) + "," + f(v.ph, 7) + "," + f(v.exph, 4) +
            "," + f(v.dic, 2) + "," + f(v.dicSlider, 8) + "," + f(v.dicHr, 2) + "," + f(v.dicSliderHr, 10) + "," +
            std::to_string(v.dfIndex) + "," + Cut(v.vrex, 3);
  // A slot holds 127 characters and its terminator.
  if (first->size() > 127) first->resize(127);
  if (second->size() > 127) second->resize(127);
}

// Replaces the whole private copy, so edits stored since the last Update are lost. All ten slots
// are read although Store changes only the first six; Update can then write the others back as
// they were read.
void CObjectiveModel::Reload() {
  for (int n = 0; n < 10; ++n) {
    first_[static_cast<size_t>(n)] = s_.ImgText(img::ObjectiveNames + img::NameSlot * n, img::NameSlot);
    second_[static_cast<size_t>(n)] = s_.ImgText(img::ObjectiveNames2 + img::NameSlot * n, img::NameSlot);
  }
}

// p counts from 1 and must lie in 1..10, because First and Second index the arrays with p - 1
// unchecked.
ObjectiveView CObjectiveModel::Show(int p) const { return ParseObjective(First(p), Second(p)); }

void CObjectiveModel::Store(int p, const ObjectiveView& v) {
  if (p < 1 || p > 6) return;
  BuildObjectiveRecords(v, &first_[static_cast<size_t>(p - 1)], &second_[static_cast<size_t>(p - 1)]);
}

void CObjectiveModel::Update() {
  for (int n = 0; n < 10; ++n) {
    s_.SetImgText(img::ObjectiveNames + img::NameSlot * n, img::NameSlot, first_[static_cast<size_t>(n)]);
    s_.SetImgText(img::ObjectiveNames2 + img::NameSlot * n, img::NameSlot, second_[static_cast<size_t>(n)]);
  }
  // The number is taken from field 3 of the finished record, so it agrees with the text just
  // written: the code from 1, or 0 for none.
  for (int n = 0; n < 6; ++n)
    s_.SetImg(img::ObjectiveExtraValue + 4 * n, ToInt(TrimLeading(ExtractField(first_[static_cast<size_t>(n)], 3))));
  // Bit 0 stands for the objectives; the name groups use bits 1 to 6. The mark comes before the
  // signal, so whoever the event wakes finds it set.
  s_.MarkChangedGr1(0, 0, true);
  Signal(s_);
}

// The row number is the group index used throughout COtherNamesModel and its slots. Mark bits do
// not follow row order: the first row has bit 6.
const NameGroup kNameGroups[6] = {
    {"Optical Path", img::LightPath_Prism, 4, st::LightPath_Pos, 6},
    {"Condenser", img::CondenserNames, 7, st::Condenser_Pos, 1},
    {"FL1", img::FilterBlock1_Names, 6, st::Turret1_Pos, 2},
    {"FL2", img::FilterBlock2_Names, 6, st::Turret2_Pos, 3},
    {"BA1", img::Ba1Filter_Names, 7, st::FilterwheelBarrier1_Pos, 4},
    {"BA2", img::Ba2Filter_Names, 7, st::FilterwheelBarrier2_Pos, 5},
};

COtherNamesModel::COtherNamesModel(sim::CKa7SimData& s) : s_(s) {
  for (int g = 0; g < 6; ++g)
    for (int n = 0; n < 10; ++n)
      slots_[static_cast<size_t>(g)][static_cast<size_t>(n)] =
          s_.ImgText(kNameGroups[g].table + img::NameSlot * n, img::NameSlot);
}

// The record keeps the long name in field 0 and the short one in field 1, the reverse of NameItem.
// pos must be 1..10.
NameItem COtherNamesModel::Show(int g, int pos) const {
  const std::string& rec = slots_[static_cast<size_t>(g)][static_cast<size_t>(pos - 1)];
  return {ExtractField(rec, 1), ExtractField(rec, 0)};
}

// Trimming comes before cutting, so blanks at the start do not use up the width.
void COtherNamesModel::Store(int g, int pos, const std::string& shortName, const std::string& longName) {
  if (pos < 1 || pos > 10) return;
  slots_[static_cast<size_t>(g)][static_cast<size_t>(pos - 1)] =
      JoinNamePair(Cut(Trim(longName), 30), Cut(Trim(shortName), 10));
}

// Clamps the live position to the shown ones: with 7 positions, 0 opens at 1 and 9 at 7.
int COtherNamesModel::OpeningPosition(int g) const {
  const int p = s_.Live(kNameGroups[g].livePos);
  return p < 1 ? 1 : p > kNameGroups[g].positions ? kNameGroups[g].positions : p;
}

void COtherNamesModel::Update() {
  for (int g = 0; g < 6; ++g) {
    // All ten slots go back, also those beyond the group's shown positions, and each group is
    // marked whether or not it was edited.
    for (int n = 0; n < 10; ++n)
      s_.SetImgText(kNameGroups[g].table + img::NameSlot * n, img::NameSlot,
                    slots_[static_cast<size_t>(g)][static_cast<size_t>(n)]);
    s_.MarkChangedGr1(0, kNameGroups[g].markBit, true);
  }
  Signal(s_);
}

}  // namespace ka7::simwin
