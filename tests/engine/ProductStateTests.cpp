/*
 * Checks how a product's installed flag, its two version strings, the queue flag and the job
 * running now boil down to one ProductState. Each row builds a fresh Product and Job, compares the
 * verdict of productState with the expected one, then feeds that expected state to isInQueue. The
 * inputs are plain values, so no Store is involved.
 */
#include "store/ProductState.h"

#include <gtest/gtest.h>

TEST (ProductState, TheFirstStateThatHoldsWins)
{
    struct Case
    {
        const char* what;
        bool installed;
        const char* installedVersion;
        const char* latestVersion;
        // Used twice: as input to productState and as the answer isInQueue must give for the
        // expected state. A row expecting running or queued therefore needs true here, and the
        // others false.
        bool queued;
        const char* runningSlug; // the slug of the job the Store runs now ("" for none)
        ProductState expected;
    };

    // clang-format off
    const Case cases[] = {
        { "its job runs, over an update",              true,  "1.0", "1.1", true,  "gate",  ProductState::running },
        { "its job runs for a first install",          false, "",    "1.0", true,  "gate",  ProductState::running },
        { "behind another job, over an update",        true,  "1.0", "1.1", true,  "other", ProductState::queued },
        { "queued with no job running yet",            false, "",    "1.0", true,  "",      ProductState::queued },
        { "queued even with nothing published",        false, "",    "",    true,  "other", ProductState::queued },
        { "a job of the same slug, not queued",        true,  "1.0", "1.1", false, "gate",  ProductState::update },
        { "a newer version is published",              true,  "1.0", "1.10", false, "",     ProductState::update },
        { "an unreadable installed version is older",  true,  "?",   "1.0", false, "",      ProductState::update },
        { "the same version",                          true,  "1.1", "1.1", false, "",      ProductState::installed },
        { "installed newer than what is published",    true,  "2.0", "1.9", false, "",      ProductState::installed },
        { "installed, nothing published any more",     true,  "1.0", "",    false, "",      ProductState::installed },
        { "a version is published",                    false, "",    "1.0", false, "",      ProductState::available },
        { "a version left behind by a removal",        false, "1.0", "1.1", false, "",      ProductState::available },
        { "nothing published yet",                     false, "",    "",    false, "",      ProductState::comingSoon },
    };
    // clang-format on

    for (auto& c : cases)
    {
        Product p;
        // Fixed for all rows, so a runningSlug of "gate" means the product's own job. That match
        // alone is not enough: without the queued flag, the row still expects update.
        p.slug = "gate";
        p.installed = c.installed;
        p.installedVersion = c.installedVersion;
        p.latestVersion = c.latestVersion;

        Job current;
        current.slug = c.runningSlug;

        EXPECT_EQ (productState (p, c.queued, current), c.expected) << c.what;
        EXPECT_EQ (isInQueue (c.expected), c.queued) << c.what;
    }
}
