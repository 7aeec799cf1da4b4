#pragma once

#include <juce_core/juce_core.h>

/** Builds a juce::String from UTF-8 source text. JUCE 7's String (const char*)
    takes only ASCII, so every Portuguese literal goes through here. */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The texts whose wording depends on the system the client runs on: a Linux user
    is never told about Windows, and a Windows build keeps its own words. Every such
    choice lives here. */
namespace systemText
{
   #if JUCE_WINDOWS
    inline const char* const notASystemPackage = "O arquivo baixado não é um pacote do sistema; a atualização foi cancelada.";
    inline const char* const authorisationFailed = "Não foi possível pedir a autorização para instalar a nova versão.";
    inline const char* const authorisationProgram = "a autorização";
    inline const char* const uninstallerNotFound = "Desinstalador não encontrado no Windows.";
    inline const char* const noAdminOption = "não pede privilégios de administrador";
    inline const char* const passwordOnCommandLine = "A senha na linha de comando fica visível para outros programas; prefira\n";
    inline const char* const noGraphicalSession = "vessa: este programa precisa de uma sessão gráfica; "
                                                  "nenhuma área de trabalho foi encontrada.\n";
   #else
    inline const char* const notASystemPackage = "O arquivo baixado não é um pacote Debian; a atualização foi cancelada.";
    inline const char* const authorisationFailed = "Não foi possível pedir a autorização para instalar a nova versão (pkexec).";
    inline const char* const authorisationProgram = "pkexec";
    inline const char* const uninstallerNotFound = "Desinstalador não encontrado neste computador.";
    inline const char* const noAdminOption = "aceita por compatibilidade; no Linux não faz nada";
    inline const char* const passwordOnCommandLine = "A senha na linha de comando fica visível para outros usuários (em /proc); prefira\n";
    inline const char* const noGraphicalSession = "vessa: este programa precisa de uma sessão gráfica (X11); "
                                                  "nenhuma tela foi encontrada em DISPLAY.\n";
   #endif

    /** How to update a copy the package manager owns by hand, to the announced version. */
    inline juce::String updatePackageByHand (const juce::String& version)
    {
       #if JUCE_WINDOWS
        return utf8 ("Para atualizar, baixe o instalador novo na loja e instale a versão ") + version + ".";
       #else
        return utf8 ("Para atualizar, baixe o pacote novo na loja e instale com “sudo apt install ./vessa_")
               + version + "_amd64.deb”.";
       #endif
    }
}

/** The client's own name and version, as the service, the window and the log see them. */
namespace identity
{
    inline const char* const applicationName = "Zelvor Labs Vessa";
    /** The one id the desktop knows the client by: WM_CLASS, the desktop entry's
        file name and StartupWMClass, the icon name and the AppStream id. */
    inline const char* const applicationId = "com.zelvorlabs.Vessa";
    /** From the VERSION file, through the build (VESSA_VERSION). */
    inline const char* const version = VESSA_VERSION;
    inline const char* const userAgent = "ZelvorLabsVessa/" VESSA_VERSION;
}
