// The General tab (languages, home-pad style, the microscope: link type, name,
// assist camera, password, registration; the LAN settings and the network
// search) and the System tab (the accessories the body reports and, after the
// maintenance password, "Initialize Microscope").
#include <QScrollArea>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "CameraServices.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "FormScale.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "SendEndText.h"
#include "Settings.h"
#include "SettingsHost.h"
#include "SettingsParts.h"
#include "SystemRequests.h"
#include "TouchKeyboard.h"
#include "Utilities.h"

using namespace settings;

namespace {

constexpr int kRegistrationSlots = 20;

QList<Choice> Languages() {
  QStringList names, captions;
  LanguageTable::instance().GetEntryList(names, captions);
  QList<Choice> out;
  for (int i = 0; i < names.size(); ++i) out.append({captions.value(i), names.at(i)});
  return out;
}

bool BodyEA() { return g_iBodyModel == 0 || g_iBodyModel == 1; }
bool NotGuide() { return ExecType != kExecAssistGuide; }

}  // namespace

void FormSettings::BuildGeneralTab(QWidget* area, QScrollArea* clip) {
  AddGroupLabel(4020, QString(), area, clip);
  AddRowLabel(4021, QString(), area, clip);
  AddChoiceItem(4021, Languages(), area);
  AddRowLabel(4022, QString(), area, clip);
  AddChoiceItem(4022, Languages(), area);
  AddGroupSeparator(4020, area, clip);

  AddGroupLabel(4023, QStringLiteral("Home"), area, clip);
  AddRowLabel(4024, QString(), area, clip);
  AddChoiceItem(4024, OffOn(), area);
  AddGroupSeparator(4023, area, clip);

  AddGroupLabel(4025, QString(), area, clip);
  AddRowLabel(4026, QString(), area, clip);
  AddChoiceItem(4026,
                LinkTypeChoices(ExecType, g_appConfig.supportEthernet, g_appConfig.supportKa7U,
                                g_appConfig.supportSimulator),
                area);
  AddRowLabel(4027, QString(), area, clip);
  AddEditItem(4027, QString(), area, NamePattern(16), 16);
  AddRowLabel(4028, QString(), area, clip);
  AddPopupItem(4028, area);
  AddRowLabel(4029, QString(), area, clip);
  AddButtonItem(4029, QString(), kTextCentred, area, clip);
  AddRowLabel(4030, QString(), area, clip);
  AddPopupItem(4030, area);
  AddButtonItem(4031, QString(), kTextCentred, area, clip);
  // The in-line password row, shown by its gesture: the entry shows dots only.
  AddEditItem(4033, QString(), area, PasswordEntryPattern(), 8);
  AddButtonItem(4034, QString(), kTextCentred, area, clip);
  AddButtonItem(4035, QString(), kTextCentred, area, clip);
  AddButtonItem(4036, QString(), kTextCentred, area, clip);
  for (int code : {4033, 4034, 4035, 4036}) SetItemVisible(code, false);
  AddGroupSeparator(4025, area, clip);

  AddGroupLabel(4037, QString(), area, clip);
  AddRowLabel(4038, QString(), area, clip);
  AddChoiceItem(4038, OffOn(), area);
  AddRowLabel(4039, QString(), area, clip);
  AddEditItem(4039, QString(), area, AddressPattern(), 39);
  AddRowLabel(4040, QString(), area, clip);
  AddChoiceItem(4040, {{QStringLiteral("Disable"), false}, {QStringLiteral("Enable"), true}}, area);
  AddButtonItem(4041, QString(), kTextCentred, area, clip);
  AddRowLabel(4042, QString(), area, clip);
  AddEditItem(4042, QString(), area, AddressPattern(), 39);
  AddRowLabel(4043, QString(), area, clip);
  AddEditItem(4043, QString(), area, AddressPattern(), 39);
  AddGroupSeparator(4037, area, clip);

  // A subnet of 24 bits or more can be swept; a larger one only on request.
  const QString mask = g_appConfig.interfaces.isEmpty() ? QString() : g_appConfig.interfaces.first().mask;
  searchPossible_ = g_appConfig.testExpandNetworkSearch || MaskPrefixLength(mask) >= 24;
  SetItemEnabled(4040, searchPossible_);
  SetItemEnabled(4041, searchPossible_);
}

