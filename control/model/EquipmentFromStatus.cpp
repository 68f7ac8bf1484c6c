/*
 * Turns the unit bits of the status pages into part codes and writes them into an equipment
 * record. The body code on page 1 comes first: unless it is one of the two accepted values,
 * nothing is written. The units then pass one after another through a single Writer, which notes
 * whether any text changed and so supplies the return value. A unit that is not reported keeps its
 * earlier text. The order of steps matters, because the barrier wheel step reads an item that the
 * turret step may just have written.
 */
#include "EquipmentFromStatus.h"

#include <QString>

#include "ActiveLink.h"
#include "Ka7StatusPages.h"
#include "ModelLog.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "QmcDedicated.h"
#include "StatusBytes.h"
#include "StatusPartCodes.h"

namespace page1 = ka7::status::page1;
namespace page3 = ka7::status::page3;
using ka7::status::kBodyCode;

namespace {

using status_bytes::Bit;
using status_bytes::P1;
using status_bytes::P3;

void Log(const QString& name, const QString& what) {
  ModelLog(QStringLiteral("[[EAS]] ") + name + QStringLiteral("  ") + what, 1);
}

const QString kUnmount = QStringLiteral("skip [Unmount]");

// Holds a reference to the record, so the record must outlive it. Writes go straight through;
// there is no commit step and no way back.
class Writer {
 public:
  explicit Writer(QmcDedicated& d) : d_(d) {}
  // Assigns only a different text; the item's kind stays.
  void Set(int item, const QString& code) {
    QString& text = d_.sPartCodeTable[item].sPartCode;
    // Skipping equal texts keeps the flag clear when the record already agrees with the status.
    if (text == code) return;
    text = code;
    // Stays set for the rest of the run, even if a later write restores the earlier text.
    changed_ = true;
  }
  // Logs the decision even when the text was already the same.
  void SetLogged(int item, const char* name, const QString& code) {
    Set(item, code);
    Log(QString::fromLatin1(name), code);
  }
  const QString& Text(int item) const { return d_.sPartCodeTable[item].sPartCode; }
  bool changed() const { return changed_; }

 private:
  QmcDedicated& d_;
  bool changed_ = false;
};

// The status bit only says that a turret is motorized, not which of these four kinds it is.
// FilterTurret uses this test to keep a more exact code already in the record.
bool IsMotorizedTurret(const QString& code) {
  for (StatusRole role : {StatusRole::MotorizedFilterTurret, StatusRole::MotorizedHQFilterTurret,
                          StatusRole::MotorizedFilterTurret6, StatusRole::MotorizedQuadFilterTurret})
    if (code == StatusPartCode(role)) return true;
  return false;
}

// A filter turret layer: turret 1 in that layer first, then turret 2.
void FilterTurret(Writer& w, int item, const char* name, int layerBit) {
  int kindByte = -1;
  // If both turrets report the same layer, turret 1 decides the kind and turret 2 is not looked
  // at.
  if (Bit(P1(page1::Turret1), layerBit)) kindByte = page1::Turret1_Motorized;
  else if (Bit(P1(page1::Turret2), layerBit)) kindByte = page1::Turret2_Motorized;
  // With no turret in this layer the item keeps its text, and nothing is logged.
  if (kindByte < 0) return;
  if (!Bit(P1(kindByte), 0)) {
    // Replaces whatever was recorded, unlike the motorized case below, which writes only over a
    // code that is not a motorized turret.
    w.SetLogged(item, name, StatusPartCode(StatusRole::IntelligentFilterTurret));
  } else if (!IsMotorizedTurret(w.Text(item))) {
    w.SetLogged(item, name, StatusPartCode(StatusRole::MotorizedFilterTurret));
  }
}

void MainBranch(Writer& w, const char* name, int layerByte, int kindByte) {
  const uint8_t layer = P1(layerByte);
  const QString logName = QString::fromLatin1(name);
  if (!(layer & 0x03)) {
    Log(logName, kUnmount);
    return;
  }
  // Bit 0 wins when both are set: a layer value of 1 or 3 writes item 40, a value of 2 writes item
  // 50.
  const bool upper = Bit(layer, 0);
  Log(logName, upper ? QStringLiteral("emeiUpper_Branch1----------------")
                     : QStringLiteral("emeiLower_Branch1----------------"));
  const QString& code = Bit(P1(kindByte), 0) ? StatusPartCode(StatusRole::MotorizedMainBranch)
                                             : StatusPartCode(StatusRole::MainBranch);
  w.SetLogged(upper ? 40 : 50, name, code);
}

// Asks only that each turret reports some layer; it does not compare the two layers.
bool BothTurretsReportALayer() { return (P1(page1::Turret1) & 0x03) && (P1(page1::Turret2) & 0x03); }

}  // namespace

