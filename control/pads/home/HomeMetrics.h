#pragma once
// The design metrics the home pad uses, by the names of its layout rules,
// read from g_design (the screen type's numbers set at start-up).
#include "ProcessFlags.h"

namespace pads {

struct HomeMetrics {
  int title_height, title_margin, title_right_margin, title_tool_gap, title_font_size, title_icon_size;
  int sub_title_height, sub_title_margin, sub_title_font_size, sub_title_button_height;
  int area_margin_left, area_margin_right, area_margin_top, area_margin_bottom, area_bottom_extra;
  int remocon_button_gap, remocon_button_top, scroll_bar_space, scroll_bar_width, remocon_button_size;
  int remocon_button_row;
};
// Before start-up has set g_design (a tool, a test) the 4:3 tablet numbers.
HomeMetrics CurrentHomeMetrics();
// Sets g_design to a screen type's numbers (0, 1 or 2) for tools and tests.
void UseScreenTypeMetrics(int screenType);

}  // namespace pads
