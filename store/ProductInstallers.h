#pragma once

#include <juce_core/juce_core.h>

#include "store/Failure.h"
#include "store/JobContext.h"
#include "store/Product.h"

#include <functional>

/** Starts a command line's program, waits up to timeoutMs for it and turns what
    happened into its cause; label names the program in it ("instalador",
    "desinstalador"). A program still running after the time-out is left running.
    Blocking. */
[[nodiscard]] engine::Outcome runProcess (const juce::String& commandLine, int timeoutMs, const juce::String& label);

/** The same for a program and its arguments as a list, for a program path of our
    own making: a quote or space in it stays part of the path. */
[[nodiscard]] engine::Outcome runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label);

/** The same within a job: once the job is asked to stop, the wait ends and the program
    is left to finish on its own (killed half-way it would leave a broken install);
    the job's log says so and the job ends as stopped. */
[[nodiscard]] engine::Outcome runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& label,
                                          const engine::JobContext& context);

/** What the client passes to the installer and uninstaller programs of the products. */
namespace productInstaller
{
    inline constexpr const char* defaultArguments = "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP-";
    inline constexpr int timeoutMs = 900000;
    inline constexpr const char* label = "instalador";

    inline constexpr const char* uninstallerSwitches[] = { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART" };
    inline constexpr int uninstallerTimeoutMs = 600000;
    inline constexpr const char* uninstallerLabel = "desinstalador";

    /** True when the downloaded package is run as an installer rather than unpacked. */
    bool usesInstallerRoute (const Product& product);

    /** The package path as it is, then installArgs (split as a command line's
        arguments) or the default switches. */
    juce::StringArray argumentsFor (const juce::File& packageFile, const Product& product);

    /** The uninstall command split into the program and its arguments as the
        platform quotes it, then the silent switches when it names an "unins"
        program. Empty when the command cannot be split. */
    juce::StringArray uninstallArgumentsFor (const Product& product);

    /** The installer route after the download: runs the package silently and deletes
        it afterwards, unless the job stopped waiting for it while it still runs; the
        progress shows the bar as indeterminate while it runs. Worker thread. */
    [[nodiscard]] engine::Outcome runDownloaded (const engine::JobContext& context, const juce::File& packageFile,
                                              const juce::String& version);

    /** The same without a job: nothing stops the wait, and no line goes to the log. */
    [[nodiscard]] engine::Outcome runDownloaded (const Product& product, const juce::File& packageFile, const juce::String& version,
                                              const engine::JobContext::ProgressSink& progress);
}
