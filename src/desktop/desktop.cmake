# What a Linux desktop reads about the program, installed beside it: the desktop entry (menus and
# launchers), the icon file's images in the hicolor icon theme, and the AppStream metadata
# (software centres). All of them go by the application's identifier, which is also the class
# of the program's window, so that a desktop matches the running window to its entry. The values
# are the ones the application context carries; the install tests compare the two.
include(GNUInstallDirs)

set(ULM_APP_ID "com.oveltrin.ulmareth-events")
set(ULM_APP_NAME "Ulmareth Zirel")
set(ULM_APP_SUMMARY "The Ulmareth pages of Oveltrin's site in a window of their own")
set(ULM_MAKER_ID "com.oveltrin")
set(ULM_MAKER_NAME "Oveltrin")
set(ULM_VERSION "${PROJECT_VERSION}")
set(ULM_RELEASE_DATE "2026-12-16")
set(ULM_ICON_SIZES 16 24 32 48 64 128 256)

# The program.
install(TARGETS ulmareth-events RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icons: the ICO's own PNG images, copied out of it when the program is built.
set(icon_root ${CMAKE_CURRENT_BINARY_DIR}/hicolor)
set(icon_files)
foreach(side IN LISTS ULM_ICON_SIZES)
  list(APPEND icon_files ${icon_root}/${side}x${side}/apps/${ULM_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ulmareth-extract-icon-images ${PROJECT_SOURCE_DIR}/icons/icon.ico ${icon_root}
          ${ULM_APP_ID} ${ULM_ICON_SIZES}
  DEPENDS ulmareth-extract-icon-images ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Taking the theme icons out of icons/icon.ico"
  VERBATIM)
add_custom_target(ulm_theme_icons ALL DEPENDS ${icon_files})
foreach(side IN LISTS ULM_ICON_SIZES)
  install(FILES ${icon_root}/${side}x${side}/apps/${ULM_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps)
endforeach()

# The AppStream metadata.
configure_file(${CMAKE_CURRENT_LIST_DIR}/metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${ULM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ULM_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry names the installed program by its full path, and the prefix is known only
# when installing (`cmake --install --prefix` may change it), so the entry is written then.
set(entry_settings)
foreach(var ULM_APP_ID ULM_APP_NAME ULM_APP_SUMMARY CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR)
  string(APPEND entry_settings "set(${var} [==[${${var}}]==])\n")
endforeach()
install(CODE "${entry_settings}
set(ULM_PROGRAM [==[$<TARGET_FILE_NAME:ulmareth-events>]==])
set(ULM_ENTRY_TEMPLATE [==[${CMAKE_CURRENT_LIST_DIR}/entry.desktop.in]==])
set(ULM_ENTRY_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${ULM_APP_ID}.desktop]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/install_entry.cmake]==])")
