#pragma once
// The pad icons, title tool icons and microscope part pictures of the home
// pad, added to the drawing tool's table.
#include <QHash>
#include <QImage>
#include <QString>
#include <functional>

void AddPadDrawings(QHash<QString, std::function<QImage()>>& table);
// Every name AddPadDrawings adds, for the build's image list.
QStringList PadDrawingNames();
