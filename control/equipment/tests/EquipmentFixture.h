#pragma once
// Equipment files written by a test, read back into a description whose
// shown names are the language keys themselves; the body's status pages
// from the state model's fake link.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "BodyStateFixture.h"
#include "EquipmentCatalogue.h"
#include "EquipmentChecks.h"
#include "EquipmentDescription.h"

class EquipmentTest : public BodyState {
 protected:
  void SetUp() override {
    BodyState::SetUp();
    EquipmentDescription::SetTextSource([](const QString& key) { return key; });
  }
  void TearDown() override {
    EquipmentDescription::SetTextSource(nullptr);
    BodyState::TearDown();
  }
  QString Write(const QString& text) {
    const QString path = dir_.path() + QStringLiteral("/eq%1.ini").arg(++files_);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    return path;
  }
  static QString Shipped(int bodyModel) {
    return QStringLiteral(KA7_EQUIPMENT_FILES "/") + EquipmentDescription::FileName(bodyModel);
  }
  // Loads the shipped file of a body model with these mounted codes.
  void LoadShipped(int bodyModel, const QList<QPair<int, QString>>& mounted = {}) {
    d.Clear();
    for (QString& c : d.mountedCodes) c.clear();
    for (const auto& m : mounted) d.mountedCodes[size_t(m.first)] = m.second;
    d.Load(Shipped(bodyModel));
  }
  // Chooses the part with text id `textId` (or "Unmount"/"--------") in a slot.
  void Choose(int item, const char* textId) {
    EquipmentPart* part = d.FindItem(item);
    ASSERT_NE(part, nullptr) << item;
    const QString code = QString::fromLatin1(textId).startsWith(QLatin1String("ENA"))
                             ? CatalogueCode(textId)
                             : QString::fromLatin1(textId);
    for (int i = 0; i < part->OfferedCount(); ++i)
      if (part->entries[i].code == code) {
        part->chosen = i;
        return;
      }
    FAIL() << "slot " << item << " offers no " << textId;
  }

  EquipmentDescription d;

 private:
  QTemporaryDir dir_;
  int files_ = 0;
};
