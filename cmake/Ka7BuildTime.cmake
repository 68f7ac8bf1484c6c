# Debug information: "full" (-g, what a developer's build gets) or "lines"
# (-g1: file, line and function of every address, enough for backtraces and
# sanitizer reports; what CI needs, at a fraction of the compile and link
# time). Optimisation and warnings are the same either way.
include_guard(GLOBAL)

set(KA7_DEBUG_INFO "full" CACHE STRING "Debug information: full (-g) or lines (-g1)")
set_property(CACHE KA7_DEBUG_INFO PROPERTY STRINGS full lines)
if(KA7_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(NOT KA7_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "KA7_DEBUG_INFO is full or lines, not ${KA7_DEBUG_INFO}")
endif()
