# What `cmake --install` puts where and the exported package; packaging.cmake makes the packages.
include(CMakePackageConfigHelpers)

set(VELMARK_EXAMPLE_FILES examples/trace.txt examples/undo_concat.txt examples/concat.raw examples/concat_dec.raw)
# The README's links lead into doc/: its pages go beside it, as in the source tree.
file(GLOB VELMARK_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/*.md)

if(WIN32)
  # One folder to unpack: velmark.exe with its README, the manual page as plain text
  # (Windows has no man) and the examples beside it.
  find_program(VELMARK_GROFF groff REQUIRED)
  set(manual_texts)
  foreach(program velmark velmark-report velmark-cut velmark-run)
    set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
    add_custom_command(OUTPUT ${manual_text}
      COMMAND ${VELMARK_GROFF} -man -Tutf8 -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1 > ${manual_text}
      DEPENDS doc/${program}.1 VERBATIM)
    list(APPEND manual_texts ${manual_text})
  endforeach()
  add_custom_target(velmark_manual_text ALL DEPENDS ${manual_texts})
  install(TARGETS velmark velmark-report velmark-cut velmark-run RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES README.md LICENSE ${manual_texts} DESTINATION . COMPONENT runtime)
  install(FILES ${VELMARK_DOC_PAGES} DESTINATION doc COMPONENT runtime)
  install(FILES ${VELMARK_EXAMPLE_FILES} DESTINATION examples COMPONENT runtime)
else()
  install(TARGETS velmark velmark-report velmark-cut velmark-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES doc/velmark.1 doc/velmark-report.1 doc/velmark-cut.1 doc/velmark-run.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${VELMARK_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc COMPONENT runtime)
  install(FILES ${VELMARK_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)
endif()

set(VELMARK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmark)
install(EXPORT velmarkTargets NAMESPACE velmark:: DESTINATION ${VELMARK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/velmarkConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfig.cmake
                              INSTALL_DESTINATION ${VELMARK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmarkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfigVersion.cmake
        DESTINATION ${VELMARK_CMAKE_DIR} COMPONENT development)


# The pkg-config file, for builds that do not use CMake (cc harness.c $(pkg-config
# --cflags --libs velmark)); its paths are relative to where it is installed.
if(NOT WIN32)
  file(RELATIVE_PATH velmark_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" velmark_pc_to_prefix "${velmark_pc_to_prefix}")
  configure_file(cmake/velmark.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmark.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endif()
