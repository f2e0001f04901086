# Reading a workbook back: libzip unpacks it, expat parses its XML. Debian's
# CMake package of libzip names tools that its -dev package does not bring,
# so the header and the library are looked for directly. Sets LIBZIP_FOUND,
# LIBZIP_INCLUDE_DIR, LIBZIP_LIBRARY and EXPAT_FOUND (EXPAT::EXPAT).
fil_find_library(LIBZIP zip.h zip libzip-dev "libzip for reading workbooks")
find_package(EXPAT QUIET)
fil_need(EXPAT_FOUND libexpat1-dev "expat for reading workbooks")
