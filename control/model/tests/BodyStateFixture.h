#pragma once
// A body as the state model sees it: the link's accessory mask and status
// pages, the body model, the four mirrors and the model's log lines, all put
// back after each test.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstring>

#include "ActiveLink.h"
#include "ModelLog.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"

class FakeBodyLink : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  uint8_t pages[4][64] = {};
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString&) const override { return true; }
  uint8_t StatusByte(int page, int index) const override { return pages[page - 1][index]; }
  void Clear() { std::memset(pages, 0, sizeof pages); }
};

class BodyState : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = g_sData;
    meta_ = g_sMetaData;
    dedicated_ = g_sDedicated;
    mode_ = g_sMode;
    model_ = g_iBodyModel;
    exec_ = ExecType;
    g_sData = QmcData{};
    g_sMetaData = QmcMetaData{};
    g_sDedicated = QmcDedicated{};
    g_sMode = QmcModeData{};
    g_iBodyModel = 0;
    ExecType = kExecUnlimited;
    SetActiveLinkView(&link_);
    SetModelLogSink([this](const QString& text, int level) {
      if (level <= 1) lines_.append(text);
    });
  }
  void TearDown() override {
    SetModelLogSink(nullptr);
    SetActiveLinkView(nullptr);
    g_sData = data_;
    g_sMetaData = meta_;
    g_sDedicated = dedicated_;
    g_sMode = mode_;
    g_iBodyModel = model_;
    ExecType = exec_;
  }
  uint8_t& P1(int index) { return link_.pages[0][index]; }
  uint8_t& P3(int index) { return link_.pages[2][index]; }
  QString& Part(int item) { return g_sDedicated.sPartCodeTable[item].sPartCode; }
  QStringList TakeLines() {
    QStringList out;
    out.swap(lines_);
    return out;
  }

  FakeBodyLink link_;
  QStringList lines_;

 private:
  QmcData data_;
  QmcMetaData meta_;
  QmcDedicated dedicated_;
  QmcModeData mode_;
  int32_t model_ = 0;
  int32_t exec_ = 0;
};
