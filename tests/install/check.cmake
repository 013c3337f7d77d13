# Installs the built library into a scratch prefix and uses it the way a host
# project would: a program built with pkg-config and one built by a CMake
# project through find_package(Lumacord). Both run against the installed
# library and must write log files with the expected names and lines. Then a
# C program built with pkg-config against the C interface runs a session with
# a simulated camera (named in LUMACORD_SIM_CAMERAS) and must leave exactly
# one downloaded picture.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<this folder> -DWORK_DIR=<scratch>
#         -DSANITIZE=<''|address|thread> -P check.cmake
#
# Any problem ends the script with FATAL_ERROR.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check.cmake: ${var} is not set")
  endif()
endforeach()

# Runs a command; fails the check with its output when it does not succeed.
function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# The compilers that built the library, so that sanitizer runtimes match.
foreach(lang CXX C)
  file(STRINGS "${BUILD_DIR}/CMakeCache.txt" compiler_line REGEX "^CMAKE_${lang}_COMPILER:[A-Z]+=")
  string(REGEX REPLACE "^[^=]*=" "" ${lang} "${compiler_line}")
  if(NOT ${lang})
    message(FATAL_ERROR "no CMAKE_${lang}_COMPILER in ${BUILD_DIR}/CMakeCache.txt")
  endif()
endforeach()
set(CC "${C}")

if(SANITIZE STREQUAL "address")
  set(san_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(SANITIZE STREQUAL "thread")
  set(san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT SANITIZE STREQUAL "")
  message(FATAL_ERROR "SANITIZE must be empty, address or thread, not '${SANITIZE}'")
else()
  set(san_flags "")
endif()
# Leaks are the library tests' business; a host's exit is not checked for them.
set(ENV{ASAN_OPTIONS} "detect_leaks=0:halt_on_error=1:abort_on_error=1")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

run_checked("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(header lumacord/CLogFile.h lumacord/platform/String.h lumacord/platform/File.h lumacord/lumacord_c.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "installed tree lacks include/${header}")
  endif()
endforeach()
# The command's completion, and its manual pages where the build made them.
set(installed share/bash-completion/completions/lumacord)
if(EXISTS "${BUILD_DIR}/man/lumacord.1")
  list(APPEND installed share/man/man1/lumacord.1 share/man/man1/lumacord-camsim.1)
endif()
foreach(file ${installed})
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "installed tree lacks ${file}")
  endif()
endforeach()
file(GLOB_RECURSE pc_files "${prefix}/*/lumacord.pc")
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one installed lumacord.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)
if(NOT EXISTS "${libdir}/liblumacord.so")
  message(FATAL_ERROR "no liblumacord.so next to the pkg-config directory (${libdir})")
endif()

