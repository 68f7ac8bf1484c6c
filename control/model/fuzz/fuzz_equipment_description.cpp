// The equipment description files are read at start from the program's data;
// any INI contents through the reader with mounted codes of the input, then the
// look-ups the editor makes. What is read stays within the editor's limits.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "EquipmentDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static const bool textsSet = [] {
    // Shown names are the keys themselves: no language file is read.
    EquipmentDescription::SetTextSource([](const QString& key) { return key; });
    return true;
  }();
  (void)textsSet;
  static int run = 0;
  // A new name each run: Qt keeps parsed files by name, size and time.
  const QString path = dir.path() + QStringLiteral("/Equipment%1.ini").arg(++run);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  static EquipmentDescription description;
  // A few slots hold codes the file may name.
  for (int item = 0; item < EquipmentDescription::kItemCount; ++item)
    description.mountedCodes[size_t(item)] = item % 3 == 0 ? QStringLiteral("A%1").arg(item % 7) : QString();
  description.Load(path);
  if (description.FlatCount() > EquipmentDescription::kMaxFlatParts) __builtin_trap();
  for (int n = 0; n < description.FlatCount(); ++n) {
    const EquipmentPart& part = description.Flat(n);
    if (!part.used() || part.entries.size() != EquipmentPart::kMaxEntries) __builtin_trap();
    if (part.OfferedCount() > EquipmentPart::kMaxEntries) __builtin_trap();
    (void)part.ChosenCode();
    if (part.item >= 0 && description.FindItem(part.item) == nullptr) __builtin_trap();
  }
  for (int kind = -1; kind <= 6; ++kind) (void)description.AreaOfKind(kind);
  QFile::remove(path);
  return 0;
}
