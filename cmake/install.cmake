# What `cmake --install` puts in place, and the Debian packages cpack makes of
# it (LIB is lib, or lib/<triplet> when the prefix is /usr):
#   bin/kovrant, bin/maketmp, share/man/man1/kovrant.1 and maketmp.1,
#   share/doc/kovrant/README.md  (component kovrant)
#   LIB/libgifout.so.2.0.0 and its soname link libgifout.so.2  (component gifout)
#   include/gifout.h, LIB/libgifout.a, LIB/libgifout.so,
#   LIB/cmake/gifout/ (find_package), LIB/pkgconfig/gifout.pc,
#   share/man/man3/*.3 (gifout.3 and a page per call),
#   share/doc/libgifout-dev/README.md and examples/*.c  (component gifoutdev)
# The header lies in the compiler's own include folder when the prefix is
# /usr, so that `cc prog.c -lgifout` needs no flags, as with gif_lib.h.
# The CMake package finds the library relative to itself; gifout.pc names the
# folders of the install that wrote it.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(gifoutcmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/gifout)

install(TARGETS kovrant maketmp
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kovrant)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kovrant.1 ${PROJECT_SOURCE_DIR}/docs/maketmp.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kovrant)
if(TARGET gifouttool)
  install(TARGETS gifouttool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kovrant)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/gifout.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kovrant)
endif()
# Each component's documents go where its Debian package keeps them,
# share/doc/<package>/, in any install alike.
set(docroot ${CMAKE_INSTALL_DATAROOTDIR}/doc)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docroot}/kovrant COMPONENT kovrant)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docroot}/libgifout-dev COMPONENT gifoutdev)
# The library's manual pages and example programs, whichever are there.
file(GLOB libmanpages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.3)
file(GLOB libexamples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
if(libmanpages)
  install(FILES ${libmanpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT gifoutdev)
endif()
if(libexamples)
  install(FILES ${libexamples} DESTINATION ${docroot}/libgifout-dev/examples COMPONENT gifoutdev)
endif()

install(TARGETS gifoutshared EXPORT gifouttargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT gifout NAMELINK_COMPONENT gifoutdev)
# A shared library put into a system folder of libraries is found by its
# programs only once ldconfig has seen it: the install runs ldconfig when it
# can (as root, into the real system: no DESTDIR), and otherwise says how to
# make the library found.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/gifoutldconfig.cmake @ONLY CONTENT [=[
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
function(gifoutldconfig)
set(libdir "@CMAKE_INSTALL_LIBDIR@")
if(NOT IS_ABSOLUTE "${libdir}")
  set(libdir "${CMAKE_INSTALL_PREFIX}/${libdir}")
endif()
# A staged install (DESTDIR, a package) is registered where it lands.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
# The folders Debian's dynamic linker searches: /lib, /usr/lib and
# /usr/local/lib, each with its multiarch folder.
set(system "")
foreach(root /lib /usr/lib /usr/local/lib)
  list(APPEND system ${root} ${root}/@CMAKE_LIBRARY_ARCHITECTURE@)
endforeach()
file(REAL_PATH "${libdir}" reallibdir)
set(known FALSE)
foreach(folder IN LISTS system)
  if(EXISTS "${folder}")
    file(REAL_PATH "${folder}" folder)
    if(folder STREQUAL reallibdir)
      set(known TRUE)
    endif()
  endif()
endforeach()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(known AND uid STREQUAL "0")
  find_program(ldconfig ldconfig PATHS /sbin /usr/sbin NO_CACHE)
  if(ldconfig)
    message(STATUS "Running: ${ldconfig}")
    execute_process(COMMAND "${ldconfig}" RESULT_VARIABLE failed)
    if(NOT failed)
      return()
    endif()
  endif()
  message(WARNING "ldconfig did not run: run it as root so that programs find libgifout.so.@PROJECT_VERSION_MAJOR@")
elseif(known)
  message(STATUS "gifout: run ldconfig as root, so that programs find libgifout.so.@PROJECT_VERSION_MAJOR@ in ${libdir}")
else()
  message(STATUS "gifout: ${libdir} is not a folder the dynamic linker searches; programs find "
    "libgifout.so.@PROJECT_VERSION_MAJOR@ there")
  message(STATUS "  when run with LD_LIBRARY_PATH=${libdir}, or when linked with -Wl,-rpath,${libdir};")
  message(STATUS "  pkg-config finds gifout with PKG_CONFIG_PATH=${libdir}/pkgconfig")
endif()
endfunction()
cmake_policy(POP)
gifoutldconfig()
]=])
install(SCRIPT ${PROJECT_BINARY_DIR}/gifoutldconfig.cmake COMPONENT gifout)

install(TARGETS gifout EXPORT gifouttargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gifoutdev)
install(FILES ${PROJECT_SOURCE_DIR}/src/gifout/gifout.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT gifoutdev)

install(EXPORT gifouttargets
  NAMESPACE gifout::
  FILE gifoutTargets.cmake
  DESTINATION ${gifoutcmakedir} COMPONENT gifoutdev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gifoutConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gifoutConfig.cmake
  INSTALL_DESTINATION ${gifoutcmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gifoutConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gifoutConfig.cmake ${PROJECT_BINARY_DIR}/gifoutConfigVersion.cmake
  DESTINATION ${gifoutcmakedir} COMPONENT gifoutdev)

# pkg-config wants the folders as installed, so gifout.pc is written at
# install time, for the prefix of that install (cmake --install --prefix DIR,
# or /usr in the Debian packages).
configure_file(${CMAKE_CURRENT_LIST_DIR}/gifoutpc.cmake.in ${PROJECT_BINARY_DIR}/gifoutpc.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/gifoutpc.cmake COMPONENT gifoutdev)

include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
