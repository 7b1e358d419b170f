# Runs inside CPack on the staged tree, after the install rules and before
# the package is packed: what a plain install leaves in its own layout gets
# the places and forms of a Debian package.
cmake_policy(VERSION 3.25)
set(source_dir "${CPACK_RELAYDEX_SOURCE_DIR}")
set(root "${CPACK_TEMPORARY_DIRECTORY}/usr")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(revision "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no programs staged under ${root}")
endif()

function(gzip_file file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# Debian's changelog, whose newest entry must be this package's.
file(STRINGS "${source_dir}/packaging/changelog" newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^${CPACK_PACKAGE_NAME} \\(${revision}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for ${revision} at its top: ${newest}")
endif()
configure_file("${source_dir}/packaging/changelog" "${doc}/changelog.Debian" COPYONLY)
gzip_file("${doc}/changelog.Debian")

# The machine-readable copyright file holds the licence; LICENSE itself
# would be a second copy of it.
file(STRINGS "${source_dir}/LICENSE" license)
list(GET license 0 license_name)
if(NOT license_name STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE is no longer the MIT licence: write its copyright stanza")
endif()
set(holders "")
set(text "")
foreach(line IN LISTS license)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    list(APPEND holders "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL license_name)
    string(APPEND text "${line}\n")
  endif()
endforeach()
if(NOT holders)
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
string(STRIP "${text}" text)
string(REGEX REPLACE "\n\n+" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
list(JOIN holders "\n           " holders)
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
 ${text}
")
file(REMOVE "${doc}/LICENSE")

# Debian's programs are stripped. The error trap names source lines all the
# same: it finds the line tables through the debug link, in the file beside
# the program under /usr/lib/debug.
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  get_filename_component(name "${program}" NAME)
  set(debug_dir "${root}/lib/debug/usr/bin")
  file(MAKE_DIRECTORY "${debug_dir}")
  foreach(step IN ITEMS
      "objcopy;--only-keep-debug;${program};${debug_dir}/${name}.debug"
      "strip;--remove-section=.comment;--remove-section=.note;${program}"
      "objcopy;--add-gnu-debuglink=${name}.debug;${program}")
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${debug_dir}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${step} failed")
    endif()
  endforeach()
  file(CHMOD "${debug_dir}/${name}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

file(GLOB pages "${root}/share/man/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    gzip_file("${page}")
  endif()
endforeach()

# The node's units where systemd looks for a package's units, for the
# system's manager and for users' own; the copies under share/relaydex stay
# as the templates that relaydex-node --install-units writes out.
file(GLOB_RECURSE units "${root}/share/${CPACK_PACKAGE_NAME}/*.service"
     "${root}/share/${CPACK_PACKAGE_NAME}/*.path" "${root}/share/${CPACK_PACKAGE_NAME}/*.timer")
if(NOT units)
  message(FATAL_ERROR "no systemd units staged under ${root}/share/${CPACK_PACKAGE_NAME}")
endif()
foreach(manager system user)
  file(COPY ${units} DESTINATION "${root}/lib/systemd/${manager}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
