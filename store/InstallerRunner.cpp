/*
 * Runs external programs and waits for them, turning how each one ended into a juce::Result whose
 * error text is shown to the user. The runProcess overloads and runDownloaded all go through
 * platform::runAndWait and then describe, so the wording is the same everywhere. The overloads
 * that take a job context also pass on its stop check, which can end the wait early. The rest
 * decides whether a product goes through an installer and builds the argument lists for installing
 * and uninstalling.
 */
#include "store/InstallerRunner.h"
#include "store/ActivityLog.h"
#include "store/FileNames.h"
#include "store/PackageInstall.h"
#include "store/Text.h"
#include "platform/Platform.h"

namespace
{
    // What happened to the program, as the user's message.
    [[nodiscard]] juce::Result describe (const platform::ProcessOutcome& outcome, const juce::String& label)
    {
        switch (outcome.kind)
        {
            case platform::ProcessOutcome::Kind::startFailed:
                return juce::Result::fail (utf8 ("Não consegui iniciar o ") + label
                                           + " (erro " + juce::String (outcome.errorCode) + ").");

            case platform::ProcessOutcome::Kind::timedOut:
                return juce::Result::fail ("O " + label + " demorou demais para terminar.");

            case platform::ProcessOutcome::Kind::stopped:
                return juce::Result::fail (utf8 ("Cancelado."));

            // The one kind that reaches the exit code check below; the other cases return their
            // own message first.
            case platform::ProcessOutcome::Kind::exited:
                break;
        }

        // Any non-zero code is a failure: exit code 5 yields a message ending in "(código 5).".
        if (outcome.exitCode != 0)
            return juce::Result::fail (utf8 ("O ") + label + utf8 (" terminou com erro (código ")
                                       + juce::String (outcome.exitCode) + ").");

        return juce::Result::ok();
    }
}

juce::Result runProcess (const juce::String& commandLine, int timeoutMs, const juce::String& label)
{
    return describe (platform::runAndWait (commandLine, timeoutMs), label);
}

juce::Result runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label)
{
    return describe (platform::runAndWait (argv, timeoutMs), label);
}

namespace
{
    // Returns the raw outcome rather than a Result, because runDownloaded must tell a stopped wait
    // from a finished program before it words the message.
    platform::ProcessOutcome runWithinJob (const juce::StringArray& argv, int timeoutMs, const juce::String& label,
                                           const engine::JobContext& context)
    {
        const auto outcome = platform::runAndWait (argv, timeoutMs, context.shouldStop);

        // Stopping ends only the wait, not the program, so the log records that it is still
        // running.
        if (outcome.kind == platform::ProcessOutcome::Kind::stopped)
            context.writeLog (escapeControls (context.product.slug) + ": o Vessa parou de esperar pelo " + label
                              + utf8 (", que continua até terminar sozinho"));

        return outcome;
    }
}

juce::Result runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label,
                         const engine::JobContext& context)
{
    return describe (runWithinJob (argv, timeoutMs, label, context), label);
}

//==============================================================================
namespace installer
{
    // A product that is not a plug-in takes this route whatever its package field says; a plug-in
    // does only when that field is "installer".
    bool usesInstallerRoute (const Product& product)
    {
        return product.package == "installer" || ! product.isPlugin();
    }

    // The "x" holds the program's place while the switches are split, then the path replaces it:
    // "/A /B" becomes x, /A, /B and then path, /A, /B. The path is never split, so spaces in it do
    // no harm.
    juce::StringArray argumentsFor (const juce::File& packageFile, const Product& product)
    {
        const auto arguments = product.installArgs.isNotEmpty() ? product.installArgs
                                                                : juce::String (defaultArguments);

        // Only the switches are one line from outside; the path is ours and goes as it is.
        auto argv = platform::splitCommandLine ("x " + arguments);
        argv.set (0, packageFile.getFullPathName());
        return argv;
    }

    juce::StringArray uninstallArgumentsFor (const Product& product)
    {
        auto arguments = platform::uninstallArguments (product.uninstallCommand);

        // The match ignores case and looks at the whole command, so "Unins000.exe" gets the extra
        // switches. An empty list stays empty, since switches alone would put a switch in the
        // program's place.
        if (! arguments.isEmpty() && product.uninstallCommand.containsIgnoreCase ("unins"))
            for (auto* s : uninstallerSwitches)
                arguments.add (s);

        return arguments;
    }

    juce::Result runDownloaded (const engine::JobContext& context, const juce::File& packageFile, const juce::String& version)
    {
        const auto& product = context.product;
        // -1 because the installer gives no fraction to show.
        context.report (-1.0f, "Instalando " + product.name + " " + version + "...");

        // A download arrives without execute bits.
        if (! platform::makeExecutable (packageFile))
        {
            // Nothing has been started from the file yet, so it can be deleted at once.
            packageFile.deleteFile();
            return juce::Result::fail (utf8 ("Não consegui tornar executável o instalador ") + packageFile.getFullPathName());
        }

        const auto outcome = runWithinJob (argumentsFor (packageFile, product), timeoutMs, label, context);

        // Deleted whatever happened, so a failed installer is fetched anew next time; but not
        // under an installer that still runs from it. The next download replaces it.
        if (outcome.kind != platform::ProcessOutcome::Kind::stopped)
            packageFile.deleteFile();

        return describe (outcome, label);
    }

    juce::Result runDownloaded (const Product& product, const juce::File& packageFile, const juce::String& version,
                                const engine::JobContext::ProgressSink& progress)
    {
        // With no stop check or log sink set, this run cannot be cancelled through the context and
        // its log lines go nowhere; the time limit still applies.
        engine::JobContext context;
        context.product = product;
        context.progress = progress;
        return runDownloaded (context, packageFile, version);
    }
}
