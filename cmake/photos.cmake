# KOVRANT_PHOTOFOLDER: the folder of the photos that Debian's python3-skimage
# installs, found in the package's list of files, or empty.  The quantizer's
# tests and benchmark read their photos from there (KOVRANT_PHOTOS in the
# environment takes its place); the photos are not in the repository.
if(NOT DEFINED CACHE{KOVRANT_PHOTOFOLDER})
  set(folder "")
  execute_process(COMMAND dpkg -L python3-skimage OUTPUT_VARIABLE files ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND files MATCHES "([^\n]*/skimage/data)/astronaut\\.png")
    set(folder ${CMAKE_MATCH_1})
  endif()
  set(KOVRANT_PHOTOFOLDER "${folder}" CACHE PATH "Folder of python3-skimage's photos (empty: none)")
endif()
if(NOT KOVRANT_PHOTOFOLDER)
  message(STATUS "python3-skimage's photos not found (sudo apt-get install python3-skimage): "
    "the quantizer's photo cases are skipped")
endif()
