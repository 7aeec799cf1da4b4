/*
 * Keeps decoded pictures within a byte budget by pairing a recency list with a map whose entries
 * point back into it; both change together with the byte total.
 */
#include "store/BannerCache.h"

size_t BannerCache::bytesOf (const juce::Image& picture)
{
    if (! picture.isValid())
        return 0;

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    return (size_t) data.lineStride * (size_t) data.height;
}

juce::Image BannerCache::get (const juce::String& slug)
{
    auto it = entries.find (slug);

    if (it == entries.end())
        return {};

    // Splicing relinks the node, so the iterator stored in the entry stays valid.
    order.splice (order.begin(), order, it->second.place);
    return it->second.picture;
}

void BannerCache::put (const juce::String& slug, const juce::Image& picture)
{
    // Takes the old bytes off the total first; emplace would not overwrite an existing entry.
    remove (slug);

    if (! picture.isValid())
        return;

    order.push_front (slug);
    const auto bytes = bytesOf (picture);
    entries.emplace (slug, Entry { picture, bytes, order.begin() });
    held += bytes;

    while (held > budget && order.size() > 1)
        remove (order.back());
}

void BannerCache::remove (const juce::String& slug)
{
    auto it = entries.find (slug);

    if (it == entries.end())
        return;

    held -= it->second.bytes;
    order.erase (it->second.place);
    // Erased by iterator: put passes order.back(), so slug may have died with its list node.
    entries.erase (it);
}

void BannerCache::clear()
{
    entries.clear();
    order.clear();
    held = 0;
}

void BannerCache::removeIf (const std::function<bool (const juce::String&)>& pick)
{
    for (auto it = order.begin(); it != order.end();)
    {
        // Copied and stepped past first, because remove erases this node.
        const auto slug = *it++;

        if (pick (slug))
            remove (slug);
    }
}
