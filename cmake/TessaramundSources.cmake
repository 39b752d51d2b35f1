# tessaramund_component_sources(out dir): the .cpp files of a component folder for this platform.
# Files ending in _win32.cpp build only on Windows, files ending in _posix.cpp everywhere else.
function(tessaramund_component_sources out dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# tessaramund_add_subfolders(dir): every folder directly below `dir` that has a CMakeLists.txt joins
# the build, in the order of their names.
function(tessaramund_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
