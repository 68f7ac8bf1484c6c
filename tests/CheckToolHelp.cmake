# Every tool, benchmark and script of the table prints its usage with --help
# and with -h: exit status 0 within a few seconds, a line starting "Usage", and
# nothing run. No display is given: the usage must not need one.
#   cmake -DTABLE=<file, one program a line> -DWORK=<scratch folder> -P CheckToolHelp.cmake
# A line that ends in ".sh" or lies in scripts/ is run with bash.
file(STRINGS "${TABLE}" programs)
if(NOT programs)
  message(FATAL_ERROR "no programs in ${TABLE}")
endif()

# Private folders and names, should a program run after all.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/data" "${WORK}/config" "${WORK}/run")
set(ENV{HOME} "${WORK}/home")
set(ENV{XDG_DATA_HOME} "${WORK}/data")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{XDG_RUNTIME_DIR} "${WORK}/run")
set(ENV{KA7_IPC_PREFIX} "ka7toolhelp_")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})

set(failures "")
foreach(program IN LISTS programs)
  if(program MATCHES "\\.sh$" OR program MATCHES "/scripts/[^/]+$")
    set(command bash "${program}")
  else()
    set(command "${program}")
  endif()
  foreach(option --help -h)
    execute_process(COMMAND ${command} ${option} TIMEOUT 20
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    get_filename_component(name "${program}" NAME)
    if(NOT status STREQUAL "0")
      string(APPEND failures "${name} ${option}: exit status ${status}\n${err}\n")
    elseif(NOT out MATCHES "(^|\n)Usage")
      string(APPEND failures "${name} ${option}: no line starting \"Usage\" on standard output\n${out}\n")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}")
list(LENGTH programs count)
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${count} programs print their usage with --help and -h")
