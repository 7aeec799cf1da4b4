# cpack -G DEB builds a Debian package of the client: bin/vessa, the desktop
# entry and the icon, depending on the runtime libraries it links.
set (CPACK_PACKAGE_NAME "vessa")
set (CPACK_PACKAGE_VENDOR "Zelvor Labs")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zelvor Labs Vessa - loja de plugins VST3 e aplicativos de áudio")
set (CPACK_PACKAGE_CONTACT "Zelvor Labs <suporte@zelvorlabs.com.br>")
set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set (CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE loads libX11 and its extensions at run time, so shlibdeps cannot see them.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, xdg-utils")
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://loja.zelvorlabs.com.br")
set (CPACK_COMPONENTS_ALL Unspecified)
include (CPack)
