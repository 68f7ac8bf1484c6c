// The send step: the one place where the settings form's collected changes
// become traffic. It derives the dependent bits, asks, hands the three edit
// copies to the combined send, merges them into the mirrors, reports and saves
// what the form changed in the program's own settings.
#include <QCoreApplication>

#include <utility>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "DrivingState.h"
#include "FormSettings.h"
#include "ListSettings.h"
#include "MicSendService.h"
#include "Ka7UsageBits.h"
#include "LogWriter.h"
#include "MaskBit.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "PadLayouts.h"
#include "PositionPredicates.h"
#include "ProcessFlags.h"
#include "RecordMerge.h"
#include "RecordSettings.h"
#include "RecordValueLists.h"
#include "Settings.h"
#include "SettingsHost.h"
#include "SettingsNotWritten.h"
#include "SettingsParts.h"
#include "SendEndText.h"

using ka7::Bit;
using namespace settings;

namespace {

constexpr int kNetworkPauseMs = 2000;

}  // namespace

void FormSettings::DropEditsTheBodyHolds() {
  // Compared with the records read from the body, group by group as the masks
  // name them; a bit whose group the comparison does not know stays.
  // The placement bits are derived below from the fields themselves.
  // Of the objectives and the name lists, the positions that differ are marked:
  // only those are sent, and the body keeps every other as it holds it.
  const uint64_t derived = Bit(KA7_QMC_META_BIT_UPPER_TURRET) | Bit(KA7_QMC_META_BIT_MAIN_BRANCH_LAYER);
  editMeta.uiMetaDataUsageMask &= ~derived;
  MarkPositionsTheBodyWouldChange(g_sMetaData, editMeta);
  const DedicatedBits asked{editDedicated.uiDedicatedUsageMask, editDedicated.uiDedicatedUsageMask2,
                            editDedicated.sBodyInfo.uiInfoMask};
  // A unit switched off in the autorun table keeps its target here for when it
  // is switched on again; the body's target of a unit off in both counts as held.
  QmcDedicated compared = editDedicated;
  for (int e = 0; e < 6; ++e)
    for (int u = 0; u < 7; ++u)
      if (compared.sSlot[e].bFlag[u] == 0 && g_sDedicated.sSlot[e].bFlag[u] == 0)
        compared.sSlot[e].iValue[u] = g_sDedicated.sSlot[e].iValue[u];
  const DedicatedBits differ = DedicatedGroupsDiffering(g_sDedicated, compared, asked);
  editDedicated.uiDedicatedUsageMask = differ.mask;
  editDedicated.uiDedicatedUsageMask2 = differ.mask2;
  editDedicated.sBodyInfo.uiInfoMask = differ.infoItems;
  // A mode goes to the body as one set: it stays whole unless all of it is held.
  for (int i = 0; i < 8; ++i) {
    QmcModeEntry& entry = editMode.sEntry[i];
    if (entry.uiDataUsageMask == 0) continue;
    QmcModeEntry held = g_sMode.sEntry[i];
    held.uiDataUsageMask = entry.uiDataUsageMask;
    QmcModeEntry probe = entry;
    DiffModeEntry(held, probe);
    if (probe.uiDataUsageMask == 0) entry.uiDataUsageMask = 0;
  }
}

