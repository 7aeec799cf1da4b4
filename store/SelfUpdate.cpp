#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The client's own update: its installer comes through the ordinary download
// path under the slug "vessa" and takes over once this process quits.

namespace
{
    struct SelfUpdateOutcome
    {
        juce::String error;
        juce::File installer;
    };
}

void Store::startSelfUpdate()
{
    if (appUpdateVersion.isEmpty() || selfUpdateRunning.exchange (true))
        return;

    // The download stops early once the Store's thread is asked to exit.
    runInBackground<SelfUpdateOutcome> ([this] (const std::function<bool()>&)
    {
        SelfUpdateOutcome outcome;
        juce::String version;

        auto result = downloadPackage ("vessa", outcome.installer, version);
        outcome.error = result.wasOk() ? juce::String() : result.getErrorMessage();
        selfUpdateRunning = false;
        return outcome;
    },
    [] (Store& store, SelfUpdateOutcome outcome)
    {
        if (outcome.error.isNotEmpty())
        {
            if (store.onError != nullptr)
                store.onError (utf8 ("Atualização do Vessa"), outcome.error);

            return;
        }

        if (outcome.installer.getFullPathName().isNotEmpty() && outcome.installer.existsAsFile())
        {
            platform::makeExecutable (outcome.installer);
            platform::startDetached (outcome.installer, { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" });
        }

        if (store.onQuitRequested != nullptr)
            store.onQuitRequested();
    });
}
