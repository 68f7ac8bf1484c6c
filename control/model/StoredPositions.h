#pragma once
// The application's own stored stage positions with their value lists; the
// user's custom checks are in CustomCheck.h.
#include <QList>
#include <QString>
#include <QVariantList>
#include <cstdint>

#include "CustomCheck.h"
#include "QmcDedicated.h"

inline constexpr int kMaxMemoryXYZ = 10;

extern QList<MemoryXYZ> g_listMemoryXYZ;

void ClearMemoryXYZ();
// Appends the current stage position of g_sData, unless ten are stored.
void AddMemoryXYZ(int kind);
// Corrects the kind from the coordinates that are set.
void ClearInvalidMemoryXYZ(MemoryXYZ& position);
// 4 values taken, or 0 when fewer than four are left.
int ReadMemoryXYZ(MemoryXYZ& position, const QVariantList& list, int start = 0);
QVariantList WriteMemoryXYZ(const MemoryXYZ& position, QVariantList list = {});
