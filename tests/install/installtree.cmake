# Installs the build folder BUILDDIR into a fresh PREFIX, as a user would:
#   cmake -DBUILDDIR=... -DPREFIX=... -P installtree.cmake
# PREFIX is emptied first only when an earlier run made it.
if(NOT BUILDDIR OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILDDIR=... -DPREFIX=... -P installtree.cmake")
endif()
if(EXISTS "${PREFIX}" AND NOT EXISTS "${PREFIX}/.kovrant-test")
  message(FATAL_ERROR "refusing to empty ${PREFIX}: no test made it")
endif()
file(REMOVE_RECURSE "${PREFIX}")
file(WRITE "${PREFIX}/.kovrant-test" "")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILDDIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
