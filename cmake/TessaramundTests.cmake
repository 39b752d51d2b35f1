# The test programs that start threads, read from one list that scripts/tsan reads too.
set(TESSARAMUND_TSAN_LIST ${PROJECT_SOURCE_DIR}/tests/tsan_programs.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                             ${TESSARAMUND_TSAN_LIST})
file(STRINGS ${TESSARAMUND_TSAN_LIST} TESSARAMUND_TSAN_PROGRAMS REGEX "^[A-Za-z0-9_]+$")

# tessaramund_add_test(NAME name SOURCES ... LIBS ... LABELS ...): one GoogleTest executable
# registered with CTest; a program named in tests/tsan_programs.txt also gets the label "tsan".
function(tessaramund_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(labels ${T_LABELS})
  if(T_NAME IN_LIST TESSARAMUND_TSAN_PROGRAMS)
    list(APPEND labels tsan)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Labels go on after discovery: gtest_discover_tests passes only the first entry of a list.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_file}
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# Fails the configure when the list names a program that no longer exists.
function(tessaramund_check_tsan_programs)
  foreach(name ${TESSARAMUND_TSAN_PROGRAMS})
    if(NOT TARGET ${name})
      message(FATAL_ERROR "tests/tsan_programs.txt names ${name}, which is not a test program")
    endif()
  endforeach()
endfunction()
