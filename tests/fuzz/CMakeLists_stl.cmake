# The STL reader's fuzz target.
# Every build: a replay program that runs the target once over each committed corpus file.
# With -DQV_FUZZ=ON and clang: the libFuzzer program stl_fuzz.
set(QV_STL_FUZZ_SRCS
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/stl_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/platform/stl_loader.cpp
  ${PROJECT_SOURCE_DIR}/platform/math/vec.cpp)
set(QV_STL_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/stl)

add_executable(stl_fuzz_replay ${QV_STL_FUZZ_SRCS})
target_include_directories(stl_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(stl_fuzz_replay PRIVATE QV_FUZZ_REPLAY)
add_test(NAME StlFuzzReplay COMMAND stl_fuzz_replay ${QV_STL_CORPUS})

if(QV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(stl_fuzz ${QV_STL_FUZZ_SRCS})
  target_include_directories(stl_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(stl_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(stl_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
