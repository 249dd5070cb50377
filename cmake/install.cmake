# What `cmake --install` puts in place, and the Debian packages cpack makes of
# it (LIB is lib, or lib/<triplet> when the prefix is /usr):
#   bin/kovrant, bin/maketmp, share/man/man1/kovrant.1 and maketmp.1,
#   share/doc/kovrant/README.md  (component kovrant)
#   LIB/libgifout.so.1.0.0 and its soname link libgifout.so.1  (component gifout)
#   include/gifout/gifout.h, LIB/libgifout.a, LIB/libgifout.so,
#   LIB/cmake/gifout/ (find_package), LIB/pkgconfig/gifout.pc,
#   share/man/man3/*.3 (gifout.3), share/doc/libgifout-dev/README.md and
#   examples/*.c  (component gifoutdev)
# The CMake package finds the library relative to itself; gifout.pc names the
# folders of the install that wrote it.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(gifoutcmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/gifout)

get_target_property(gifouttype gifout TYPE)
if(NOT gifouttype STREQUAL "STATIC_LIBRARY")
  message(FATAL_ERROR "gifout must be the static library (BUILD_SHARED_LIBS is not supported): "
    "the shared one is built beside it as gifoutshared")
endif()

# The shared gifout, compiled from the static library's own sources.  Only
# writegif is exported: the pieces inside are the library's own business.
get_target_property(gifoutsources gifout SOURCES)
get_target_property(gifoutdir gifout SOURCE_DIR)
list(TRANSFORM gifoutsources PREPEND ${gifoutdir}/ REGEX "^[^/$]")
add_library(gifoutshared SHARED ${gifoutsources})
target_include_directories(gifoutshared
  PUBLIC $<BUILD_INTERFACE:${gifoutdir}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/gifout>
  PRIVATE $<TARGET_PROPERTY:gifout,INCLUDE_DIRECTORIES>)
target_compile_definitions(gifoutshared PRIVATE $<TARGET_PROPERTY:gifout,COMPILE_DEFINITIONS>)
target_compile_options(gifoutshared PRIVATE $<TARGET_PROPERTY:gifout,COMPILE_OPTIONS>)
set_target_properties(gifoutshared PROPERTIES
  OUTPUT_NAME gifout
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME gifout_shared
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/gifout.map)
# --as-needed: the library uses only the C library, so it does not keep
# libstdc++ loaded for nothing.  -z defs refuses a library with a symbol left
# to chance; the sanitizer runtimes leave theirs to the program, so not there.
target_link_options(gifoutshared PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/gifout.map -Wl,--as-needed)
if(NOT KOVRANT_SANITIZE)
  target_link_options(gifoutshared PRIVATE -Wl,-z,defs)
endif()
set_target_properties(gifout PROPERTIES EXPORT_NAME gifout_static)

install(TARGETS kovrant maketmp
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kovrant)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kovrant.1 ${PROJECT_SOURCE_DIR}/docs/maketmp.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kovrant)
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
# A shared library put into a folder the dynamic linker searches is found
# by its programs only once ldconfig has seen it: the install runs ldconfig
# when it can (as root, into the real system: no DESTDIR), and otherwise says
# how to make the library found.  LDSOCONF, for a test that runs the script
# alone, names another configuration than /etc/ld.so.conf.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/gifoutldconfig.cmake @ONLY CONTENT [=[
# The install script runs under old policies; the function keeps the ones
# it is defined with.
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
if(NOT LDSOCONF)
  set(LDSOCONF /etc/ld.so.conf)
endif()

# The folders of the configuration, through its include lines (glob
# patterns, relative to the including file), and the two that ldconfig
# always searches.
set(searched /lib /usr/lib)
set(pending "${LDSOCONF}")
set(seen "")
while(pending)
  list(POP_FRONT pending conf)
  if(conf IN_LIST seen OR NOT EXISTS "${conf}" OR IS_DIRECTORY "${conf}")
    continue()
  endif()
  list(APPEND seen "${conf}")
  get_filename_component(confdir "${conf}" DIRECTORY)
  file(STRINGS "${conf}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line MATCHES "^include[ \t]+(.*)$")
      separate_arguments(patterns UNIX_COMMAND "${CMAKE_MATCH_1}")
      foreach(pattern IN LISTS patterns)
        if(NOT IS_ABSOLUTE "${pattern}")
          set(pattern "${confdir}/${pattern}")
        endif()
        file(GLOB included LIST_DIRECTORIES false "${pattern}")
        list(SORT included)
        list(APPEND pending ${included})
      endforeach()
    elseif(line MATCHES "^/")
      string(REGEX REPLACE "[ \t,:]+" ";" folders "${line}")
      list(APPEND searched ${folders})
    endif()
  endforeach()
endwhile()

file(REAL_PATH "${libdir}" reallibdir)
set(known FALSE)
foreach(folder IN LISTS searched)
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
  message(STATUS "  when run with LD_LIBRARY_PATH=${libdir}, or when linked with -Wl,-rpath,${libdir}")
  message(STATUS "  (or, as root, with the folder in a file of /etc/ld.so.conf.d/ and ldconfig run);")
  message(STATUS "  pkg-config finds gifout with PKG_CONFIG_PATH=${libdir}/pkgconfig")
endif()
endfunction()
cmake_policy(POP)
gifoutldconfig()
]=])
install(SCRIPT ${PROJECT_BINARY_DIR}/gifoutldconfig.cmake COMPONENT gifout)

install(TARGETS gifout EXPORT gifouttargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gifoutdev)
install(FILES ${gifoutdir}/gifout.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gifout COMPONENT gifoutdev)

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
