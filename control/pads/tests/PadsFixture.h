#pragma once
// A clean body for each pads test: fresh mirrors, a scripted link (accessory
// mask and status pages) and a send service that records every request.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <optional>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "BodyTestSupport.h"
#include "MicSendService.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"

namespace padstest {

// Points the user's data and settings folders at a folder of the test's own,
// for tests whose pages write the settings file. Call once, before the first use.
inline const QTemporaryDir& UseOwnUserFolders() {
  static QTemporaryDir dir;
  static const bool set = [] {
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    return true;
  }();
  (void)set;
  return dir;
}
// The pads tests write the settings file: their folders are set before the
// first test runs.
inline const bool kOwnUserFoldersSet = !UseOwnUserFolders().path().isEmpty();

using ScriptedLink = ka7test::ScriptedBodyLink;

class Recorder : public MicSendService {
 public:
  QList<QmcData> data;
  QList<bool> drop;
  QStringList commands;
  QList<QStringList> lists;
  int dataResult = 1;
  int MicSendData(const QmcData& d, bool dropWhenBusy) override {
    data << d;
    drop << dropWhenBusy;
    return dataResult;
  }
  QList<QmcMetaData> meta;
  QList<QmcDedicated> dedicated;
  int reloads = 0;
  int followUps = 0;
  int MicSendMetaData(const QmcMetaData& m) override {
    meta << m;
    return 1;
  }
  int MicSendDedicated(const QmcDedicated& d) override {
    dedicated << d;
    return 1;
  }
  QList<QmcModeData> modes;
  int MicSendMode(const QmcModeData& m) override {
    modes << m;
    return 1;
  }
  int MicSendCommand(const QString& c) override {
    commands << c;
    return 1;
  }
  int MicSendCommandList(const QStringList& l) override {
    lists << l;
    return 1;
  }
  void MicSendFollowUpCommands() override { ++followUps; }
  void MicReload() override { ++reloads; }
  void MicReloadEpiLed() override {}
  // How the link ends what was sent, and what the user was told of a send
  // that went out not at all.
  SendEnd end = SendEnd::Answered();
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override { then(end); }
  QList<SendEnd> saidNotSent;
  void SayNotSent(const SendEnd& e) override { saidNotSent << e; }
  // The body still at work on an earlier send.
  bool atWork = false;
  bool BodyAtWork() const override { return atWork; }
  // Every command text, single or in lists.
  QStringList AllCommands() const {
    QStringList all = commands;
    for (const QStringList& l : lists) all << l;
    return all;
  }
};

class PadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_.emplace(kExecDefault);
    scale_ = UiScale;
    design_ = g_design;
    UiScale = 1.0f;
    SetActiveLinkView(&link);
    SetMicSendService(&sender);
  }
  void TearDown() override {
    SetActiveLinkView(nullptr);
    SetMicSendService(nullptr);
    body_.reset();
    UiScale = scale_;
    g_design = design_;
  }
  ScriptedLink link;
  Recorder sender;

 private:
  std::optional<ka7test::FreshBody> body_;
  float scale_ = 1.0f;
  DesignMetrics design_{};
};

}  // namespace padstest