void FormSettings::BuildSystemTab(QWidget* area, QScrollArea* clip) {
  AddGroupLabel(4045, QString(), area, clip);
  AddRowLabel(kCodeInitialize, QString(), area, clip);
  AddButtonItem(kCodeInitialize, QString(), kTextCentred, area, clip);
  SetItemVisible(kCodeInitialize, initializeUnlocked);
  const AccessoryRow* table = AccessoryTable();
  for (int i = 0; i < kAccessoryTableRows; ++i) {
    AddRowLabel(4048 + i, QString(), area, clip);
    AddLabelItem(4048 + i, table ? GetAccessoryName(table[i].bit) : QString(), area, clip);
  }
  AddGroupSeparator(4045, area, clip);
}

void FormSettings::LayoutGeneralTab() {
  int y = 0;
  PlaceGroupHeader(4020, y);
  PlaceAddressRows(4021, 4022, y);
  PlaceGroupSeparator(4020, y);
  const bool home = g_iScreenType < 2 &&
                    (ExecType == kExecUnlimited || ExecType == kExecAssistGuide || ExecType == kExecFullSize ||
                     ExecType == kExecQm88);
  SetGroupVisible(4023, home);
  SetItemVisible(4024, home);
  if (home) {
    PlaceGroupHeader(4023, y);
    PlaceAddressRows(4024, 4024, y);
    PlaceGroupSeparator(4023, y);
  }
  PlaceGroupHeader(4025, y);
  const int passwordY = y + 3 * rows.rowStep;
  PlaceAddressRows(4026, 4031, y);
  // The password row: the entry, then Register, Disp and Clear from the right.
  const int w = S(90), gap = S(6);
  int x = rows.itemX + rows.itemWidth;
  for (int code : {4036, 4035, 4034}) {
    x -= w;
    if (QWidget* b = findChild<QWidget*>(QStringLiteral("subItem%1").arg(code)))
      b->setGeometry(x, passwordY + rows.rowOffset, w, rows.rowHeight);
    x -= gap;
  }
  if (QWidget* entry = findChild<QWidget*>(QStringLiteral("subItem4033")))
    entry->setGeometry(rows.itemX, passwordY + rows.rowOffset, x - rows.itemX, rows.rowHeight);
  PlaceGroupSeparator(4025, y);

  const bool lan = !g_bOffline && NotGuide();
  SetGroupVisible(4037, lan);
  if (lan) {
    const bool usb = IsUsbConnection();
    PlaceGroupHeader(4037, y);
    if (usb) {
      PlaceAddressRow(4038, y);
      y += rows.rowOffset;
    }
    PlaceAddressRow(4039, y);
    // The search rows show only for the bodies that can be searched for;
    // hidden, they take no room.
    if (!usb && BodyEA()) {
      PlaceAddressRow(4040, y);
      PlaceAddressRow(4041, y);
    }
    PlaceAddressRow(4042, y);
    y += rows.rowOffset;
    PlaceAddressRow(4043, y);
    y += rows.rowOffset;
    PlaceGroupSeparator(4037, y);
  }
  FinishTabLayout(kTabGeneral, y);
}

void FormSettings::LayoutSystemTab() {
  int y = 0;
  PlaceGroupHeader(4045, y);
  SetItemVisible(kCodeInitialize, initializeUnlocked);
  SetItemEnabled(kCodeInitialize, !LockedByAnotherHost());
  if (initializeUnlocked) PlaceAddressRow(kCodeInitialize, y);
  const AccessoryRow* table = AccessoryTable();
  for (int i = 0; i < kAccessoryTableRows; ++i) {
    const bool shown = table && (accessories & table[i].bit) != 0;
    SetItemVisible(4048 + i, shown);
    if (shown) PlaceAddressRow(4048 + i, y);
  }
  y += rows.rowOffset;
  PlaceGroupSeparator(4045, y);
  FinishTabLayout(kTabSystem, y);
}

void FormSettings::RefreshRegistrationList() {
  auto* item = Item<CustomPushButton>("subItem", 4030);
  if (!item) return;
  const int previous = item->currentIndex;
  QStringList entries = g_appConfig.registMicMacAddress;
  while (entries.size() < kRegistrationSlots) entries.append(QString());
  SetChoices(4030, RegistrationChoices(entries));
  item->SetCurrentIndex(previous >= 0 && previous < item->itemTexts.size() ? previous : 0);
}

void FormSettings::RefreshAssistCameraList() {
  SettingsHost* host = GetSettingsHost();
  QStringList cameras = host ? host->CameraList() : QStringList();
  // The registered camera stays a choice when the search missed it, so that
  // OK on the list as shown keeps it; only "Not connect" clears it.
  const QString registered = g_sDedicated.sAssistCameraMAC;
  if (IsValidMacAddress(registered) && !cameras.contains(registered)) cameras << registered;
  SetChoices(4028, AssistCameraChoices(g_appConfig.supportSimulator, cameras));
  SetItemValue(4028, AssistCameraValue(g_sDedicated.sAssistCameraMAC, cameras), -1);
}

