#pragma once
// Which of an X server's connections made the windows on its screen. A server
// gives each connection the lowest client slot free when it connects, and the
// slot shows in the base of the identifiers the connection is given, so the
// identifier of a program's window tells whether the server had another client
// when the program connected: the base a connection gets on a server where it
// is alone is the first slot's.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ka7::testing {

// The identifier base the server on `display` gives a new connection; 0 when
// it takes none.
inline uint32_t NewConnectionBase(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  uint32_t base = 0;
  if (!xcb_connection_has_error(c)) {
    // Answered: the server has served it.
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (reply) base = xcb_get_setup(c)->resource_id_base;
    std::free(reply);
  }
  xcb_disconnect(c);
  return base;
}

// The identifier bases of the connections that made the top-level windows
// mapped on `display` (the look's own connection makes none).
inline std::vector<uint32_t> MappedWindowMakers(const std::string& display) {
  std::vector<uint32_t> bases;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    xcb_query_tree_reply_t* tree = screen ? xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr) : nullptr;
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const uint32_t base = children[i] & ~setup->resource_id_mask;
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && std::find(bases.begin(), bases.end(), base) == bases.end())
          bases.push_back(base);
        std::free(a);
      }
      std::free(tree);
    }
  }
  xcb_disconnect(c);
  return bases;
}

}  // namespace ka7::testing
