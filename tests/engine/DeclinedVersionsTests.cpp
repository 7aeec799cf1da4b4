/*
 * Follows a declined version from a bare Product, through the settings text, to a Store that is
 * destroyed and built again. The last test runs inside a ScopedTestHome, where the second Store
 * can know of the decline only from what the first one saved.
 */
#include "common/TestSupport.h"
#include "store/DeclinedVersions.h"
#include "store/OutsideFiles.h"
#include "store/Settings.h"
#include "store/Store.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

TEST (DeclinedVersions, OnlyTheDeclinedVersionIsNoLongerAnUpdate)
{
    struct Case
    {
        const char* installed;
        const char* latest;
        const char* declined;
        bool update;
    };

    // The declined version acts as a floor, not as one value to skip: with 1.3.0 declined, 1.4.0
    // is an update, while with 1.4.0 declined, 1.3.0 is not.
    const Case cases[] = {
        { "1.2.0", "1.3.0", "", true },
        { "1.2.0", "1.3.0", "1.3.0", false },
        { "1.2.0", "1.4.0", "1.3.0", true },  // a later one is offered
        { "1.2.0", "1.3.0", "1.4.0", false }, // the store went back below the declined one
        { "1.3.0", "1.3.0", "1.3.0", false },
    };

    for (const auto& c : cases)
    {
        Product p;
        p.slug = "gate";
        p.kind = "plugin";
        p.installed = true;
        p.installedVersion = c.installed;
        p.latestVersion = c.latest;
        p.declinedVersion = c.declined;
        EXPECT_EQ (p.hasUpdate(), c.update) << c.installed << " " << c.latest << " " << c.declined;
    }
}

TEST (DeclinedVersions, SettingsKeepThemInAFieldOfTheirOwn)
{
    // What is no slug and short version text is left out; other keys stay as they were.
    const auto record = settings::parse (R"({"server": "http://a", "declinedVersions": {"gate": "1.3.0", "../x": "1.0",
                                             "long": ")" + juce::String::repeatedString ("9", 200) + R"(", "n": 5}})");
    // A bad entry costs only itself: the server and the good "gate" entry in the same text must
    // still be read.
    EXPECT_EQ (record.server, "http://a");
    EXPECT_EQ (record.declinedVersions.versionFor ("gate"), "1.3.0");
    EXPECT_EQ (record.declinedVersions.versionFor ("../x"), "");
    EXPECT_EQ (record.declinedVersions.versionFor ("long"), "");
    EXPECT_EQ (record.declinedVersions.versionFor ("n"), "");

    const auto again = settings::parse (settings::serialise (record));
    EXPECT_TRUE (again.declinedVersions == record.declinedVersions);

    // Nothing declined: the file looks as it did before the field existed.
    EXPECT_FALSE (settings::serialise (settings::Record()).contains ("declinedVersions"));
}

TEST (DeclinedVersions, ADeclineIsSavedAndHoldsAfterARestart)
{
    ScopedTestHome home;

    // Sets the installed fields by hand, so no detection run and no bundle on disk is needed. Only
    // the latest version differs between calls.
    auto gate = [] (const char* latest) {
        Product p;
        p.slug = "gate";
        p.name = "Gate";
        p.kind = "plugin";
        p.bundle = "Gate.vst3";
        p.installed = true;
        p.installedVersion = "1.2.0";
        p.latestVersion = latest;
        return std::vector<Product> { p };
    };

    {
        Store store;
        store.setProducts (gate ("1.3.0"));
        // Without this check the next expectation could pass for a product that never had an
        // update.
        ASSERT_TRUE (store.findProduct ("gate")->hasUpdate());
        store.declineUpdate ("gate");
        EXPECT_FALSE (store.findProduct ("gate")->hasUpdate());
        EXPECT_EQ (store.countUpdates(), 0);
    }

    EXPECT_EQ (settings::parse (readOutsideText (settings::file(), outsideCaps::settings)).declinedVersions.versionFor ("gate"),
               "1.3.0");

    // A new Store starts with no memory of the call above, so a silent 1.3.0 here shows that the
    // decline was loaded.
    Store store;
    store.setProducts (gate ("1.3.0"));
    EXPECT_FALSE (store.findProduct ("gate")->hasUpdate());
    store.setProducts (gate ("1.4.0"));
    EXPECT_TRUE (store.findProduct ("gate")->hasUpdate());
}
