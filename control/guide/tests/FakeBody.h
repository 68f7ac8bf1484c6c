/*
 * Answers the engine's questions about the equipment from public fields and maps, so a test
 * describes a body by assigning to them. The overrides read those members at the moment of the
 * call and cache nothing, so a change made between two calls shows in the next answer. Lookups go
 * through find, so asking about an unset entry gives a default and adds nothing to the map. A new
 * instance has no unit mounted, zero status bytes and passing mode checks, so a test sets just
 * what it is about.
 */
#pragma once
// A body the test describes, standing in for the state model's answers.
#include <QStringList>
#include <map>
#include <ostream>

#include "AccessoryMask.h"
#include "GuideEquipment.h"

class FakeBody : public GuideEquipment {
 public:
  std::map<uint64_t, int> modes;  // absent: not mounted
  int barrierType[3] = {0, 0, 0};
  bool turretOpen[3] = {false, false, false};
  bool barrierOpen[3] = {false, false, false};
  bool turretAnalyzer[3] = {false, false, false};
  int body = 1;
  std::map<int, uint8_t> status;
  int illuminatorTiers = 1;
  bool illuminatorMounted[6] = {};
  int dicPosition[4] = {0, 0, 0, 0};
  bool naSufficient = true;
  bool marked[6] = {};
  bool branchDriven = true;

  // The -1 keeps an absent unit apart from one stored with mode 0. The key is the whole mask
  // value, so two bits combined do not find the entry of either.
  int ControlMode(uint64_t bit) const override {
    auto it = modes.find(bit);
    return it == modes.end() ? -1 : it->second;
  }
  // No range check here or in the next three overrides: wheel and turret numbers must be 0 to 2.
  int BarrierType(int wheel) const override { return barrierType[wheel]; }
  bool TurretOpenNow(int t) const override { return turretOpen[t]; }
  bool BarrierOpenNow(int w) const override { return barrierOpen[w]; }
  bool TurretAnalyzerNow(int t) const override { return turretAnalyzer[t]; }
  bool TurretPositionOpen(int, int) const override { return false; }
  int BodyModel() const override { return body; }
  uint8_t StatusByte(int index) const override {
    auto it = status.find(index);
    return it == status.end() ? 0 : it->second;
  }
  QString illuminatorNames[6];
  // The tier and both flags are ignored, so each call fills the same six entries, and the result
  // does not depend on how many are mounted.
  int IlluminatorList(int, IlluminatorEntry entries[6], bool, bool) const override {
    for (int i = 0; i < 6; ++i) {
      entries[i].mounted = illuminatorMounted[i];
      entries[i].name = illuminatorNames[i];
    }
    return illuminatorTiers;
  }
  int CondenserDICPosition(int type) const override { return dicPosition[type]; }
  bool CondenserNASufficient(int) const override { return naSufficient; }
  bool NosepiecePositionMarked(int i) const override { return i >= 0 && i < 6 && marked[i]; }
  bool MainBranchDriven(int) const override { return branchDriven; }
  QString LiveTurretPositionName(int, int) const override { return QString(); }
  bool HasCondenserFor(const QString&) const override { return condenserFits; }
  bool HasCondenserForEither(const QString&, const QString&) const override { return condenserFits; }
  bool HasCondenserForObjective(const QString&, const QString&) const override { return condenserFits; }
  QStringList AcceptedPhaseRings() const override { return rings; }
  // Answers by (query, argument); absent: 0.
  std::map<std::pair<GuideQuery, int>, int> answers;
  // The argument is part of the key: an answer stored for {FieldStopKind, 1} leaves
  // {FieldStopKind, 0} at 0.
  int Ask(GuideQuery q, int arg) const override {
    auto it = answers.find({q, arg});
    return it == answers.end() ? 0 : it->second;
  }
  // Mode checks: result and error number by check; absent: can be guided.
  std::map<GuideQuery, std::pair<int, int>> checks;
  // An entry is {result, error}, and error is written on both paths.
  int CheckMode(GuideQuery q, int& error) const override {
    auto it = checks.find(q);
    if (it == checks.end()) {
      error = -1;
      return 1;
    }
    error = it->second.second;
    return it->second.first;
  }
  bool condenserFits = true;
  QStringList rings;
  // The check mode's verdict and its Start by method bit; absent: nothing
  // marked, nothing to change. The methods asked, in order.
  std::map<int, ObservationVerdict> verdicts;
  std::map<int, QmcData> preparations;
  // Mutable because the const MethodVerdict appends to it. It is not cleared here, so a test that
  // asks in stages sees the earlier methods too.
  mutable QList<ObservationMethod> judged;
  ObservationVerdict MethodVerdict(const ObservationMethod& m) const override {
    judged << m;
    auto it = verdicts.find(m.method);
    return it == verdicts.end() ? ObservationVerdict{} : it->second;
  }
  QmcData MethodPreparation(const ObservationMethod& m) const override {
    auto it = preparations.find(m.method);
    return it == preparations.end() ? QmcData{} : it->second;
  }
};

// Readable test messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
