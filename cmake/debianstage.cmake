# Run by cpack after the staging install of every component, before the
# packages are made: what a Debian package holds beyond `cmake --install`.
# cpack runs it under old policies; it keeps the ones it is written for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
if(NOT CPACK_KOVRANT_CONFIGUREDPREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "this build folder is configured for ${CPACK_KOVRANT_CONFIGUREDPREFIX}: "
    "make the packages in a build folder of their own, configured with "
    "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()

# The tools cpack needs, named with the command that installs them, before
# any of them is wanted.
include(${CPACK_KOVRANT_DEBIANTOOLS})
debiantools(missingtools)
if(missingtools)
  list(JOIN missingtools " " missingtext)
  message(FATAL_ERROR "the Debian packages need packages that are not installed here, "
    "${missingtext}: sudo apt-get install ${missingtext}")
endif()

function(mustrun)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed: ${errors}")
  endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
  set(prefix ${root}${CPACK_PACKAGING_INSTALL_PREFIX})

  # Debian ships manual pages gzipped, with no name or time stamp in them
  # (-n), so that the package is reproducible.
  file(GLOB_RECURSE manpages LIST_DIRECTORIES false "${prefix}/share/man/*")
  list(FILTER manpages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
  foreach(page IN LISTS manpages)
    mustrun(gzip -9nf "${page}")
  endforeach()

  # Stripped as dh_strip does: no symbol table, debugging information,
  # compiler comment or note in the programs and the shared library, no
  # debugging information in the static library, whose archive has no time
  # stamps or owners.
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
  set(sharedlibraries "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46" AND file MATCHES "\\.so(\\.[0-9]+)*$")
      mustrun(${CPACK_KOVRANT_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded "${file}")
      list(APPEND sharedlibraries "${file}")
    elseif(magic MATCHES "^7f454c46")
      mustrun(${CPACK_KOVRANT_STRIP} --remove-section=.comment --remove-section=.note "${file}")
    elseif(magic STREQUAL "213c617263683e0a")   # "!<arch>\n"
      mustrun(${CPACK_KOVRANT_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
        --enable-deterministic-archives "${file}")
    endif()
  endforeach()

  # The Depends of a package whose shared library CPackDeb is kept from
  # seeing (see debian.cmake), from dpkg-shlibdeps as CPackDeb would run it.
  if(component IN_LIST CPACK_KOVRANT_SHLIBDEPS_COMPONENTS)
    set(scratch ${CPACK_TEMPORARY_DIRECTORY}/shlibdeps-${component})
    file(WRITE ${scratch}/debian/control "")
    execute_process(COMMAND dpkg-shlibdeps -O ${sharedlibraries} WORKING_DIRECTORY ${scratch}
      OUTPUT_VARIABLE substvars RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
      string(STRIP "${errors}" errors)
      if(NOT sharedlibraries)
        set(errors "${package} holds no shared library")
      elseif(errors STREQUAL "")
        string(STRIP "${substvars}" substvars)
        set(errors "it ended with '${failed}' and wrote '${substvars}'")
      endif()
      message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${package}: ${errors}")
    endif()
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    file(REMOVE_RECURSE ${scratch})
  endif()

  set(docdir ${prefix}/share/doc/${package})
  file(MAKE_DIRECTORY ${docdir})
  file(COPY_FILE ${CPACK_KOVRANT_DEBIANDIR}/copyright ${docdir}/copyright)
  file(COPY_FILE ${CPACK_KOVRANT_DEBIANDIR}/changelog ${docdir}/changelog)
  mustrun(gzip -9nf ${docdir}/changelog)
endforeach()
cmake_policy(POP)
