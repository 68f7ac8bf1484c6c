#pragma once
// The check mode: an observation method chosen on a pad page, the body
// tested against it unit by unit, and the body prepared for it. The verdict
// is two data usage masks (units that block the method, units that should be
// changed) and, per turret-like unit, the positions that do not suit it.
//
// Everything reads the state model's mirrors and runs on the GUI thread. The
// owner gives the questions and messages a way to the user (CheckModeUser);
// without one, questions count as "No" and messages are only logged.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "ObservationVerdict.h"

// How the check mode reaches the user; the pad page routes it to its host.
class CheckModeUser {
 public:
  virtual ~CheckModeUser() = default;
  // Modal question; returns the pressed button's code (kMsgYes ...).
  virtual int Ask(const QString& text, int buttons) = 0;
  // Message shown without waiting.
  virtual void Tell(const QString& text, int buttons) = 0;
};

class CheckMode : public QObject {
  Q_OBJECT

 public:
  // Units whose unsuitable positions the object lists, in list order.
  enum Unit {
    kNosepiece = ObservationVerdict::kNosepiece,
    kCondenser = ObservationVerdict::kCondenser,
    kTurret1 = ObservationVerdict::kTurret1,
    kTurret2 = ObservationVerdict::kTurret2,
    kBarrier1 = ObservationVerdict::kBarrier1,
    kBarrier2 = ObservationVerdict::kBarrier2,
    kLightPath = ObservationVerdict::kLightPath,
    kTubeBase = ObservationVerdict::kTubeBase,
    kUnitCount = ObservationVerdict::kUnitCount
  };

  explicit CheckMode(QObject* parent = nullptr);

  int mode = -1;  // the method's one-hot bit, -1 none
  uint8_t dicVariant = 0;
  uint64_t errorMask = 0;
  uint64_t accessoryMask = 0;
  int firstFreeSlot = 0;
  QStringList messages;
  QList<int> lists[kUnitCount];

  CheckModeUser* user = nullptr;
  // The assist camera is open (the link's report); false when not given.
  std::function<bool()> assistCameraOpen;
  // The pad button slots that SetMode lays out for the method and Reset
  // restores; nullptr leaves them alone.
  QList<int>* buttonSlots = nullptr;
  // Index of the selected saved pad layout (-1 "All"), for Reset.
  std::function<int()> selectedLayout;

  bool IsModeAvailable(uint32_t method, uint8_t variant) const;
  bool Evaluate(bool force);
  bool SetMode(uint32_t method, uint8_t variant);
  bool Recheck();
  bool Reset();

  bool IsNosepieceUnsuitable() const;
  bool IsCondenserUnsuitable() const;
  bool IsTurret1Unsuitable() const;
  bool IsTurret2Unsuitable() const;
  bool IsBarrier1Unsuitable() const;
  bool IsBarrier2Unsuitable() const;
  bool IsLightPathUnsuitable() const;
  bool IsTubeBaseUnsuitable() const;

  // One of the single method bits 1 ... 256.
  bool IsOneHot() const;

  // Texts of the user-visible messages (key, English); the owner may install
  // the language table.
  static void SetTextSource(std::function<QString(const QString& key)> source);

 signals:
  // Bit 1: the error mask changed; bit 2: the accessory mask changed.
  void onChangeErrorAcc(uint mask);

 private:
  QList<int> savedSlots_;
  bool hasSavedSlots_ = false;

  // The method set, with the epi module of setting 1 or 2.
  ObservationMethod Method(int setting) const;
  bool Precheck(uint32_t method, uint8_t variant);
  bool Prepare(int method, uint8_t variant);
  void Deliver(const struct QmcData& request);
};
