#include "app/JobNotices.h"
#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if ! JUCE_WINDOWS
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

// Runs on a private session bus beside a fake notification daemon
// (fake_notification_daemon.py), which writes down what reached it.

using testing_support::ScopedTestHome;

namespace
{
    /** The daemon's log: one JSON object a line. */
    std::vector<juce::var> logged (const juce::File& log)
    {
        std::vector<juce::var> lines;

        for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.isNotEmpty())
                lines.push_back (juce::JSON::parse (line));

        return lines;
    }

    std::vector<juce::var> notices (const juce::File& log)
    {
        std::vector<juce::var> found;

        for (auto& line : logged (log))
            if (line["call"] == "Notify")
                found.push_back (line);

        return found;
    }

   #if ! JUCE_WINDOWS
    /** Whether the window's WM_HINTS ask for attention, as the X server has them. */
    bool isUrgent (void* nativeWindow)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        bool urgent = false;

        if (auto* hints = XGetWMHints (display, (::Window) (juce::pointer_sized_uint) nativeWindow))
        {
            urgent = (hints->flags & XUrgencyHint) != 0;
            XFree (hints);
        }

        XCloseDisplay (display);
        return urgent;
    }
   #endif

    std::vector<juce::var> progressSignals (const juce::File& log)
    {
        std::vector<juce::var> found;

        for (auto& line : logged (log))
            if (line["signal"] == "Update")
                found.push_back (line);

        return found;
    }
}

TEST (JobNotices, AJobThatEndsWhileTheWindowIsAwayIsToldOnTheSessionBus)
{
    const auto* path = std::getenv ("VESSA_FAKE_NOTICES");

    if (path == nullptr)
        GTEST_SKIP() << "runs beside the fake notification daemon (ctest: ui.desktop-notices)";

    const juce::File log (juce::String::fromUTF8 (path));
    ScopedTestHome home;
    testing_support::StepHooks hooks;
    Store store { hooks.options() };
    testing_support::HeldWorker held (store, hooks, testing_support::HeldWorker::Mode::releaseEachJob);
    store.getSession().setServer ("http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()));
    store.setProducts ({ testing_support::makePlugin ("gate") });

    // A window of its own on the display, for the urgency hint.
    testing_support::ignoreXErrors();
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    void* handle = window.getPeer()->getNativeHandle();

    bool away = true;
    int broughtUp = 0;
    JobNotices jobNotices (store, { [&away] { return away; }, [handle] { return handle; }, [&broughtUp] { ++broughtUp; } });

    // Each job: queued, held at its start until the dock shows it running, then let
    // through to fail (nothing listens at the store's address), and the dock's
    // progress taken away again.
    auto dockShows = [&log] {
        const auto shown = progressSignals (log);
        return ! shown.empty() && (bool) shown.back()["properties"]["progress-visible"];
    };

    auto runJob = [&] {
        store.enqueue ("gate", JobKind::Install);
        EXPECT_TRUE (testing_support::pumpUntil (dockShows, 10000));
        held.release();
        EXPECT_TRUE (testing_support::waitUntilIdle (store));
        EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! dockShows(); }, 10000));
    };

    // Off in the settings, then with the window active: nothing is said.
    store.getSettings().setNotifyJobs (false);
    runJob();
    store.getSettings().setNotifyJobs (true);
    away = false;
    runJob();

   #if ! JUCE_WINDOWS
    EXPECT_FALSE (isUrgent (handle)) << "the first failure's call for attention ended while the window was active";
   #endif

    // Away: the notice, the product's name, the failure and its message, urgent, clickable.
    away = true;
    runJob();

   #if ! JUCE_WINDOWS
    // The failure asks for attention until the window is active again.
    EXPECT_TRUE (isUrgent (handle));
    away = false;
    EXPECT_TRUE (testing_support::pumpUntil ([handle] { return ! isUrgent (handle); }, 10000));
   #endif
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! notices (log).empty(); }, 10000));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return broughtUp == 1; }, 10000)) << "the click brings the window up";

    const auto said = notices (log);
    ASSERT_EQ (said.size(), 1u) << log.loadFileAsString();
    const auto& notice = said.front();
    EXPECT_EQ (notice["app_name"].toString(), "Zelvor Labs Vessa");
    EXPECT_EQ (notice["app_icon"].toString(), identity::applicationId);
    EXPECT_EQ (notice["summary"].toString(), "Produto gate");
    EXPECT_TRUE (notice["body"].toString().startsWith (utf8 ("A instalação falhou: "))) << notice["body"].toString();
    EXPECT_GT (notice["body"].toString().length(), 24) << "the failure's own message follows";
    EXPECT_EQ ((int) notice["hints"]["urgency"], 2);
    EXPECT_EQ (notice["hints"]["desktop-entry"].toString(), identity::applicationId);
    ASSERT_TRUE (notice["actions"].isArray());
    EXPECT_EQ (notice["actions"][0].toString(), "default");

    // The dock's progress went under the desktop entry's name, shown and taken away for each job.
    const auto shown = progressSignals (log);
    EXPECT_EQ (shown.size(), 6u);

    for (auto& signal : shown)
        EXPECT_EQ (signal["uri"].toString(), "application://com.zelvorlabs.Vessa.desktop");
}

TEST (JobNotices, TheTextsSayTheResult)
{
    struct Case
    {
        JobKind kind;
        const char* error;
        const char* text;
    };
    const Case cases[] = {
        { JobKind::Install, "", "Instalado e pronto para usar." },
        { JobKind::Remove, "", "Removido deste computador." },
        { JobKind::Install, "Sem conexão.", "A instalação falhou: Sem conexão." },
        { JobKind::Remove, "Em uso.", "A remoção falhou: Em uso." },
        { JobKind::Restore, "", "A versão anterior foi restaurada." },
        { JobKind::Restore, "Em uso.", "A restauração falhou: Em uso." },
    };

    for (auto& c : cases)
    {
        JobOutcome outcome;
        outcome.slug = "a";
        outcome.kind = c.kind;
        if (*c.error != '\0')
            outcome.failure = engine::Failure { engine::Cause::described, {}, utf8 (c.error) };

        EXPECT_EQ (JobNotices::textFor (outcome), utf8 (c.text));
    }
}
