/*
 * Holds settings the dialogs share, namely how a modal dialog is run and the picture viewer's text
 * colour, and lists the image files of a folder.
 */
#include "DialogEnv.h"

#include <QDialog>
#include <QDir>

namespace {

class ExecRunner : public ModalRunner {
 public:
  void Run(QDialog* dialog) override { dialog->exec(); }
};

ExecRunner g_execRunner;
ModalRunner* g_runner = nullptr;
QColor g_viewerText(Qt::white);

}  // namespace

// A null runner falls back to plain exec(). The pointer is not owned, so an installed runner must
// outlive its use.
ModalRunner& CurrentModalRunner() { return g_runner ? *g_runner : g_execRunner; }
void SetModalRunner(ModalRunner* runner) { g_runner = runner; }

QColor PictureViewerTextColour() { return g_viewerText; }
void SetPictureViewerTextColour(const QColor& colour) { g_viewerText = colour; }

QStringList ListImageFiles(const QString& folder) {
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return {};
  QStringList out;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    // Compared in lower case, so "A.PNG" is listed too, under its original spelling.
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".bmp")) || lower.endsWith(QLatin1String(".png")) ||
        lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
      out.append(name);
  }
  return out;
}
