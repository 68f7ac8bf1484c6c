#pragma once
// A settings-file fixture: temporary folders, defaults for the start mode, a
// log in the folder and the interface languages. Shared by the tests of the
// settings file and of the records kept in it.
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

inline QString FixturePath(const char* name) {
  return QStringLiteral(KA7_TEST_FIXTURES "/settings/") + QString::fromLatin1(name);
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every key and value of a file as Qt reads it back.
inline QMap<QString, QString> Values(const QString& path) {
  QMap<QString, QString> out;
  QSettings s(path, QSettings::IniFormat);
  for (const QString& k : s.allKeys()) {
    const QVariant v = s.value(k);
    out.insert(k, v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral("|")) : v.toString());
  }
  return out;
}

inline ScannedInterface Ethernet() {
  ScannedInterface nif;
  nif.name = QStringLiteral("eth0");
  nif.running = true;
  ScannedAddress a;
  a.protocol = ScannedAddress::IPv4;
  a.text = QStringLiteral("192.168.1.10");
  a.mask = QStringLiteral("255.255.255.0");
  a.ipv4 = 0xC0A8010A;
  nif.addresses.append(a);
  return nif;
}

// The interface languages as the toolkit's table keeps them: a known name is
// taken, anything else reads as English.
class TestLanguages : public LanguageChoice {
 public:
  void SetLanguage(const QString& name) override { current_ = Known(name); }
  void SetLanguageAssist(const QString& name) override { assist_ = Known(name); }
  QString LanguageName() const override { return current_; }
  QString AssistLanguageName() const override { return assist_; }
  bool Lists(const QString& name) const override { return Known(name) == name; }

 private:
  static QString Known(const QString& name) {
    for (const char* known : {"English", "Japanese", "Chinese"})
      if (name == QLatin1StringView(known)) return name;
    return QStringLiteral("English");
  }
  QString current_ = QStringLiteral("English");
  QString assist_ = QStringLiteral("English");
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ExecType = kExecUnlimited;
    g_iScreenType = 0;
    IniEdited = false;
    SetNetworkInterfaceSource([] { return QList<ScannedInterface>{Ethernet()}; });
    ResetDefaults();
    QDir().mkpath(LogFolder());
    g_LogWriter.setFolder(LogFolder());
    g_LogWriter.init();
    TakeSettingsMessages();
  }

  void TearDown() override {
    IniEdited = false;
    ExecType = kExecDefault;
    g_iScreenType = 0;
    SetNetworkInterfaceSource(nullptr);
    TakeSettingsMessages();
    SetLanguageChoice(nullptr);
    g_appConfig = AppConfig{};
  }

  // Defaults for the current start mode, with the language table ready.
  void ResetDefaults() {
    g_appConfig = AppConfig{};
    SetDefaultSettings();
    SetLanguageChoice(&languages_);
    languages_.SetLanguage(QStringLiteral("English"));
    languages_.SetLanguageAssist(QStringLiteral("English"));
    g_appConfig.exportFolder = dir_.path() + QStringLiteral("/Export");
    QDir().mkpath(g_appConfig.exportFolder);
  }

  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  QString LogFolder() const { return dir_.path() + QStringLiteral("/log"); }

  // A settings file from INI text.
  QString MakeIni(const QString& name, const QByteArray& text) {
    const QString p = Path(name);
    WriteBytes(p, text);
    return p;
  }

  QString CopyFixture(const char* fixture, const QString& name) {
    const QString p = Path(name);
    QFile::remove(p);
    EXPECT_TRUE(QFile::copy(FixturePath(fixture), p)) << fixture;
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return p;
  }

  QString LogText() const {
    QString all;
    for (const QString& n : QDir(LogFolder()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
      all += QString::fromUtf8(ReadBytes(LogFolder() + QLatin1Char('/') + n));
    return all;
  }

  QTemporaryDir dir_;
  TestLanguages languages_;
};

}  // namespace
