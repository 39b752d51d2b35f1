# What the mingw-w64 cross build links. SDL2, libzip, GLEW and the two cores come from
# scripts/windows-deps (Debian's source packages built for Windows), named by
# TESSARAMUND_WINDOWS_DEPS; without it every target needing one of them is left out of this build
# by name (tessaramund_leave_out) and the rest builds. GoogleTest is built from its sources. The
# libretro and stb headers are the host's own: the cross build searches only the mingw-w64 root.
set(LIBRETRO_INCLUDE_DIR /usr/include/libretro-common CACHE PATH "Folder holding libretro.h")
set(TESSARAMUND_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
set(TESSARAMUND_WINDOWS_DEPS "" CACHE PATH
    "Folder written by scripts/windows-deps: prefix/ with SDL2, libzip, GLEW; cores/ with the cores")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${TESSARAMUND_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(NOT TESSARAMUND_WINDOWS_DEPS)
  return()
endif()
set(prefix ${TESSARAMUND_WINDOWS_DEPS}/prefix)
foreach(file lib/libSDL2.a lib/libzip.a lib/libglew32.a include/GL/glew.h include/zip.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "TESSARAMUND_WINDOWS_DEPS: ${prefix}/${file} is missing (scripts/windows-deps)")
  endif()
endforeach()

# Static libraries under the names the Linux build's packages give, so every component links the
# same way on both systems. Their system libraries are those of each library's pkg-config file.
add_library(OpenGL::GL INTERFACE IMPORTED)
target_link_libraries(OpenGL::GL INTERFACE opengl32)

add_library(GLEW::GLEW INTERFACE IMPORTED)
target_include_directories(GLEW::GLEW INTERFACE ${prefix}/include)
target_compile_definitions(GLEW::GLEW INTERFACE GLEW_STATIC GLEW_NO_GLU)
target_link_libraries(GLEW::GLEW INTERFACE ${prefix}/lib/libglew32.a OpenGL::GL)

# Audio only: SDL's entry point stays the program's own (SDL_MAIN_HANDLED).
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE ${prefix}/include/SDL2)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${prefix}/lib/libSDL2.a user32 gdi32 winmm imm32
                      ole32 oleaut32 version uuid advapi32 setupapi shell32)

# mingw's static zlib: its import library would make the module need zlib1.dll.
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_include_directories(PkgConfig::LIBZIP INTERFACE ${prefix}/include)
target_link_libraries(PkgConfig::LIBZIP INTERFACE ${prefix}/lib/libzip.a
                      ${CMAKE_FIND_ROOT_PATH}/lib/libz.a advapi32)

# The Windows builds of the cores that the Linux module carries.
set(TESSARAMUND_EMBEDDED_CORES
    "NESTOPIA=${TESSARAMUND_WINDOWS_DEPS}/cores/nestopia_libretro.dll"
    "BSNES_MERCURY_PERFORMANCE=${TESSARAMUND_WINDOWS_DEPS}/cores/bsnes_mercury_performance_libretro.dll")
