#pragma once
// A clean guide for each test: its own data folder, default settings, the
// shipped scenario file loaded into a scenario set over a body the test
// describes, and a main window that records what the form asks of it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "AppConfig.h"
#include "CAutoMode.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeBody.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ScenarioSet.h"

namespace guidetest {

// A shipped language's texts for one test (the page's and the scenario's),
// the keys again afterwards.
class ShippedTexts {
 public:
  explicit ShippedTexts(const QString& language) : folder_(LanguageTable::instance().DataFolder()) {
    LanguageTable::instance().UseShippedLanguage(language);
    SetGuideTextSource([](const QString& id) { return LanguageTable::instance().TextAssist(id); });
  }
  ~ShippedTexts() {
    SetGuideTextSource(nullptr);
    LanguageTable::instance().Clear();
    LanguageTable::instance().SetDataFolder(folder_);
  }
  ShippedTexts(const ShippedTexts&) = delete;
  ShippedTexts& operator=(const ShippedTexts&) = delete;

 private:
  QString folder_;
};

class EnglishTexts : public ShippedTexts {
 public:
  EnglishTexts() : ShippedTexts(QStringLiteral("English")) {}
};

class RecordingWindow : public MainWindowServices {
 public:
  QList<std::pair<int, int>> transitions;
  QStringList messages;
  QList<int> masks;
  int answer = 0x400;
  void Transition(int formId, int fromId) override { transitions.append({formId, fromId}); }
  int CurrentFormId() const override { return 2000; }
  int ShowMessageBox(const QStringList& texts, int mask) override {
    messages << texts.join(QLatin1Char('\n'));
    masks << mask;
    return answer;
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { messages << texts.join(QLatin1Char('\n')); }
  void ShowMessageModeless(const QString& text, int) override { messages << text; }
  void ConnectCancel() override {}
};

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    ResetCachedFolders();
    savedConfig_ = g_appConfig;
    SetDefaultSettings();
    g_sData = QmcData{};
    g_sMetaData = QmcMetaData{};
    g_sDedicated = QmcDedicated{};
    g_iBodyModel = 0;
    g_iScreenType = 0;
    UiScale = 1.0f;
    g_iCustomGuideMode = 0;
    g_iGuideIndex = 0;
    g_pAutoMode = nullptr;
    SetGuideAutoShotLevel(0);
    body.body = 0;
    set.SetEquipment(&body);
    SetGuideScenarios(&set);
    SetMainWindowServices(&window);
  }
  void TearDown() override {
    SetMainWindowServices(nullptr);
    SetGuideScenarios(nullptr);
    SetGuideAutoShotLevel(0);
    g_iCustomGuideMode = 0;
    g_appConfig = savedConfig_;
    qputenv("XDG_DATA_HOME", savedHome_);
    ResetCachedFolders();
  }
  QString DataFolder() const { return GetDataFolder(); }

  FakeBody body;
  ScenarioSet set;
  RecordingWindow window;

 private:
  QTemporaryDir home_;
  QByteArray savedHome_;
  AppConfig savedConfig_;
};

// A tap with the mouse on the middle of a shown widget.
inline void Tap(QWidget* w) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace guidetest
