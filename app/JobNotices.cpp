/*
 * Signals jobs outside the window along two paths: the Store calls jobEnded() when a job ends,
 * which raises urgency and a desktop notice, while a 250 ms timer copies the running job's
 * progress to the task button. The paths meet in the urgent flag, set by jobEnded() and cleared by
 * the timer once the window is active. The destructor ends both paths before it removes a bar
 * still showing.
 */
#include "app/JobNotices.h"
#include "store/Settings.h"
#include "platform/Platform.h"
#include "store/Store.h"
#include "store/Text.h"

JobNotices::JobNotices (Store& s, Window w) : store (s), window (std::move (w))
{
    watcher = store.watchJobs ([this] (const JobOutcome& outcome) { jobEnded (outcome); });

    // The progress follows the running job; the attention asked for ends when the window is active.
    startTimer (250);
}

JobNotices::~JobNotices()
{
    stopTimer();
    store.stopWatchingJobs (watcher);

    if (progressShown)
        platform::showTaskProgress (window.handle != nullptr ? window.handle() : nullptr, identity::applicationId, 0.0, false);

    platform::closeDesktopNotices();
}

juce::String JobNotices::titleFor (const juce::String& productName)
{
    return productName;
}

juce::String JobNotices::textFor (const JobOutcome& outcome)
{
    const bool removal = outcome.kind == JobKind::Remove;

    if (outcome.kind == JobKind::Restore)
        return outcome.failure ? utf8 ("A restauração falhou: ") + engine::describe (*outcome.failure)
                               : utf8 ("A versão anterior foi restaurada.");

    if (outcome.failure)
        return (removal ? utf8 ("A remoção falhou: ") : utf8 ("A instalação falhou: ")) + engine::describe (*outcome.failure);

    return removal ? utf8 ("Removido deste computador.") : utf8 ("Instalado e pronto para usar.");
}

void JobNotices::jobEnded (const JobOutcome& outcome)
{
    auto* handle = window.handle != nullptr ? window.handle() : nullptr;
    const bool away = window.isAway == nullptr || window.isAway();
    const bool failed = outcome.failure.has_value();

    if (! away)
        return;

    // Comes before the settings are read, so turning notices off silences the desktop notice below
    // but not this request for attention.
    if (failed && platform::setWindowUrgent (handle, true))
        urgent = true;

    if (! store.getSettings().getNotifyJobs())
        return;

    const auto product = store.findProduct (outcome.slug);
    const auto name = product.has_value() ? product->name : outcome.slug;
    // Copied out so that the click callback does not capture this: a click may come after the
    // JobNotices object has gone.
    auto bringUp = window.bringUp;

    (void) platform::showDesktopNotice (handle, { titleFor (name), textFor (outcome), failed }, [bringUp] {
        if (bringUp != nullptr)
            bringUp();
    });
}

void JobNotices::timerCallback()
{
    auto* handle = window.handle != nullptr ? window.handle() : nullptr;

    if (urgent && window.isAway != nullptr && ! window.isAway())
    {
        (void) platform::setWindowUrgent (handle, false);
        urgent = false;
    }

    if (store.isBusy())
    {
        const auto job = store.currentJob();
        // A busy store without a job slug gives -1, outside the range of real progress. After 0.42
        // was shown, 0.425 sends nothing and 0.44 does.
        const auto fraction = job.slug.isEmpty() ? -1.0 : (double) job.progress;

        // A signal for each whole percent at most.
        if (! progressShown || std::abs (fraction - lastFraction) >= 0.01)
        {
            platform::showTaskProgress (handle, identity::applicationId, fraction, true);
            progressShown = true;
            lastFraction = fraction;
        }
    }
    else if (progressShown)
    {
        platform::showTaskProgress (handle, identity::applicationId, 0.0, false);
        progressShown = false;
        lastFraction = -2.0;
    }
}
