#pragma once
// A clean state model for each test: fresh mirrors, a scripted link view and
// a send service that records what would go to the body.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <array>

#include "ActiveLink.h"
#include "BodyTestSupport.h"
#include "ProcessFlags.h"
#include "MicSendService.h"
#include "QmcRecords.h"

class ScriptedLink : public ActiveLinkView {
 public:
  uint64_t accessory = 0;
  QString firmware = QStringLiteral("V1.20");
  std::array<std::array<uint8_t, 64>, 5> pages{};
  uint64_t AccessoryMask() const override { return accessory; }
  bool FirmwareAtLeast(const QString& tag) const override { return firmware >= tag; }
  uint8_t StatusByte(int page, int index) const override { return pages[page][index]; }
};

using ka7test::RecordingSender;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sData = QmcData{};
    InitQmcMetaData(g_sMetaData);
    InitQmcDedicated(g_sDedicated);
    g_iBodyModel = 0;
    g_bOffline = false;
    SetActiveLinkView(&link);
    SetMicSendService(&sender);
  }
  void TearDown() override {
    SetActiveLinkView(nullptr);
    SetMicSendService(nullptr);
    g_bOffline = false;
    g_iBodyModel = 0;
  }
  // Names of a position list from position 1 on; the range becomes 1..count.
  static void SetNames(int list, int range, const QStringList& names, bool valid = true) {
    for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[list][i].Clear();
    for (int i = 0; i < names.size() && i < 8; ++i) g_sMetaData.sPositionName[list][i].sName = names.at(i);
    g_sMetaData.iPosRange[range][0] = 1;
    g_sMetaData.iPosRange[range][1] = names.size();
    const uint64_t bit = uint64_t(1) << MetaDataBitOfNameList(list);
    if (valid) g_sMetaData.uiMetaDataUsageMask |= bit;
    else g_sMetaData.uiMetaDataUsageMask &= ~bit;
  }
  static void SetCode(int item, const QString& code) { g_sDedicated.sPartCodeTable[item].sPartCode = code; }

  ScriptedLink link;
  RecordingSender sender;
};
