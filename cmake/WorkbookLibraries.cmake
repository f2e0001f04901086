# Reading a workbook back: libzip unpacks it, expat parses its XML. Debian's
# CMake package of libzip names tools that its -dev package does not bring,
# so the header and the library are looked for directly. Sets LIBZIP_FOUND,
# LIBZIP_INCLUDE_DIR, LIBZIP_LIBRARY and EXPAT_FOUND (EXPAT::EXPAT).
find_path(LIBZIP_INCLUDE_DIR zip.h)
find_library(LIBZIP_LIBRARY zip)
if(LIBZIP_INCLUDE_DIR AND LIBZIP_LIBRARY)
  set(LIBZIP_FOUND TRUE)
endif()
fil_need(LIBZIP_FOUND libzip-dev "libzip for reading workbooks")
find_package(EXPAT QUIET)
fil_need(EXPAT_FOUND libexpat1-dev "expat for reading workbooks")
