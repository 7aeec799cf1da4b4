#include "store/SelfUpdate.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"
#include "store/ActivityLog.h"

// The client's own update. It comes through the ordinary download path and
// takes over once this process quits, in the form that fits how this copy was
// installed: the package manager replaces a packaged copy, the downloaded
// installer a copy of the user's own.

namespace
{
    struct SelfUpdateOutcome
    {
        juce::String error;
        juce::File download;
    };

    // How long the waiter gives this process to quit before it starts the new version anyway.
    constexpr int quitGraceMs = 60000;

    const char* const failureTitle = "Atualização do Vessa";
}

//==============================================================================
UpdateRoute chooseUpdateRoute (const InstallFacts& facts)
{
    if (facts.ownedByPackage)
        return facts.canAuthorise ? UpdateRoute::systemPackage : UpdateRoute::byHand;

    return facts.folderWritable ? UpdateRoute::installer : UpdateRoute::byHand;
}

InstallFacts installFactsOf (const juce::File& executable)
{
    InstallFacts facts;
    facts.ownedByPackage = platform::isOwnedBySystemPackage (executable);
    facts.canAuthorise = platform::findProgram ("pkexec") != juce::File();
    facts.folderWritable = executable.getParentDirectory().hasWriteAccess() && executable.hasWriteAccess();
    return facts;
}

juce::String updateInstructions (const InstallFacts& facts, const juce::String& version)
{
    if (chooseUpdateRoute (facts) != UpdateRoute::byHand)
        return {};

    if (facts.ownedByPackage)
        return utf8 ("Para atualizar, baixe o pacote novo na loja e instale com “sudo apt install ./vessa_")
               + version + "_amd64.deb”.";

    return utf8 ("Esta cópia não pode se substituir (a pasta dela não aceita gravação): instale a nova versão como instalou esta.");
}

juce::String selfUpdateSlug (UpdateRoute route)
{
    return route == UpdateRoute::systemPackage ? "vessa-deb" : "vessa";
}

juce::StringArray clientInstallerSwitches()
{
    return { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" };
}

juce::StringArray packageInstallCommand (const juce::File& package)
{
    return { "pkexec", "apt-get", "install", "--reinstall", "-y", package.getFullPathName() };
}

//==============================================================================
const InstallFacts& Store::getInstallFacts()
{
    if (! installFacts.has_value())
        installFacts = installFactsOf (juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    return *installFacts;
}

void Store::setInstallFacts (const InstallFacts& facts, const juce::File& relaunchProgram)
{
    installFacts = facts;
    relaunchAfterUpdate = relaunchProgram;
}

juce::String Store::getUpdateInstructions()
{
    return appUpdateVersion.isEmpty() ? juce::String() : updateInstructions (getInstallFacts(), appUpdateVersion);
}

void Store::startSelfUpdate()
{
    if (appUpdateVersion.isEmpty())
        return;

    const auto route = chooseUpdateRoute (getInstallFacts());

    if (route == UpdateRoute::byHand || selfUpdateRunning.exchange (true))
        return;

    const auto slug = selfUpdateSlug (route);

    // The download stops early once the Store's thread is asked to exit. Its
    // progress is its own: the running job's progress fields stay the job's.
    runInBackground<SelfUpdateOutcome> ([this, slug] (const std::function<bool()>&) {
        SelfUpdateOutcome outcome;
        juce::String version;

        auto result = downloadPackage (slug, outcome.download, version, nullptr, [] (float, const juce::String&) {});
        outcome.error = result.wasOk() ? juce::String() : result.getErrorMessage();
        selfUpdateRunning = false;
        return outcome; },
                                        [route] (Store& store, SelfUpdateOutcome outcome) {
                                            auto fail = [&store] (const juce::String& message) {
                                                if (store.onError != nullptr)
                                                    store.onError (utf8 (failureTitle), message);
                                            };

                                            if (outcome.error.isNotEmpty())
                                                return fail (outcome.error);

                                            // A reported success without the file: nothing to hand over to, the client quits as asked.
                                            if (outcome.download.getFullPathName().isNotEmpty() && outcome.download.existsAsFile())
                                            {
                                                if (auto error = store.handOverTo (route, outcome.download); error.isNotEmpty())
                                                    return fail (error);
                                            }

                                            if (store.onQuitRequested != nullptr)
                                                store.onQuitRequested();
                                        });
}

juce::String Store::handOverTo (UpdateRoute route, const juce::File& download)
{
    if (route == UpdateRoute::systemPackage)
    {
        if (! download.hasFileExtension (".deb"))
            return utf8 ("O arquivo baixado não é um pacote Debian; a atualização foi cancelada.");

        auto relaunch = relaunchAfterUpdate != juce::File()
                            ? relaunchAfterUpdate
                            : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        int error = 0;

        if (! platform::startInstallThenRelaunch (packageInstallCommand (download), { relaunch.getFullPathName() },
                                                  quitGraceMs, error))
        {
            appendLog ("atualizar vessa: pkexec não iniciou (" + juce::String (error) + ")");
            return utf8 ("Não foi possível pedir a autorização para instalar a nova versão (pkexec).");
        }

        return {};
    }

    if (! platform::startClientInstaller (download, clientInstallerSwitches()))
    {
        appendLog ("atualizar vessa: o instalador " + escapeControls (download.getFileName()) + " não iniciou");
        return utf8 ("Não foi possível iniciar o instalador da nova versão.");
    }

    return {};
}
