# The installed library: libvelmark.a and libvelmark.so.1 (on Windows velmark.dll,
# for the C interface), both of the same objects (the core's and the interface's),
# exported as velmark::velmark and velmark::velmark_shared. Only the interface's
# headers are installed, under include/velmark/.
set(VELMARK_API_DIR ${CMAKE_CURRENT_LIST_DIR})

# The version macros, from the project's one version; generated beside the build
# tree's view of the headers, and installed with them.
set(velmark_generated_include ${CMAKE_CURRENT_BINARY_DIR}/api-generated)
configure_file(${VELMARK_API_DIR}/version.h.in ${velmark_generated_include}/velmark/version.h @ONLY)

# The shared library exports the marked declarations alone; its objects are also
# those of the static one, so every object is position independent.
if(NOT WIN32)
  set_target_properties(velmark_core PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

add_library(velmark_api_objects OBJECT
  ${VELMARK_API_DIR}/messages.cpp
  ${VELMARK_API_DIR}/trace_data.cpp
  ${VELMARK_API_DIR}/item_mapping.cpp
  ${VELMARK_API_DIR}/segments.cpp
  ${VELMARK_API_DIR}/report_summary.cpp
  ${VELMARK_API_DIR}/version.cpp
  ${VELMARK_API_DIR}/c_api.cpp
)
target_include_directories(velmark_api_objects PRIVATE ${PROJECT_SOURCE_DIR}/src ${velmark_generated_include})
if(WIN32)
  # velmark.dll exports the C interface's functions, marked in velmark.h.
  target_compile_definitions(velmark_api_objects PRIVATE VELMARK_BUILDING_DLL)
endif()
target_compile_features(velmark_api_objects PUBLIC cxx_std_20)
if(NOT WIN32)
  set_target_properties(velmark_api_objects velmark_summary PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The interface's types in the library's debugging information, whatever the build
  # type, for the ABI check (tests/abi_test.sh reads them with abidw); the code is the
  # same, and the packages strip it.
  target_compile_options(velmark_api_objects PRIVATE -g)
endif()

# The report's value (src/summary) gives reportSummary its struct and reportSummaryFile its document.
set(velmark_library_objects $<TARGET_OBJECTS:velmark_api_objects> $<TARGET_OBJECTS:velmark_summary>
                            $<TARGET_OBJECTS:velmark_core>)
# In the build tree too, callers include <velmark/velmark.hpp>.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/api-include)
file(CREATE_LINK ${VELMARK_API_DIR} ${CMAKE_CURRENT_BINARY_DIR}/api-include/velmark SYMBOLIC)
set(velmark_api_include $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/api-include>
                        $<BUILD_INTERFACE:${velmark_generated_include}>
                        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

add_library(velmark_static STATIC ${velmark_library_objects})
target_include_directories(velmark_static INTERFACE ${velmark_api_include})
target_compile_features(velmark_static INTERFACE cxx_std_20)
set_target_properties(velmark_static PROPERTIES OUTPUT_NAME velmark EXPORT_NAME velmark)
set(velmark_library_targets velmark_static)

add_library(velmark_shared SHARED ${velmark_library_objects})
target_include_directories(velmark_shared INTERFACE ${velmark_api_include})
target_compile_features(velmark_shared INTERFACE cxx_std_20)
set_target_properties(velmark_shared PROPERTIES OUTPUT_NAME velmark EXPORT_NAME velmark_shared)
if(WIN32)
  # velmark.dll for C callers, one file that loads without the compiler's own DLLs:
  # the release archive has it beside the programs, with its import library
  # (lib/libvelmark.dll.a) and the C header.
  set_target_properties(velmark_shared PROPERTIES PREFIX "")
  target_link_options(velmark_shared PRIVATE -static)
  install(TARGETS velmark_shared RUNTIME DESTINATION . COMPONENT runtime ARCHIVE DESTINATION lib COMPONENT runtime)
  install(FILES ${VELMARK_API_DIR}/velmark.h ${velmark_generated_include}/velmark/version.h
          DESTINATION include/velmark COMPONENT runtime)
else()
  set_target_properties(velmark_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # The version script names what the library exports; nothing else leaves it.
  target_link_options(velmark_shared PRIVATE -Wl,--version-script=${VELMARK_API_DIR}/velmark.map)
  set_property(TARGET velmark_shared APPEND PROPERTY LINK_DEPENDS ${VELMARK_API_DIR}/velmark.map)
  # Nothing left undefined: a missing symbol shows when the library is built. (A
  # sanitized library leaves the sanitizers' symbols to the program that loads it.)
  if(NOT VELMARK_SANITIZE AND NOT VELMARK_FUZZ)
    target_link_options(velmark_shared PRIVATE -Wl,--no-undefined)
  endif()
  list(APPEND velmark_library_targets velmark_shared)
endif()

# libvelmark.so.1 is what the C interface's users load (the Python module holds the
# library itself): a package of its own (libvelmark1); the link name, the archive and
# the headers are for builds.
install(TARGETS ${velmark_library_targets} EXPORT velmarkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES
  ${velmark_generated_include}/velmark/version.h
  ${VELMARK_API_DIR}/version.hpp
  ${VELMARK_API_DIR}/velmark.hpp
  ${VELMARK_API_DIR}/export.hpp
  ${VELMARK_API_DIR}/error_code.hpp
  ${VELMARK_API_DIR}/messages.hpp
  ${VELMARK_API_DIR}/trace_data.hpp
  ${VELMARK_API_DIR}/item_mapping.hpp
  ${VELMARK_API_DIR}/segments.hpp
  ${VELMARK_API_DIR}/report_summary.hpp
  ${VELMARK_API_DIR}/velmark.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmark COMPONENT development)

if(NOT WIN32)
  velmark_package(COMPONENT library NAME libvelmark1 SECTION libs
    SUMMARY "velmark's library: item positions mapped through a JBM trace"
    DESCRIPTION [[
The shared library behind velmark, for test harnesses that map audio item
positions through a jitter-buffer (JBM) trace in process: it reads and
validates a trace, maps one item or many in one walk, and rewrites
segmentation files, with exactly the numbers and messages of velmark.

This package holds libvelmark.so.1, which programs built against the
library's C or C++ interface load, as do foreign-function interfaces of the C
interface (ctypes, MATLAB/Octave loadlibrary, Julia ccall).]])
  velmark_package(COMPONENT development NAME libvelmark-dev SECTION libdevel
    SUMMARY "velmark's library: headers, CMake package and static library"
    DESCRIPTION [[
What a test harness needs to be built against velmark's library, which maps
audio item positions through a jitter-buffer (JBM) trace in process: the C
header velmark.h and the C++20 headers under /usr/include/velmark/, the
version macros, the CMake package (find_package(velmark 1), targets
velmark::velmark and velmark::velmark_shared), the pkg-config file velmark.pc,
the libvelmark.so link and the static library libvelmark.a.]]
    NEEDS library)
endif()
