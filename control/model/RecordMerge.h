#pragma once
// Masked merges and differences between records of the same type.
//
// A merge copies into the destination exactly the fields whose usage bits the
// source holds and never touches a mask of the destination. A difference
// rewrites only the masks of the record to be marked, so that they name the
// fields that differ from the reference (the live mirror).
#include <QString>

#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"

// Exact, case-sensitive.
bool TextDiffers(const QString& a, const QString& b);

void MergeQmcData(QmcData& dst, const QmcData& src);
// The epi LED channel that a request over the channels (usage bit 38) asks the
// body to be left on: the channel it names (1..4); when it goes over every
// channel, the one channel it switches on (bit 40), if it switches exactly
// one; else 0, and the body is left on the channel it had. Only channels the
// request and `state` both have (switch fields not negative) count.
int32_t EpiLedChannelAsked(const QmcData& request, const QmcData& state);
// A request written straight into the mirror where no body answers (the
// offline and the manual bodies): MergeQmcData, with the selected epi LED
// channel left as a body would leave it (EpiLedChannelAsked, else as it was).
void MergeRequestIntoState(QmcData& state, const QmcData& request);
// Of the objectives and name lists only the positions the source writes
// (WritesPosition: all of a list none of whose positions is marked).
void MergeQmcMetaData(QmcMetaData& dst, const QmcMetaData& src);
void MergeQmcDedicated(QmcDedicated& dst, const QmcDedicated& src);
// The turret shutters follow g_sDedicated's shutter assignment.
void MergeQmcModeData(QmcModeData& dst, const QmcModeData& src);

// Usage bits of the metadata record, among `bits`, whose fields (those the
// merge copies for the bit) hold other values in `a` than in `b`.
uint64_t MetaDataGroupsDiffering(const QmcMetaData& a, const QmcMetaData& b, uint64_t bits);
// The same for the dedicated record's two masks and the network items of its
// body-information group (sub-mask bits); the part codes (18) and the whole
// body-information group (17) always count as differing.
struct DedicatedBits {
  uint64_t mask = 0;
  uint64_t mask2 = 0;
  uint64_t infoItems = 0;
};
DedicatedBits DedicatedGroupsDiffering(const QmcDedicated& a, const QmcDedicated& b, const DedicatedBits& bits);

// A position's name pair completed as the link puts it to the body: a filter
// cube that the filter table knows is described by the table, an open barrier
// position as "Empty"; other lists are left as they are.
void CompleteNameForBody(QmcPositionName& entry, int list);
// Narrows a change record's usage bits to the groups that, in the form the
// body keeps them once sent (objectives as their command texts, name pairs
// completed, cut and trimmed as the body stores them), differ from `held`,
// the record read from the body; bits of groups this does not know are kept.
// Of the objectives (positions 1-6) and the name lists it marks the positions
// that differ, so that only those are sent and merged.
void MarkPositionsTheBodyWouldChange(const QmcMetaData& held, QmcMetaData& change);

void DiffMetaData(const QmcMetaData& ref, QmcMetaData& rec);
void DiffDedicated(const QmcDedicated& ref, QmcDedicated& rec);
void DiffSysData(const QmcDedicated& ref, QmcDedicated& rec);
void DiffModeEntry(const QmcModeEntry& ref, QmcModeEntry& rec);
void DiffModeData(const QmcModeData& ref, QmcModeData& rec);
// DiffModeData for modes read from a file, to be sent whole: the body stores a
// mode as one set, where every unit the set leaves out becomes unset, so an
// entry that differs in any unit the live mode record names is marked with all
// of them (and with the name when that differs); a name alone stays a name.
void DiffModeDataWhole(const QmcModeData& ref, QmcModeData& rec);
