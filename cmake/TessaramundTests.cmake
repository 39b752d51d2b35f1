# tessaramund_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# LINUX_ONLY "why" leaves it out of the Windows build, listed with the reason.
function(tessaramund_add_test)
  cmake_parse_arguments(T "" "NAME;LINUX_ONLY" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32 AND T_LINUX_ONLY)
    tessaramund_leave_out(${T_NAME} REASON "${T_LINUX_ONLY}")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}"
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tessaramund_leave_out(target... REASON why): records targets this build leaves out, and why.
function(tessaramund_leave_out)
  cmake_parse_arguments(L "" "REASON" "" ${ARGN})
  foreach(target ${L_UNPARSED_ARGUMENTS})
    set_property(GLOBAL APPEND PROPERTY TESSARAMUND_LEFT_OUT "${target}: ${L_REASON}")
  endforeach()
endfunction()

# Writes the left-out targets to left_out.txt in the build folder, one "target: why" a line.
function(tessaramund_write_left_out)
  get_property(lines GLOBAL PROPERTY TESSARAMUND_LEFT_OUT)
  list(SORT lines)
  list(JOIN lines "\n" text)
  if(lines)
    string(APPEND text "\n")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/left_out.txt CONTENT "${text}")
endfunction()
