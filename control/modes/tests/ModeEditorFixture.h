/*
 * Each test runs between a SetUp that puts the global body data, mode list, tablet modes, scale,
 * screen type and design metrics aside and blanks them, and a TearDown that writes the copies
 * back. SetUp also registers the fixture's own link and window as the process-wide services, so
 * that code under test which asks for the link, a shared popup or a message box reaches these
 * fakes. Both are members of the fixture, so their pointers have to be withdrawn before it is
 * destroyed. Tests script the fakes by writing their public fields and need undo nothing.
 */
#pragma once
// A clean body for the mode editor tests: fresh mirrors and tablet modes, a
// scripted link (firmware, status pages), the shared list and text entry of
// the main window and its message box, all restored afterwards.
#include <gtest/gtest.h>

#include <QStringList>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "MainWindowServices.h"
#include "MaskBit.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"

namespace modestest {

using ka7::Bit;

class ScriptedLink : public ActiveLinkView {
 public:
  // Answers for the tag V1.10 alone; any other tag is reported as not reached, an older one too.
  bool firmwareV110 = true;
  uint8_t pages[4][64] = {};
  uint64_t AccessoryMask() const override { return 0; }
  bool FirmwareAtLeast(const QString& tag) const override {
    return tag == QStringLiteral("V1.10") ? firmwareV110 : false;
  }
  uint8_t StatusByte(int page, int index) const override {
    // Pages count from 1 and bytes from 0, so StatusByte(1, 23) reads pages[0][23]. Anything
    // outside reads as 0 instead of running past the array.
    return (page >= 1 && page <= 4 && index >= 0 && index < 64) ? pages[page - 1][index] : 0;
  }
};

// The main window's shared list (110) and text entry (111), and its message box.
class FakeWindow : public SharedPopupHost, public MainWindowServices {
 public:
  DialogList list;
  DialogEdit edit;
  QStringList messages;
  int prepared = 0;
  bool withPopups = true;
  FakeWindow() {
    // Lets show() make the dialogs visible to Qt without opening real windows during a test run.
    list.setAttribute(Qt::WA_DontShowOnScreen);
    edit.setAttribute(Qt::WA_DontShowOnScreen);
  }
  DialogBase* GetSubDialog(int code) const override {
    if (!withPopups) return nullptr;
    // The getter is const but hands out a dialog that callers change, so the cast is needed; it
    // holds as long as the window object itself is not const.
    if (code == 110) return const_cast<DialogList*>(&list);
    if (code == 111) return const_cast<DialogEdit*>(&edit);
    return nullptr;
  }
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* d = GetSubDialog(code);
    // Counts only the requests that found a dialog, so an unknown code or withPopups = false
    // leaves it alone.
    if (d) ++prepared;
    ResetSharedPopup(d);
    return d;
  }
  void Transition(int, int) override {}
  int CurrentFormId() const override { return 0; }
  int ShowMessageBox(const QStringList& texts, int) override {
    messages << texts;
    // Every box gets the same answer at once, whatever mask the caller passed.
    return 0x400;
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { messages << texts; }
  void ShowMessageModeless(const QString& text, int) override { messages << text; }
  void ConnectCancel() override {}
};

class ModeEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = g_sData;
    meta_ = g_sMetaData;
    dedicated_ = g_sDedicated;
    mode_ = g_sMode;
    tablet_ = g_appConfig.tabletModes;
    scale_ = UiScale;
    screen_ = g_iScreenType;
    design_ = g_design;
    g_sData = QmcData{};
    g_sMetaData = QmcMetaData{};
    g_sDedicated = QmcDedicated{};
    InitQmcModeData(g_sMode);
    // Cleared after the initialisation, so a mode covers no device until a test gives it bits.
    for (QmcModeEntry& e : g_sMode.sEntry) e.uiDataUsageMask = 0;
    g_appConfig.tabletModes.clear();
    UiScale = 1.0f;
    g_iScreenType = 0;
    g_design = DesignMetrics{};
    g_design.settings_margin_h = 16;
    SetActiveLinkView(&link);
    SetSharedPopupHost(&window);
    SetMainWindowServices(&window);
  }
  void TearDown() override {
    SetActiveLinkView(nullptr);
    SetSharedPopupHost(nullptr);
    SetMainWindowServices(nullptr);
    g_sData = data_;
    g_sMetaData = meta_;
    g_sDedicated = dedicated_;
    g_sMode = mode_;
    g_appConfig.tabletModes = tablet_;
    UiScale = scale_;
    g_iScreenType = screen_;
    g_design = design_;
  }
  static void Names(int list, const QStringList& names) {
    // value(i) gives an empty string past the end of the list, so a short list also wipes the
    // later ones of the eight names.
    for (int i = 0; i < 8; ++i) g_sMetaData.sPositionName[list][i].sName = names.value(i);
  }

  ScriptedLink link;
  FakeWindow window;

 private:
  QmcData data_;
  QmcMetaData meta_;
  QmcDedicated dedicated_;
  QmcModeData mode_;
  TabletModeList tablet_;
  float scale_ = 1.0f;
  int32_t screen_ = 0;
  DesignMetrics design_{};
};

}  // namespace modestest
