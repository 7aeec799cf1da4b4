#include "store/SelfUpdater.h"
#include "store/ActivityLog.h"
#include "store/Async.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The client's own update, in the form that fits how this copy was installed.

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

namespace engine
{
    SelfUpdater::SelfUpdater (Owner& updateOwner, BackgroundTasks& backgroundTasks)
        : owner (updateOwner), tasks (backgroundTasks)
    {
        weakThis = this;
    }

    SelfUpdater::~SelfUpdater() = default;

    InstallFacts SelfUpdater::getInstallFacts()
    {
        if (factsSource != nullptr)
            return factsSource();

        if (! installFacts.has_value())
            installFacts = platform::installFactsOf (juce::File::getSpecialLocation (juce::File::currentExecutableFile));

        return *installFacts;
    }

    void SelfUpdater::setInstallFactsSource (std::function<InstallFacts()> source, const juce::File& relaunchProgram)
    {
        factsSource = std::move (source);
        relaunchAfterUpdate = relaunchProgram;
    }

    juce::String SelfUpdater::getUpdateInstructions (const juce::String& announcedVersion)
    {
        return announcedVersion.isEmpty() ? juce::String() : updateInstructions (getInstallFacts(), announcedVersion);
    }

    void SelfUpdater::start (const juce::String& announcedVersion)
    {
        if (announcedVersion.isEmpty())
            return;

        const auto route = chooseUpdateRoute (getInstallFacts());

        if (route == UpdateRoute::byHand || running.exchange (true))
            return;

        // The update's own context: its settings copied now, the stop check of its own task,
        // and no progress, so the running job's stays the job's.
        JobContext context;
        context.product.slug = selfUpdateSlug (route);
        context.settings = owner.selfUpdateSettings();
        context.log = [] (const juce::String& line) { appendLog (line); };

        // The owner outlives its background tasks, so the download may use it.
        async::runInBackground<SelfUpdateOutcome, SelfUpdater> (
            tasks, weakThis,
            [this, context] (const std::function<bool()>& shouldStop) mutable {
                context.shouldStop = shouldStop;
                SelfUpdateOutcome outcome;
                auto result = owner.downloadClient (context, outcome.download);
                outcome.error = result.wasOk() ? juce::String() : result.getErrorMessage();
                running = false;
                return outcome;
            },
            [route] (SelfUpdater& updater, SelfUpdateOutcome outcome) {
                updater.running = false;

                auto fail = [&updater] (const juce::String& message) {
                    updater.owner.selfUpdateFailed (utf8 (failureTitle), message);
                };

                if (outcome.error.isNotEmpty())
                    return fail (outcome.error);

                // A reported success without the file: nothing to hand over to, the client quits as asked.
                if (outcome.download.getFullPathName().isNotEmpty() && outcome.download.existsAsFile())
                {
                    if (auto error = updater.handOverTo (route, outcome.download); error.isNotEmpty())
                        return fail (error);
                }

                updater.owner.selfUpdateStarted();
            },
            [] (const juce::String& why) { return SelfUpdateOutcome { why, {} }; });
    }

    juce::String SelfUpdater::handOverTo (UpdateRoute route, const juce::File& download)
    {
        if (route == UpdateRoute::systemPackage)
        {
            if (! platform::isSystemPackageFile (download))
                return utf8 (systemText::notASystemPackage);

            auto relaunch = relaunchAfterUpdate != juce::File()
                                ? relaunchAfterUpdate
                                : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            int error = 0;

            if (! platform::startInstallThenRelaunch (platform::packageInstallCommand (download), { relaunch.getFullPathName() },
                                                      quitGraceMs, error))
            {
                appendLog (utf8 ("atualizar vessa: ") + utf8 (systemText::authorisationProgram) + utf8 (" não iniciou (")
                           + juce::String (error) + ")");
                return utf8 (systemText::authorisationFailed);
            }

            return {};
        }

        if (! platform::startClientInstaller (download, platform::clientInstallerSwitches()))
        {
            appendLog ("atualizar vessa: o instalador " + escapeControls (download.getFileName()) + " não iniciou");
            return utf8 ("Não foi possível iniciar o instalador da nova versão.");
        }

        return {};
    }
}
