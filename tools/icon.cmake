# The artwork's drawing program. The drawn files are kept in icons/; after changing the artwork,
# `cmake --build <build-dir> --target draw-icons` draws them again (and writes scaled-up previews
# into <build-dir>/icon-preview for looking at them).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

add_executable(ulmareth-draw-icon ${CMAKE_CURRENT_SOURCE_DIR}/draw_icon.cpp)
target_link_libraries(ulmareth-draw-icon PRIVATE PkgConfig::CAIRO PkgConfig::LIBPNG)

add_custom_target(draw-icons
  COMMAND ulmareth-draw-icon ${PROJECT_SOURCE_DIR}/icons ${CMAKE_BINARY_DIR}/icon-preview
  COMMENT "Drawing icons/icon.ico and icons/icon.png"
  VERBATIM)
