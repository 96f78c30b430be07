# Strict warnings and optional sanitizers, carried by every target of the project.
add_library(corvane_options INTERFACE)
target_compile_features(corvane_options INTERFACE cxx_std_20)
target_compile_options(corvane_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wold-style-cast -Wcast-align -Wnull-dereference>)
if(CORVANE_WERROR)
  target_compile_options(corvane_options INTERFACE -Werror)
endif()
if(CORVANE_SANITIZE)
  target_compile_options(corvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(corvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++")
  endif()
  if(NOT CORVANE_BUILD_TESTS)
    message(FATAL_ERROR "The fuzz targets live with the tests: CORVANE_BUILD_TESTS must be ON")
  endif()
  # Coverage for the fuzzer in every library; the fuzz targets link the fuzzer itself.
  target_compile_options(corvane_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
