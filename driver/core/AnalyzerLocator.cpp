/*
 * Matches the position names in the metadata record against a short run of reference names and
 * remembers which turret and entry matched. Preferences and references have to be set and
 * MatchCurrentObjective run before AnalyzerInPath can report anything but 0. After that,
 * AnalyzerInPath only compares turret positions with the stored entry and keeps a return position
 * up to date. The setters, the matching and the queries on the stored place share their state
 * under lock_.
 */
#include "AnalyzerLocator.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace ka7::driver {
namespace {

// The filter turrets' position records and physical ranges in MIC_METADATA.
constexpr size_t kTurretNames[2] = {2184, 2824};
constexpr size_t kTurretRange[2] = {9296, 9312};
constexpr int kTurretRecords = 8;

std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return s;
}

}  // namespace

void AnalyzerLocator::SetPreferences(int turret1, int turret2) {
  std::lock_guard<std::mutex> l(lock_);
  preference_[0] = turret1;
  preference_[1] = turret2;
}

void AnalyzerLocator::SetReference(int index, const OpticsNameRecord& record) {
  if (index < 0 || index >= kReferenceCount) return;
  std::lock_guard<std::mutex> l(lock_);
  references_[index] = record;
}

void AnalyzerLocator::SetReferenceIndex(int index) {
  std::lock_guard<std::mutex> l(lock_);
  referenceIndex_ = index;
}

bool AnalyzerLocator::MatchesAt(const OpticsNameRecord& position, int index) const {
  if (index < 0 || index >= kReferenceCount) return false;
  std::u16string name(position.name, position.name + 10);
  // When all ten units are used there is no NUL: find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find(u'\0'));
  while (!name.empty() && (name.back() == u' ' || name.back() < 16)) name.pop_back();
  const char16_t* code = references_[index].code;
  std::u16string reference(code, code + 10);
  reference = reference.substr(0, reference.find(u'\0'));
  // An empty reference names nothing: it would take every empty position for the analyzer.
  if (reference.empty()) return false;
  return Upper(name) == Upper(reference);
}

// Takes no lock of its own: Search calls it while MatchCurrentObjective holds lock_, and a
// std::mutex must not be locked twice by one thread.
bool AnalyzerLocator::NameMatchesReference(const OpticsNameRecord& position) const {
  for (int i = 0; i < kReferenceRun; ++i)
    if (MatchesAt(position, referenceIndex_ + i)) return true;
  return false;
}

bool AnalyzerLocator::Search(int turret, const MIC_METADATA& metadata) {
  // Set before the outcome is known, so a failed search also leaves its turret here; only entry >
  // 0 marks a find.
  place_.list = turret;
  const auto* base = reinterpret_cast<const uint8_t*>(&metadata) + kTurretNames[turret - 1];
  for (int n = 1; n <= kTurretRecords; ++n) {
    OpticsNameRecord r;
    std::memcpy(&r, base + (n - 1) * sizeof r, sizeof r);
    if (NameMatchesReference(r)) {
      place_.entry = n;
      return true;
    }
  }
  return false;
}

void AnalyzerLocator::MatchCurrentObjective(const MIC_METADATA& metadata) {
  std::lock_guard<std::mutex> l(lock_);
  // Cleared first, so that a record without a match does not leave the entry of an earlier one
  // standing.
  place_.entry = 0;
  for (int t = 0; t < 2; ++t) {
    int32_t range[2];
    std::memcpy(range, reinterpret_cast<const uint8_t*>(&metadata) + kTurretRange[t], sizeof range);
    lowest_[t] = range[0];
    highest_[t] = range[1];
  }
  // With p1 = 1 turret 1 goes first and turret 2 is the fallback. With p1 = 2, p2 = 2 only turret
  // 2 is searched; p1 = 0, p2 = 2 falls back to turret 1. With both 0 nothing is searched and
  // entry stays 0.
  const int p1 = preference_[0], p2 = preference_[1];
  if (p1 == 1) {
    if (!Search(1, metadata)) Search(2, metadata);
  } else if (p2 != 0) {
    if (!Search(2, metadata) && (p2 == 1 || p1 == 0)) Search(1, metadata);
  } else if (p1 != 0) {
    if (!Search(1, metadata)) Search(2, metadata);
  }
}

int AnalyzerLocator::AnalyzerInPath(int turret1Position, int turret2Position) {
  std::lock_guard<std::mutex> l(lock_);
  int result = 0;
  if ((place_.list == 1 || place_.list == 2) && place_.entry > 0) {
    const int t = place_.list - 1;
    const int p = place_.list == 1 ? turret1Position : turret2Position;
    if (p == place_.entry) {
      result = 1;
    } else if (p != 0) {
      place_.returnPosition = p;
    }
    // Going back to the analyzer's own entry would not take it out, so the neighbour is used:
    // entry 3 gives 4, while entry 6 with a highest position of 6 gives 7 and wraps to the lowest.
    if (place_.returnPosition == 0 || place_.returnPosition == place_.entry) {
      place_.returnPosition = place_.entry + 1;
      if (place_.returnPosition > highest_[t]) place_.returnPosition = lowest_[t];
    }
  }
  place_.last = result;
  return result;
}

AnalyzerLocator::Place AnalyzerLocator::place() const {
  std::lock_guard<std::mutex> l(lock_);
  return place_;
}

bool AnalyzerLocator::Known() const {
  std::lock_guard<std::mutex> l(lock_);
  return (place_.list == 1 || place_.list == 2) && place_.entry > 0;
}

}  // namespace ka7::driver
