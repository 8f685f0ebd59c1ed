# The libraries of the Windows program. Cross-built (tools/windows-build.sh), they come from
# the prefix of tools/windows-deps.sh (CMAKE_PREFIX_PATH), all static: the program folder
# holds the ERP's own DLLs, so the updater brings none. Included by the top-level
# CMakeLists.txt when building for Windows.
if(MINGW)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
enable_language(RC)

find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG)
set(OPENSSL_USE_STATIC_LIBS ${MINGW})
find_package(OpenSSL 3 REQUIRED)
find_package(pugixml REQUIRED)
# The Linux build finds libzip through pkg-config; the same name serves here, over libzip's
# own CMake package (whose zipconf.h tells a static build).
find_package(libzip CONFIG REQUIRED)
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)

if(CMAKE_CROSSCOMPILING AND NOT QT_HOST_PATH)
  # Qt's tools (moc, rcc, uic) are the host's, of the very same version.
  set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake files")
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets)

if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    # GoogleTest from Debian's sources, built with the cross compiler.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
