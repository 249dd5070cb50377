# Installation and packaging: the tree `cmake --install` makes, outside
# programs built against the installed gifout (find_package and pkg-config,
# shared and static), the library found at run time after the install, the
# manual pages, the Debian packages, and batch use, here and through ssh.
# Needs man-db, groff-base, bsdextrautils (col), pkg-config, dpkg-dev,
# binutils, giflib-tools, netpbm; the batch run with a display also
# x11-utils; the batch through ssh openssh-server, openssh-client, parallel
# and rsync; the install into /usr/local util-linux (unshare, findmnt).

# maketmp, installed beside kovrant, has tests of its own.
include(${CMAKE_CURRENT_LIST_DIR}/maketmp.cmake)

# The install rules come after the tests in the top-level file: the folder
# names must be known here already.
include(GNUInstallDirs)
set(installprefix ${CMAKE_CURRENT_BINARY_DIR}/installed)
# The sanitizer build's libraries need its runtime in every program using them.
set(consumerflags "")
if(KOVRANT_SANITIZE)
  set(consumerflags "-fsanitize=address,undefined")
endif()

add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILDDIR=${PROJECT_BINARY_DIR} -DPREFIX=${installprefix}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/install_tree.cmake)
set_tests_properties(install_tree PROPERTIES FIXTURES_SETUP installedtree LABELS install)

add_test(NAME install_layout
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_layout_test.sh ${installprefix} ${CMAKE_INSTALL_LIBDIR}
    ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} $<TARGET_FILE:kovrant> $<TARGET_FILE:maketmp>
    ${CMAKE_CURRENT_BINARY_DIR}/install_layout)
set_tests_properties(install_layout PROPERTIES FIXTURES_REQUIRED installedtree LABELS install)

foreach(way cmake-shared cmake-static pkgconfig-shared pkgconfig-static c-shared c-static)
  add_test(NAME install_consumer_${way}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_consumer_test.sh ${way} ${installprefix}
      ${CMAKE_INSTALL_LIBDIR} ${CMAKE_CURRENT_BINARY_DIR}/install_consumer_${way}
      ${CMAKE_CXX_COMPILER} ${CMAKE_COMMAND} ${CMAKE_GENERATOR} "${consumerflags}")
  set_tests_properties(install_consumer_${way} PROPERTIES
    FIXTURES_REQUIRED installedtree LABELS install)
endforeach()

add_test(NAME install_ldconfig
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_ldconfig_test.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
    ${CMAKE_INSTALL_LIBDIR} ${CMAKE_CURRENT_BINARY_DIR}/install_ldconfig ${CMAKE_CXX_COMPILER} "${consumerflags}")
set_tests_properties(install_ldconfig PROPERTIES LABELS install)

add_test(NAME install_manpage
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_manpage_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set_tests_properties(install_manpage PROPERTIES LABELS install)

add_test(NAME install_deb
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_deb_test.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
    ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR} $<TARGET_FILE:kovrant>
    $<TARGET_FILE:maketmp> ${CMAKE_CURRENT_BINARY_DIR}/install_deb)
set_tests_properties(install_deb PROPERTIES LABELS install)

set(batchwindow 0)
if(KOVRANT_WINDOW)
  set(batchwindow 1)
endif()
add_test(NAME install_batch
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_batch_test.sh $<TARGET_FILE:kovrant> $<TARGET_FILE:maketmp>
    ${CMAKE_CURRENT_BINARY_DIR}/install_batch ${batchwindow})
set_tests_properties(install_batch PROPERTIES LABELS install)

# The same across machines with GNU parallel -S, against an sshd the test
# starts on 127.0.0.1; skipped where none can start.  Needs openssh-server,
# openssh-client, parallel, rsync.
add_test(NAME install_sshbatch
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_sshbatch_test.sh $<TARGET_FILE:kovrant> $<TARGET_FILE:maketmp>
    ${CMAKE_CURRENT_BINARY_DIR}/install_sshbatch)
set_tests_properties(install_sshbatch PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 300)
