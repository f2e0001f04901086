# What the build needs and cannot find, as Debian packages. Configuring goes
# on to the end so that everything missing is known at once, then stops with
# the list, which it also leaves in missing-packages in the build folder: one
# line per piece, the package first, then what it gives. tools/build.sh
# installs them from there and configures again.

# Records `package` as missing, for `what`, unless the variable named `found`
# is true.
function(fil_need found package what)
  if(NOT ${found})
    set_property(GLOBAL APPEND PROPERTY FIL_MISSING_PACKAGES "${package} ${what}")
  endif()
endfunction()

# Finds a C library that comes without a CMake package, by its header and
# its name: sets PREFIX_INCLUDE_DIR, PREFIX_LIBRARY and, when both are there,
# PREFIX_FOUND; otherwise records `package` as missing, for `what`.
macro(fil_find_library prefix header name package what)
  find_path(${prefix}_INCLUDE_DIR ${header})
  find_library(${prefix}_LIBRARY ${name})
  if(${prefix}_INCLUDE_DIR AND ${prefix}_LIBRARY)
    set(${prefix}_FOUND TRUE)
  endif()
  fil_need(${prefix}_FOUND ${package} "${what}")
endmacro()

# Called last: stops configuring when anything is missing.
function(fil_stop_if_missing)
  get_property(missing GLOBAL PROPERTY FIL_MISSING_PACKAGES)
  set(list_file ${CMAKE_BINARY_DIR}/missing-packages)
  if(NOT missing)
    file(REMOVE ${list_file})
    return()
  endif()
  list(JOIN missing "\n" lines)
  file(WRITE ${list_file} "${lines}\n")
  message(FATAL_ERROR "Not found (Debian package, then what it gives):\n${lines}")
endfunction()
