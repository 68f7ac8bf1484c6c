# Installs the program set into a scratch prefix and checks that the server there
# is the one without test seams: it names neither test variable, and no stand-in
# simulator library lies beside it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P check_shipped_server.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component Unspecified
                RESULT_VARIABLE r OUTPUT_QUIET)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${r}")
endif()
set(server ${PREFIX}/bin/OrvelKa7S)
if(NOT EXISTS ${server})
  message(FATAL_ERROR "no server at ${server}")
endif()
file(STRINGS ${server} seams REGEX "KA7_TEST_SIMULATOR_FILE|KA7_SERVER_AUTOSTOP_MS")
if(seams)
  message(FATAL_ERROR "the installed server reads test variables: ${seams}")
endif()
file(GLOB stubs ${PREFIX}/bin/*Stub*)
if(stubs)
  message(FATAL_ERROR "stand-in libraries installed: ${stubs}")
endif()
file(REMOVE_RECURSE ${PREFIX})
