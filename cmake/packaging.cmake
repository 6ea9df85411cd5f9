# The packages: `cpack -G DEB` makes one Debian package per declared component, each
# as Debian's own tools would make it, so that lintian accepts it: stripped programs,
# gzipped manual pages, the machine-readable copyright file and changelog.Debian.gz
# in the package's doc folder, a real description, Depends from the shared libraries
# its files use. A Windows build makes the ZIP archive instead.
#
# An installed component becomes a package with one call, from any CMakeLists.txt:
#   velmark_package(COMPONENT python NAME python3-velmark SECTION python
#                   SUMMARY "..." DESCRIPTION "paragraph\n\nparagraph"
#                   [DEPENDS "python3-numpy"] [NEEDS runtime])
# DESCRIPTION is the extended description: lines of at most 79 characters, paragraphs
# parted by a blank line. DEPENDS is added to what the shared libraries call for;
# NEEDS names components whose packages this one depends on at the same version.
# CPack is set up once the whole tree is configured, so the calls may come in any order.

set(VELMARK_MAINTAINER "velmark developers <velmark-devel@lists.velmark.org>")

function(velmark_package)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "COMPONENT;NAME;SECTION;SUMMARY;DESCRIPTION;DEPENDS" "NEEDS")
  foreach(required COMPONENT NAME SECTION SUMMARY DESCRIPTION)
    if(NOT arg_${required})
      message(FATAL_ERROR "velmark_package: no ${required}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELMARK_PACKAGE_COMPONENTS ${arg_COMPONENT})
  foreach(field NAME SECTION SUMMARY DESCRIPTION DEPENDS NEEDS)
    set_property(GLOBAL PROPERTY VELMARK_PACKAGE_${arg_COMPONENT}_${field} "${arg_${field}}")
  endforeach()
endfunction()

velmark_package(COMPONENT runtime NAME velmark SECTION utils
  SUMMARY "${PROJECT_DESCRIPTION}"
  DESCRIPTION [[
In codec tests a decoder plays concatenated audio items through a jitter
buffer and writes a JBM trace: one line per played frame with its RTP
timestamp, receive time and play-out time. velmark maps each item's start and
length from the sent timeline onto the play-out timeline through that trace,
for one item or for a whole segmentation file, so that the decoded audio can
be cut back into its items.

velmark-report summarizes what the jitter buffer did (concealment, drops,
stretch, delay) in text, JSON or a self-contained HTML page with pictures.]])

# The package release and its date come from the top entry of the Debian changelog,
# which must name this version: a new version needs a new entry.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog velmark_changelog_top LIMIT_COUNT 1)
if(NOT velmark_changelog_top MATCHES "^velmark \\(([^-]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the first line is not an entry: ${velmark_changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog: the top entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set(VELMARK_PACKAGE_RELEASE ${CMAKE_MATCH_2})

function(velmark_configure_packages)
  set(CPACK_PACKAGE_NAME velmark)
  set(CPACK_PACKAGE_VENDOR "velmark developers")
  set(CPACK_PACKAGE_CONTACT "${VELMARK_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  if(WIN32)
    # One folder to unpack, with what the runtime component installs.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME velmark-${PROJECT_VERSION}-win64)
    set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};velmark;runtime;/")
    include(CPack)
    return()
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMARK_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SOURCE velmark)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_STRIP_FILES ON)
  # Directories as dpkg makes them, whatever the umask of the build.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Adds the copyright file and the changelog, and compresses the manual pages, in each
  # package's staging folder.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack_options.cmake)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/package_files.cmake)
  set(CPACK_VELMARK_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)

  get_property(components GLOBAL PROPERTY VELMARK_PACKAGE_COMPONENTS)
  # A shared library's package activates dpkg's ldconfig trigger, as Debian's own do.
  # CPack still writes maintainer scripts that call ldconfig; the package's lintian
  # overrides say so. Its symbols file lists every symbol that libvelmark.so.1
  # exports with the version that brought it, so that a program's package depends on
  # the oldest libvelmark1 that has what it uses (tests/install_test.sh checks the
  # list against the library).
  foreach(component ${components})
    if(component STREQUAL library)
      set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/libvelmark1/triggers
                                                     ${PROJECT_SOURCE_DIR}/cmake/debian/libvelmark1/symbols)
      # Control files as dpkg-deb wants them: 0644, scripts 0755.
      set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    endif()
  endforeach()

  set(CPACK_COMPONENTS_ALL ${components})
  set(CPACK_VELMARK_PACKAGES)
  foreach(component ${components})
    string(TOUPPER ${component} COMPONENT)
    foreach(field NAME SECTION SUMMARY DESCRIPTION DEPENDS NEEDS)
      get_property(${field} GLOBAL PROPERTY VELMARK_PACKAGE_${component}_${field})
    endforeach()
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${NAME})
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${SECTION})
    string(STRIP "${DESCRIPTION}" DESCRIPTION)
    set(CPACK_DEBIAN_${COMPONENT}_DESCRIPTION "${SUMMARY}\n${DESCRIPTION}")
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS "${DEPENDS}")
    set(CPACK_COMPONENT_${COMPONENT}_DEPENDS ${NEEDS})
    # The staging folder is named after the component, the doc folder after the package.
    list(APPEND CPACK_VELMARK_PACKAGES "${component}=${NAME}")
  endforeach()
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velmark_configure_packages)
