/*
 * Fills g_design with the numbers of one of three screen types and copies the part the home pad
 * needs into a HomeMetrics value.
 */
#include "HomeMetrics.h"

namespace pads {

void UseScreenTypeMetrics(int t) {
  // Any type other than 0 or 1 takes the third number of each pick.
  const int i = (t == 0 || t == 1) ? t : 2;
  auto pick = [i](int a, int b, int c) { return i == 0 ? a : i == 1 ? b : c; };
  DesignMetrics& d = g_design;
  d.title1_height = pick(48, 36, 32);
  d.title_left = pick(24, 24, 12);
  d.title_right = pick(24, 24, 8);
  d.title_spacing = pick(16, 16, 12);
  d.title_unit = 20;
  d.title1_icon_size = 32;
  d.title2_height = pick(48, 36, 42);
  d.title2_left = pick(24, 24, 12);
  d.title2_unit = 18;
  d.title2_icon_size = 32;
  d.remocon_left = pick(16, 16, 11);
  d.remocon_right = pick(16, 16, 11);
  d.remocon_label_height = pick(34, 24, 11);
  d.remocon_bottom = pick(16, 9, 11);
  d.remocon_area_margin = pick(2, 1, 2);
  d.button_spacing = pick(8, 8, 0);
  d.remocon_area_bottom = pick(0, 0, 8);
  d.button_area_margin = pick(9, 8, 8);
  d.scroll_bar_width = 4;
  d.scroll_bar_gap = 2;
  d.button_size = 100;
  d.remocon_button_row = pick(5, 4, 2);
}

HomeMetrics CurrentHomeMetrics() {
  // A zero title height means g_design is still unset. Every type sets a nonzero height, so this
  // fill does not repeat and later changes to g_design survive.
  if (g_design.title1_height == 0) UseScreenTypeMetrics(g_iScreenType);
  const DesignMetrics& d = g_design;
  // Filled by position, so the order must match the members of HomeMetrics; all are int, and a
  // swap would compile unnoticed.
  return {d.title1_height,   d.title_left,         d.title_right,        d.title_spacing,
          d.title_unit,      d.title1_icon_size,   d.title2_height,      d.title2_left,
          d.title2_unit,     d.title2_icon_size,   d.remocon_left,       d.remocon_right,
          d.remocon_label_height, d.remocon_bottom, d.remocon_area_margin, d.button_spacing,
          d.remocon_area_bottom, d.button_area_margin, d.scroll_bar_width, d.button_size,
          d.remocon_button_row};
}

}  // namespace pads
