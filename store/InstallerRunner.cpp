/*
 * Runs the products' installer and uninstaller programs and turns the way they ended into a result
 * with a message for the user. Both runProcess() overloads block in the platform layer and hand
 * the outcome to describe(). The installer namespace picks the route, builds the argument lists
 * and takes a downloaded package through being made executable, run and deleted.
 */
#include "store/InstallerRunner.h"
#include "store/FileNames.h"
#include "store/PackageInstall.h"
#include "store/Text.h"
#include "platform/Platform.h"

namespace
{
    // What happened to the program, as the user's message.
    [[nodiscard]] juce::Result describe (const platform::ProcessOutcome& outcome, const juce::String& label)
    {
        // Only a program that exited gets past the switch, so the exit code is not consulted for
        // one that never started or is still running.
        switch (outcome.kind)
        {
            case platform::ProcessOutcome::Kind::startFailed:
                return juce::Result::fail (utf8 ("Não consegui iniciar o ") + label
                                           + " (erro " + juce::String (outcome.errorCode) + ").");

            case platform::ProcessOutcome::Kind::timedOut:
                return juce::Result::fail ("O " + label + " demorou demais para terminar.");

            case platform::ProcessOutcome::Kind::exited:
                break;
        }

        // Any non-zero code counts as failure: 3 from the "instalador" reads "O instalador
        // terminou com erro (código 3)."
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

//==============================================================================
namespace installer
{
    bool usesInstallerRoute (const Product& product)
    {
        // An application takes this route whatever its package field says; a plug-in only when the
        // field is "installer".
        return product.package == "installer" || ! product.isPlugin();
    }

    juce::StringArray argumentsFor (const juce::File& packageFile, const Product& product)
    {
        // installArgs replaces the defaults rather than adding to them, so a product that sets it
        // must name its own silent switches.
        const auto arguments = product.installArgs.isNotEmpty() ? product.installArgs
                                                                : juce::String (defaultArguments);

        // Only the switches are one line from outside; the path is ours and goes as it is.
        auto argv = platform::splitCommandLine ("x " + arguments);
        // Overwrites the placeholder "x", which held the program's place during the split. With
        // the default switches the list has five entries: the path and four switches.
        argv.set (0, packageFile.getFullPathName());
        return argv;
    }

    juce::StringArray uninstallArgumentsFor (const Product& product)
    {
        auto arguments = platform::uninstallArguments (product.uninstallCommand);

        // An empty list must stay empty, or the first switch would land in the program's place.
        // The text "unins" is looked for anywhere in the command, ignoring case.
        if (! arguments.isEmpty() && product.uninstallCommand.containsIgnoreCase ("unins"))
            for (auto* s : uninstallerSwitches)
                arguments.add (s);

        return arguments;
    }

    juce::Result runDownloaded (const Product& product, const juce::File& packageFile, const juce::String& version,
                                const std::function<void (float fraction, const juce::String& status)>& progress)
    {
        // The sink is called without a check, so callers must pass one that is set.
        progress (-1.0f, "Instalando " + product.name + " " + version + "...");

        // A download arrives without execute bits.
        if (! platform::makeExecutable (packageFile))
        {
            // This early return skips the deletion at the end, so the package is removed here as
            // well.
            packageFile.deleteFile();
            return juce::Result::fail (utf8 ("Não consegui tornar executável o instalador ") + packageFile.getFullPathName());
        }

        // Blocks for up to 900000 ms, which is 15 minutes.
        auto result = runProcess (argumentsFor (packageFile, product), timeoutMs, label);

        // Deleted whatever happened, so a failed installer is fetched anew next time.
        packageFile.deleteFile();
        return result;
    }
}