int AutoSetEquipmentByStatus(QmcDedicated& dedicated) {
  const uint8_t type = P1(kBodyCode);
  if (type != ka7::status::kBodyCodeE && type != ka7::status::kBodyCodeA) {
    ModelLog(QStringLiteral("[[EAS]] GetStatusData (Status error)"), 1);
    return 0;
  }
  Writer w(dedicated);

  // 1 dia lamp
  if (Bit(P1(page1::Dia_Halogen), 0))
    w.SetLogged(0, "emeiPillar_DIA_Lamp", StatusPartCode(StatusRole::PrecenteredLamphouse));
  else if (Bit(P1(page1::Dia_LED), 0)) w.SetLogged(0, "emeiPillar_DIA_Lamp", StatusPartCode(StatusRole::LedLamphouse));
  else if (Bit(P1(page1::Dia_LED), 1)) w.SetLogged(0, "emeiPillar_DIA_Lamp", PartCodeOf(PartRole::LedDiaLamphouse));
  else Log(QStringLiteral("emeiPillar_DIA_Lamp"), kUnmount);

  // 2 polarizer
  if (Bit(P1(page1::DicPolarizer), 0))
    w.SetLogged(1, "emeiPillar_Polarizer", PartCodeOf(PartRole::IntelligentPolarizer));
  else Log(QStringLiteral("emeiPillar_Polarizer"), kUnmount);

  // 3 condenser
  if (Bit(P1(page1::Condenser), 1))
    w.SetLogged(2, "emeiPillar_Condenser", PartCodeOf(PartRole::IntelligentCondenserTurret));
  else if (Bit(P1(page1::Condenser), 0))
    w.SetLogged(2, "emeiPillar_Condenser", PartCodeOf(PartRole::MotorizedCondenserTurret));
  else Log(QStringLiteral("emeiPillar_Condenser"), kUnmount);

  // 4 stage: a recorded stage without encoders is the user's choice.
  if ((Bit(P1(page1::XStage), 0) || Bit(P1(page1::YStage), 0)) &&
      w.Text(10) != StatusPartCode(StatusRole::MotorizedStage))
    w.SetLogged(10, "emeiCore_Stage", StatusPartCode(StatusRole::MotorizedStageEncoders));

  // 5 nosepiece
  const char* nosepiece = "emeiCore_Nosepiece";
  // Bit 1 is tested before bit 0, so a nosepiece reporting both is recorded as the intelligent
  // one.
  if (Bit(P1(page1::Nosepiece), 1)) {
    w.SetLogged(11, nosepiece, StatusPartCode(StatusRole::IntelligentDICNosepiece));
  } else if (Bit(P1(page1::Nosepiece), 0)) {
    // The kind of a motorized nosepiece comes from page 3, so that page's own body code is tested;
    // the check at the top covered page 1 only.
    if (!(P3(kBodyCode) & ka7::status::kBodyCodeE)) {
      Log(QString::fromLatin1(nosepiece), QStringLiteral("skip [No Ka7-E]"));
    } else {
      // Count serves as "no matching kind"; the recorded text then stays and only the log tells of
      // it.
      const StatusRole role = MotorizedNosepieceRole(P3(page3::Nosepiece), P3(page3::Nosepiece + 1));
      if (role == StatusRole::Count) Log(QString::fromLatin1(nosepiece), QStringLiteral("skip [Why not!!]"));
      else w.SetLogged(11, nosepiece, StatusPartCode(role));
    }
  } else {
    Log(QString::fromLatin1(nosepiece), kUnmount);
  }

  // 6, 7 filter turrets
  FilterTurret(w, 12, "emeiCore_FL_Turret_Upper", 0);
  // Must run before step 14, which compares item 13 with the stage-up barrier wheel.
  FilterTurret(w, 13, "emeiCore_FL_Turret_Lower", 1);

  // 8 analyzer
  if (Bit(P1(page1::Analyzer_Slot), 0)) w.SetLogged(14, "emeiCore_Analyzer", StatusPartCode(StatusRole::Analyzer));
  else Log(QStringLiteral("emeiCore_Analyzer"), kUnmount);

  // 9 eyepiece tube base
  switch (P1(page1::Eyepiece_TubeBase) & 0x03) {
    // The two low bits are read as one number from 1 to 3 here, not as separate flags.
    case 1: w.SetLogged(21, "emeiEyepiece_Tube_Base", StatusPartCode(StatusRole::MotorizedExPhTubeBase)); break;
    case 2: w.SetLogged(21, "emeiEyepiece_Tube_Base", StatusPartCode(StatusRole::PortTubeBase)); break;
    case 3: w.SetLogged(21, "emeiEyepiece_Tube_Base", StatusPartCode(StatusRole::AssistTubeBase)); break;
    default: Log(QStringLiteral("emeiEyepiece_Tube_Base"), kUnmount); break;
  }

  // 10, 11 main branches: both write the branch-1 item of their layer.
  MainBranch(w, "MainBranch1", page1::MOSA_MainBranch1, page1::MOSA_MainBranch1_Motorized);
  // If both branches report the same layer, this second write stands: with bit 0 set in both, item
  // 40 ends with the kind of branch 2.
  MainBranch(w, "MainBranch2", page1::MOSA_MainBranch2, page1::MOSA_MainBranch2_Motorized);

  // 12 sub branch, in the layer of its host
  const uint8_t host = P1(page1::MOSA_SubBranch1);
  if (!(host & 0x03)) {
    Log(QStringLiteral("SubBranch"), kUnmount);
  } else {
    // The sub branch does not report its own layer. Its byte names the host, and the host's byte
    // gives the layer: a host value of 2 with main branch 2 in layer 2 leads to item 51.
    const uint8_t hostLayer = Bit(host, 0) ? P1(page1::MOSA_MainBranch1) : P1(page1::MOSA_MainBranch2);
    int item = -1;
    if (Bit(hostLayer, 0)) {
      item = 41;
      Log(QStringLiteral("SubBranch"), QStringLiteral("emeiUpper_Branch2----------------"));
    } else if (Bit(hostLayer, 1)) {
      item = 51;
      Log(QStringLiteral("SubBranch"), QStringLiteral("emeiLower_Branch2----------------"));
    }
    // The item is still -1 when the host reports no layer; then nothing is written, which also
    // keeps the index valid.
    if (item >= 0) w.SetLogged(item, "SubBranch", StatusPartCode(StatusRole::MotorizedSubBranch));
  }

  // 13 stage-up
  if (BothTurretsReportALayer()) w.SetLogged(19, "emeiStageUp", QStringLiteral("Stage Up"));
  else Log(QStringLiteral("emeiStageUp"), QStringLiteral("skip [Unmount filter both]"));

  // 14 barrier wheels, both fitted
  if (Bit(P1(page1::FilterwheelBarrier1), 0) && Bit(P1(page1::FilterwheelBarrier2), 0)) {
    // With both turrets reporting a layer the wheel codes are written over any entry. Otherwise
    // they go in only when item 13 is not the stage-up barrier wheel and both wheel items are
    // blank or unmounted, so an existing entry is kept.
    bool write = BothTurretsReportALayer();
    if (!write)
      write = w.Text(13) != PartCodeOf(PartRole::StageUpBarrierWheel) && IsBlankOrUnmount(w.Text(30)) &&
              IsBlankOrUnmount(w.Text(31));
    if (write) {
      const QString& code = StatusPartCode(StatusRole::MotorizedBarrierWheel);
      w.Set(30, code);
      ModelLog(QStringLiteral("[[EAS]] emeiBA_Left   ") + code, 1);
      w.Set(31, code);
      ModelLog(QStringLiteral("[[EAS]] emeiBA_Right  ") + code, 1);
    }
  }
  return w.changed() ? 1 : 0;
}
