/*
 * Builds the argument lists for installers and uninstallers, runs programs and turns the way each
 * wait ended into an Outcome. The runProcess overloads all end in causeOf; the one with a job goes
 * through runWithinJob, which hands the job's stop check to the wait. runDownloaded calls
 * runWithinJob itself, because it needs the raw process outcome to decide about deleting the
 * package before that outcome becomes a cause.
 */
#include "store/ProductInstallers.h"
#include "store/ActivityLog.h"
#include "store/FileNames.h"
#include "store/PackageInstall.h"
#include "store/Text.h"
#include "platform/Platform.h"

using engine::Cause;
using engine::Outcome;

namespace
{
    // What happened to the program, as its cause.
    [[nodiscard]] Outcome causeOf (const platform::ProcessOutcome& outcome, const juce::String& label)
    {
        switch (outcome.kind)
        {
            case platform::ProcessOutcome::Kind::startFailed:
                return Outcome::fail (Cause::programDidNotStart, {}, label, outcome.errorCode);

            case platform::ProcessOutcome::Kind::timedOut:
                return Outcome::fail (Cause::programTookTooLong, {}, label);

            case platform::ProcessOutcome::Kind::stopped:
                return Outcome::fail (Cause::cancelled);

            case platform::ProcessOutcome::Kind::exited:
                break;
        }

        // The exit code is looked at only for a program that ended by itself. Anything but 0 is a
        // failure: an exit with 5 becomes programFailed carrying 5.
        if (outcome.exitCode != 0)
            return Outcome::fail (Cause::programFailed, {}, label, outcome.exitCode);

        return Outcome::ok();
    }
}

Outcome runProcess (const juce::String& commandLine, int timeoutMs, const juce::String& label)
{
    return causeOf (platform::runAndWait (commandLine, timeoutMs), label);
}

Outcome runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label)
{
    return causeOf (platform::runAndWait (argv, timeoutMs), label);
}

namespace
{
    platform::ProcessOutcome runWithinJob (const juce::StringArray& argv, int timeoutMs, const juce::String& label,
                                           const engine::JobContext& context)
    {
        const auto outcome = platform::runAndWait (argv, timeoutMs, context.shouldStop);

        // causeOf turns this case into a bare cancelled without the label, so the log line is
        // written here, where the program can still be named.
        if (outcome.kind == platform::ProcessOutcome::Kind::stopped)
            context.writeLog (escapeControls (context.product.slug) + ": o Vessa parou de esperar pelo " + label
                              + utf8 (", que continua até terminar sozinho"));

        return outcome;
    }
}

Outcome runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label,
                    const engine::JobContext& context)
{
    return causeOf (runWithinJob (argv, timeoutMs, label, context), label);
}

//==============================================================================
namespace productInstaller
{
    bool usesInstallerRoute (const Product& product)
    {
        // An application takes this route whatever its package says; a plug-in does so only when
        // its package is exactly "installer".
        return product.package == "installer" || ! product.isPlugin();
    }

    juce::StringArray argumentsFor (const juce::File& packageFile, const Product& product)
    {
        const auto arguments = product.installArgs.isNotEmpty() ? product.installArgs
                                                                : juce::String (defaultArguments);

        // Only the switches are one line from outside; the path is ours and goes as it is.
        auto argv = platform::splitCommandLine ("x " + arguments);
        // Puts the path into the slot that "x" held during the split. With installArgs "/A /B" the
        // list goes from x, /A, /B to the path, /A, /B, so a space in the path never meets the
        // splitter.
        argv.set (0, packageFile.getFullPathName());
        return argv;
    }

    juce::StringArray uninstallArgumentsFor (const Product& product)
    {
        auto arguments = platform::uninstallArguments (product.uninstallCommand);

        // A list that came back empty stays empty, or the first switch would take the program's
        // place. The match ignores case and looks at the whole command, and the switches go after
        // the command's own arguments.
        if (! arguments.isEmpty() && product.uninstallCommand.containsIgnoreCase ("unins"))
            for (auto* s : uninstallerSwitches)
                arguments.add (s);

        return arguments;
    }

    Outcome runDownloaded (const engine::JobContext& context, const juce::File& packageFile, const juce::String& version)
    {
        const auto& product = context.product;
        context.report (-1.0f, "Instalando " + product.name + " " + version + "...");

        // A download arrives without execute bits.
        if (! platform::makeExecutable (packageFile))
        {
            // No program has started yet, so the package can go at once.
            packageFile.deleteFile();
            return Outcome::fail (Cause::couldNotMakeExecutable, packageFile);
        }

        const auto outcome = runWithinJob (argumentsFor (packageFile, product), timeoutMs, label, context);

        // Deleted whatever happened, so a failed installer is fetched anew next time; but not
        // under an installer that still runs from it. The next download replaces it.
        if (outcome.kind != platform::ProcessOutcome::Kind::stopped)
            packageFile.deleteFile();

        return causeOf (outcome, label);
    }

    Outcome runDownloaded (const Product& product, const juce::File& packageFile, const juce::String& version,
                           const engine::JobContext::ProgressSink& progress)
    {
        engine::JobContext context;
        // Only the product and the progress are filled in; the rest keeps the context's defaults.
        context.product = product;
        context.progress = progress;
        return runDownloaded (context, packageFile, version);
    }
}
