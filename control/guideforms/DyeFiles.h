#pragma once
// The dyes of the spectrum graph: the dye list "GraphCombo.txt" (category,
// index letter, dye name, folder, file per line) and one spectrum file per
// dye (a header line, then "wavelength,excitation,wavelength,emission"
// lines of decimal numbers, the two series independent, empty fields for
// "no value"). Both are read from the program's resources.
#include <QList>
#include <QPointF>
#include <QString>

inline const QString kGraphRoot = QStringLiteral(":/AssistGuide/Graph/");

struct GraphComboEntry {
  QString category;  // first level of the dye choice (the vendor)
  QString letter;    // second level (the name's initial)
  QString name;      // third level
  QString folder;    // under the graph root
  QString file;      // spectrum file in that folder
};

// A dye name of the list as a person reads it. The list writes characters it
// cannot hold plainly in a markup of its own: a numeric character reference
// "&#150" (the codes 128-159 of the Windows Latin-1 page, so 150 is an en
// dash; ended by ";" or by one blank, which goes with it) and ion charges and
// atom counts in braces, "Ca{2+}" and "H{2}O", shown as superscript and
// subscript digits (Ca²⁺, H₂O). Every place that shows a dye name shows this;
// the list's own text stays the key of the choice and of the spectrum file.
QString DyeDisplayName(const QString& listName);

// The accepted lines of `root` + "GraphCombo.txt" in file order: exactly five
// fields and an existing spectrum file. Reading ends at the first line shorter
// than 5 bytes; no list file gives an empty list.
QList<GraphComboEntry> LoadGraphCombo(const QString& root = kGraphRoot);

// A value field that was empty: the point is kept but not drawn.
inline constexpr double kNoSpectrumValue = -99999.999;

struct DyeSpectrum {
  QList<QPointF> excitation;  // (nm, value)
  QList<QPointF> emission;
  double exMin = 9999.999, exMax = -9999.999;
  double emMin = 9999.999, emMax = -9999.999;
};

// Reads `root` + folder + "/" + file into `out`. False, and `out` untouched,
// when a name is empty or the file is not there. Points outside 300-900 nm
// are dropped; reading ends at the first line shorter than 4 bytes. Both
// curves share one value range, except for propidium iodide, whose
// absorption and emission are in units of their own.
bool LoadDyeSpectrum(const QString& root, const QString& folder, const QString& file, DyeSpectrum& out);
