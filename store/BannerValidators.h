#pragma once

#include "store/ApiClient.h"

#include <unordered_map>

/** The validators of the cached banner pictures, one file for all of them beside the
    pictures, so an unchanged picture is asked for with If-None-Match / If-Modified-Since
    and costs a 304. Used by one background thread at a time. */
class BannerValidators
{
public:
    /** Reads what was kept in the folder (nothing when the file is missing or damaged). */
    explicit BannerValidators (const juce::File& folder);

    /** The validators to ask with: empty unless they were kept for this address and the
        cached picture still has the size it had then. */
    Validators forPicture (const juce::String& slug, const juce::String& url, const juce::File& picture) const;

    /** Keeps the validators of a picture of `bytes` bytes now cached from this address. */
    void keep (const juce::String& slug, const juce::String& url, const Validators& validators, juce::int64 bytes);

    /** Writes the file again when something changed; false when it could not. */
    [[nodiscard]] bool save();

private:
    struct Entry
    {
        juce::String url;
        Validators validators;
        juce::int64 bytes = -1;
    };

    juce::File file;
    std::unordered_map<juce::String, Entry> entries;
    bool changed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BannerValidators)
};
