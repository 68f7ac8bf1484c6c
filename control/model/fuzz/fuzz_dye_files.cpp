// The dye list and the dye spectrum files are read from the program's resources
// when the guide wizard is built: any contents as the list (first byte even) or
// as a spectrum file (odd), read as the wizard and the graph read them. Every
// point kept lies within the graph's wavelengths, and the value range holds
// every value drawn.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "DyeFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static QTemporaryDir dir;
  static const bool made = QDir(dir.path()).mkpath(QStringLiteral("Vendor"));
  (void)made;
  const QString root = dir.path() + QLatin1Char('/');
  const bool list = data[0] % 2 == 0;
  {
    QFile f(root + (list ? QStringLiteral("GraphCombo.txt") : QStringLiteral("Vendor/Dye.txt")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
  }
  if (list) {
    for (const GraphComboEntry& e : LoadGraphCombo(root)) {
      DyeSpectrum s;
      LoadDyeSpectrum(root, e.folder, e.file, s);
    }
    return 0;
  }
  DyeSpectrum s;
  if (!LoadDyeSpectrum(root, QStringLiteral("Vendor"), QStringLiteral("Dye.txt"), s)) __builtin_trap();
  for (const QList<QPointF>* curve : {&s.excitation, &s.emission})
    for (const QPointF& p : *curve) {
      if (p.x() < 300.0 || p.x() > 900.0) __builtin_trap();
      if (p.y() != kNoSpectrumValue && (p.y() < s.exMin || p.y() > s.exMax)) __builtin_trap();
    }
  return 0;
}