void FormSettings::RefreshGeneralTab() {
  LayoutGeneralTab();
  LanguageTable& languages = LanguageTable::instance();
  SetItemValueText(4021, languages.LanguageName());
  SetItemValueText(4022, languages.AssistLanguageName());
  SetItemValue(4024, g_appConfig.homeType, 0);
  SetItemValue(4026, g_appConfig.port, g_appConfig.port);
  SetItemText(4027, editDedicated.sSystemName);
  RefreshAssistCameraList();
  RefreshRegistrationList();

  const bool usb = IsUsbConnection();
  const QmcBodyInfo& net = editDedicated.sBodyInfo;
  SetItemValue(4038, net.iDHCP, 0);
  SetRowLabelText(4039, SettingsText(usb ? "SET_ITM_0015" : "SET_ITM_0016"), true);
  SetItemText(4039, usb ? net.sIPv4Address : g_appConfig.address);
  SetItemValueBool(4040, g_appConfig.autoSearch, 0);
  SetItemText(4042, net.sIPv4Mask);
  SetItemText(4043, net.sIPv4Gateway);

  const bool ea = BodyEA();
  // What goes to the body at once looks disabled while another host locks
  // it, as Send does.
  const bool unlocked = !LockedByAnotherHost();
  SetItemEnabled(4022, ExecType != kExecDefault);
  SetItemEnabled(4026, NotGuide());
  for (int code : {4027, 4030, 4031}) SetItemEnabled(code, ea && NotGuide());
  // "Set" opens the access-password dialog, when the program has one.
  SetItemEnabled(4029,
                 ea && NotGuide() && unlocked && OwnDialog(QStringLiteral("dialogPasswordRegistration")) != nullptr);
  SetItemEnabled(4028, ea && unlocked);
  for (int code : {4034, 4036}) SetItemEnabled(code, unlocked);
  SetGroupEnabledLook(4037, ea && NotGuide());
  const bool lan = !g_bOffline && NotGuide();
  SetItemVisible(4038, lan && ea && usb);
  SetItemEnabled(4039, ea && NotGuide());
  SetItemVisible(4039, lan);
  for (int code : {4040, 4041}) {
    SetItemEnabled(code, searchPossible_);
    SetItemVisible(code, lan && ea && !usb);
  }
  for (int code : {4042, 4043}) {
    SetItemEnabled(code, ea && NotGuide());
    SetEditItemDimmed(code, !usb);
    SetItemVisible(code, lan);
  }
  for (int code : {4033, 4034, 4036}) SetItemVisible(code, passwordEditorShown);
  SetItemVisible(4035, false);
  SetItemVisible(4029, true);
  if (QWidget* set = findChild<QWidget*>(QStringLiteral("subItem4029"))) set->setVisible(!passwordEditorShown);
}

void FormSettings::ShowPasswordEditor() {
  // The row keeps its place; "Set" gives way to the entry, Register and Clear.
  // Nothing here ever shows a stored password.
  passwordEditorShown = true;
  if (QWidget* set = findChild<QWidget*>(QStringLiteral("subItem4029"))) set->hide();
  for (int code : {4033, 4034, 4036}) SetItemVisible(code, true);
  SetItemVisible(4035, false);
}

bool FormSettings::CurrentPasswordAccepted(const QString& entered) const {
  return PasswordMatches(entered, g_sDedicated.sPassword);
}

bool FormSettings::SendNewPassword(const QString& text) {
  MainWindowServices* w = GetMainWindowServices();
  if (!IsValidBodyPassword(text)) {
    if (w) w->ShowMessage(SettingsText("SET_MSG_0105"), kMsgOk);
    return false;
  }
  const SendEnd end = SendSystemNameOrPassword(text).Wait();
  // What the body did not take is said; the entry keeps the text to send again.
  const QString words = SendEndWords(end, {QString(), SettingsText("SET_MSG_0168"), true});
  if (!words.isEmpty() && w) w->ShowMessage(words, kMsgOk);
  return end.Taken();
}

void FormSettings::PasswordEditorAction(int code) {
  MainWindowServices* w = GetMainWindowServices();
  if (!w) return;
  if (code == 4034) {
    if (pendingPassword_.isEmpty()) return;
    if (w->ShowMessage(SettingsText("SET_MSG_0005"), kMsgYes | kMsgCancel) != kMsgYes) return;
    if (!SendNewPassword(pendingPassword_)) return;
  } else if (code == 4036) {
    if (w->ShowMessage(SettingsText("SET_MSG_0006"), kMsgYes | kMsgCancel) != kMsgYes) return;
    if (!SendNewPassword(QString())) return;
  }
  pendingPassword_.fill(QLatin1Char(' '));
  pendingPassword_.clear();
  SetItemText(4033, QString());
}

