# Fails when a file includes a header of a folder above its own, so that the dependency
# order of the libraries rests on the build rather than on review.
#
#   cmake -DROOT=<source tree> -P cmake/CheckLayering.cmake
#
# Order, lowest first: platform, geometry, builders, document, shell; then design and
# slicing side by side (neither may include the other); then print; then app (the
# program's entry and its wiring); tools, tests and bench stand above all and no library
# includes them. An include counts when its first path component names one of these
# folders ("builders/model_item.h"); other includes (system headers, same-folder names) are
# not ranked. Every file counts, the program's entry included.
#
# The polygon library is reached through geometry/ only: no file above geometry includes
# its header (platform/clipper.h, or the library's own polyclipping/clipper.hpp) or names
# its namespace in any spelling (ClipperLib, the alias ClipperLibX, or another alias made
# from either, including an alias that platform/ or geometry/ makes for its own use), so unit
# scaling and fill rules stay in one place. The alias reaches every file through
# geometry/contour.h, so a name is caught whether or not a header is included. A call that
# names nothing (found through the path type by argument-dependent lookup) is caught on the
# compiled libraries by cmake/CheckPolygonCalls.cmake.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "CheckLayering: pass -DROOT=<source tree>")
endif()

set(rank_platform 0)
set(rank_geometry 1)
set(rank_builders 2)
set(rank_document 3)
set(rank_shell 4)
set(rank_design 5)
set(rank_slicing 5)
set(rank_print 6)
set(rank_app 7)
set(rank_tools 8)
set(rank_tests 8)
set(rank_bench 8)
set(rank_testkit 8)  # tests/testkit, as the test programs include it
set(folders platform geometry builders document shell design slicing print app tools tests bench)
set(top_folders tools tests bench)

# The aliases of the library's namespace made below the line (platform/clipper.h makes
# ClipperLibX), an alias of such an alias included; other namespace aliases do not count.
set(made_names "")
set(made_targets "")
foreach(folder platform geometry)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.inl"
       "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" made REGEX "namespace[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*=")
    foreach(line IN LISTS made)
      if(line MATCHES "namespace[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*(::)?[ \t]*([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND made_names "${CMAKE_MATCH_1}")
        list(APPEND made_targets "${CMAKE_MATCH_3}")
      endif()
    endforeach()
  endforeach()
endforeach()
set(library_names "ClipperLib[A-Za-z0-9_]*")
set(aliases "")
set(found TRUE)
while(found)
  set(found FALSE)
  list(LENGTH made_names count)
  foreach(i RANGE ${count})
    if(i EQUAL count)
      break()
    endif()
    list(GET made_names ${i} name)
    list(GET made_targets ${i} target)
    if(NOT name IN_LIST aliases AND NOT name MATCHES "^ClipperLib" AND
       (target MATCHES "^ClipperLib" OR target IN_LIST aliases))
      list(APPEND aliases "${name}")
      string(APPEND library_names "|(^|[^A-Za-z0-9_])${name}[ \t]*::")
      set(found TRUE)
    endif()
  endforeach()
endwhile()

set(violations "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}" OR folder IN_LIST top_folders)
    continue()
  endif()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.inl"
       "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.c")
  foreach(source IN LISTS sources)
    if(rank_${folder} GREATER rank_geometry)
      file(STRINGS "${source}" clipper REGEX "platform/clipper\\.h|polyclipping/|${library_names}")
      if(clipper)
        file(RELATIVE_PATH where "${ROOT}" "${source}")
        string(APPEND violations "  ${where} reaches the polygon library outside geometry/\n")
      endif()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/([^\">]*)[\">].*$" "\\1;\\2" parts "${line}")
      list(GET parts 0 target)
      if(NOT DEFINED rank_${target} OR target STREQUAL folder)
        continue()
      endif()
      # Downward only: a lower rank, never a sibling of the same rank.
      if(NOT rank_${target} LESS rank_${folder})
        file(RELATIVE_PATH where "${ROOT}" "${source}")
        list(GET parts 1 header)
        string(APPEND violations "  ${where} includes ${target}/${header} (${target} is not below ${folder})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "layering broken:\n${violations}")
endif()
message(STATUS "layering holds")
