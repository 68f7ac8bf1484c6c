#pragma once
// A colour as the state model hands it to the painters (which make a QColor
// of it); the model itself stays free of the GUI library.
struct ModelColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 255;
  bool operator==(const ModelColor&) const = default;
};
