# The programs, each made by one call from its folder's CMake:
#   velmark_program(NAME MAIN LIBRARY... [RETRIED])
# NAME is MAIN linked with the LIBRARY targets, built at the top of the build tree, beside the
# others, where the tests and the documentation run it. In a cross build with an
# emulator (Wine, qemu-user) a script NAME-emulated beside it runs it as if it were
# native, for the host's whole-program tests (VELMARK_TOOL, VELMARK_CUT_TOOL, ...).
# Wine fails, now and then, to start a program at all: the run then ends with 1 and
# writes nothing. RETRIED: a program that never exits with 1 itself has its run tried
# again whenever it does. Any other program under Wine has its run tried again when it
# ends with 1 having written nothing, where that can be told without standing between
# the program and its files: both outputs are regular files (their sizes unchanged)
# and the input is a device (so no input was used up). A program that really ends so
# gives the same end each time.

function(velmark_program name main)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RETRIED" "" "")
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator)  # the emulator and its arguments, each quoted
  # Quiet, and in UTF-8, so that Wine passes any argument on as typed.
  set(run "WINEDEBUG=-all LC_ALL=C.UTF-8")
  set(program "'${emulator}' '$<TARGET_FILE:${name}>' \"$@\"")
  if(arg_RETRIED)
    set(body "for try in 1 2 3; do\n  ${run} ${program}\n  status=$?\n  [ $status -eq 1 ] || break\ndone\nexit $status\n")
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    string(CONCAT body "outputs() { [ -c /proc/$$/fd/0 ] && [ -f /proc/$$/fd/1 ] && [ -f /proc/$$/fd/2 ] && stat -L -c %s /proc/$$/fd/1 /proc/$$/fd/2; }\n"
             "for try in 1 2 3; do\n  before=$(outputs)\n  ${run} ${program}\n  status=$?\n"
             "  [ $status -eq 1 ] && [ -n \"$before\" ] && [ \"$(outputs)\" = \"$before\" ] || break\ndone\nexit $status\n")
  else()
    set(body "${run} exec ${program}\n")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/${name}-emulated CONTENT "#!/bin/sh\n${body}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
