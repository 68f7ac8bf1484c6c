#pragma once
// The start the picture tools of the forms share: a data folder of their own
// with the default settings, and the texts and font the pictures show.
#include <QApplication>
#include <QTemporaryDir>

#include <cstdint>

#include "LanguageTable.h"

namespace ka7test {

// XDG_DATA_HOME in `home` and the folders looked up again, scale 1,
// `execType` as the start mode and the default settings.
void UsePictureDataFolder(const QTemporaryDir& home, int32_t execType);

// The pictures' font (Noto Sans) and the language table loaded from the data
// folder; the table.
LanguageTable& UsePictureTexts(QApplication& app);

}  // namespace ka7test
