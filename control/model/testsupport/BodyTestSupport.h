#pragma once
// The body a form test or a picture tool fills in: a link view that reports
// an accessory mask, status pages and the firmware, and the body's mirrors
// with the start flags, fresh for a test and given back after it; a send
// service that records what would go to the body.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "ActiveLink.h"
#include "MicSendService.h"
#include "QmcRecords.h"

namespace ka7test {

// A send service that records what would go to the body.
class RecordingSender : public MicSendService {
 public:
  QList<QStringList> lists;      // MicSendCommandList
  QStringList commands;          // MicSendCommand
  QList<QmcData> data;           // MicSendData
  QList<bool> dropFlags;
  QList<QmcMetaData> meta;       // MicSendMetaData
  int dataResult = 1;
  int metaResult = 0;
  int listResult = 1;
  // How the body ends what the link took; what it took nothing of ends not
  // sent (not connected).
  SendEnd end = SendEnd::Answered();
  bool lastTaken = true;

  int MicSendData(const QmcData& d, bool dropWhenBusy) override {
    data << d;
    dropFlags << dropWhenBusy;
    lastTaken = dataResult > 0;
    return dataResult;
  }
  int MicSendMetaData(const QmcMetaData& m) override {
    meta << m;
    return metaResult;
  }
  int MicSendDedicated(const QmcDedicated&) override { return 1; }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString& c) override {
    commands << c;
    return 1;
  }
  int MicSendCommandList(const QStringList& l) override {
    lists << l;
    lastTaken = listResult > 0;
    return listResult;
  }
  SendEnd WaitForSendEnd() override { return lastTaken ? end : SendEnd::NotSent(NotSentBecause::kNotConnected); }
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override { then(WaitForSendEnd()); }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
  bool SentNothing() const { return lists.isEmpty() && commands.isEmpty() && data.isEmpty() && meta.isEmpty(); }
};


class ScriptedBodyLink : public ActiveLinkView {
 public:
  uint64_t mask = 0;
  uint8_t pages[4][64] = {};
  bool firmware = true;
  // The simulated body of the simulator library.
  bool simulated = false;
  // When set, the firmware flags follow this version by number.
  QString version;
  uint64_t AccessoryMask() const override { return mask; }
  bool FirmwareAtLeast(const QString& tag) const override;
  uint8_t StatusByte(int page, int index) const override;
  bool SimulatedBody() const override { return simulated; }
  void Clear();
};

// The mirrors (data, metadata, dedicated, modes), the body model, the off-line
// flag and the start mode as they were are given back at the end; in between
// the mirrors are empty, the body a Ka7-E on line, started in `execType`.
class FreshBody {
 public:
  explicit FreshBody(int32_t execType);
  ~FreshBody();
  FreshBody(const FreshBody&) = delete;
  FreshBody& operator=(const FreshBody&) = delete;

 private:
  QmcData data_;
  QmcMetaData meta_;
  QmcDedicated dedicated_;
  QmcModeData mode_;
  int32_t model_ = 0;
  bool offline_ = false;
  int32_t exec_ = 0;
};

// The position names of a list, the rest of its eight cleared.
void SetPositionNames(int list, const QStringList& names);

// The Ka7-E the pictures of the home pad's popups show: six objectives 4x to
// 100x oil, the phase condenser, a filter turret and the light path, and the
// units `link` reports mounted.
void SetKa7EPictureBody(ScriptedBodyLink& link);

}  // namespace ka7test
