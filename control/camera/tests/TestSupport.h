#pragma once
// Helpers shared by the camera tests: the log written to a private folder,
// ZIP archives made in memory, and bounded waiting for another thread.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

// Points the program's log writer at a fresh folder for the life of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList Lines() const;
  // Lines containing `text`.
  QStringList Matching(const QString& text) const;

 private:
  QTemporaryDir dir_;
};

// A one-entry ZIP archive with raw deflate data.
QByteArray MakeZipArchive(const QByteArray& content, const QByteArray& name = "x.xml");

// Polls `done` every 10 ms until it holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Discovery in these tests reaches only interfaces a test names; this is the
// state between tests (set for the whole run by a global test environment).
void NoDiscoveryInterfaces();
