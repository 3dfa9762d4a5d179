# ulm_shell_config: the configuration reader (JSON -> WindowSettings) and the packager's default
# records for Linux, macOS and iOS.
add_library(ulm_shell_config STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/config_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bundle_defaults.cpp)
target_include_directories(ulm_shell_config PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ulm_shell_config PUBLIC ulm_records ulm_runtime ulm_url)
