# The manual pages of lumacord and lumacord-camsim, made from their --help
# by help2man when the programs are built, and the bash completion of
# lumacord; both installed.
#
# A build without help2man makes no manual pages and says so; CI has it
# (scripts/install-deps), where LUMACORD_REQUIRE_MANUAL makes its absence an
# error.
option(LUMACORD_REQUIRE_MANUAL "fail the configuration when help2man is missing" OFF)
find_program(LUMACORD_HELP2MAN help2man)

function(lumacord_manual_page target page description)
  set(output ${PROJECT_BINARY_DIR}/man/${page}.1)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # Sanitizer builds run the program too: a leak report at its exit is
    # not the manual's business.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${LUMACORD_HELP2MAN} --no-info --no-discard-stderr "--version-string=${PROJECT_VERSION}"
            "--name=${description}" --output=${output} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Making the manual page ${page}(1)"
    VERBATIM)
  add_custom_target(${page}_manual ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(LUMACORD_HELP2MAN)
  lumacord_manual_page(lumacord_cli lumacord "take pictures, download them and run live view on PTP cameras")
  lumacord_manual_page(lumacord-camsim lumacord-camsim "a simulated camera served as a PTP/IP responder")
elseif(LUMACORD_REQUIRE_MANUAL)
  message(FATAL_ERROR "help2man is missing: the manual pages cannot be made (scripts/install-deps installs it)")
else()
  message(STATUS "help2man not found: the manual pages of lumacord and lumacord-camsim are not made")
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion/lumacord.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lumacord)
