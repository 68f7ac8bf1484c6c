#pragma once
// Reads the scenario file ("WizardMode.xml" and custom guides in its format)
// into a ScenarioModel, writes a model back, and reads a file's comment alone.
#include <QFile>
#include <QString>

#include "ScenarioModel.h"

class CAutoDomParser {
 public:
  // True when the file parsed and its root is WizardMode or AutoMode.
  static bool ReadXML(ScenarioModel& model, QFile& file);
  // Writes the file whole or not at all (a temporary file renamed over it),
  // readable by everyone and writable by its owner only. False when it could
  // not be written; the old file then stays as it was.
  static bool WriteXML(const ScenarioModel& model, const QString& fileName, const QString* comment = nullptr);
  static bool ReadSaveComment(QFile& file, QString& comment);
};
