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
  // A scenario file (and a guide setting file, its saved copy) past this is
  // refused unread: far beyond any real one, and reading it would take about
  // 33 bytes of memory per byte of file.
  static constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;
  // Whether a file of this size is refused unread, and the reason in words.
  static bool TooLarge(qint64 bytes);
  static QString TooLargeText(qint64 bytes);
  // True when the file parsed and its root is WizardMode or AutoMode; else
  // `why` (when given) says what was wrong, for a log line or a tool.
  static bool ReadXML(ScenarioModel& model, QFile& file, QString* why = nullptr);
  // Writes the file whole or not at all (a temporary file renamed over it),
  // readable by everyone and writable by its owner only. False when it could
  // not be written; the old file then stays as it was.
  static bool WriteXML(const ScenarioModel& model, const QString& fileName, const QString* comment = nullptr);
  // Reads the root and its SaveComment only, as a stream; a file over the
  // size bound is refused unread.
  static bool ReadSaveComment(QFile& file, QString& comment);
};
