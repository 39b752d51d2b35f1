# What the mingw-w64 cross build finds. SDL2, libzip, GLEW, EGL, libpng and Google Benchmark have no
# Windows build here, so their targets do not exist; every target needing one is left out of this
# build by name (tessaramund_leave_out) and the rest builds. GoogleTest is built from its sources.
# The libretro header is the host's own: the cross build searches only the mingw-w64 root.
set(LIBRETRO_INCLUDE_DIR /usr/include/libretro-common CACHE PATH "Folder holding libretro.h")
set(TESSARAMUND_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(TESSARAMUND_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${TESSARAMUND_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
