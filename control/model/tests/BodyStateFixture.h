#pragma once
// A body as the state model sees it: the link's accessory mask and status
// pages, the body model, the four mirrors and the model's log lines, all put
// back after each test.
#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

#include "BodyTestSupport.h"
#include "ModelLog.h"
#include "ProcessFlags.h"

using FakeBodyLink = ka7test::ScriptedBodyLink;

class BodyState : public ::testing::Test {
 protected:
  void SetUp() override {
    body_.emplace(kExecUnlimited);
    SetActiveLinkView(&link_);
    SetModelLogSink([this](const QString& text, int level) {
      if (level <= 1) lines_.append(text);
    });
  }
  void TearDown() override {
    SetModelLogSink(nullptr);
    SetActiveLinkView(nullptr);
    body_.reset();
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
  std::optional<ka7test::FreshBody> body_;
};
