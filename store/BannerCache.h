#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <list>
#include <unordered_map>

/** Decoded banner pictures by product slug, within a budget of bytes: past it the
    pictures used longest ago go first. The one just put in always stays, so a budget
    smaller than one picture still shows the newest. Message thread only. */
class BannerCache
{
public:
    explicit BannerCache (size_t budgetBytes = defaultBudget) : budget (budgetBytes) {}

    /** About a screenful of cards at display scale 2, or five at scale 1. */
    static constexpr size_t defaultBudget = (size_t) 64 * 1024 * 1024;

    /** The picture, made the most recently used; invalid when it is not held. */
    juce::Image get (const juce::String& slug);

    /** Whether the picture is held, without counting as a use. */
    bool contains (const juce::String& slug) const   { return entries.count (slug) != 0; }

    /** Holds the picture (replacing one of the same slug), then drops the least recently
        used ones until the budget is kept. */
    void put (const juce::String& slug, const juce::Image& picture);

    void remove (const juce::String& slug);
    void clear();

    /** Drops the pictures whose slug the predicate picks. */
    void removeIf (const std::function<bool (const juce::String& slug)>& pick);

    size_t bytesHeld() const noexcept                  { return held; }
    size_t getBudget() const noexcept                  { return budget; }
    int size() const noexcept                          { return (int) entries.size(); }

    /** The bytes a decoded picture takes in memory. */
    static size_t bytesOf (const juce::Image& picture);

private:
    struct Entry
    {
        juce::Image picture;
        size_t bytes = 0;
        std::list<juce::String>::iterator place;
    };

    size_t budget, held = 0;
    std::list<juce::String> order;                  // front: most recently used
    std::unordered_map<juce::String, Entry> entries;
};
