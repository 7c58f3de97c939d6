# Fails when a source of the app includes a layer above its own:
#   core/     never includes shared/, features/ or app/
#   shared/   never includes features/ or app/
#   features/ never includes app/
# and only app/ includes the engine binding's loader (engine_lib.h): the rest
# reaches the engine through engineApiProvider.
# Usage: cmake -DSRC=<apps/desktop/src> -P check_include_layers.cmake
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()

set(forbidden_core "shared|features|app")
set(forbidden_shared "features|app")
set(forbidden_features "app")

set(violations "")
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
                      "shared -> features/app, features -> app, engine_lib.h outside app):\n  ${text}")
endif()
