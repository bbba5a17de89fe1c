# Warnings for the suite's own code. Third-party headers come in as SYSTEM includes.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(CORVANE_WERROR)
  target_compile_options(corvane_warnings INTERFACE -Werror)
endif()
if(CORVANE_SANITIZE)
  # GCC 12 reports uninitialised reads inside libstdc++ (std::regex, std::function) once the
  # sanitizers change inlining; the sanitizer run itself catches real ones.
  target_compile_options(corvane_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

# corvane_library(NAME folder) makes a static library of every .cpp in the folder, with the
# folder's parent as the public include root, so callers write #include "core/log4me.h".
function(corvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return() # a folder laid out for code still to come
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE corvane_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# corvane_test(NAME folder DEPS ...) makes one GoogleTest program of every *_test.cpp in the
# folder and registers each test with CTest.
function(corvane_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvane_testsupport GTest::gmock GTest::gtest_main corvane_warnings)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
