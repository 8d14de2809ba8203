# The file readers' fuzz targets: each fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput
# and is fed from the committed corpus fuzz/corpus/<name>/. Every run works in a private
# folder of its own (fuzz_support.cpp): the settings, the writable folder, HOME and the
# XDG folders point there, never at the user's.
#
# Every test build replays that corpus through the plain driver fuzz/replay_main.cpp,
# built with the normal compiler and sanitizers, as the ctest test <test_name>.
#
# With -DQV_FUZZ=ON and clang (every library then carries the fuzzer's coverage), the
# libFuzzer programs fuzz_<name> are built as well:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
#     -DQV_SANITIZE=ON -DQV_FUZZ=ON && cmake --build build/fuzz
#   build/fuzz/tests/fuzz_dxf_loader -max_total_time=600 new_corpus/ tests/fuzz/corpus/dxf_loader/
# The CorelDRAW target is best seeded with the real drawings of the shared corpus as well:
#   build/fuzz/tests/fuzz_cdr_loader new_corpus/ tests/fuzz/corpus/cdr_loader/ ../shared/corpus/cdr/
#
# qv_fuzz_target(<name> <test_name> <library>... [REPLAY_ALSO <path>...]): <library> holds
# the code under test; the REPLAY_ALSO files and folders (outside inputs that are not ours to
# commit, such as the shared corpus or fonts from Debian packages) are replayed too when
# they exist.
function(qv_fuzz_target name test_name)
  cmake_parse_arguments(PARSE_ARGV 2 F "" "" "REPLAY_ALSO")
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  # fuzz_support.cpp gives every run a private folder for settings and written files.
  add_executable(replay_${name} ${dir}/${name}_fuzz.cpp ${dir}/fuzz_support.cpp ${dir}/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE ${F_UNPARSED_ARGUMENTS} qv_platform)
  set(inputs ${dir}/corpus/${name})
  foreach(extra IN LISTS F_REPLAY_ALSO)
    if(EXISTS ${extra})
      list(APPEND inputs ${extra})
    endif()
  endforeach()
  add_test(NAME ${test_name} COMMAND replay_${name} ${inputs})
  if(QV_FUZZ)
    add_executable(fuzz_${name} ${dir}/${name}_fuzz.cpp ${dir}/fuzz_support.cpp)
    target_link_libraries(fuzz_${name} PRIVATE ${F_UNPARSED_ARGUMENTS} qv_platform)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
endfunction()

# All fuzz programs, and nothing else: what ./test builds with clang.
if(QV_FUZZ)
  add_custom_target(fuzz_targets)
endif()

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
# Readers of what the cloud service, the update server and the settings file hand the
# program, and qvslicer's readers of the files the print side writes for it.
qv_fuzz_target(cloud_reply FuzzReplay.CloudReply qv_print)
qv_fuzz_target(update_description FuzzReplay.UpdateDescription qv_print)
qv_fuzz_target(settings_file FuzzReplay.SettingsFile qv_platform)
qv_fuzz_target(gp_reader FuzzReplay.GpReader qv_qvslicer)
qv_fuzz_target(slicer_config FuzzReplay.SlicerConfig qv_qvslicer)
# qvslicer's rewrite of the engine's G-code: the stretches side by side are the one pass.
qv_fuzz_target(gcode_rewrite FuzzReplay.GcodeRewrite qv_qvslicer)
# Replies with a status other than 200, the network settings of the settings file, and the
# slicer's output as the slicing job reads it.
qv_fuzz_target(cloud_status_reply FuzzReplay.CloudStatusReply qv_print)
qv_fuzz_target(network_settings FuzzReplay.NetworkSettings qv_platform)
qv_fuzz_target(slicer_progress FuzzReplay.SlicerProgress qv_slicing)
# The stand-in service's readers: requests (JSON bodies, cookies, uploaded packages) and its
# state file.
qv_fuzz_target(cloud_service_request FuzzReplay.CloudServiceRequest qv_tools)
qv_fuzz_target(cloud_service_state FuzzReplay.CloudServiceState qv_tools)
# The stand-in front's readers of request heads, chunked and multipart bodies.
qv_fuzz_target(front_framing FuzzReplay.FrontFraming qv_tools)

# A fuzz run never reads or writes the folders of the person running it: a replay with
# HOME and the XDG folders pointing at an empty folder leaves that folder empty.
add_test(NAME FuzzRunsKeepOutOfTheUsersFolders
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:replay_project_reader>
    -DINPUTS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/project_reader
    -DHOME_DIR=${CMAKE_CURRENT_BINARY_DIR}/fuzz-home -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_outside_home.cmake)
