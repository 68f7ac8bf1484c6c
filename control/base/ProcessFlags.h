#pragma once
// Process-wide flags set once at start-up and read everywhere: the start mode,
// the hidden and offline switches, the screen type, the scale and the screen
// metrics of that type.
#include <cstdint>

struct DesignMetrics {
  int32_t title1_height;
  int32_t title_left;
  int32_t title_right;
  int32_t title_spacing;
  int32_t title_unit;
  int32_t title1_icon_size;
  int32_t title2_height;
  int32_t title2_left;
  int32_t title2_spacing;
  int32_t title2_unit;
  int32_t title2_icon_size;
  int32_t xyz_title2_item_height;
  int32_t remocon_left;
  int32_t remocon_right;
  int32_t remocon_label_height;
  int32_t remocon_bottom;
  int32_t button_spacing;
  int32_t remocon_area_bottom;
  int32_t remocon_row_allowance;
  int32_t button_area_margin;
  int32_t remocon_area_margin;
  int32_t remocon_button_row;
  int32_t button_size;
  int32_t xyz_right;
  int32_t xyz_z_margin;
  int32_t xyz_value_4;
  int32_t xyz_label_height;
  int32_t settings_margin_h;
  int32_t settings_margin_v;
  int32_t scroll_bar_width;
  int32_t scroll_bar_gap;
};

// Start modes.
enum : int32_t {
  kExecUnlimited = 0,
  kExecDefault = 1,
  kExecAssistCamera = 2,
  kExecGetCamXml = 3,
  kExecAssistGuide = 4,
  kExecFullSize = 5,
  kExecQm88 = 6,
};

extern int32_t ExecType;
extern bool g_bHide;
extern bool g_bOffline;
extern int32_t g_iScreenType;
extern float UiScale;
extern DesignMetrics g_design;