void FormSettings::ChangeAssistCamera(const QString& mac, bool connect) {
  // The camera is let go and taken again only once the body holds the new
  // address; what the body did not take leaves the row, the record and the
  // camera as the body has them, and the user is told why.
  SetAssistCameraMACAddress(mac).Then(this, [this, connect](const SendEnd& end) {
    SettingsHost* host = GetSettingsHost();
    if (end.Taken()) {
      if (host) host->ControlCamera(6);
      if (connect) {
        if (host) host->ControlCamera(4);
        // A camera chosen here that cannot be found or opened: the user is
        // told why here, where the choice was made.
        const CameraServices* camera = GetCameraServices();
        const QString why = camera && !camera->IsAssistCameraOpen() ? camera->AssistCameraNotice() : QString();
        if (!why.isEmpty())
          if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(why, kMsgOk);
      }
    } else {
      SaySendEnd(end, {QString(), SettingsText("SET_MSG_0167")});
    }
    RefreshAssistCameraList();
    RefreshAssistCameraTab();
  });
}

void FormSettings::ApplyGeneralTabArea(int code) {
  const bool all = code == -1;
  LanguageTable& languages = LanguageTable::instance();
  if (all || code == 4021) {
    const QString name = GetItemVariant(4021).toString();
    if (!name.isEmpty())
      ChangeLanguage(name, ExecType == kExecQm88 ? name : languages.AssistLanguageName());
  }
  if (all || code == 4022) {
    const QString name = GetItemVariant(4022).toString();
    if (!name.isEmpty()) ChangeLanguage(ExecType == kExecQm88 ? name : languages.LanguageName(), name);
  }
  if (all || code == 4024) {
    const int v = GetItemValue(4024);
    if (v != g_appConfig.homeType && v >= 0) {
      g_appConfig.homeType = v;
      settingsChangedFlag = true;
    }
  }
  if (all || code == 4026) {
    const QVariant v = GetItemVariant(4026);
    if (v.isValid() && v.toInt() != g_appConfig.port) {
      if (g_appConfig.port == 0) {
        SetGroupEnabledLook(4037, true);
        SetItemEnabled(4039, true);
      }
      RememberLinkSettings();
      g_appConfig.port = v.toInt();
      g_appConfig.keptAsWritten.remove(QStringLiteral("SETTING/PORT"));  // the user's choice now
      UpdateReconnectFlag();
      settingsChangedFlag = true;
    }
  }
  if (all || code == 4027) {
    // The edit copy holds what the field shows; it waits for Send only while
    // it differs from the body's name, so a name changed back sends nothing.
    const QString name = GetItemText(4027);
    editDedicated.sSystemName = name;
    if (name != g_sDedicated.sSystemName) editDedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_SYSTEM_NAME;
    else editDedicated.uiDedicatedUsageMask &= ~QMC_DEDICATED_MASK_SYSTEM_NAME;
  }
  if (all || code == 4028) {
    const int v = GetItemValue(4028);
    if (v == -1) {
      // Only a camera address the body holds is cleared on the body. The
      // simulated camera is forgotten here alone, or the row and the settings
      // file would bring it back.
      if (IsValidMacAddress(g_sDedicated.sAssistCameraMAC)) {
        ChangeAssistCamera(QStringLiteral("00:00:00:00:00:00"), false);
      } else {
        if (SettingsHost* host = GetSettingsHost()) host->ControlCamera(6);
        ForgetSimulatedAssistCamera();
        RefreshAssistCameraTab();
      }
    } else if (v >= 0 || v == -9) {
      ChangeAssistCamera(GetItemCurrentText(4028), true);
    }
  }
  if (code == 4034) {
    if (pendingPassword_.isEmpty()) return;
    // A new password is taken only from who knows the present one.
    if (!g_sDedicated.sPassword.isEmpty()) {
      passwordAction_ = 4034;
      OpenEditDialog(4034, true);
    } else {
      PasswordEditorAction(4034);
    }
    return;
  }
  if (code == 4035) return;  // a stored password is never shown
  if (code == 4036) {
    if (g_sDedicated.sPassword.isEmpty()) return;
    passwordAction_ = 4036;
    OpenEditDialog(4036, true);
    return;
  }
  if (code == 4031) {
    const int n = GetItemValue(4030) - 1;
    const QString mac = g_sDedicated.sBodyInfo.sMACAddress;
    if (n >= 0 && n < kRegistrationSlots && !mac.isEmpty()) {
      while (g_appConfig.registMicMacAddress.size() < kRegistrationSlots) g_appConfig.registMicMacAddress.append(QString());
      g_appConfig.registMicMacAddress[n] = mac;
      settingsChangedFlag = true;
      RefreshRegistrationList();
    }
    return;
  }
  QmcBodyInfo& net = editDedicated.sBodyInfo;
  if (all || code == 4038) {
    const int v = GetItemValue(4038);
    if (v >= 0 && v != net.iDHCP) {
      net.iDHCP = v;
      net.uiInfoMask |= QMC_BODY_INFO_MASK_DHCP;
    }
  }
  if (all || code == 4039 || code == 4041) {
    const QString text = GetItemText(4039);
    if (IsUsbConnection()) {
      if (text != net.sIPv4Address) {
        net.sIPv4Address = text;
        net.uiInfoMask |= QMC_BODY_INFO_MASK_IPV4_ADDRESS;
      }
    } else if (text != g_appConfig.address) {
      RememberLinkSettings();
      g_appConfig.address = text;
      ClearMicAddress(GetIniFilePath());
      UpdateReconnectFlag();
      settingsChangedFlag = true;
    }
  }
  if (all || code == 4042) {
    const QString text = GetItemText(4042);
    if (text != net.sIPv4Mask) {
      net.sIPv4Mask = text;
      net.uiInfoMask |= QMC_BODY_INFO_MASK_IPV4_MASK;
    }
  }
  if (all || code == 4043) {
    const QString text = GetItemText(4043);
    if (text != net.sIPv4Gateway) {
      net.sIPv4Gateway = text;
      net.uiInfoMask |= QMC_BODY_INFO_MASK_IPV4_GATEWAY;
    }
  }
  if (all || code == 4040) {
    const QVariant v = GetItemVariant(4040);
    if (v.isValid() && v.toBool() != g_appConfig.autoSearch) {
      g_appConfig.autoSearch = v.toBool();
      g_appConfig.keptAsWritten.remove(QStringLiteral("SETTING/AUTO_SEARCH"));  // the user's choice now
      settingsChangedFlag = true;
    }
  }
}

