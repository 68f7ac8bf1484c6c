#pragma once
// What the popup dialogs read of the program around them, and the runner of
// their modal (nested) event loops, which tests replace so that no test waits
// for a person.
#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "FormScale.h"
#include "SkinEnv.h"

class QDialog;

extern int32_t g_iScreenType;

// The UI scale, 1.0 until the start-up has set it.
inline double DialogScale() { return static_cast<double>(Scale()); }

class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  // Runs the dialog until it closes; returns when it has.
  virtual void Run(QDialog* dialog) = 0;
};

// The runner in use: by default the dialog's own nested loop (exec).
ModalRunner& CurrentModalRunner();
// Replaces the runner (null: back to the default). Tests install a fake.
void SetModalRunner(ModalRunner* runner);

// Colour of the picture viewer's texts (white, or grey 48 on light guide screens).
QColor PictureViewerTextColour();
void SetPictureViewerTextColour(const QColor& colour);
// The image files of a folder (.bmp, .png, .jpg, .jpeg, case ignored), by name.
QStringList ListImageFiles(const QString& folder);
// "Picture" and 0 give "Picture1".
inline QString MakeIndexedName(const QString& base, int index) { return base + QString::number(index + 1); }
