/*
 * Takes the process from its raw arguments to the start of JUCE. Help, a parse error and the
 * version end the run in that order of precedence; a command then gets its password and is offered
 * to a window already open, while any other start needs a graphical session. What is left goes to
 * VessaApp through startupCommandLine, which initialise() picks up. A command's password is read
 * before runInWindow(), because that call gets the complete command line.
 */
#include "app/CommandHandover.h"
#include "app/CommandLine.h"
#include "app/VessaApp.h"
#include "platform/Platform.h"
#include "store/ActivityLog.h"
#include "store/Text.h"

#include <clocale>
#include <cstdio>
#include <cstring>

// JUCE calls this through createInstance and deletes the object when the application ends. main()
// sets the pointer by hand because the START_JUCE_APPLICATION macro would define a main() of its
// own, with no room for the steps before JUCE starts.
static juce::JUCEApplicationBase* createVessaApp()
{
    return new VessaApp();
}

// The list of screens comes from screenNames(), so a new screen appears here by itself. The exit
// codes at the end are plain text and have to be changed by hand together with exitCode.
static juce::String usage()
{
    return utf8 ("Uso: vessa [opções]              abre a janela da loja\n"
                 "     vessa COMANDO [argumentos]   trabalha sem janela e sem sessão gráfica\n"
                 "\n"
                 "Comandos (com a janela aberta, o comando é entregue à fila dela e espera o resultado):\n"
                 "  lista [--instalados|--atualizacoes]  os produtos do catálogo e a situação de cada um\n"
                 "  instalar SLUG...               instala os produtos\n"
                 "  atualizar [SLUG...|--todos]    atualiza os produtos; sem SLUG, todos os que têm atualização\n"
                 "  remover SLUG...                remove os produtos\n"
                 "  restaurar SLUG...              volta os plugins à versão anterior guardada, sem baixar nada\n"
                 "  entrar E-MAIL                  entra com a conta; a senha vem do terminal, sem eco\n"
                 "  sair                           encerra a sessão guardada\n"
                 "  --json                         com um comando: o resultado como um objeto JSON na saída padrão\n"
                 "\n"
                 "Opções:\n"
                 "  --servidor URL                 usa este servidor da loja (encerra a sessão nesta execução)\n"
                 "  --raiz-da-loja ARQUIVO         confia nos metadados assinados da loja a partir desta raiz (root.json)\n"
                 "  --sem-admin                    ") + utf8 (systemText::noAdminOption) + "\n"
         + utf8 ("  --tela ARQUIVO.png TELA        salva a tela como PNG e sai; TELA: ")
             + screenNames().joinIntoString (", ") + "\n"
         + utf8 ("  --teste-instalar SLUG PASTA    instala o produto SLUG usando PASTA como pasta VST3, mostra o resultado e sai\n"
                 "  --remover                      com --teste-instalar: remove o produto em vez de instalar\n"
                 "  --login E-MAIL [SENHA]         com --tela ou --teste-instalar: entra com esta conta antes\n"
                 "  --senha-stdin                  com --login ou entrar: lê a senha da primeira linha da entrada padrão\n"
                 "  --version                      mostra a versão e sai\n"
                 "  --help, -h, --ajuda            mostra esta ajuda\n"
                 "\n")
         + utf8 (systemText::passwordOnCommandLine)
         + utf8 ("--senha-stdin ou a variável de ambiente VESSA_SENHA, usada quando --login vem sem SENHA\n"
                 "e por entrar.\n"
                 "\n"
                 "Códigos de saída: 0 ok, 1 sem sessão gráfica, 2 opção desconhecida ou valor faltando,\n"
                 "3 falha ao entrar (ou um comando sem sessão), 4 tempo esgotado, 5 produto inexistente,\n"
                 "6 erro ao instalar, remover ou restaurar, 7 tela desconhecida em --tela, 8 não foi possível gravar\n"
                 "a imagem de --tela, 9 não foi possível entregar a linha de comando à janela já aberta.\n");
}

