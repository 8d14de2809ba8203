# qv_library(<folder> DEPS <targets...> [ENTRY <file>])
# Makes the static library qv_<folder> from every .cpp below <folder>/. A folder without
# sources yet becomes an interface library so that the dependency chain stays in place.
# ENTRY names a program's entry file of the folder (relative to the source tree), which is
# compiled into that program instead of the library.
function(qv_library name)
  cmake_parse_arguments(ARG "" "ENTRY" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/${name}/*.c")
  if(ARG_ENTRY)
    list(REMOVE_ITEM srcs "${PROJECT_SOURCE_DIR}/${ARG_ENTRY}")
  endif()
  if(srcs)
    add_library(qv_${name} STATIC ${srcs})
    target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(qv_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
