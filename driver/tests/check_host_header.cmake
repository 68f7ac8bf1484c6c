# Installs the driver's header set into a scratch prefix, as a host program gets
# it, and compiles a small host against it as C and as C++ (the oldest and the
# newest standard it is meant for) with nothing but the installed include folder
# on the include path.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -P check_host_header.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component ka7_driver_headers
                RESULT_VARIABLE r OUTPUT_QUIET)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "cmake --install of the driver's headers failed: ${r}")
endif()
set(inc ${PREFIX}/include)
if(NOT EXISTS ${inc}/Ka7_Mic_Driver.h)
  message(FATAL_ERROR "no Ka7_Mic_Driver.h in ${inc}")
endif()
# Every header an installed header names in quotes lies beside it.
file(GLOB headers ${inc}/*.h)
foreach(header ${headers})
  file(STRINGS ${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" name "${line}")
    if(NOT EXISTS ${inc}/${name})
      message(FATAL_ERROR "${header} includes \"${name}\", which is not installed beside it")
    endif()
  endforeach()
endforeach()

set(host ${PREFIX}/host)
file(MAKE_DIRECTORY ${host})
set(source [=[
#include <Ka7_Mic_Driver.h>

int main(void) {
  MIC_DATA data;
  int32_t (*open)(int32_t, uint64_t*, uint32_t, char16_t*) = MIC_SimulatorOpen;
  data.uiDataUsageMask = MIC_DATA_MASK_EPILED_UNIT | KA7_USAGE_MASK(KA7_DATA_BIT_ZPOSITION);
  return open != 0 && data.uiDataUsageMask != 0 && sizeof(MIC_METADATA) == 11312 ? 0 : 1;
}
]=])
file(WRITE ${host}/host.c "${source}")
file(WRITE ${host}/host.cpp "${source}")
set(flags -Wall -Wextra -Wpedantic -Werror -I${inc})
foreach(build "${C_COMPILER};-std=c11;host.c" "${C_COMPILER};-std=c17;host.c" "${CXX_COMPILER};-std=c++11;host.cpp"
              "${CXX_COMPILER};-std=c++20;host.cpp")
  list(GET build 0 compiler)
  list(GET build 1 standard)
  list(GET build 2 file)
  execute_process(COMMAND ${compiler} ${standard} ${flags} -c ${file} -o ${file}.o WORKING_DIRECTORY ${host}
                  RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "a host does not compile against the installed header (${compiler} ${standard}):\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
