#pragma once
// The assist camera form's tool icons, added to the drawing tool's table.
#include <QHash>
#include <QImage>
#include <QString>
#include <functional>

void AddCameraDrawings(QHash<QString, std::function<QImage()>>& table);
