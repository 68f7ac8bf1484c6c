#pragma once
// Reads the scenario file ("WizardMode.xml" and custom guides in its format)
// into a ScenarioModel, writes a model back, and reads a file's comment alone.
#include <QFile>
#include <QString>

#include <cstdint>

#include "ScenarioModel.h"

class CAutoDomParser {
 public:
  // Element nesting beyond which a file is refused unread (the shipped file
  // goes five deep; each frame nested in a frame adds two).
  static constexpr int kMaxElementDepth = 64;
  // Frame steps (NextStep, PrevStep and their second values) are kept within this.
  static constexpr int32_t kMaxStep = 1000;
  // True when the file parsed and its root is WizardMode or AutoMode.
  static bool ReadXML(ScenarioModel& model, QFile& file);
  // Writes the file whole or not at all (a temporary file renamed over it),
  // readable by everyone and writable by its owner only. False when it could
  // not be written; the old file then stays as it was.
  static bool WriteXML(const ScenarioModel& model, const QString& fileName, const QString* comment = nullptr);
  static bool ReadSaveComment(QFile& file, QString& comment);
};