void FormSettings::RememberLinkSettings() {
  if (reconnectFlag) return;
  linkPort_ = g_appConfig.port;
  linkAddress_ = g_appConfig.address;
}

void FormSettings::UpdateReconnectFlag() {
  // Changed back to what the link runs with: nothing to start again.
  reconnectFlag = g_appConfig.port != linkPort_ || g_appConfig.address != linkAddress_;
}

void FormSettings::ChangeLanguage(const QString& language, const QString& assistLanguage) {
  g_LogWriter.writeLine(QStringLiteral("### ChangeLanguage: ") + language + QLatin1Char(' ') + assistLanguage, 1);
  LanguageTable& languages = LanguageTable::instance();
  if (language != languages.LanguageName()) {
    languages.SetLanguage(language);
    Retranslate();
    RefreshInformationTab();
    LayoutControllerTabArea();
    update();
    settingsChangedFlag = true;
    SetItemValueText(4021, languages.LanguageName());
  }
  if (assistLanguage != languages.AssistLanguageName()) {
    languages.SetLanguageAssist(assistLanguage);
    settingsChangedFlag = true;
    SetItemValueText(4022, languages.AssistLanguageName());
  }
  if (ExecType == kExecQm88) {
    // The camera control unit shows its own texts in our language.
    if (SettingsHost* host = GetSettingsHost()) host->NotifyCameraUnitLanguage();
    SetKeyboardLayoutForLanguage();
  }
}

void FormSettings::InitializeMicroscope(int code) {
  if (code != kCodeInitialize || !initializeUnlocked) return;
  MainWindowServices* w = GetMainWindowServices();
  if (!w || w->ShowMessage(SettingsText("SET_MSG_0007"), kMsgOk | kMsgCancel) != kMsgOk) return;
  // Shown while the body works through the list; what became of it takes its
  // place: done only when the body answered every command.
  w->ShowMessageModeless(SettingsText("SET_MSG_0008"), 0);
  SendToBody([](BodyQueue& frames) { frames.Commands(InitializeCommands(g_iBodyModel)); })
      .Then(this, [](const SendEnd& end) {
        Log(QStringLiteral("### FormSettings::InitializeMicroscope: %1")
                .arg(end.Taken() ? QStringLiteral("done") : QStringLiteral("not done")));
        SaySendEnd(end, {SettingsText("SET_MSG_0021"), SettingsText("SET_MSG_0166")});
      });
}
