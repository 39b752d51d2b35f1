# The test programs that start threads, read from one list that scripts/tsan reads too.
set(TESSARAMUND_TSAN_LIST ${PROJECT_SOURCE_DIR}/tests/tsan_programs.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                             ${TESSARAMUND_TSAN_LIST})
file(STRINGS ${TESSARAMUND_TSAN_LIST} TESSARAMUND_TSAN_PROGRAMS REGEX "^[A-Za-z0-9_]+$")

# tessaramund_add_test(NAME name SOURCES ... LIBS ... LABELS ...): one GoogleTest executable
# registered with CTest; a program named in tests/tsan_programs.txt also gets the label "tsan".
# LINUX_ONLY "why" leaves it out of the Windows build, listed with the reason.
function(tessaramund_add_test)
  cmake_parse_arguments(T "" "NAME;LINUX_ONLY" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32 AND T_LINUX_ONLY)
    tessaramund_leave_out(${T_NAME} REASON "${T_LINUX_ONLY}")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Every test reaches the shared support headers as "tests/support/...".
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  set(labels ${T_LABELS})
  if(T_NAME IN_LIST TESSARAMUND_TSAN_PROGRAMS)
    list(APPEND labels tsan)
  endif()
  # Under an emulator (Wine) on a loaded machine, listing the tests can take much longer.
  set(discovery_timeout 60)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(discovery_timeout 300)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT ${discovery_timeout}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Labels go on after discovery: gtest_discover_tests passes only the first entry of a list.
  tessaramund_set_discovered_tests_property(${T_NAME} LABELS "${labels}")
endfunction()

# tessaramund_set_discovered_tests_property(target property value): sets one property on every
# test that CTest discovers in the program, once they are known (a list value stays whole).
function(tessaramund_set_discovered_tests_property target property value)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${property}.cmake)
  file(WRITE ${file}
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${property} \"${value}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Fails the configure when the list names a program that no longer exists.
function(tessaramund_check_tsan_programs)
  # The list is for the Linux TSan run; the Windows build leaves many of its programs out.
  if(WIN32)
    return()
  endif()
  foreach(name ${TESSARAMUND_TSAN_PROGRAMS})
    if(NOT TARGET ${name})
      message(FATAL_ERROR "tests/tsan_programs.txt names ${name}, which is not a test program")
    endif()
  endforeach()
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
