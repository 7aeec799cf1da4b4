#include "store/InstallerRunner.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

juce::Result runProcess (const juce::String& commandLine, int timeoutMs, const juce::String& label)
{
    const auto outcome = platform::runAndWait (commandLine, timeoutMs);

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

    if (outcome.exitCode != 0)
        return juce::Result::fail (utf8 ("O ") + label + utf8 (" terminou com erro (código ")
                                   + juce::String (outcome.exitCode) + ").");

    return juce::Result::ok();
}

//==============================================================================
namespace installer
{
    bool usesInstallerRoute (const Product& product)
    {
        return product.package == "installer" || ! product.isPlugin();
    }

    juce::String commandLineFor (const juce::File& packageFile, const Product& product)
    {
        const auto arguments = product.installArgs.isNotEmpty() ? product.installArgs
                                                                : juce::String (defaultArguments);
        return "\"" + packageFile.getFullPathName() + "\" " + arguments;
    }

    juce::String uninstallCommandLineFor (const Product& product)
    {
        auto command = product.uninstallCommand;

        if (command.containsIgnoreCase ("unins"))
            command << uninstallerSwitches;

        return command;
    }

    juce::Result runDownloaded (Store& store, const Product& product,
                                const juce::File& packageFile, const juce::String& version)
    {
        store.setProgress (-1.0f, "Instalando " + product.name + " " + version + "...");

        // A download arrives without execute bits; a failure shows up as the start error.
        platform::makeExecutable (packageFile);

        auto result = runProcess (commandLineFor (packageFile, product), timeoutMs, label);

        // Deleted whatever happened, so a failed installer is fetched anew next time.
        packageFile.deleteFile();
        return result;
    }
}

//==============================================================================
juce::Result Store::installProduct (const Product& product)
{
    juce::File packageFile;
    juce::String version;

    auto downloaded = downloadPackage (product.slug, packageFile, version);

    if (downloaded.failed())
        return downloaded;

    if (! installer::usesInstallerRoute (product))
        return installPackage (product, packageFile, version);

    return installer::runDownloaded (*this, product, packageFile, version);
}
