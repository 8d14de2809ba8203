# Fails when compiled code above geometry/ calls into the polygon library: every function,
# constructor or table of ClipperLib that an object file of those libraries leaves for the
# linker to find. A call counts however the source reached it: by a qualified name, through
# an alias made anywhere (geometry/ included), or unqualified through argument-dependent
# lookup. The last needs no name at all: IntPath is a vector of the library's points, so
# `Area(path)` or `SimplifyPolygons(paths)` in a builder find the library's functions, and no
# reading of the source can tell them from geometry's own. What the compiler resolved can.
#
#   cmake -DNM=<nm> -DFILES="<archive or object>|<...>" -P cmake/CheckPolygonCalls.cmake
#
# FILES lists the static libraries (or object files) of the folders above geometry. The
# library's inline parts (a point's constructor and comparisons) are compiled into the
# caller and are not calls into the library; building paths above geometry stays allowed.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED NM OR NOT DEFINED FILES)
  message(FATAL_ERROR "CheckPolygonCalls: pass -DNM=<nm> -DFILES=<file>|<file>...")
endif()

string(REPLACE "|" ";" files "${FILES}")
set(violations "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "CheckPolygonCalls: ${file} is not built")
  endif()
  # -A: every line names its archive member; -u: undefined symbols only; -C: demangled.
  execute_process(COMMAND "${NM}" -A -u -C "${file}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "CheckPolygonCalls: ${NM} could not read ${file}: ${errors}")
  endif()
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.*): +U ((vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?(ClipperLib::.*)$")
      set(where "${CMAKE_MATCH_1}")
      set(symbol "${CMAKE_MATCH_4}")
      string(REGEX REPLACE "\\(.*$" "" symbol "${symbol}")
      # An archive's member as archive(member); an object by its folder and file.
      if(where MATCHES "^(.*\\.a):(.*)$")
        get_filename_component(archive "${CMAKE_MATCH_1}" NAME)
        string(REGEX REPLACE "\\.o$" "" member "${CMAKE_MATCH_2}")
        set(where "${archive}(${member})")
      else()
        get_filename_component(folder "${where}" DIRECTORY)
        get_filename_component(folder "${folder}" NAME)
        get_filename_component(name "${where}" NAME)
        string(REGEX REPLACE "\\.o$" "" name "${name}")
        set(where "${folder}/${name}")
      endif()
      list(APPEND violations "  ${where} calls ${symbol} outside geometry/")
    endif()
  endforeach()
endforeach()

if(violations)
  list(REMOVE_DUPLICATES violations)
  list(SORT violations)
  list(JOIN violations "\n" shown)
  message(FATAL_ERROR "the polygon library is called outside geometry/:\n${shown}\n")
endif()
message(STATUS "the polygon library is called from geometry/ only")
