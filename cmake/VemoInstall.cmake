# Installed layout: the programs and the standards databases share one folder,
# lib/vemoserver under the prefix, because the validator looks for the
# databases in the folder of the running program (found from its real path);
# bin/ holds relative links to the programs.
set(VEMO_INSTALL_PROGRAM_DIR "lib/vemoserver")

# vemo_install_program(target [COMPONENT name EXCLUDE_FROM_ALL]): installs a
# program into VEMO_INSTALL_PROGRAM_DIR with a link to it in bin/; further
# arguments go to both install() calls.
function(vemo_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION "${VEMO_INSTALL_PROGRAM_DIR}" ${ARGN})
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing: \${bin}/${target}\")
    file(CREATE_LINK \"../${VEMO_INSTALL_PROGRAM_DIR}/${target}\" \"\${bin}/${target}\" SYMBOLIC)" ${ARGN})
endfunction()
