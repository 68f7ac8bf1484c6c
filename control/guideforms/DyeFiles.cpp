#include "DyeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "LogWriter.h"

namespace {

// The line up to its first CR or LF.
QByteArray LineBody(const QByteArray& line) {
  qsizetype end = line.size();
  for (qsizetype i = 0; i < line.size(); ++i)
    if (line[i] == '\r' || line[i] == '\n') {
      end = i;
      break;
    }
  return line.left(end);
}

double Wavelength(const QByteArray& field) {
  bool ok = false;
  const double v = field.trimmed().toDouble(&ok);
  return ok ? v : 0.0;
}

double Value(const QByteArray& field) {
  const QByteArray t = field.trimmed();
  if (t.isEmpty()) return kNoSpectrumValue;
  bool ok = false;
  const double v = t.toDouble(&ok);
  // A value that is no number is no value.
  return ok ? v : kNoSpectrumValue;
}

void Add(QList<QPointF>& points, double& min, double& max, double wavelength, double value) {
  if (wavelength < 300.0 || wavelength > 900.0) return;
  points.append(QPointF(wavelength, value));
  if (value == kNoSpectrumValue) return;
  min = std::min(min, value);
  max = std::max(max, value);
}

}  // namespace

QList<GraphComboEntry> LoadGraphCombo(const QString& root) {
  QList<GraphComboEntry> entries;
  QFile file(root + QStringLiteral("GraphCombo.txt"));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return entries;
  for (QByteArray line = file.readLine(); line.size() >= 5; line = file.readLine()) {
    const QList<QByteArray> fields = LineBody(line).split(',');
    if (fields.size() != 5) continue;
    GraphComboEntry e{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2]),
                      QString::fromUtf8(fields[3]), QString::fromUtf8(fields[4])};
    if (e.folder.isEmpty() || e.file.isEmpty()) continue;
    if (!QFileInfo::exists(root + e.folder + QLatin1Char('/') + e.file)) {
      g_LogWriter.writeLine(QStringLiteral("[[SPECT]] dye list: no spectrum file ") + e.folder + QLatin1Char('/') + e.file,
                            1);
      continue;
    }
    entries.append(e);
  }
  return entries;
}

bool LoadDyeSpectrum(const QString& root, const QString& folder, const QString& fileName, DyeSpectrum& out) {
  if (folder.isEmpty() || fileName.isEmpty()) return false;
  QFile file(root + folder + QLatin1Char('/') + fileName);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  DyeSpectrum s;
  file.readLine();  // the header names the columns only
  for (QByteArray line = file.readLine(); line.size() >= 4; line = file.readLine()) {
    const QByteArray body = LineBody(line);
    if (!body.contains(',')) continue;
    const QList<QByteArray> f = body.split(',');
    const double wlA = Wavelength(f[0]);
    const double valueA = Value(f[1]);
    const double wlB = f.size() >= 4 ? Wavelength(f[2]) : 0.0;
    const double valueB = f.size() == 4 ? Value(f[3]) : 0.0;
    Add(s.excitation, s.exMin, s.exMax, wlA, valueA);
    Add(s.emission, s.emMin, s.emMax, wlB, valueB);
  }
  const bool ownRanges =
      folder == QLatin1String("Molecular Probes") && fileName == QLatin1String("Propidium iodide-DNA.txt");
  if (!ownRanges) {
    const double min = std::min(s.exMin, s.emMin), max = std::max(s.exMax, s.emMax);
    s.exMin = s.emMin = min;
    s.exMax = s.emMax = max;
  }
  out = s;
  return true;
}
