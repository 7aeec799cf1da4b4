# cmake --install <build> --prefix P gives P/bin/vessa, the desktop entry and the icon.
include (GNUInstallDirs)

install (TARGETS vessa RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install (FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/vessa.desktop"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

install (FILES "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vessa")

# The embedded fonts' licence travels with the program.
foreach (licence montserrat-OFL.txt michroma-OFL.txt)
    if (EXISTS "${VESSA_ASSETS_DIR}/${licence}")
        install (FILES "${VESSA_ASSETS_DIR}/${licence}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vessa")
    endif()
endforeach()

if (DEFINED VESSA_APP_ICON)
    install (FILES "${VESSA_APP_ICON}"
             DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps"
             RENAME vessa.png)
endif()
