# Included by debian.cmake at configure time and by debianstage.cmake when
# cpack runs.
# debiantools(MISSING) lists in MISSING the Debian packages of the tools
# cpack needs for the packages that are not installed: dpkg-shlibdeps
# (dpkg-dev) for the Depends fields, file for CPackDeb's look at the files.
function(debiantools missing)
  set(found "")
  foreach(pair dpkg-shlibdeps=dpkg-dev file=file)
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 tool)
    list(GET pair 1 debianpackage)
    find_program(tool${tool} ${tool} NO_CACHE)
    if(NOT tool${tool})
      list(APPEND found ${debianpackage})
    endif()
  endforeach()
  set(${missing} "${found}" PARENT_SCOPE)
endfunction()
