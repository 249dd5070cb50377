# Debian packages, one per component, made by `cpack -G DEB` in the build folder:
#   kovrant_<version>_<arch>.deb        the program, maketmp and their manual pages
#   libgifout2_<version>_<arch>.deb     the shared library (soname libgifout.so.2)
#   libgifout-dev_<version>_<arch>.deb  header, static library, CMake and pkg-config files
# kovrant links gifout statically, so it needs nothing of the other two.
# Each carries in /usr/share/doc/<package>/ the copyright file and the
# changelog of cmake/debian/ (added by debianstage.cmake), kovrant and
# libgifout-dev also the README, and libgifout-dev the examples.
#
# The packages are made from a build folder of their own, configured with
# -DCMAKE_INSTALL_PREFIX=/usr: only then is the library's folder the
# multiarch one (lib/<triplet>) that Debian and its cross builds expect, and
# cpack refuses any other build.

set(KOVRANT_MAINTAINER "kovrant maintainers <kovrant@example.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")

include(${CMAKE_CURRENT_LIST_DIR}/debiantools.cmake)
# A build folder for /usr is the one the packages are made from: it says
# at once what cpack will need.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  debiantools(missingtools)
  if(missingtools)
    list(JOIN missingtools " " missingtext)
    message(WARNING "The Debian packages (cpack) need packages that are not installed here, "
      "${missingtext}: sudo apt-get install ${missingtext}")
  endif()
endif()
set(CPACK_KOVRANT_DEBIANTOOLS ${CMAKE_CURRENT_LIST_DIR}/debiantools.cmake)

