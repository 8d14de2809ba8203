# The file readers' fuzz targets: each fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput
# and is fed from the committed corpus fuzz/corpus/<name>/.
#
# Every test build replays that corpus through the plain driver fuzz/replay_main.cpp,
# built with the normal compiler and sanitizers, as the ctest test <test_name>.
#
# With -DQV_FUZZ=ON and clang (every library then carries the fuzzer's coverage), the
# libFuzzer programs fuzz_<name> are built as well:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
#     -DQV_SANITIZE=ON -DQV_FUZZ=ON && cmake --build build/fuzz
#   build/fuzz/tests/fuzz_dxf_loader -max_total_time=600 new_corpus/ tests/fuzz/corpus/dxf_loader/
#
# qv_fuzz_target(<name> <test_name> <library>... [REPLAY_ALSO <path>...]): <library> holds
# the code under test; the REPLAY_ALSO files and folders (outside inputs that are not ours to
# commit, such as the shared corpus or fonts from Debian packages) are replayed too when
# they exist.
function(qv_fuzz_target name test_name)
  cmake_parse_arguments(PARSE_ARGV 2 F "" "" "REPLAY_ALSO")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  add_executable(replay_${name} ${dir}/${name}_fuzz.cpp ${dir}/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE ${F_UNPARSED_ARGUMENTS})
  set(inputs ${dir}/corpus/${name})
  foreach(extra IN LISTS F_REPLAY_ALSO)
    if(EXISTS ${extra})
      list(APPEND inputs ${extra})
    endif()
  endforeach()
  add_test(NAME ${test_name} COMMAND replay_${name} ${inputs})
  # Readers that touch the settings (the design document reads its layer colours) keep
  # them out of the user's.
  set_tests_properties(${test_name} PROPERTIES
    ENVIRONMENT "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home")
  if(QV_FUZZ)
    add_executable(fuzz_${name} ${dir}/${name}_fuzz.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${F_UNPARSED_ARGUMENTS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

qv_fuzz_target(compact_glyph CompactGlyphFuzzReplay qv_document)
qv_fuzz_target(stl StlFuzzReplay qv_platform)
qv_fuzz_target(svg_path FuzzReplay.SvgPath qv_document)
qv_fuzz_target(nc_reader FuzzReplay.NcReader qv_document)
qv_fuzz_target(dxf_loader FuzzReplay.DxfLoader qv_document)
qv_fuzz_target(project_reader FuzzReplay.ProjectReader qv_document)
qv_fuzz_target(cdr_loader FuzzReplay.CdrLoader qv_document REPLAY_ALSO ${QV_CORPUS_DIR}/cdr)
qv_fuzz_target(text_outline FuzzReplay.TextOutline qv_document
  REPLAY_ALSO /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf)
qv_fuzz_target(gcode_reader FuzzReplay.GcodeReader qv_slicing)
qv_fuzz_target(gx_reader FuzzReplay.GxReader qv_slicing)
