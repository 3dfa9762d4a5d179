# ulm_shell_core: the shell's logic that needs no toolkit (invoke key, bridge dispatch, origins,
# the local asset origin, the start-up scripts, the user-data folder, the naming of downloads);
# unit-tested on its own.
# ulm_shell: the builder, shell_run and the GTK 3 + WebKitGTK 4.1 backend.
pkg_check_modules(ULM_WEBKIT REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)

set(ULM_SHELL_SCRIPTS
    bridge=${CMAKE_CURRENT_SOURCE_DIR}/scripts/bridge.js
    page_pattern=${CMAKE_CURRENT_SOURCE_DIR}/scripts/page_pattern.js
    drag_region=${CMAKE_CURRENT_SOURCE_DIR}/scripts/drag_region.js
    freeze_prototype=${CMAKE_CURRENT_SOURCE_DIR}/scripts/freeze_prototype.js)
set(_script_files)
foreach(entry IN LISTS ULM_SHELL_SCRIPTS)
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  list(APPEND _script_files ${path})
endforeach()
set(_embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded_scripts.cpp)
add_custom_command(
  OUTPUT ${_embedded}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_embedded} "-DSCRIPTS=${ULM_SHELL_SCRIPTS}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_scripts.cmake
  DEPENDS ${_script_files} ${CMAKE_CURRENT_SOURCE_DIR}/embed_scripts.cmake
  COMMENT "Embedding the shell's start-up scripts"
  VERBATIM)

add_library(ulm_shell_core STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/z85.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/invoke_key.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispatch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/origin.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/asset_origin.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/percent.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/startup_scripts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/user_data.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/downloads.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/builder.cpp
    ${_embedded})
target_include_directories(ulm_shell_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ulm_shell_core PUBLIC ulm_records ulm_gate ulm_runtime)

add_library(ulm_shell STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/gtk/backend.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gtk/payload_reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gtk/run.cpp)
target_include_directories(ulm_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ulm_shell PUBLIC ulm_shell_core PkgConfig::ULM_WEBKIT)
