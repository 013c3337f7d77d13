# serve: the HTTP server (cpp-httplib, from Debian's libcpp-httplib-dev) in
# the command's code; the tests in tests/serve get the command's code like
# those in tests/cli (lumacord_cli_attach_tests, in CMakeLists.txt).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(lumacord_cli_core PUBLIC PkgConfig::CPP_HTTPLIB)

if(BUILD_TESTING)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL lumacord_cli_attach_tests test_serve)
endif()
