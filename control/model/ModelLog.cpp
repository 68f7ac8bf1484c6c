/*
 * Keeps one process-wide sink that ModelLog looks up afresh on each call.
 */
#include "ModelLog.h"

namespace {
ModelLogSink& Sink() {
  static ModelLogSink sink;
  return sink;
}
}  // namespace

void SetModelLogSink(ModelLogSink sink) { Sink() = std::move(sink); }

void ModelLog(const QString& text, int level) {
  if (Sink()) Sink()(text, level);
}
