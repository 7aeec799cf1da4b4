# cpack -G DEB builds the Debian package of the client: a stripped bin/vessa
# (its debug symbols split off into <build>/vessa.debug by the install step),
# the desktop entry, icons, metainfo, man page, copyright, changelog and lintian
# overrides, depending on the runtime libraries it links.
# tools/check-package.sh builds it and runs lintian and the desktop validators on it.
set (CPACK_PACKAGE_NAME "vessa")
set (CPACK_PACKAGE_VENDOR "Zelvor Labs")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "loja de plugins VST3 e aplicativos de áudio da Zelvor Labs")
set (CPACK_PACKAGE_DESCRIPTION
     "O Vessa é o cliente da loja Zelvor Labs de software profissional de áudio.\n"
     "Com a sua conta, você vê o catálogo de plugins VST3 e aplicativos e instala,\n"
     "atualiza, reinstala ou remove cada produto com um clique.\n"
     "\n"
     "Cada mudança é uma tarefa numa fila: o pacote é baixado com progresso,\n"
     "conferido pelo tamanho e pelo SHA-256 e instalado na pasta VST3 do usuário\n"
     "por uma pasta de preparo, com a versão anterior guardada e restaurada se algo\n"
     "falhar. O programa descobre sozinho o que já está instalado e funciona sem\n"
     "conexão a partir do catálogo guardado.")
string (REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set (CPACK_PACKAGE_CONTACT "Zelvor Labs <suporte@zelvorlabs.com.br>")
set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set (CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE loads the X11 extensions at run time, so shlibdeps cannot see them (libX11
# itself it finds: the window identity links it).
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libxext6, libxrandr2, libxinerama1, libxcursor1, xdg-utils")
# The folder chooser is the desktop's own when one of these is there; pkexec
# lets the client update its own package.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, pkexec")
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://loja.zelvorlabs.com.br")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the package's own files: the licence texts of an install by hand are in
# the copyright file here.
set (CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include (CPack)
