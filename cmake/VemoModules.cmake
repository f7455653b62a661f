# VEMO_ONLY (a developer's setting, empty by default) limits the build to the
# listed folders, by name or as parent/name, e.g. "base;serv;src/smtp", to work on a few modules
# while others are half-written.
set(VEMO_ONLY "" CACHE STRING "Build only these module/app/test folders (empty: all)")

# Adds every direct subfolder of `parent` that has a CMakeLists.txt.
function(vemo_add_subdirs parent)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(leaf "${child}" NAME)
    if(VEMO_ONLY AND NOT leaf IN_LIST VEMO_ONLY AND NOT "${parent}/${leaf}" IN_LIST VEMO_ONLY)
      continue()
    endif()
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# vemo_module(name SOURCES ... DEPS ...): one static library per module,
# public headers under src/ so that code includes "module/header.h".
function(vemo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vemo_${name} STATIC ${M_SOURCES})
  target_include_directories(vemo_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(vemo_${name} PUBLIC ${M_DEPS})
endfunction()

# vemo_test(name SOURCES ... DEPS ...): one GoogleTest program registered with CTest.
function(vemo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers are included as "support/<name>.h".
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(test_${name} PRIVATE
    VEMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VEMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Fuzzing (clang, -DVEMO_FUZZ=ON): libFuzzer coverage with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set(VEMO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)

# vemo_fuzz_instrument(lib ...): compiles the code under test with the fuzzing flags.
function(vemo_fuzz_instrument)
  foreach(lib ${ARGN})
    target_compile_options(${lib} PRIVATE ${VEMO_FUZZ_FLAGS})
  endforeach()
endfunction()

# vemo_fuzz(name SOURCES ... DEPS ...): one libFuzzer program.
function(vemo_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_compile_options(${name} PRIVATE ${VEMO_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
