# Read by cpack for each generator. A Debian package's description starts with its
# own summary line (given with the component): without this, CPack would put the
# project's summary in front of every component's description.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
