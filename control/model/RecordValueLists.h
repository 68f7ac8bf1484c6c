#pragma once
// The records as flat value lists, the form in which the settings file keeps
// them (and in which the camera control unit receives the metadata).
//
// Every writer returns a new list. Every reader fills the record in place from
// `start` on, stops at the first value or group that the list lacks (later
// fields keep their values) and returns how many values it consumed. Readers
// never touch a usage mask, except the mode reader, whose list holds masks.
#include <QVariantList>

#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "ValueList.h"

inline constexpr int kDataListSize = 65;
inline constexpr int kDedicatedListSize = 435;
inline constexpr int kModeListSize = 289;
inline constexpr int kObjectiveValueCount = 21;
inline constexpr int kModeEntryValueCount = 36;
inline constexpr int kSlotValueCount = 14;

QVariantList WriteQmcData(const QmcData& record);
int ReadQmcData(QmcData& record, const QVariantList& list, int start = 0);

QVariantList WriteQmcMetaData(const QmcMetaData& record);
int ReadQmcMetaData(QmcMetaData& record, const QVariantList& list, int start = 0);

QVariantList WriteQmcDedicated(const QmcDedicated& record);
int ReadQmcDedicated(QmcDedicated& record, const QVariantList& list, int start = 0);

QVariantList WriteQmcModeData(const QmcModeData& record);
int ReadQmcModeData(QmcModeData& record, const QVariantList& list, int start = 0);

// System name, assist camera MAC, password (as plain text: the settings file
// must stay private to the user), crop, Bertrand crop.
QVariantList WriteSysData(const QmcDedicated& record);
int ReadSysData(QmcDedicated& record, const QVariantList& list, int start = 0);

// Items: all or nothing (0 consumed when fewer values than the item needs).
QVariantList WriteQmcObjective(const QmcObjective& objective);
int ReadQmcObjective(QmcObjective& objective, const QVariantList& list, int start = 0);
QVariantList WriteQmcPositionName(const QmcPositionName& name);
int ReadQmcPositionName(QmcPositionName& name, const QVariantList& list, int start = 0);
QVariantList WriteQmcSlot(const QmcSlot& slot);
int ReadQmcSlot(QmcSlot& slot, const QVariantList& list, int start = 0);

// Tagged entries; only entries that already exist are filled.
QVariantList WriteQmcCatalogue(const QmcCatalogue& catalogue);
int ReadQmcCatalogue(QmcCatalogue& catalogue, const QVariantList& list, int start = 0);

QVariantList WriteQmcModeEntry(const QmcModeEntry& entry);
int ReadQmcModeEntry(QmcModeEntry& entry, const QVariantList& list, int start = 0);

// Lists written before the current layout (DATA/VERSION below 11) gain the
// values of the fields added since, in place.
void UpgradeMetaDataList(QVariantList& list);
void UpgradeDedicatedList(QVariantList& list);

