# The permission catalogue (ordered maps, the groups' data) and the grant table.
add_library(ulm_catalogue STATIC ${CMAKE_CURRENT_LIST_DIR}/catalogue/catalogue.cpp)
target_include_directories(ulm_catalogue PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ulm_catalogue PUBLIC nlohmann_json::nlohmann_json)
