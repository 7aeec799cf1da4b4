#include "common/TestSupport.h"
#include "store/Async.h"
#include "store/BackgroundTasks.h"
#include "store/Catalogue.h"
#include "store/Session.h"

#include <gtest/gtest.h>

#include <system_error>

using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

namespace
{
    /** A system out of threads: every launch throws as std::thread does then. */
    BackgroundTasks::Launcher noThreads (int& launches)
    {
        return [&launches] (std::function<void()>) {
            ++launches;
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        };
    }

    struct SessionOwner : public engine::Session::Owner
    {
        void sessionChanged() override {}
        void saveSession() override {}
        void signedIn() override { ++signIns; }
        void sessionShown() override {}
        void sessionError (const juce::String&, const juce::String&) override {}
        int signIns = 0;
    };

    struct CatalogueOwner : public engine::Catalogue::Owner
    {
        juce::String catalogueServer() const override { return "http://127.0.0.1:9"; }
        juce::File catalogueVst3Folder() const override { return {}; }
        void catalogueChanged() override { ++changes; }
        void bannersArrived() override {}
        int changes = 0;
    };

    struct Answerer
    {
        juce::String answer;
        bool answered = false;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Answerer)
    };
}

TEST (BackgroundTasks, WorkThatCannotStartIsAnsweredWithTheFailure)
{
    int launches = 0;
    BackgroundTasks tasks (noThreads (launches));
    Answerer answerer;
    bool workRan = false;

    async::runInBackground<juce::String, Answerer> (
        tasks, &answerer,
        [&workRan] (auto&) {
            workRan = true;
            return juce::String ("done");
        },
        [] (Answerer& a, juce::String answer) {
            a.answer = answer;
            a.answered = true;
        },
        [] (const juce::String& why) { return "failed: " + why; });

    ASSERT_TRUE (pumpUntil ([&] { return answerer.answered; }, 5000));
    EXPECT_EQ (launches, 1);
    EXPECT_FALSE (workRan);
    EXPECT_EQ (answerer.answer, "failed: " + async::noThreadMessage());
    EXPECT_FALSE (tasks.anyRunning());
}

TEST (BackgroundTasks, SignInCatalogueAndDetectionEndWhenNoThreadCanBeMade)
{
    ScopedTestHome home;
    int launches = 0;
    BackgroundTasks tasks (noThreads (launches));

    SessionOwner sessionOwner;
    engine::Session session (sessionOwner, tasks);
    CatalogueOwner catalogueOwner;
    engine::Catalogue catalogue (catalogueOwner, tasks);

    // Each waiter hears back: the sign-in's completion gets the reason, the catalogue
    // stops loading and shows the failure, the detection ends.
    juce::String loginError;
    bool loginDone = false;
    session.login ("a@b.c", "senha", [&] (const juce::String& error) {
        loginError = error;
        loginDone = true;
    });

    catalogue.refresh();
    catalogue.detectInstalled();
    EXPECT_TRUE (catalogue.isLoading());
    EXPECT_TRUE (catalogue.isDetecting());

    ASSERT_TRUE (pumpUntil ([&] { return loginDone && ! catalogue.isLoading() && ! catalogue.isDetecting(); }, 5000));
    EXPECT_EQ (loginError, async::noThreadMessage());
    EXPECT_EQ (sessionOwner.signIns, 0);
    EXPECT_TRUE (catalogue.isOffline());
    EXPECT_EQ (catalogue.getError(), async::noThreadMessage());
    EXPECT_GE (launches, 3);
    EXPECT_FALSE (tasks.anyRunning());
}
