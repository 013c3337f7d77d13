# Installs the build into a scratch prefix and uses the installed Lumabridge
# the way a .NET host would: Host.cs compiled with mcs against the installed
# assembly (found beside the native library), run with mono against a
# simulated camera. The host must find the native library without a search
# path, through the assembly's own folder.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<this folder> -DWORK_DIR=<scratch>
#         -DMCS=<mcs> -DMONO=<mono> [-DRUN_ENV=<NAME=VALUE;...>] -P check.cmake
#
# Any problem ends the script with FATAL_ERROR.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR MCS MONO)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check.cmake: ${var} is not set")
  endif()
endforeach()

function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${what}:\n${out}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/downloads")
set(prefix "${WORK_DIR}/prefix")
run_checked("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

file(GLOB_RECURSE assemblies "${prefix}/*/Lumabridge.dll")
list(LENGTH assemblies count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one installed Lumabridge.dll, found: '${assemblies}'")
endif()
get_filename_component(libdir "${assemblies}" DIRECTORY)
file(GLOB native "${libdir}/liblumacord.so.*")
if(NOT native)
  message(FATAL_ERROR "Lumabridge.dll is not beside the native library (${libdir})")
endif()

run_checked("compiling the host" ${MCS} -nologo -warnaserror+ "-r:${assemblies}"
  "-out:${WORK_DIR}/Host.exe" "${SOURCE_DIR}/Host.cs")

# The environment the build's tests run in (a sanitizer's run-time), a
# camera, and the installed folder as the only place to find the assembly.
set(env "")
foreach(entry ${RUN_ENV})
  if(NOT entry MATCHES "^MONO_PATH=")
    list(APPEND env "${entry}")
  endif()
endforeach()
run_checked("running the host"
  ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${env} "MONO_PATH=${libdir}" "LUMACORD_SIM_CAMERAS=VARKO W 8"
  ${MONO} "${WORK_DIR}/Host.exe" "${WORK_DIR}/downloads")
message(STATUS "managed_install: passed")
