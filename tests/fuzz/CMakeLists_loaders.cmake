# The outline loaders' fuzz targets: each fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput.
#
# Every test build replays the committed corpus fuzz/corpus/<name>/ through a plain main()
# (fuzz/replay_main.cpp), built with the normal compiler and sanitizers.
#
# With -DQV_FUZZ=ON and clang (every library then carries the fuzzer's coverage), the
# libFuzzer programs fuzz_<name> are built as well:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
#     -DQV_SANITIZE=ON -DQV_FUZZ=ON && cmake --build build/fuzz
#   build/fuzz/tests/fuzz_dxf_loader -max_total_time=600 new_corpus/ tests/fuzz/corpus/dxf_loader/
function(qv_fuzz_target name test_name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  add_executable(replay_${name} ${dir}/${name}_fuzz.cpp ${dir}/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE qv_document)
  add_test(NAME FuzzReplay.${test_name} COMMAND replay_${name} ${dir}/corpus/${name})
  if(QV_FUZZ)
    add_executable(fuzz_${name} ${dir}/${name}_fuzz.cpp)
    target_link_libraries(fuzz_${name} PRIVATE qv_document)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

qv_fuzz_target(svg_path SvgPath)
qv_fuzz_target(nc_reader NcReader)
qv_fuzz_target(dxf_loader DxfLoader)
