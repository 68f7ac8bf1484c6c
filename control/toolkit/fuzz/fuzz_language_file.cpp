// A user's language file in the data folder: any bytes through the table's
// load of a start (the caption check, the entry), every look-up of its keys
// with and without an argument, and the version rewrite, which changes the
// version line alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LanguageFile.h"
#include "LanguageTable.h"

namespace {

struct Folders {
  QTemporaryDir data, shipped;
};

Folders& Dirs() {
  static Folders* folders = [] {
    auto* f = new Folders;
    if (!f->data.isValid() || !f->shipped.isValid()) std::abort();
    std::atexit([] { delete &Dirs(); });
    return f;
  }();
  return *folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString path = Dirs().data.filePath(QStringLiteral("Fuzz.lang"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
  }

  LanguageTable table;
  table.SetResourceFolder(Dirs().shipped.path());
  table.SetDataFolder(Dirs().data.path());
  table.LoadLanguage(QStringLiteral("1.2.3"));
  table.SetLanguage(QStringLiteral("Fuzz"));
  LanguageFile reader;
  reader.Parse(bytes);
  const QString version = reader.Value(QStringLiteral("Information"), QStringLiteral("Version"));
  // A user's file is taken when it has a caption and is newer than the program.
  const bool taken = !reader.Value(QStringLiteral("Information"), QStringLiteral("Caption")).isEmpty() &&
                     !version.isEmpty() && CompareVersions(version, QStringLiteral("1.2.3")) > 0;
  if (table.HasLanguage(QStringLiteral("Fuzz")) != taken) __builtin_trap();
  for (const QString& key : {QStringLiteral("Caption"), QStringLiteral("ZZZZZZZ"), QStringLiteral("MSG_OK")}) {
    (void)table.Text(key);
    (void)table.TextArg(key, QStringLiteral("%1%2"));
  }
  QStringList names, captions;
  table.GetEntryList(names, captions);
  table.ReloadCaptions();

  if (CompareVersions(version, version) != 0 ||
      CompareVersions(version, QStringLiteral("1.10")) != -CompareVersions(QStringLiteral("1.10"), version))
    __builtin_trap();

  bool replaced = false;
  const QByteArray rewritten = RewriteVersionLineBytes(bytes, QStringLiteral("2.0"), &replaced);
  if (!replaced && rewritten != bytes) __builtin_trap();
  if (replaced) {
    // Everything before the first version line is kept as it was.
    const qsizetype at = bytes.startsWith("Version=") ? 0 : bytes.indexOf("\nVersion=") + 1;
    if (at < 0 || rewritten.left(at) != bytes.left(at) || !rewritten.mid(at).startsWith("Version=2.0\r\n"))
      __builtin_trap();
  }
  return 0;
}
