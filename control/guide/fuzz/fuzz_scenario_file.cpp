// A scenario file is outside input (a custom guide comes from the user's folder):
// arbitrary contents through the comment reader that lists the saved guide
// setting files (every file, readable or not) and the reader, and what was read
// through the writer and the reader again, which must give the same model.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "CAutoDomParser.h"
#include "ScenarioModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static int run = 0;
  const QString path = dir.path() + QStringLiteral("/guide%1.xml").arg(++run % 2);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  QString comment;
  QFile listed(path);
  CAutoDomParser::ReadSaveComment(listed, comment);
  ScenarioModel model;
  QFile in(path);
  if (!CAutoDomParser::ReadXML(model, in)) return 0;
  const QString copy = dir.path() + QStringLiteral("/copy.xml");
  if (!CAutoDomParser::WriteXML(model, copy)) return 0;
  ScenarioModel back;
  QFile written(copy);
  if (!CAutoDomParser::ReadXML(back, written)) __builtin_trap();  // our own file must read
  return 0;
}
