# The command gate: the shell's checker, made from the permission catalogue and the grant table.
# A target of its own, since the context builder makes the gate and the shell asks it.
add_library(ulm_gate STATIC ${CMAKE_CURRENT_LIST_DIR}/gate.cpp)
target_include_directories(ulm_gate PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ulm_gate PUBLIC ulm_catalogue)
