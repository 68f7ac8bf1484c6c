# Installs the udev component into a scratch prefix and checks that the rule for
# the Ka7 bodies lands where udev reads rules, relative to the prefix.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P check_udev_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component ka7_udev
                RESULT_VARIABLE r OUTPUT_QUIET)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "cmake --install of the udev component failed: ${r}")
endif()
set(rule ${PREFIX}/lib/udev/rules.d/70-orvel-ka7.rules)
if(NOT EXISTS ${rule})
  message(FATAL_ERROR "no udev rule at ${rule}")
endif()
file(READ ${rule} text)
foreach(product 7836 7837)
  if(NOT text MATCHES "ATTR{idVendor}==\"9e5d\", ATTR{idProduct}==\"${product}\", TAG\\+=\"uaccess\"")
    message(FATAL_ERROR "the rule does not give the seat product ${product}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
