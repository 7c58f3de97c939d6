# Fails when a source of the app includes a layer above its own:
#   core/     never includes shared/, features/ or app/
#   shared/   never includes features/ or app/
#   features/ never includes app/
# and only app/ includes the engine binding's loader (engine_lib.h): the rest
# reaches the engine through engineApiProvider. A feature includes another
# feature only along an edge of the table below; any other edge fails, so a
# new dependency between features is a decision, not an accident.
# Usage: cmake -DSRC=<apps/desktop/src> -P check_include_layers.cmake
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()

set(forbidden_core "shared|features|app")
set(forbidden_shared "features|app")
set(forbidden_features "app")

# Feature -> the features it may include. The wiring between features (the
# account notifier's servers and settings, the account's sync of server
# changes, the browser controller's services) lives in app/: servers report
# their changes through ServerChangesSink and include no other feature.
set(allowed_auth "servers")
set(allowed_browser "servers|settings|transfers")
set(allowed_console "servers")
set(allowed_nodejs "servers")
set(allowed_onboarding "")
set(allowed_servers "")
set(allowed_settings "auth")
set(allowed_transfers "servers|settings")
set(allowed_updater "auth|settings|transfers")

set(violations "")
file(GLOB features LIST_DIRECTORIES true RELATIVE "${SRC}/features" "${SRC}/features/*")
foreach(feature IN LISTS features)
  if(NOT IS_DIRECTORY "${SRC}/features/${feature}")
    continue()
  endif()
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
      if(NOT target MATCHES "^(${allowed_${feature}})$" OR allowed_${feature} STREQUAL "")
        file(RELATIVE_PATH rel "${SRC}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${rel}: ${line} (features/${feature} -> features/${target} is not in the table)")
      endif()
    endforeach()
  endforeach()
endforeach()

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
                      "feature -> feature off the table):\n  ${text}")
endif()