// Flushes each time, so that text without a line end, such as the "Senha: " prompt, is out before
// the program waits for input.
static void printTo (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

int main (int argc, char* argv[])
{
    platform::attachParentConsole();

    // The arguments as the array the system passed: a quote inside one stays in it.
    const auto arguments = platform::programArguments (argc, argv);

    // Read once and taken out of the environment, so the installers and uninstallers
    // started later never inherit the password.
    const auto environmentPassword = platform::takeEnvironmentVariable ("VESSA_SENHA");

    auto commandLine = CommandLine::parse (arguments, environmentPassword);

    if (commandLine.wantsHelp)
    {
        printTo (stdout, usage());
        return exitCode::ok;
    }

    if (commandLine.error.isNotEmpty())
    {
        // The message quotes the argument, which may hold anything.
        printTo (stderr, "vessa: " + escapeControls (commandLine.error) + utf8 (" (veja vessa --help)\n"));
        return commandLine.errorExitCode;
    }

    if (commandLine.wantsVersion)
    {
        printTo (stdout, juce::String ("vessa ") + identity::version + "\n");
        return exitCode::ok;
    }

    if (commandLine.isCommand())
    {
        // Tested before the prompt is printed: with standard input redirected from a pipe or a
        // file, descriptor 0 is no terminal, and the run ends here instead of asking a question
        // nobody can answer.
        if (commandLine.passwordFromTerminal && ! platform::isTerminal (0))
        {
            printTo (stderr, utf8 ("vessa: entrar: não há terminal para ler a senha; use --senha-stdin ou VESSA_SENHA\n"));
            return exitCode::usage;
        }

        if (commandLine.passwordFromTerminal)
            printTo (stderr, "Senha: ");

        if (commandLine.passwordFromStdin || commandLine.passwordFromTerminal)
        {
            // When nothing can be read, loginPassword keeps the value the parser gave it; the test
            // for an empty password below therefore decides on the final value, not on whether
            // this read worked.
            if (auto line = platform::readPasswordLine())
                commandLine.loginPassword = *line;

            // The password is now in loginPassword. Clearing both flags keeps a command that goes
            // on in this process from reading standard input a second time further down, and
            // runInWindow() gets a line with nothing left to ask for.
            commandLine.passwordFromStdin = commandLine.passwordFromTerminal = false;

            if (commandLine.loginPassword.isEmpty())
            {
                printTo (stderr, utf8 ("vessa: entrar: nenhuma senha foi lida\n"));
                return exitCode::usage;
            }
        }

        // While the window runs, its queue does the work, never a second process beside it.
        if (auto code = commandHandover::runInWindow (commandLine))
            return *code;
    }
    // JUCE crashes when it cannot open a display, so say so plainly instead.
    else if (! platform::hasGraphicalSession())
    {
        printTo (stderr, utf8 (systemText::noGraphicalSession));
        return exitCode::noDisplay;
    }

    // Only runs with a window or a test run still have this flag here, since the command branch
    // has cleared it. The read comes after the check for a graphical session, so a start without a
    // display ends before it waits for input.
    if (commandLine.passwordFromStdin)
    {
        if (auto line = platform::readPasswordLine())
            commandLine.loginPassword = *line;
    }

    if (commandLine.passwordFromStdin && commandLine.loginPassword.isEmpty())
    {
        printTo (stderr, utf8 ("vessa: --senha-stdin: a entrada padrão não trouxe uma senha\n"));
        return exitCode::usage;
    }

    // The user's character set, so upper- and lower-casing of accented letters works (the search).
    auto* locale = std::setlocale (LC_CTYPE, "");

    // setlocale() returns null when the environment names a locale the system lacks, and "C" or
    // "POSIX" when none is set; in these only ASCII letters have case. A setting such as
    // pt_BR.UTF-8 stays as it is. If C.UTF-8 is missing too, the call fails and the locale does
    // not change.
    if (locale == nullptr || std::strcmp (locale, "C") == 0 || std::strcmp (locale, "POSIX") == 0)
        std::setlocale (LC_CTYPE, "C.UTF-8");

    // Has to be set before JUCE's main() runs, because initialise() copies it and then resets it.
    // Without it initialise() would parse the arguments again, and a password typed or piped in
    // here would be lost.
    VessaApp::startupCommandLine = commandLine;
    juce::JUCEApplicationBase::createInstance = &createVessaApp;

   #if JUCE_WINDOWS
    // JUCE reads the command line itself on Windows, quotes intact.
    return juce::JUCEApplicationBase::main();
   #else
    // JUCE still needs the raw arguments although they are parsed already: initialise() gets them
    // as its parameters string and passes that on to a running instance.
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
   #endif
}
