#pragma once
// The equipment editor's rules, free of widgets: the consistency rules that
// keep an area or a send back (each broken rule one language key, in firing
// order), the filter of the part popup by the body's reported units, the
// message box text, and what a send makes of the chosen parts.
#include <QString>
#include <QStringList>

#include "EquipmentDescription.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"

struct EquipmentCheckContext {
  bool stageUp = false;
  bool offline = false;
  bool firmwareV210 = false;  // the body reports firmware V2.10 or later
};

// The slot queries the rules are written in: a slot "holds" a part when it
// exists and its chosen entry has that code; it "is registered" when it exists
// and its chosen index is 2 or more.
bool SlotHolds(const EquipmentDescription& d, int item, const QString& code);
bool SlotRegistered(const EquipmentDescription& d, int item);

// Area kind 0..5, or -1 for every rule. Returns the keys ("EER....") of the
// broken rules in order; empty when the choices are consistent.
QStringList CheckEquipmentArea(const EquipmentDescription& d, int area, const EquipmentCheckContext& c);

// The first ten messages, one a line; more than ten end in three lines of
// four blanks and a colon.
QString JoinEquipmentMessages(const QStringList& messages);

// Whether the part popup offers entry `entry` of `part`, by the body's
// reported units (the status queries). Not asked offline.
bool IsEntryAllowedByStatus(const EquipmentPart& part, int entry);

// A slot counts for registration: always on a stage-up body, else unless it
// is the upper filter turret or an upper-tier slot.
bool IsSlotApplicable(int item, bool stageUp);
// Some used, applicable slot is still at "--------".
bool HasUnregisteredParts(const EquipmentDescription& d, bool stageUp);

// The filter turrets' upper and lower assignment must be exchanged (metadata
// bit 52), from the working copy and the reported turrets.
bool TurretsNeedExchange(const QmcDedicated& copy);
// The main branches' likewise (bit 53).
bool BranchesNeedExchange(const QmcDedicated& copy);

// What a send makes of the choices.
struct EquipmentSendPlan {
  QmcDedicated copy;       // part codes, lamp type, their usage bits
  bool lampTypeChanged = false;
  QString lampLog;         // the log line of a lamp change; empty without one
  QmcMetaData meta;        // condenser names and exchange bits
  bool sendMeta = false;   // bit 3, 52 or 53 set
};
// `copy` is the editor's working copy, `mirror` the program's dedicated mirror.
EquipmentSendPlan PlanEquipmentSend(const EquipmentDescription& d, const QmcDedicated& copy,
                                    const QmcDedicated& mirror);
