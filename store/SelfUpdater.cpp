/*
 * Fetches a newer client in the background and hands it to the program that installs it. start
 * chooses the route from the install facts, lets the owner download the file on a background task
 * and, when that ends, passes the file to handOverTo. The owner then hears either
 * selfUpdateFailed, with a message, or selfUpdateStarted. The same route serves for the slug to
 * download and for the way to install, so the two always agree.
 */
#include "store/SelfUpdater.h"
#include "store/ActivityLog.h"
#include "store/Async.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The client's own update, in the form that fits how this copy was installed.

namespace
{
    // What the background task brings back: the download's result, and the file that
    // downloadClient named through its reference parameter.
    struct SelfUpdateOutcome
    {
        engine::Outcome result;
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
        // A source set from outside is asked on each call and its answer is not kept, while the
        // system's own facts are gathered once and remembered in installFacts.
        if (factsSource != nullptr)
            return factsSource();

        if (! installFacts.has_value())
            installFacts = platform::installFactsOf (juce::File::getSpecialLocation (juce::File::currentExecutableFile));

        return *installFacts;
    }

    void SelfUpdater::setInstallFactsSource (std::function<InstallFacts()> source, const juce::File& relaunchProgram)
    {
        factsSource = std::move (source);
        // An empty file here makes handOverTo start the current executable again.
        relaunchAfterUpdate = relaunchProgram;
    }

    juce::String SelfUpdater::getUpdateInstructions (const juce::String& announcedVersion)
    {
        // With no version announced the facts are not even asked for.
        return announcedVersion.isEmpty() ? juce::String() : updateInstructions (getInstallFacts(), announcedVersion);
    }

    void SelfUpdater::start (const juce::String& announcedVersion)
    {
        if (announcedVersion.isEmpty())
            return;

        const auto route = chooseUpdateRoute (getInstallFacts());

        // exchange sets the flag and returns its old value, so of two calls at the same moment
        // only one goes on. The byHand test comes first because that route starts no task that
        // would clear the flag again.
        if (route == UpdateRoute::byHand || running.exchange (true))
            return;

        // The update's own context: its settings copied now, the stop check of its own task,
        // and no progress, so the running job's stays the job's.
        JobContext context;
        // The slug decides which form of the client is delivered, so it has to come from the route
        // that handOverTo gets later.
        context.product.slug = selfUpdateSlug (route);
        context.settings = owner.selfUpdateSettings();
        context.log = [] (const juce::String& line) { appendLog (line); };

        // The owner outlives its background tasks, so the download may use it.
        async::runInBackground<SelfUpdateOutcome, SelfUpdater> (
            tasks, weakThis,
            [this, context] (const std::function<bool()>& shouldStop) mutable {
                // The stop check exists only once the task runs, so it is put into the lambda's
                // own copy of the context, which is why the lambda is mutable.
                context.shouldStop = shouldStop;
                SelfUpdateOutcome outcome;
                outcome.result = Outcome::from (owner.downloadClient (context, outcome.download));
                running = false;
                return outcome;
            },
            [route] (SelfUpdater& updater, SelfUpdateOutcome outcome) {
                updater.running = false;

                auto fail = [&updater] (const Outcome& failed) {
                    updater.owner.selfUpdateFailed (utf8 (failureTitle), failed.getErrorMessage());
                };

                if (outcome.result.failed())
                    return fail (outcome.result);

                // A reported success without the file: nothing to hand over to, the client quits as asked.
                if (outcome.download.getFullPathName().isNotEmpty() && outcome.download.existsAsFile())
                {
                    // A failure to start the installing program is reported the same way as a
                    // failed download, and selfUpdateStarted is then not called.
                    if (auto handedOver = updater.handOverTo (route, outcome.download); handedOver.failed())
                        return fail (handedOver);
                }

                updater.owner.selfUpdateStarted();
            },
            [] (const juce::String& why) { return SelfUpdateOutcome { Outcome::fail (Cause::described, {}, why), {} }; });
    }

    Outcome SelfUpdater::handOverTo (UpdateRoute route, const juce::File& download)
    {
        if (route == UpdateRoute::systemPackage)
        {
            // Checked before anything is started, so a download of another kind is refused without
            // an authorisation prompt.
            if (! platform::isSystemPackageFile (download))
                return Outcome::fail (Cause::notASystemPackage);

            // Relaunching needs a path even when no program was set, so the executable running now
            // is the fallback.
            auto relaunch = relaunchAfterUpdate != juce::File()
                                ? relaunchAfterUpdate
                                : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            int error = 0;

            // The path to relaunch goes as a list of one element, so a space in it does not split
            // it. quitGraceMs is one minute, and error is kept for the log line below.
            if (! platform::startInstallThenRelaunch (platform::packageInstallCommand (download), { relaunch.getFullPathName() },
                                                      quitGraceMs, error))
            {
                appendLog (utf8 ("atualizar vessa: ") + utf8 (systemText::authorisationProgram) + utf8 (" não iniciou (")
                           + juce::String (error) + ")");
                return Outcome::fail (Cause::authorisationFailed);
            }

            return Outcome::ok();
        }

        // start turns byHand away before downloading, so what remains here is the installer route.
        // Success means that the installer started, not that it has finished.
        if (! platform::startClientInstaller (download, platform::clientInstallerSwitches()))
        {
            appendLog ("atualizar vessa: o instalador " + escapeControls (download.getFileName()) + " não iniciou");
            return Outcome::fail (Cause::clientInstallerDidNotStart);
        }

        return Outcome::ok();
    }
}
