# vorb_library(NAME DEPS a b ... [SUBDIRS d ...]): one library per folder. Every .cc of the folder
# (and of the SUBDIRS named, which are parts of the same library) that is not a test, a fuzzer or a
# benchmark is compiled into it; every *_test.cc is compiled into one test program NAME_tests,
# registered with CTest. Globbing keeps the folder's CMakeLists free of file lists.
function(vorb_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;SUBDIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(test_patterns ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(d ${ARG_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cc)
    list(APPEND test_patterns ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_test.cc)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench|/main)\\.cc$")
  file(GLOB tests CONFIGURE_DEPENDS ${test_patterns})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      VORB_TEST_DATA="${VORB_TEST_DATA}" VORB_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VORB_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  # Every *_fuzz.cc is a libFuzzer program of its own in a fuzzing build (clang, VORB_FUZZ=ON).
  if(VORB_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
    foreach(f ${fuzzers})
      get_filename_component(n ${f} NAME_WE)
      add_executable(${n} ${f})
      target_link_libraries(${n} PRIVATE ${name})
      target_link_options(${n} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()