# gifoutcontrolfiles(DIR PACKAGE DEVPACKAGE) writes the shared library's
# shlibs, symbols and triggers files into DIR.  The symbols are the names of
# the version script, which decides what the library exports: each global
# name of a node GIFOUT_X or GIFOUT_X.Y as name@node, since version X.0.0 or
# X.Y.0, and the node itself, as dpkg-gensymbols lists them.
function(gifoutcontrolfiles dir package devpackage)
  set(map ${PROJECT_SOURCE_DIR}/cmake/gifout.map)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  set(soname libgifout.so.${PROJECT_VERSION_MAJOR})
  file(STRINGS ${map} lines)
  set(node "")
  set(section "")
  set(symbols "${soname} ${package} #MINVER#\n* Build-Depends-Package: ${devpackage}\n")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(GIFOUT_([0-9]+)(\\.([0-9]+))?)[ \t]*{")
      set(node ${CMAKE_MATCH_1})
      set(since ${CMAKE_MATCH_2}.0.0)
      if(NOT "${CMAKE_MATCH_4}" STREQUAL "")
        set(since ${CMAKE_MATCH_2}.${CMAKE_MATCH_4}.0)
      endif()
      if(NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION_MAJOR)
        message(FATAL_ERROR "${map}: the node ${node} is not of version ${PROJECT_VERSION_MAJOR}")
      endif()
      string(APPEND symbols " ${node}@${node} ${since}\n")
      set(section "")
    elseif(line MATCHES "^[ \t]*(global|local):")
      set(section ${CMAKE_MATCH_1})
    elseif(node AND section STREQUAL "global" AND line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
      string(APPEND symbols " ${CMAKE_MATCH_1}@${node} ${since}\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${map} names no global symbol in a node GIFOUT_${PROJECT_VERSION_MAJOR}")
  endif()
  file(WRITE ${dir}/symbols "${symbols}")
  file(WRITE ${dir}/shlibs "libgifout ${PROJECT_VERSION_MAJOR} ${package} (>= ${PROJECT_VERSION})\n")
  # The dynamic linker's cache is rebuilt once, after dpkg has unpacked
  # everything, and nothing waits for it.
  file(WRITE ${dir}/triggers "activate-noawait ldconfig\n")
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovrant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KOVRANT_MAINTAINER}")
# CPackDeb puts a summary of its own before every package's description unless
# it is this default; the first line of each description below is its summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack's own strip leaves the .comment and .note sections and does not
# touch the static library: debianstage.cmake strips as Debian does.
set(CPACK_STRIP_FILES OFF)
set(CPACK_KOVRANT_STRIP "${CMAKE_STRIP}")
set(CPACK_KOVRANT_CONFIGUREDPREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_KOVRANT_DEBIANDIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kovrant gifout gifoutdev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Manual pages compressed, files stripped, copyright and changelog in place.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debianstage.cmake)

# The preview loads libSDL2-2.0.so.0 with dlopen, and only when a display is
# there, so dpkg-shlibdeps cannot see it.  Without it kovrant still converts
# every picture, byte for byte the same, only without the window: that is a
# Recommends (installed by default, left out on servers and batch machines
# with --no-install-recommends), not a Depends.
set(CPACK_DEBIAN_KOVRANT_PACKAGE_NAME kovrant)
set(CPACK_DEBIAN_KOVRANT_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_KOVRANT_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_KOVRANT_DESCRIPTION "converter of 12-bit .tmp pictures to GIF87a
kovrant reads a picture of 320-pixel lines held in a .tmp file (12-bit
colour, 4 bits each of red, green and blue, stored as line records of packed
4-bit planes) and writes it as a 320 x 200 GIF87a file.  When the picture has
more than 256 colours it keeps the 256 most used ones exactly and maps every
other colour to its nearest kept colour.

On a desktop it shows the picture in a preview window while it converts;
without a display it converts all the same, which suits batch use.

maketmp, beside it, makes .tmp pictures from any PBM, PGM, PPM or PAM file.")

set(CPACK_DEBIAN_GIFOUT_PACKAGE_NAME libgifout${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_GIFOUT_PACKAGE_SECTION libs)
# CPackDeb, when it looks for the package's shared library (to run
# dpkg-shlibdeps or write shlibs), also writes postinst and postrm scripts
# that call ldconfig, where Debian wants a trigger.  So it does not look:
# shlibs, symbols and the trigger are written here, and debianstage.cmake
# runs dpkg-shlibdeps for the Depends.
set(CPACK_DEBIAN_GIFOUT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_KOVRANT_SHLIBDEPS_COMPONENTS gifout)
set(gifoutcontrol ${PROJECT_BINARY_DIR}/debian/libgifout${PROJECT_VERSION_MAJOR})
gifoutcontrolfiles(${gifoutcontrol} libgifout${PROJECT_VERSION_MAJOR} libgifout-dev)
set(CPACK_DEBIAN_GIFOUT_PACKAGE_CONTROL_EXTRA ${gifoutcontrol}/shlibs ${gifoutcontrol}/symbols ${gifoutcontrol}/triggers)
set(CPACK_DEBIAN_GIFOUT_DESCRIPTION "small GIF encoder library
gifout writes GIF files from pixels in memory or from callbacks: still
pictures as GIF87a, and streams of frames (animations, transparency, local
colour tables), optionally optimised to the smallest stream it finds that
shows exactly the frames given.  Its quantizer turns true-colour RGB or RGBA
pictures into at most 256 colours, with or without dithering.  It needs only
the C library, prints nothing and keeps no state between calls.

This package holds the shared library.")

set(CPACK_DEBIAN_GIFOUTDEV_PACKAGE_NAME libgifout-dev)
set(CPACK_DEBIAN_GIFOUTDEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_GIFOUTDEV_DESCRIPTION "small GIF encoder library - development files
gifout writes GIF files from pixels in memory or from callbacks: still
pictures, optimised animations, and true-colour pictures quantized to 256
colours.

This package holds the header gifout.h, the static library, the CMake
package (find_package(gifout) gives gifout::gifout), gifout.pc for
pkg-config, the manual pages (gifout(3) and a page per call) and example
programs in /usr/share/doc/libgifout-dev/examples/.")

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

include(CPack)

cpack_add_component(kovrant DISPLAY_NAME "kovrant")
cpack_add_component(gifout DISPLAY_NAME "gifout shared library")
cpack_add_component(gifoutdev DISPLAY_NAME "gifout development files" DEPENDS gifout)
