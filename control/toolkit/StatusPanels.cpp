#include "DesignCustom.h"

#include <QPainter>

// Status panels of the elements pad (kinds 21-33).
void DesignCustom::DrawStatusPanel(QPainter* p) {
  PaintPanelBackground(p);
}
