#include "app/VessaApp.h"
#include "platform/Platform.h"

#include <clocale>
#include <cstdio>
#include <cstring>

static juce::JUCEApplicationBase* createVessaApp()
{
    return new VessaApp();
}

static const char* const usage =
    "Uso: vessa [op\xc3\xa7\xc3\xb5" "es]\n"
    "\n"
    "  --servidor URL                 usa este servidor da loja (encerra a sess\xc3\xa3o nesta execu\xc3\xa7\xc3\xa3o)\n"
    "  --sem-admin                    n\xc3\xa3o pede privil\xc3\xa9gios de administrador (no Linux nunca s\xc3\xa3o pedidos)\n"
    "  --tela ARQUIVO.png TELA        salva a tela como PNG e sai; TELA: login, plugins, apps, detalhe, detalhe2, config\n"
    "  --teste-instalar SLUG PASTA    instala o produto SLUG usando PASTA como pasta VST3, mostra o resultado e sai\n"
    "  --remover                      com --teste-instalar: remove o produto em vez de instalar\n"
    "  --login E-MAIL SENHA           com --tela ou --teste-instalar: entra com esta conta antes\n"
    "  --help, --ajuda                mostra esta ajuda\n"
    "\n"
    "C\xc3\xb3" "digos de sa\xc3\xad" "da das execu\xc3\xa7\xc3\xb5" "es de teste: 0 ok, 3 falha ao entrar, 4 tempo esgotado,\n"
    "5 produto inexistente, 6 erro durante a instala\xc3\xa7\xc3\xa3o.\n";

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "--ajuda") == 0)
        {
            std::fputs (usage, stdout);
            return 0;
        }
    }

    // JUCE crashes when it cannot open a display, so say so plainly instead.
    if (! platform::hasGraphicalSession())
    {
        std::fputs ("vessa: este programa precisa de uma sess\xc3\xa3o gr\xc3\xa1" "fica (X11); "
                    "nenhuma tela foi encontrada em DISPLAY.\n", stderr);
        return 1;
    }

    // The user's character set, so upper- and lower-casing of accented letters works (the search).
    auto* locale = std::setlocale (LC_CTYPE, "");

    if (locale == nullptr || std::strcmp (locale, "C") == 0 || std::strcmp (locale, "POSIX") == 0)
        std::setlocale (LC_CTYPE, "C.UTF-8");

    juce::JUCEApplicationBase::createInstance = &createVessaApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