bool FormSettings::PostProcess(int mode) {
  // The saves of this step (the optional lists', the program's own settings).
  const SettingsWriteWatch saves;
  SettingsHost* host = GetSettingsHost();
  MainWindowServices* window = GetMainWindowServices();
  const int state = host ? host->LinkState() : 0;
  const bool connected = state == kLinkConnected;

  DropEditsTheBodyHolds();
  // The positions marked are those of this Send: an edit kept (No, Cancel) is
  // marked again at the next one, with whatever is edited meanwhile.
  struct MarksOfThisSend {
    QmcMetaData& record;
    ~MarksOfThisSend() { ClearPositionMarks(record); }
  } marksOfThisSend{editMeta};
  // 1-4. What follows from other fields.
  DeriveSendBits(editMeta, editDedicated, g_sMetaData, accessories, g_bOffline);

  // 5. The user's own parts were edited: the choice lists follow, the metadata is kept.
  TakeOptionalListsChanges();

  auto anyChange = [this] {
    return editMeta.uiMetaDataUsageMask != 0 || editDedicated.uiDedicatedUsageMask != 0 ||
           editDedicated.uiDedicatedUsageMask2 != 0 || editDedicated.sBodyInfo.uiInfoMask != 0 ||
           AnyModeEntryUsed(editMode);
  };
  auto clearMasks = [this] {
    editMeta.uiMetaDataUsageMask = 0;
    editDedicated.uiDedicatedUsageMask = 0;
    editDedicated.uiDedicatedUsageMask2 = 0;
    editDedicated.sBodyInfo.uiInfoMask = 0;
    ClearModeEntryMasks(editMode);
  };

  bool result = true;
  // 6. Another link or address: the link starts again, and what was edited
  // for the present body cannot be sent to it any more. The user is told so
  // before it is dropped.
  if (reconnectFlag) {
    if (anyChange() && connected && window &&
        window->ShowMessage(SettingsText("SET_MSG_0102"), kMsgYes | kMsgCancel) != kMsgYes)
      return false;
    clearMasks();
    unsentEdits_ = false;
    if (host) host->MicDisconnect();
    reconnectFlag = false;
  } else if (anyChange()) {
    // 8. What goes out.
    Log(QStringLiteral("### FormSettings::PostProcess, uiMetaDataUsageMask ") + Hex(editMeta.uiMetaDataUsageMask));
    Log(QStringLiteral("### FormSettings::PostProcess, uiDedicatedUsageMask ") +
        Hex(editDedicated.uiDedicatedUsageMask));
    Log(QStringLiteral("### FormSettings::PostProcess, uiDedicatedUsageMask2 ") +
        Hex(editDedicated.uiDedicatedUsageMask2));
    Log(QStringLiteral("### FormSettings::PostProcess, IsModeDataChanged ") +
        (AnyModeEntryUsed(editMode) ? QStringLiteral("true") : QStringLiteral("false")));
    bool send = true;
    if (connected) {
      // 9. The question.
      const int buttons = mode == 0 ? (kMsgYes | kMsgNo | kMsgCancel) : (kMsgYes | kMsgNo);
      const int answer = window ? window->ShowMessage(SettingsText("SET_MSG_0001"), buttons) : kMsgYes;
      if (answer == kMsgCancel) return false;
      if (answer != kMsgYes) {
        result = mode != 2;
        send = false;
      } else if (host && host->UsbLinkInUse() && window) {
        window->ShowMessageModeless(SettingsText("SET_MSG_0008"), 0);
        QCoreApplication::processEvents();
      }
    } else if (state != kLinkSimulated && !g_bOffline) {
      // A real body that is not connected now: nothing is sent and nothing is
      // taken as the body's; the edits stay here, and the user knows.
      send = false;
      if (window) window->ShowMessage(SettingsText("SET_MSG_0103"), kMsgOk);
    }
    if (send) {
      // 10. Send; the link gets copies, as it may narrow their masks.
      const QmcMetaData sentMeta = editMeta;
      const QmcDedicated sentDedicated = editDedicated;
      const QmcModeData sentModes = editMode;
      const QmcModeData modesBefore = g_sMode;
      reportedMeta_ = 0;
      reportedDedicated_ = {};
      reportingDuringSend_ = connected;
      sentDedicated_ = editDedicated;
      readBack_ = {};
      notKept_.clear();
      // What the body did not keep is said after the Send's own pause and
      // boxes, not over them.
      notesHeld_ = true;
      // What was sent to a body is taken as held only once the body has
      // answered every frame of it; the link decides how the Send ended.
      // Without a connection the records are the body (a body simulated in
      // the program): nothing leaves the program.
      SendEnd end = SendEnd::Answered();
      if (connected)
        end = SendToBody([this](BodyQueue& frames) {
                // The body's answers to the frames are judged once all are in.
                const int queued = frames.All(editMeta, editDedicated, editMode);
                judging_ = queued > 0 ? Judging::kSendUnderWay : Judging::kNone;
              }).Wait();
      else
        judging_ = Judging::kNone;
      if (host && !IsUsbConnection()) host->Pause(kNetworkPauseMs);
      reportingDuringSend_ = false;
      // What the body reported while the Send waited shows now; an answered
      // Send shows it with what it took, once, behind its "Sent.", which
      // comes as soon as the body has answered (the rows under the box show
      // what was sent already).
      if (refreshHeld_ && !(end.Taken() && connected)) RefreshUnlessASendWaits();
      if (!end.Taken()) {
        judging_ = Judging::kNone;
        notesHeld_ = false;
        notKept_.clear();
      }
      switch (end.outcome) {
        case SendOutcome::kLost:
          // The window has said that the body is gone and offered to connect
          // again; the edits stay to be sent to it then.
          Log(QStringLiteral("### FormSettings::PostProcess, the microscope was lost during the send; the changes stay"));
          unsentEdits_ = true;
          result = false;
          break;
        case SendOutcome::kNotSent:
          // Nothing left the program: the edits stay, nothing is taken as the
          // body's, and the user is told why.
          Log(QStringLiteral("### FormSettings::PostProcess, nothing was sent; the changes stay"));
          unsentEdits_ = true;
          result = false;
          if (window) window->ShowMessage(SendEndWords(end, {QString(), QString(), true}), kMsgOk);
          break;
        case SendOutcome::kRefused:
          // The body refused a setting: nothing of the Send is taken as held;
          // the refusal is named and the body read again.
          unsentEdits_ = false;
          TellRefusedAndReadAgain();
          break;
        case SendOutcome::kAnswered: {
          TakeWhatWasSent(sentMeta, sentDedicated, sentModes, modesBefore, connected);
          unsentEdits_ = false;
          // Without a connection the records are the body (a body simulated in
          // the program): a Send has taken them, and says so as the equipment
          // editor does.
          const bool network = sentDedicated.sBodyInfo.uiInfoMask != 0;
          if (window && (connected || mode == 1)) {
            window->ShowMessage(SettingsText("SET_MSG_0002"), kMsgOk);
            if (refreshHeld_) RefreshUnlessASendWaits();
            QCoreApplication::processEvents();
            if (connected && network) window->ShowMessage(SettingsText("SET_MSG_0003"), kMsgOk);
          }
          if (refreshHeld_) RefreshUnlessASendWaits();
          notesHeld_ = false;
          SayWhatWasNotKept();
          break;
        }
      }
    }
  } else if (mode == 1 && window && BodyOutOfReach()) {
    // Send with nothing waiting and no body to send to: said, not silent.
    window->ShowMessage(SettingsText("SET_MSG_0113"), kMsgOk);
  }

  // 11. The program's own settings.
  if (settingsChangedFlag) {
    SaveSystemSettings(GetIniFilePath());
    settingsChangedFlag = false;
  }
  if (cameraFolderChangedFlag) {
    MakePath(g_appConfig.cameraDestination);
    cameraFolderChangedFlag = false;
  }
  if (buttonsChangedFlag) {
    const bool motorized = g_iBodyModel == 0 || g_iBodyModel == 1;
    if (g_appConfig.defaultRemocon == -1) DefaultRemoconButtons(g_appConfig.remoconButton, motorized, true);
    if (g_appConfig.defaultXyz == -1) DefaultXyzButtons(g_appConfig.xyzButton, motorized, true);
    SaveUserFunction(GetIniFilePath());
    buttonsChangedFlag = false;
  }
  TellWhenSettingsNotWritten(saves);
  return result;
}

