/*
 * Turns the dye list and the spectrum files into data for the graph, and turns the list's
 * marked-up dye names into readable text. LoadGraphCombo yields the entries whose folder and file
 * names LoadDyeSpectrum can be given to read one dye. Each spectrum row feeds two independent
 * series through Add, which filters the points and widens the value range of its series.
 * Unreadable input does not stop a load: bad fields become neutral values and unusable rows are
 * skipped.
 */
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

// A field that is no number gives 0.0, which lies outside 300-900 nm, so Add drops that point.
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

// A no-value point is kept in the list but must not reach min and max: -99999.999 as the minimum
// would press the real curve flat against the top of the plot.
void Add(QList<QPointF>& points, double& min, double& max, double wavelength, double value) {
  if (wavelength < 300.0 || wavelength > 900.0) return;
  points.append(QPointF(wavelength, value));
  if (value == kNoSpectrumValue) return;
  min = std::min(min, value);
  max = std::max(max, value);
}

// The character of a numeric reference: the Windows Latin-1 page for 128-159,
// else the Unicode code point; none for a code that names no character.
QChar ReferencedChar(uint code) {
  // Indexed by code - 128, so 128 gives entry 0, the euro sign. A zero entry marks a code without
  // a character and yields a null QChar.
  static const char16_t kWindows1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (code >= 128 && code < 160) return kWindows1252[code - 128] ? QChar(kWindows1252[code - 128]) : QChar();
  if (code < 32 || code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return QChar();
  return QChar(char16_t(code));
}

// "{2+}" as superscript, "{2}" as subscript; empty when the text in the braces
// is neither a count nor a charge.
QString ScriptedDigits(const QString& inner) {
  // Superscript 1, 2 and 3 lie in Latin-1, apart from the other superscript digits, so a table is
  // needed. The subscripts run on from 0x2080 without a gap.
  static const char16_t kSuper[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  if (inner.isEmpty()) return {};
  const QChar last = inner.back();
  const bool charge = last == QLatin1Char('+') || last == QLatin1Char('-');
  const QString digits = charge ? inner.chopped(1) : inner;
  QString out;
  for (QChar c : digits) {
    if (!c.isDigit() || c.unicode() > '9') return {};
    const int d = c.unicode() - '0';
    out += charge ? QChar(kSuper[d]) : QChar(char16_t(0x2080 + d));
  }
  // The sign may stand alone: "{+}" has no digits and still gives a superscript plus, while braces
  // without digits or sign give nothing.
  if (charge) out += QChar(last == QLatin1Char('+') ? char16_t(0x207A) : char16_t(0x207B));
  else if (out.isEmpty()) return {};
  return out;
}

}  // namespace

QString DyeDisplayName(const QString& listName) {
  QString out;
  out.reserve(listName.size());
  for (qsizetype i = 0; i < listName.size();) {
    if (listName.mid(i, 2) == QLatin1String("&#")) {
      // The scan starts behind "&#" and stops after at most six digits, so toUInt cannot overflow.
      // Without a digit, end stays at i + 2 and the text is copied as it stands.
      qsizetype end = i + 2;
      while (end < listName.size() && listName[end].isDigit() && listName[end].unicode() <= '9' && end - i < 8) ++end;
      const QChar c = end > i + 2 ? ReferencedChar(listName.mid(i + 2, end - i - 2).toUInt()) : QChar();
      if (!c.isNull()) {
        out += c;
        if (end < listName.size() && (listName[end] == QLatin1Char(';') || listName[end] == QLatin1Char(' '))) ++end;
        i = end;
        continue;
      }
    } else if (listName[i] == QLatin1Char('{')) {
      const qsizetype close = listName.indexOf(QLatin1Char('}'), i + 1);
      const QString scripted = close > i ? ScriptedDigits(listName.mid(i + 1, close - i - 1)) : QString();
      if (!scripted.isEmpty()) {
        out += scripted;
        i = close + 1;
        continue;
      }
    }
    // Markup that could not be resolved also ends here and is copied character by character, so no
    // part of a name is lost.
    out += listName[i++];
  }
  return out;
}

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
    // A row of two fields has no second series; its wavelength 0.0 makes Add drop the second
    // point.
    const double wlB = f.size() >= 4 ? Wavelength(f[2]) : 0.0;
    const double valueB = f.size() == 4 ? Value(f[3]) : 0.0;
    Add(s.excitation, s.exMin, s.exMax, wlA, valueA);
    Add(s.emission, s.emMin, s.emMax, wlB, valueB);
  }
  const bool ownRanges =
      folder == QLatin1String("Molecular Probes") && fileName == QLatin1String("Propidium iodide-DNA.txt");
  // With a shared range both curves are drawn to one scale. A series without values still holds
  // its start limits, 9999.999 and -9999.999, which lose against any ordinary range of the other
  // series.
  if (!ownRanges) {
    const double min = std::min(s.exMin, s.emMin), max = std::max(s.exMax, s.emMax);
    s.exMin = s.emMin = min;
    s.exMax = s.emMax = max;
  }
  // The result is built in a local and handed over only here, so an early return leaves the
  // caller's spectrum as it was.
  out = s;
  return true;
}
