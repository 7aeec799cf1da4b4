/*
 * Carries each cached picture's address, HTTP validators and byte count from one run to the next.
 * The constructor loads the JSON into a map, forPicture answers from that map and keep updates it.
 * What keep changes lives only in memory until save writes the whole map back.
 */
#include "store/BannerValidators.h"
#include "store/CatalogueFiles.h"

BannerValidators::BannerValidators (const juce::File& folder)
    : file (folder.getChildFile ("validadores.json"))
{
    // About 200 bytes a picture.
    const auto json = catalogue::readCacheFile (file, 64 * 1024 * 1024);

    if (auto* object = json.getDynamicObject())
    {
        for (auto& property : object->getProperties())
        {
            const auto& v = property.value;
            // An item without a usable byte count gets -1, which no file size equals, so
            // forPicture never matches it.
            entries[property.name.toString()] = { v["url"].toString(), { v["etag"].toString(), v["last_modified"].toString() },
                                                  wholeNumberOr (v["bytes"], -1) };
        }
    }
}

Validators BannerValidators::forPicture (const juce::String& slug, const juce::String& url, const juce::File& picture) const
{
    const auto it = entries.find (slug);

    // A 304 would keep the file on disk: it must be the very picture the validators describe.
    if (it == entries.end() || it->second.url != url || it->second.bytes != picture.getSize() || ! picture.existsAsFile())
        return {};

    return it->second.validators;
}

void BannerValidators::keep (const juce::String& slug, const juce::String& url, const Validators& validators, juce::int64 bytes)
{
    // A new slug starts with bytes at -1, so its first picture differs below and is recorded.
    auto& entry = entries[slug];

    if (entry.url == url && entry.bytes == bytes && entry.validators.etag == validators.etag
        && entry.validators.lastModified == validators.lastModified)
        return;

    entry = { url, validators, bytes };
    changed = true;
}

bool BannerValidators::save()
{
    if (! changed)
        return true;

    auto* root = new juce::DynamicObject();

    for (auto& [slug, entry] : entries)
    {
        // With neither validator there is nothing to ask with, so the slug drops out of the file.
        if (entry.validators.isEmpty())
            continue;

        auto* item = new juce::DynamicObject();
        item->setProperty ("url", entry.url);
        item->setProperty ("etag", entry.validators.etag);
        item->setProperty ("last_modified", entry.validators.lastModified);
        item->setProperty ("bytes", entry.bytes);
        // The var holds a counted reference to item, which frees it along with root.
        root->setProperty (slug, juce::var (item));
    }

    const auto text = catalogue::cacheText (juce::var (root));
    changed = false;
    return catalogue::replaceFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
