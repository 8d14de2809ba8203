# qv_library(<folder> DEPS <targets...>)
# Makes the static library qv_<folder> from every .cpp below <folder>/. A folder without
# sources yet becomes an interface library so that the dependency chain stays in place.
# A file named main.cpp directly in <folder>/ is a program's entry, not library code.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/${name}/*.c")
  list(REMOVE_ITEM srcs "${PROJECT_SOURCE_DIR}/${name}/main.cpp")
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
