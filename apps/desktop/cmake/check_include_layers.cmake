# Fails when a source of the app includes a layer above its own:
#   core/     never includes shared/, features/ or app/
#   shared/   never includes features/ or app/
#   features/ never includes app/
# and only app/ includes the engine binding's loader (engine_lib.h): the rest
# reaches the engine through engineApiProvider. A feature includes another
# feature only along an edge of the table (feature_edges.cmake); any other
# edge fails, so a new dependency between features is a decision, not an
# accident. Features never depend on each other in a circle: a cycle in the
# table or among the includes fails with the features it runs through.
# Usage: cmake -DSRC=<apps/desktop/src> [-DEDGES=<table>] -P check_include_layers.cmake
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
if(NOT EDGES)
  set(EDGES "${CMAKE_CURRENT_LIST_DIR}/feature_edges.cmake")
endif()
include("${EDGES}")

set(forbidden_core "shared|features|app")
set(forbidden_shared "features|app")
set(forbidden_features "app")

# Depth-first search of the graph whose edges from node N are the list
# ${graph}_N; the first cycle found is put into ${out} as "a -> b -> a"
# (empty when there is none). The search state lives in global properties
# named after the graph, as CMake functions only see copies of their caller's
# variables.
function(qv_visit_for_cycle graph node path)
  set_property(GLOBAL PROPERTY qv_${graph}_state_${node} open)
  list(APPEND path "${node}")
  foreach(next IN LISTS ${graph}_${node})
    get_property(found GLOBAL PROPERTY qv_${graph}_cycle)
    if(found)
      return()
    endif()
    get_property(state GLOBAL PROPERTY qv_${graph}_state_${next})
    if(state STREQUAL "open")
      list(FIND path "${next}" from)
      list(SUBLIST path ${from} -1 circle)
      list(APPEND circle "${next}")
      list(JOIN circle " -> " text)
      set_property(GLOBAL PROPERTY qv_${graph}_cycle "${text}")
      return()
    elseif(NOT state)
      qv_visit_for_cycle(${graph} "${next}" "${path}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY qv_${graph}_state_${node} done)
endfunction()

function(qv_find_cycle graph nodes out)
  foreach(node IN LISTS nodes)
    get_property(found GLOBAL PROPERTY qv_${graph}_cycle)
    get_property(state GLOBAL PROPERTY qv_${graph}_state_${node})
    if(NOT found AND NOT state)
      qv_visit_for_cycle(${graph} "${node}" "")
    endif()
  endforeach()
  get_property(found GLOBAL PROPERTY qv_${graph}_cycle)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations "")
file(GLOB features LIST_DIRECTORIES true RELATIVE "${SRC}/features" "${SRC}/features/*")
list(SORT features)
set(feature_dirs "")
foreach(feature IN LISTS features)
  if(NOT IS_DIRECTORY "${SRC}/features/${feature}")
    continue()
  endif()
  list(APPEND feature_dirs "${feature}")
  string(REPLACE "|" ";" table_${feature} "${allowed_${feature}}")
  set(includes_${feature} "")
  if(NOT DEFINED allowed_${feature})
    list(APPEND violations "features/${feature}: a feature missing from the table of allowed edges")
    continue()
  endif()
  file(GLOB_RECURSE sources "${SRC}/features/${feature}/*.h" "${SRC}/features/${feature}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]features/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"<]*[\"<]features/([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
      if(target STREQUAL feature)
        continue()
      endif()
      list(APPEND includes_${feature} "${target}")
      if(NOT target MATCHES "^(${allowed_${feature}})$" OR allowed_${feature} STREQUAL "")
        file(RELATIVE_PATH rel "${SRC}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${rel}: ${line} (features/${feature} -> features/${target} is not in the table)")
      endif()
    endforeach()
  endforeach()
endforeach()

# Every feature was read: a circle of features that may (the table) or do
# (the includes) depend on each other means none of them stands on its own.
qv_find_cycle(table "${feature_dirs}" table_cycle)
if(table_cycle)
  list(APPEND violations "the table of allowed edges has a cycle: ${table_cycle}")
endif()
foreach(feature IN LISTS feature_dirs)
  list(REMOVE_DUPLICATES includes_${feature})
endforeach()
qv_find_cycle(includes "${feature_dirs}" include_cycle)
if(include_cycle)
  list(APPEND violations "the features include each other in a cycle: ${include_cycle}")
endif()

foreach(layer core shared features)
  file(GLOB_RECURSE sources "${SRC}/${layer}/*.h" "${SRC}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden_${layer}})/")
    file(STRINGS "${source}" loader REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]bridge_generated/engine_lib\\.h")
    foreach(line IN LISTS lines loader)
      file(RELATIVE_PATH rel "${SRC}" "${source}")
      string(STRIP "${line}" line)
      list(APPEND violations "${rel}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes that point the wrong way (core -> shared/features/app, "
                      "shared -> features/app, features -> app, engine_lib.h outside app, "
                      "feature -> feature off the table or in a cycle):\n  ${text}")
endif()
