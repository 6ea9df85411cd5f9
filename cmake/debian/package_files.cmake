# Run by CPack once each component is staged and before its Debian package is made:
# what Debian's own tools add or change in a package's files. CPack strips the
# programs itself (CPACK_STRIP_FILES).
#   CPACK_VELMARK_PACKAGES  component=package pairs
#   CPACK_VELMARK_DEBIAN_DIR  the folder of the copyright file and the changelog

# Compressed as Debian does: best compression, no name or time stamp in the header,
# so that the same file always gives the same bytes.
function(velmark_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
  file(CHMOD "${file}.gz" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(STRINGS "${CPACK_VELMARK_DEBIAN_DIR}/changelog" entries REGEX "^[a-z0-9][a-z0-9+.-]* \\(")
list(LENGTH entries entry_count)
if(entry_count EQUAL 1)
  set(first_release TRUE)
endif()

foreach(pair ${CPACK_VELMARK_PACKAGES})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${component}")
    continue()  # a component left out of this run (CPACK_COMPONENTS_ALL)
  endif()

  # Debian's python3 packages live in lib/python3/dist-packages, which every python3
  # version reads; an install elsewhere puts them under the version's own folder.
  file(GLOB versioned LIST_DIRECTORIES true "${root}/lib/python3.*/dist-packages")
  foreach(folder ${versioned})
    file(MAKE_DIRECTORY "${root}/lib/python3")
    file(RENAME "${folder}" "${root}/lib/python3/dist-packages")
    get_filename_component(version_folder "${folder}" DIRECTORY)
    file(REMOVE_RECURSE "${version_folder}")
  endforeach()

  file(GLOB_RECURSE pages LIST_DIRECTORIES false "${root}/share/man/*")
  foreach(page ${pages})
    if(NOT page MATCHES "\\.gz$")
      velmark_gzip("${page}")
    endif()
  endforeach()

  # The copyright file names the licence that Debian keeps in common-licenses; a
  # second copy of its text would be redundant.
  set(doc "${root}/share/doc/${package}")
  file(GLOB licences "${root}/share/doc/*/LICENSE")
  foreach(licence ${licences})
    file(REMOVE "${licence}")
    # The README beside it links the licence; in the package that is the copyright file.
    get_filename_component(folder "${licence}" DIRECTORY)
    if(EXISTS "${folder}/README.md")
      file(READ "${folder}/README.md" readme)
      string(REPLACE "[LICENSE](LICENSE)" "[copyright](copyright)" readme "${readme}")
      file(WRITE "${folder}/README.md" "${readme}")
      file(CHMOD "${folder}/README.md" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  # (file(COPY_FILE), not file(INSTALL): CPack's DESTDIR would be put in front.)
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_VELMARK_DEBIAN_DIR}/copyright" "${doc}/copyright")
  file(COPY_FILE "${CPACK_VELMARK_DEBIAN_DIR}/changelog" "${doc}/changelog.Debian")
  file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  velmark_gzip("${doc}/changelog.Debian")

  # The first release closes no Debian bug: these packages are not uploaded to
  # Debian, so there is no request for packaging to close. Said once the changelog
  # has more entries, the override would be unused, so it goes with the first.
  set(override_text "")
  if(first_release)
    string(APPEND override_text "# Built outside Debian's archive: no request-for-packaging bug to close.\n"
                                "${package}: initial-upload-closes-no-bugs\n")
  endif()
  # CPack writes maintainer scripts that call ldconfig for a shared library; the
  # package also activates dpkg's ldconfig trigger, so the calls only repeat its work.
  file(GLOB shared_objects "${root}/lib/*.so.*")
  if(shared_objects)
    string(APPEND override_text "# CPack's own postinst and postrm; the ldconfig trigger is activated too.\n"
                                "${package}: maintscript-calls-ldconfig\n")
  endif()
  # The packages put the libraries in /usr/lib, not in a multiarch folder; the
  # pkg-config file goes beside them, where pkg-config finds it for a native build.
  file(GLOB pkg_config_files "${root}/lib/pkgconfig/*.pc")
  if(pkg_config_files)
    string(APPEND override_text "# The library is in /usr/lib, not a multiarch folder: its pkg-config file beside it.\n"
                                "${package}: pkg-config-unavailable-for-cross-compilation\n")
  endif()
  if(override_text)
    set(overrides "${root}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${overrides}")
    file(WRITE "${overrides}/${package}" "${override_text}")
    file(CHMOD "${overrides}/${package}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