# Checks the two files one host run wrote into folder: <base>.txt and
# <base>_<local date>.txt, three lines each in the expected format. The date is
# the one before or after the run (a run may cross midnight).
function(check_logs folder base date_before date_after)
  set(line_re "^(INFO|WARNING|ERROR)  [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] - (.*)$")
  file(GLOB written RELATIVE "${folder}" "${folder}/*")
  list(SORT written)
  set(dated "${base}_${date_before}.txt")
  if(NOT EXISTS "${folder}/${dated}")
    set(dated "${base}_${date_after}.txt")
  endif()
  set(expected "${base}.txt" "${dated}")
  list(SORT expected)
  if(NOT written STREQUAL expected)
    message(FATAL_ERROR "log files in ${folder}: '${written}', expected '${expected}'")
  endif()
  foreach(name ${expected})
    file(READ "${folder}/${name}" content HEX)
    # Every line ends in CR LF: as many 0d0a pairs as 0a bytes, and one at the end.
    string(REGEX MATCHALL "0a" lf "${content}")
    string(REGEX MATCHALL "0d0a" crlf "${content}")
    list(LENGTH lf lf_count)
    list(LENGTH crlf crlf_count)
    if(NOT lf_count EQUAL 3 OR NOT crlf_count EQUAL 3 OR NOT content MATCHES "0d0a$")
      message(FATAL_ERROR "${name}: expected three CR LF lines (LF ${lf_count}, CR LF ${crlf_count})")
    endif()
    file(STRINGS "${folder}/${name}" lines)
    set(texts "")
    foreach(line ${lines})
      string(REGEX REPLACE "\r$" "" line "${line}")
      if(NOT line MATCHES "${line_re}")
        message(FATAL_ERROR "${name}: malformed line '${line}'")
      endif()
      list(APPEND texts "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    endforeach()
    set(want "INFO:host started" "WARNING:code : <0x1A>" "ERROR:100% done")
    if(NOT texts STREQUAL want)
      message(FATAL_ERROR "${name}: lines '${texts}', expected '${want}'")
    endif()
  endforeach()
endfunction()

# Runs one built host against the installed library and checks its logs.
function(run_host what program)
  set(folder "${WORK_DIR}/logs-${what}")
  file(MAKE_DIRECTORY "${folder}")
  string(TIMESTAMP before "%Y%m%d")
  run_checked("running the ${what} host"
    ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${program}" "${folder}" "cam")
  string(TIMESTAMP after "%Y%m%d")
  check_logs("${folder}" "cam" "${before}" "${after}")
  message(STATUS "${what} host: logs as expected")
endfunction()

# 1. pkg-config. The installed file must work from where it was installed.
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}")
execute_process(COMMAND pkg-config --cflags --libs lumacord
  RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs lumacord failed: ${err}")
endif()
if(NOT pc_flags MATCHES "prefix")
  message(FATAL_ERROR "pkg-config flags do not point into the scratch prefix: ${pc_flags}")
endif()
separate_arguments(pc_args UNIX_COMMAND "${pc_flags}")
run_checked("building the host with pkg-config"
  ${CXX} ${san_flags} -Wall -Wextra -Werror "${SOURCE_DIR}/host.cpp" -o "${WORK_DIR}/host-pkgconfig" ${pc_args})
run_host(pkgconfig "${WORK_DIR}/host-pkgconfig")

# 2. find_package(Lumacord) from a CMake project.
list(JOIN san_flags " " san_string)
set(consumer_build "${WORK_DIR}/consumer-build")
run_checked("configuring the find_package project"
  ${CMAKE_COMMAND} -S "${SOURCE_DIR}/consumer" -B "${consumer_build}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=Debug"
    "-DCMAKE_CXX_FLAGS=${san_string} -Wall -Wextra -Werror" "-DCMAKE_EXE_LINKER_FLAGS=${san_string}"
    "-DHOST_SOURCE=${SOURCE_DIR}/host.cpp")
run_checked("building the find_package project" ${CMAKE_COMMAND} --build "${consumer_build}")
run_host(find_package "${consumer_build}/host")

# 3. A C program through the C interface, built with pkg-config (lumacord-c:
# no C++ flags), running a session against a simulated camera.
execute_process(COMMAND pkg-config --cflags --libs lumacord-c
  RESULT_VARIABLE rc OUTPUT_VARIABLE c_flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs lumacord-c failed: ${err}")
endif()
if(NOT c_flags MATCHES "prefix" OR c_flags MATCHES "c\\+\\+")
  message(FATAL_ERROR "unexpected lumacord-c flags: ${c_flags}")
endif()
separate_arguments(c_args UNIX_COMMAND "${c_flags}")
run_checked("building the C host with pkg-config"
  ${CC} -std=c11 -pedantic ${san_flags} -Wall -Wextra -Werror "${SOURCE_DIR}/c_host.c" -o "${WORK_DIR}/c-host"
    ${c_args})
set(downloads "${WORK_DIR}/c-host-downloads")
file(MAKE_DIRECTORY "${downloads}")
run_checked("running the C host"
  ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "LUMACORD_SIM_CAMERAS=VARKO W 8"
    "${WORK_DIR}/c-host" "${downloads}")
file(GLOB downloaded RELATIVE "${downloads}" "${downloads}/*")
list(LENGTH downloaded download_count)
if(NOT download_count EQUAL 1 OR NOT downloaded MATCHES "\\.JPG$")
  message(FATAL_ERROR "the C host left '${downloaded}' in its folder, expected one picture")
endif()
message(STATUS "C host: session as expected")

# 4. Our own programs against the installed package alone: no source of the
# command or the examples names a header of the source tree, and all of them
# build (and link) with the installed headers and library. Built once, in
# the configuration without a sanitizer: what a header offers does not
# depend on it.
get_filename_component(project_dir "${SOURCE_DIR}/../.." ABSOLUTE)
file(GLOB program_sources "${project_dir}/tools/lumacord/*.cpp" "${project_dir}/tools/lumacord/*.h"
     "${project_dir}/examples/*.cpp" "${project_dir}/examples/*.h")
foreach(source ${program_sources})
  file(STRINGS "${source}" internal REGEX "^[ \t]*#[ \t]*include[ \t]*\"(\\.\\./)*(src|sim|transport|device|manager|capi|wireless|log)/")
  if(internal)
    message(FATAL_ERROR "${source} includes a header outside the installed ones: ${internal}")
  endif()
endforeach()
if(SANITIZE STREQUAL "")
  file(STRINGS "${BUILD_DIR}/CMakeCache.txt" version_line REGEX "^CMAKE_PROJECT_VERSION:[A-Z]+=")
  string(REGEX REPLACE "^[^=]*=" "" version "${version_line}")
  set(programs_build "${WORK_DIR}/programs-build")
  # The system's packages (CLI11, JSON, cpp-httplib) as a host finds them.
  unset(ENV{PKG_CONFIG_LIBDIR})
  unset(ENV{PKG_CONFIG_PATH})
  run_checked("configuring our programs against the installed package"
    ${CMAKE_COMMAND} -S "${SOURCE_DIR}/programs" -B "${programs_build}"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=Debug"
      "-DCMAKE_CXX_FLAGS=-Wall -Wextra -O0 -g0" "-DTOOLS_DIR=${project_dir}/tools/lumacord"
      "-DEXAMPLES_DIR=${project_dir}/examples" "-DLUMACORD_VERSION=${version}")
  run_checked("building our programs against the installed package"
    ${CMAKE_COMMAND} --build "${programs_build}" --parallel 2)
  run_checked("running the command built against the installed package"
    ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${programs_build}/lumacord_installed" --version)
  message(STATUS "our programs: built against the installed package")
endif()

message(STATUS "install_and_use: passed")
