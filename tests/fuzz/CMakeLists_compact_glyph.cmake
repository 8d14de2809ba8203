# The compact-glyph decoder's fuzz target.
# Every build: a replay program that runs the target once over each committed corpus file.
# With -DQV_FUZZ=ON and clang: the libFuzzer program compact_glyph_fuzz.
set(QV_COMPACT_GLYPH_FUZZ_SRCS
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/compact_glyph_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/document/loaders/compact_glyph.cpp)
set(QV_COMPACT_GLYPH_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/compact_glyph)

add_executable(compact_glyph_fuzz_replay ${QV_COMPACT_GLYPH_FUZZ_SRCS})
target_include_directories(compact_glyph_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(compact_glyph_fuzz_replay PRIVATE QV_FUZZ_REPLAY)
add_test(NAME CompactGlyphFuzzReplay COMMAND compact_glyph_fuzz_replay ${QV_COMPACT_GLYPH_CORPUS})

option(QV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(QV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(compact_glyph_fuzz ${QV_COMPACT_GLYPH_FUZZ_SRCS})
  target_include_directories(compact_glyph_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(compact_glyph_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(compact_glyph_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
