# What `cmake --install` puts where, the exported package, and the Debian package.
include(CMakePackageConfigHelpers)

set(VELMARK_EXAMPLE_FILES examples/trace.txt examples/undo_concat.txt examples/concat.raw examples/concat_dec.raw)

if(WIN32)
  # One folder to unpack: velmark.exe with its README, the manual page as plain text
  # (Windows has no man) and the examples beside it.
  find_program(VELMARK_GROFF groff REQUIRED)
  set(manual_texts)
  foreach(program velmark velmark-report velmark-cut)
    set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
    add_custom_command(OUTPUT ${manual_text}
      COMMAND ${VELMARK_GROFF} -man -Tutf8 -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1 > ${manual_text}
      DEPENDS doc/${program}.1 VERBATIM)
    list(APPEND manual_texts ${manual_text})
  endforeach()
  add_custom_target(velmark_manual_text ALL DEPENDS ${manual_texts})
  install(TARGETS velmark velmark-report velmark-cut RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES README.md ${manual_texts} DESTINATION . COMPONENT runtime)
  install(FILES ${VELMARK_EXAMPLE_FILES} DESTINATION examples COMPONENT runtime)
else()
  install(TARGETS velmark velmark-report velmark-cut RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES doc/velmark.1 doc/velmark-report.1 doc/velmark-cut.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${VELMARK_EXAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)
endif()

install(TARGETS velmark_core EXPORT velmarkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(header ${VELMARK_PUBLIC_HEADERS})
  # src/trace/trace.hpp -> include/velmark/trace/trace.hpp
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^src/?" "" dir "${dir}")
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmark/${dir} COMPONENT development)
endforeach()

set(VELMARK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmark)
install(EXPORT velmarkTargets NAMESPACE velmark:: DESTINATION ${VELMARK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/velmarkConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfig.cmake
                              INSTALL_DESTINATION ${VELMARK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmarkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velmarkConfigVersion.cmake
        DESTINATION ${VELMARK_CMAKE_DIR} COMPONENT development)

# `cpack -G DEB` (`cpack -G ZIP` on a Windows build): both programs with their manual
# pages, the README and the examples.
set(CPACK_PACKAGE_NAME velmark)
set(CPACK_PACKAGE_VENDOR "velmark developers")
set(CPACK_PACKAGE_CONTACT "velmark developers <velmark@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
# velmark-cut's libraries, where the build found them.
if(VELMARK_CUT_HEADERED)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsndfile1")
endif()
if(VELMARK_CUT_VERIFY)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libkissfft-float131")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velmark-${PROJECT_VERSION}-win64)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};velmark;runtime;/")
include(CPack)
