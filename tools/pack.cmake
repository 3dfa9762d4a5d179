# The asset packer: a build-time program that turns dist/ into the constant data of the asset
# table (see context/assets.cmake, which runs it).
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_executable(pack_assets ${CMAKE_CURRENT_LIST_DIR}/pack_assets.cpp)
target_link_libraries(pack_assets PRIVATE ulm_assets PkgConfig::BROTLIENC)