void FormSettings::TakeWhatWasSent(const QmcMetaData& sentMeta, const QmcDedicated& sentDedicated,
                                   const QmcModeData& sentModes, const QmcModeData& modesBefore, bool connected) {
  // What the body reported while the Send was under way (the link reads back
  // what it sets) is what it holds; the rest of what was sent is taken as held.
  QmcMetaData meta = sentMeta;
  meta.uiMetaDataUsageMask &= ~reportedMeta_;
  QmcDedicated dedicated = sentDedicated;
  dedicated.uiDedicatedUsageMask &= ~reportedDedicated_.mask;
  dedicated.uiDedicatedUsageMask2 &= ~reportedDedicated_.mask2;
  QmcModeData modes = sentModes;
  for (int i = 0; i < 8; ++i)
    if (WriteQmcModeEntry(g_sMode.sEntry[i]) != WriteQmcModeEntry(modesBefore.sEntry[i])) modes.sEntry[i].uiDataUsageMask = 0;
  const bool network = dedicated.sBodyInfo.uiInfoMask != 0;
  if (meta.uiMetaDataUsageMask != 0) MergeQmcMetaData(g_sMetaData, meta);
  if (dedicated.uiDedicatedUsageMask != 0 || dedicated.uiDedicatedUsageMask2 != 0 || network) {
    // A setting the connected body does not have is not held as sent:
    // it keeps what the body answers for it. (A mirror with no settings
    // marked has not been read from a body.)
    QmcDedicated taken = dedicated;
    if (connected && (g_sDedicated.uiDedicatedUsageMask != 0 || g_sDedicated.uiDedicatedUsageMask2 != 0)) {
      taken.uiDedicatedUsageMask &= g_sDedicated.uiDedicatedUsageMask;
      taken.uiDedicatedUsageMask2 &= g_sDedicated.uiDedicatedUsageMask2;
    }
    MergeQmcDedicated(g_sDedicated, taken);
  }
  if (AnyModeEntryUsed(modes)) MergeQmcModeData(g_sMode, modes);
  if (connected)
    if (SettingsHost* host = GetSettingsHost()) host->TakeSentAsHeld(meta, dedicated, modes);
  // The rows the body reported show what it holds.
  QmcMetaData heldMeta = g_sMetaData;
  heldMeta.uiMetaDataUsageMask = reportedMeta_ & sentMeta.uiMetaDataUsageMask;
  MergeQmcMetaData(editMeta, heldMeta);
  QmcDedicated heldDedicated = g_sDedicated;
  heldDedicated.uiDedicatedUsageMask = reportedDedicated_.mask & sentDedicated.uiDedicatedUsageMask;
  heldDedicated.uiDedicatedUsageMask2 = reportedDedicated_.mask2 & sentDedicated.uiDedicatedUsageMask2;
  heldDedicated.sBodyInfo.uiInfoMask = 0;
  MergeQmcDedicated(editDedicated, heldDedicated);
  // The edits are sent: none waits any more.
  editMeta.uiMetaDataUsageMask = 0;
  editMeta.iControlMode[kCtlTurretPlacement] = g_sMetaData.iControlMode[kCtlTurretPlacement];
  editMeta.iControlMode[kCtlBranchPlacement] = g_sMetaData.iControlMode[kCtlBranchPlacement];
  editDedicated.uiDedicatedUsageMask = 0;
  editDedicated.uiDedicatedUsageMask2 = 0;
  editDedicated.sBodyInfo.uiInfoMask = 0;
  ClearModeEntryMasks(editMode);
  // Where nothing is sent, the records are all there is of what the user
  // entered (or imported): kept at exit from now on, on a first run too.
  if (IsOfflineOrManualBody()) MarkMicRecordsValid();
  // What was sent is what the body holds from now on.
  knownMeta_ = g_sMetaData;
  knownDedicated_ = g_sDedicated;
  knownModes_ = g_sMode;
  // Shown by the Send once it has said so.
  if (connected) refreshHeld_ = true;
}

