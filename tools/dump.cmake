# ulmareth-dump-context: builds the application context and prints it as JSON.
add_executable(ulmareth-dump-context ${CMAKE_CURRENT_SOURCE_DIR}/dump_context.cpp)
target_link_libraries(ulmareth-dump-context PRIVATE
  ulm_context ulm_packed_assets ulm_site_host ulm_alloc ulm_runtime)
