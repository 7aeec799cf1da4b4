#include "store/BannerCache.h"

#include <gtest/gtest.h>

namespace
{
    // 10 x 10 ARGB: 400 bytes each.
    juce::Image square()
    {
        return juce::Image (juce::Image::ARGB, 10, 10, true);
    }
}

TEST (BannerCache, KeepsTheMostRecentlyUsedWithinItsBudget)
{
    BannerCache cache (1200);
    ASSERT_EQ (BannerCache::bytesOf (square()), 400u);

    cache.put ("a", square());
    cache.put ("b", square());
    cache.put ("c", square());
    EXPECT_EQ (cache.bytesHeld(), 1200u);

    // A use moves "a" to the front, so "b" is the one that goes for "d".
    EXPECT_TRUE (cache.get ("a").isValid());
    cache.put ("d", square());

    EXPECT_TRUE (cache.contains ("a"));
    EXPECT_FALSE (cache.contains ("b"));
    EXPECT_TRUE (cache.contains ("c"));
    EXPECT_TRUE (cache.contains ("d"));
    EXPECT_EQ (cache.bytesHeld(), 1200u);
    EXPECT_FALSE (cache.get ("b").isValid());

    // contains() is no use: "c" is now the oldest.
    cache.put ("e", square());
    EXPECT_FALSE (cache.contains ("c"));
    EXPECT_EQ (cache.size(), 3);
}

TEST (BannerCache, ReplacingRemovingAndPicturesLargerThanTheBudget)
{
    BannerCache cache (1000);

    cache.put ("a", square());
    cache.put ("a", juce::Image (juce::Image::ARGB, 20, 10, true));
    EXPECT_EQ (cache.size(), 1);
    EXPECT_EQ (cache.bytesHeld(), 800u) << "a replaced picture no longer counts";
    EXPECT_EQ (cache.get ("a").getWidth(), 20);

    // The newest always stays, even alone over the budget; everything else goes for it.
    cache.put ("big", juce::Image (juce::Image::ARGB, 40, 40, true));
    EXPECT_EQ (cache.size(), 1);
    EXPECT_TRUE (cache.contains ("big"));
    EXPECT_EQ (cache.bytesHeld(), 6400u);

    cache.put ("none", juce::Image());
    EXPECT_FALSE (cache.contains ("none")) << "an invalid picture is not held";

    cache.remove ("big");
    cache.remove ("never held");
    EXPECT_EQ (cache.bytesHeld(), 0u);
    EXPECT_EQ (cache.size(), 0);

    cache.put ("b", square());
    cache.put ("c", square());
    cache.removeIf ([] (const juce::String& slug) { return slug == "b"; });
    EXPECT_FALSE (cache.contains ("b"));
    EXPECT_TRUE (cache.contains ("c"));
    EXPECT_EQ (cache.bytesHeld(), 400u);

    cache.clear();
    EXPECT_EQ (cache.bytesHeld(), 0u);
    EXPECT_FALSE (cache.get ("c").isValid());
}
