#include "common/TestSupport.h"
#include "store/Catalogue.h"
#include "store/DataFolders.h"
#include "store/Store.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

TEST (DataFolders, WhatCanBeFetchedAgainLivesInTheCacheHome)
{
    ScopedTestHome home;
    const auto cache = home.cacheHome().getChildFile ("Zelvor Labs Vessa");
    const auto data = home.dataHome().getChildFile ("Zelvor Labs Vessa");

    EXPECT_EQ (cacheFolder(), cache);
    EXPECT_TRUE (cache.isDirectory());
    EXPECT_EQ (catalogue::cacheFile(), cache.getChildFile ("catalogo.json"));
    EXPECT_EQ (catalogue::bannerFolder(), cache.getChildFile ("cache"));

    // What cannot be fetched again stays with the user's data.
    EXPECT_EQ (sharedDataFolder(), data);
}

#if JUCE_WINDOWS
// On Windows the caches belong in the machine-wide data folder itself: the start-up
// clean-up of older Linux layouts must leave them alone there.
TEST (DataFolders, StartUpKeepsTheCachesThatLiveInTheDataFolder)
{
    ScopedTestHome home;
    ASSERT_EQ (cacheFolder(), sharedDataFolder());
    ASSERT_TRUE (catalogue::cacheFile().replaceWithText ("{}"));
    ASSERT_TRUE (catalogue::bannerFolder().getChildFile ("b.png").create().wasOk());

    removeOldCaches();
    EXPECT_TRUE (catalogue::cacheFile().existsAsFile());
    EXPECT_TRUE (catalogue::bannerFolder().getChildFile ("b.png").existsAsFile());
}
#else
TEST (DataFolders, StartUpRemovesTheOldCachesFromTheDataFolderOnly)
{
    ScopedTestHome home;
    const auto data = home.dataHome().getChildFile ("Zelvor Labs Vessa");
    const auto elsewhere = home.root().getChildFile ("elsewhere");

    ASSERT_TRUE (data.getChildFile ("cache/gate.png").create());
    ASSERT_TRUE (data.getChildFile ("downloads/gate-1.0.0.zip").create());
    ASSERT_TRUE (data.getChildFile ("catalogo.json").replaceWithText ("{}"));
    ASSERT_TRUE (data.getChildFile ("backup/gate/Gate.vst3/x").create());
    ASSERT_TRUE (data.getChildFile ("vessa.log").replaceWithText ("linha\r\n"));
    ASSERT_TRUE (catalogue::cacheFile().replaceWithText ("{\"products\":[]}"));

    {
        Store store;

        EXPECT_FALSE (data.getChildFile ("cache").exists());
        EXPECT_FALSE (data.getChildFile ("downloads").exists());
        EXPECT_FALSE (data.getChildFile ("catalogo.json").exists());
        EXPECT_TRUE (data.getChildFile ("backup/gate/Gate.vst3/x").existsAsFile());
        EXPECT_TRUE (data.getChildFile ("vessa.log").existsAsFile());
        EXPECT_TRUE (catalogue::cacheFile().existsAsFile());
    }

    // A link under an old cache's name was not made by the client: neither it nor what it points at goes.
    ASSERT_TRUE (elsewhere.getChildFile ("keep.txt").create());
    ASSERT_TRUE (elsewhere.createSymbolicLink (data.getChildFile ("downloads"), false));

    {
        Store store;
        EXPECT_TRUE (data.getChildFile ("downloads").isSymbolicLink());
        EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());
    }
}
#endif
