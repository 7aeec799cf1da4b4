// A test-only program: installs one zip package of the "gate" plug-in through
// Store::installPackage, or removes it through Store::removeProduct, in the default
// VST3 folder of the home folder it inherits, and can kill itself at a named step.
//
//   vessa_install_kill_driver instalar PACKAGE VERSION [options]
//   vessa_install_kill_driver remover [options]
//   vessa_install_kill_driver restaurar [options]   (the backup of the "gate" plug-in, as a restore job does)
//   vessa_install_kill_driver baixar SERVER TOKEN [--matar-em FRACTION]
//
// --matar STEP   raise SIGKILL when the run reaches STEP
// --sem-troca    the atomic swap fails as on a file system without it, so the two renames run
// --passos FILE  append each step's name to FILE, one a line, as it is reached
// --pasta DIR    use DIR as the VST3 folder for this run only, as the install test's second value does
// --lv2          the product carries an LV2 bundle, gate.lv2, installed beside the VST3 one
// --matar-em F   (baixar) raise SIGKILL once the download's progress reaches F (0 to 0.9)
//
// Exit codes: 0 done, 1 the installation or removal failed (message on stderr), 2 wrong arguments.

#include "store/BackupRestore.h"
#include "store/JobContext.h"
#include "store/Product.h"
#include "store/Session.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/StoreSeams.h"
#include "store/StoreOptions.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    bool exchangeRefused = false;
}

// Takes the place of the C library's wrapper for the engine linked into this program,
// so --sem-troca can refuse the swap exactly as a file system without it does.
extern "C" int renameat2 (int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) noexcept
{
    if (exchangeRefused && (flags & RENAME_EXCHANGE) != 0)
    {
        errno = EINVAL;
        return -1;
    }

    return (int) syscall (SYS_renameat2, oldDir, oldPath, newDir, newPath, flags);
}

namespace
{
    /** Downloads the "gate" package from the server, killing itself at a point of the progress. */
    int download (const char* server, const char* token, double killAt)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Store::Options options;
        options.saveSettings = false;
        options.downloadRetryDelayMs = 10;
        Store store (options);
        store.getSession().setServer (server);
        store.getSession().setToken (token);
        juce::File destination;
        juce::String version;

        const auto result = StoreSeams::downloadPackage (store, "gate", destination, version, nullptr, [killAt] (float fraction, const juce::String&) {
            if (killAt > 0 && fraction >= killAt)
                std::raise (SIGKILL);
        });

        if (result.failed())
            std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());

        return result.wasOk() ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    if (argc >= 4 && std::strcmp (argv[1], "baixar") == 0)
        return download (argv[2], argv[3], argc == 6 && std::strcmp (argv[4], "--matar-em") == 0 ? std::atof (argv[5]) : 0.0);

    const bool install = argc >= 4 && std::strcmp (argv[1], "instalar") == 0;
    const bool removal = argc >= 2 && std::strcmp (argv[1], "remover") == 0;
    const bool restore = argc >= 2 && std::strcmp (argv[1], "restaurar") == 0;

    if (! install && ! removal && ! restore)
    {
        std::fprintf (stderr, "uso: %s instalar PACOTE VERSAO | remover | restaurar [--matar PASSO] [--sem-troca] [--passos ARQUIVO]\n", argv[0]);
        return 2;
    }

    juce::File package;
    juce::String version;
    juce::String killStep;
    juce::File stepsFile, folder;
    bool withLv2 = false;
    int i = 2;

    if (install)
    {
        package = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        version = argv[3];
        i = 4;
    }

    for (; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--matar" && i + 1 < argc)
            killStep = argv[++i];
        else if (arg == "--passos" && i + 1 < argc)
            stepsFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--pasta" && i + 1 < argc)
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--sem-troca")
            exchangeRefused = true;
        else if (arg == "--lv2")
            withLv2 = true;
        else
            return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    Product product;
    product.slug = "gate";
    product.name = "Gate";
    product.kind = "plugin";
    product.bundle = "Gate.vst3";
    product.package = "zip";

    if (withLv2)
        product.lv2Bundle = "gate.lv2";

    juce::Result result = juce::Result::ok();

    {
        auto onStep = [&] (const char* step) {
            if (stepsFile != juce::File())
                stepsFile.appendText (juce::String (step) + "\n", false, false, "\n");

            if (killStep == step)
                std::raise (SIGKILL);
        };

        Store::Options options;
        options.saveSettings = false;
        options.stepHook = onStep;
        Store store (options);

        if (folder != juce::File())
            store.getSettings().setVst3Dir (folder);

        if (restore)
        {
            engine::JobContext context;
            context.product = product;
            context.settings = store.getSettings().workerCopy();
            result = backups::restoreProduct (context, {}, onStep);
        }
        else
        {
            result = install ? StoreSeams::installPackage (store, product, package, version)
                             : StoreSeams::removeProduct (store, product);
        }
    }

    if (result.failed())
    {
        std::fprintf (stderr, "%s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
