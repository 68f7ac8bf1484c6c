#pragma once
// Where the analyzer cube sits: which filter turret holds it and at which
// position, found by its name among the turrets' position records, so that the
// analyzer can be reported from the turret positions and moved by turning that turret.
#include "Ka7_Mic_Driver.h"
#include "MicDeviceBase.h"

#include <cstdint>
#include <mutex>

namespace ka7::driver {

class AnalyzerLocator {
 public:
  static constexpr int kReferenceCount = 100;
  // A position is the analyzer when its name is one of the references from the index on.
  static constexpr int kReferenceRun = 3;
  struct Place {
    int list = 0;            // 0 none, 1 filter turret 1, 2 filter turret 2
    int entry = 0;           // the position holding the analyzer, 0 none
    int returnPosition = 0;  // where the turret goes when the analyzer is taken out
    int last = 0;            // analyzer in (1) or out (0) at the last evaluation
  };

  // Which turret to search first: the two preference words of the alignment table.
  void SetPreferences(int turret1, int turret2);
  // The name records the analyzer is recognised by, and the index of the first one.
  void SetReference(int index, const OpticsNameRecord& record);
  void SetReferenceIndex(int index);

  // Finds the analyzer among the turrets' position records of the metadata record.
  void MatchCurrentObjective(const MIC_METADATA& metadata);
  bool NameMatchesReference(const OpticsNameRecord& position) const;
  // 1 when the turret holding the analyzer stands at it, else 0.
  int AnalyzerInPath(int turret1Position, int turret2Position);
  Place place() const;
  bool Known() const;

 private:
  bool Search(int turret, const MIC_METADATA& metadata);
  bool MatchesAt(const OpticsNameRecord& position, int index) const;

  mutable std::mutex lock_;
  int preference_[2] = {};
  OpticsNameRecord references_[kReferenceCount] = {};
  int referenceIndex_ = 0;
  Place place_;
  int lowest_[2] = {1, 1}, highest_[2] = {6, 6};  // of each turret, from the physical ranges
};

}  // namespace ka7::driver
