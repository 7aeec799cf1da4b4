#include "store/Product.h"
#include "store/Versions.h"

#include <gtest/gtest.h>

TEST (Versions, CompareTable)
{
    struct Case { const char* a; const char* b; int expected; };

    // Components compare as numbers, so "1.10" beats "1.9" because 10 is more than 9. Missing or
    // empty ones count as 0: "1..2" is 1, 0, 2.
    const Case cases[] = {
        { "1.2",        "1.2.0",   0 },
        { "1.10",       "1.9",     1 },
        { "1.9",        "1.10",   -1 },
        { "2.0-beta",   "2.0",     0 },
        { "1.0",        "?",       1 },   // "?" reads as 0
        { "0.0",        "?",       0 },
        { "v2",         "0",       0 },   // a leading letter makes the component 0
        { " 1.0 ",      "1",       0 },
        { "1.0.10",     "1.0.9",   1 },
        { "",           "0",       0 },
        { "1..2",       "1.0.2",   0 },
        { "1.-1",       "1.0.1",   0 },   // "-" separates, so no negative components
        { "3a.1",       "3.1",     0 },   // digits up to the first other character
        { " +4",        "4",       0 },
        { "99999999999999999999", "1", 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST (Versions, HasUpdateNeedsInstalledAndANewerPublishedVersion)
{
    Product p;
    p.latestVersion = "1.1";
    p.installedVersion = "1.0";
    EXPECT_FALSE (p.hasUpdate());

    p.installed = true;
    EXPECT_TRUE (p.hasUpdate());

    // "?" reads as 0, so 1.1 is newer; an empty published version offers nothing.
    p.installedVersion = "?";
    EXPECT_TRUE (p.hasUpdate());

    p.latestVersion = "";
    EXPECT_FALSE (p.hasUpdate());
}

// A system's bundle of unknown version is installed without an update; in the user's
// own folder an unknown version still is one (a bundle Vessa did not install).
TEST (Versions, AnUnknownVersionOfTheSystemsBundleIsNoUpdate)
{
    const struct { bool systemWide; const char* installed; bool update; } cases[] = {
        { true, "?", false }, { true, "", false }, { true, "1.0", true }, { true, "1.1", false },
        { false, "?", true }, { false, "", true },
    };

    for (const auto& c : cases)
    {
        Product p;
        p.installed = true;
        p.latestVersion = "1.1";
        p.installedVersion = c.installed;
        p.systemWide = c.systemWide;
        EXPECT_EQ (p.hasUpdate(), c.update) << c.systemWide << " '" << c.installed << "'";
    }
}
