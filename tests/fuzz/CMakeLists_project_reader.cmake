# The project file reader's fuzz target (fuzz/project_reader_fuzz.cpp).
#
# Every test build replays the committed corpus fuzz/corpus/project_reader/ through the
# plain driver fuzz/replay_main.cpp. With -DQV_FUZZ=ON and clang the libFuzzer program
# fuzz_project_reader is built as well:
#   build/fuzz/tests/fuzz_project_reader -max_total_time=300 new_corpus/ tests/fuzz/corpus/project_reader/
set(QV_PROJECT_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)

add_executable(replay_project_reader ${QV_PROJECT_FUZZ_DIR}/project_reader_fuzz.cpp ${QV_PROJECT_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(replay_project_reader PRIVATE qv_document)
add_test(NAME FuzzReplay.ProjectReader COMMAND replay_project_reader ${QV_PROJECT_FUZZ_DIR}/corpus/project_reader)
# The document reads its layer colours from the settings; keep them out of the user's.
set_tests_properties(FuzzReplay.ProjectReader PROPERTIES
  ENVIRONMENT "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home")

if(QV_FUZZ)
  add_executable(fuzz_project_reader ${QV_PROJECT_FUZZ_DIR}/project_reader_fuzz.cpp)
  target_link_libraries(fuzz_project_reader PRIVATE qv_document)
  target_link_options(fuzz_project_reader PRIVATE -fsanitize=fuzzer)
endif()