void FormSettings::OnCommandCompleted(bool isAck) {
  if (judging_ == Judging::kNone) return;
  SettingsHost* host = GetSettingsHost();
  if (!isAck && judging_ == Judging::kSendUnderWay) {
    judging_ = Judging::kNone;
    TellRefusedAndReadAgain();
    return;
  }
  if (judging_ == Judging::kSendUnderWay) {
    // Every frame of the Send is answered, status pages that crossed it
    // included: only now is the body asked what it holds of each row sent.
    const DedicatedBits rows = MovementSettingBits(sentDedicated_);
    readBack_ = {};
    judging_ = Judging::kReadUnderWay;
    if ((rows.mask != 0 || rows.mask2 != 0) && host && host->ReadFromTheBody(rows.mask, rows.mask2)) return;
  }
  JudgeWhatTheBodyKept();
}

void FormSettings::TellRefusedAndReadAgain() {
  // The refused settings are named (after the Send's own boxes), and what the
  // body really keeps is read again and shown. Nothing else is judged.
  SettingsHost* host = GetSettingsHost();
  const QList<QPair<int, int32_t>> refused = host ? host->RefusedCommands() : QList<QPair<int, int32_t>>{};
  QStringList names;
  for (const auto& [command, value] : refused) {
    QString name, valueText;
    if (!DescribeMovementSetting(command, value, &name, &valueText)) {
      name = QStringLiteral("%1").arg(command, 4, 16, QLatin1Char('0')).toUpper();
      valueText = QString::number(value);
    }
    const QString one = QStringLiteral("%1 \"%2\"").arg(name, valueText);
    if (!names.contains(one)) names << one;
  }
  notKept_ = {names.isEmpty() ? SettingsText("SET_MSG_0104")
                              : SettingsText("SET_MSG_0121").arg(names.join(QStringLiteral(", ")))};
  if (MicSendService* send = GetMicSendService()) send->MicReload();
  SayWhatWasNotKept();
}

void FormSettings::JudgeWhatTheBodyKept() {
  judging_ = Judging::kNone;
  notKept_ = MovementSettingsNotKept(sentDedicated_, g_sDedicated, readBack_);
  // Said behind the body's value, which the form shows by now.
  SayWhatWasNotKept();
}

void FormSettings::SayWhatWasNotKept() {
  if (notesHeld_ || notKept_.isEmpty()) return;
  const QStringList notes = std::exchange(notKept_, {});
  if (MainWindowServices* window = GetMainWindowServices()) window->ShowMessage(notes.join(QLatin1Char('\n')), kMsgOk);
}
