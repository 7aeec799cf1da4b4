/*
 * Turns the service's JSON answer into Product values and keeps that answer on disk. readProducts
 * walks the "products" array, builds each product with productFrom and drops those whose names
 * could not serve as file names. In the other direction cacheText writes a juce::var as text
 * through the recursive writeValue, and readCacheFile parses such a file back under a byte cap.
 * The validators live in a second file tied to the cache file by its length, so they count only
 * while the cache file has the size they were written for. Their write goes through replaceFile,
 * which swaps a finished file into place.
 */
#include "store/CatalogueFiles.h"
#include "store/ActivityLog.h"
#include "store/ApiClient.h"
#include "store/DataFolders.h"
#include "store/OutsideFiles.h"
#include "base/UntrustedJson.h"
#include "store/Text.h"
#include "base/TextDecoding.h"

// The catalogue's cache file and the reading of the service's list.

namespace catalogue
{
    static Product productFrom (const juce::var& item, bool withRelease)
    {
        // A missing key gives a void var, whose text is empty, so an absent field becomes an empty
        // string and not an error.
        auto text = [&item] (const char* key) { return item[key].toString(); };

        Product p;
        p.slug = text ("slug");
        p.name = text ("name");
        p.kind = text ("kind");
        p.category = text ("category");
        p.tagline = text ("tagline");
        p.description = text ("description");
        p.bundle = text ("bundle");
        p.installArgs = text ("install_args");
        p.bannerUrl = text ("banner");

        // Optional: the LV2 bundle the plug-in's package carries beside its VST3 one. A name
        // that is not a plain "*.lv2" folder name is left out, and the product is VST3 only.
        if (const auto lv2 = text ("lv2_bundle"); p.kind == "plugin" && lv2.endsWith (".lv2") && lv2.length() > 4
                                                  && isPlainFileName (lv2))
            p.lv2Bundle = lv2;

        auto latest = item["latest"];

        // An absent or null "latest", or one that is no object, leaves the release fields at
        // Product's defaults, just as withRelease false does.
        if (withRelease && latest.getDynamicObject() != nullptr)
        {
            p.latestVersion = latest["version"].toString();
            p.releaseNotes = latest["notes"].toString();
            p.package = latest["package"].toString();
            p.size = wholeNumberOr (latest["size"], 0); // past int64: unknown
        }

        return p;
    }

    std::vector<Product> readProducts (const juce::var& answer, bool withRelease)
    {
        std::vector<Product> list;

        // An answer that is no object, or whose "products" is missing or not an array, gives an
        // empty list, which the caller cannot tell from an empty catalogue.
        if (auto* items = answer["products"].getArray())
        {
            list.reserve ((size_t) items->size());

            for (auto& item : *items)
            {
                // One product with an escaped NUL, or bytes that are not UTF-8, is left out, not the whole list.
                if (holdsEscapedNul (item))
                    continue;

                auto p = productFrom (item, withRelease);

                // Slug and bundle name files and folders later on (banner cache,
                // staging, the bundle in the VST3 folder, backups): never a path.
                if (isPlainFileName (p.slug) && isPlainFileName (p.bundle))
                    list.push_back (std::move (p));
            }
        }

        return list;
    }

    namespace
    {
        void writeIndent (juce::MemoryOutputStream& out, int depth)
        {
            out << "\r\n";

            for (int i = 0; i < depth; ++i)
                out << "  ";
        }

        void writeString (juce::MemoryOutputStream& out, const juce::String& text)
        {
            out << '"';

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
            {
                // The pointer advances by whole characters, not bytes; start keeps the character's
                // first byte so that the default case can copy its UTF-8 sequence unchanged.
                const auto start = p;
                const auto c = p.getAndAdvance();

                switch (c)
                {
                    case '"':  out << "\\\""; break;
                    case '\\': out << "\\\\"; break;
                    case '\n': out << "\\n"; break;
                    case '\r': out << "\\r"; break;
                    case '\t': out << "\\t"; break;

                    default:
                        // Control characters, and the marker an escaped NUL was read as, go back as the escapes they came as.
                        if (c < 0x20 || c == escapedNulMarker)
                            out << "\\u" << juce::String::toHexString ((int) (c == escapedNulMarker ? 0 : c)).paddedLeft ('0', 4);
                        else
                            out.write (start.getAddress(), (size_t) (p.getAddress() - start.getAddress()));

                        break;
                }
            }

            out << '"';
        }

        // Recurses through nested values. depth is the indentation of the line the value starts
        // on: members go to depth + 1 and the closing bracket back to depth. For {"a": [1]} from
        // depth 0, "a" gets two spaces, the 1 four and the "]" two.
        void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int depth)
        {
            if (value.isString())
            {
                writeString (out, value.toString());
            }
            else if (auto* object = value.getDynamicObject())
            {
                const auto& properties = object->getProperties();

                if (properties.isEmpty())
                {
                    out << "{}";
                    return;
                }

                out << '{';

                for (int i = 0; i < properties.size(); ++i)
                {
                    writeIndent (out, depth + 1);
                    writeString (out, properties.getName (i).toString());
                    out << ": ";
                    writeValue (out, properties.getValueAt (i), depth + 1);

                    // No comma follows the last member, since strict JSON refuses one there.
                    if (i + 1 < properties.size())
                        out << ',';
                }

                writeIndent (out, depth);
                out << '}';
            }
            else if (auto* items = value.getArray())
            {
                if (items->isEmpty())
                {
                    out << "[]";
                    return;
                }

                out << '[';

                for (int i = 0; i < items->size(); ++i)
                {
                    writeIndent (out, depth + 1);
                    writeValue (out, items->getReference (i), depth + 1);

                    if (i + 1 < items->size())
                        out << ',';
                }

                writeIndent (out, depth);
                out << ']';
            }
            else
            {
                // Numbers, true, false and null as JUCE writes them.
                out << juce::JSON::toString (value, true, 15);
            }
        }
    }

    juce::String cacheText (const juce::var& answer)
    {
        // 64 KiB is only the first allocation; the stream grows for a longer answer.
        juce::MemoryOutputStream out (1 << 16);
        writeValue (out, answer, 0);
        out << "\r\n";
        return out.toUTF8();
    }

    juce::var readCacheFile (const juce::File& file, juce::int64 maxBytes)
    {
        // The same cap bounds both the read and the parser. A read that yields nothing becomes a
        // void var, so callers need no separate error path: isObject() is then false and a lookup
        // by key gives void.
        const auto bytes = readOutsideBytes (file, maxBytes);
        return bytes ? parseUntrustedJson (bytes->getData(), bytes->getSize(), (size_t) maxBytes) : juce::var();
    }

    juce::File validatorsFile()
    {
        return cacheFolder().getChildFile ("catalogo-validadores.json");
    }

    Validators readValidators()
    {
        // The default of -1 below equals no file size, so a missing or unreadable "bytes" discards
        // the validators too. Written for a cache of 5000 bytes, they are dropped once it has
        // 5001.
        const auto json = readCacheFile (validatorsFile(), 64 * 1024);

        // Validators of another cache file would keep the wrong list on a 304.
        if (! json.isObject() || wholeNumberOr (json["bytes"], -1) != cacheFile().getSize())
            return {};

        return { json["etag"].toString(), json["last_modified"].toString() };
    }

    bool writeValidators (const Validators& validators, juce::int64 cacheBytes)
    {
        // The var made from this object below takes it over by reference count, so it must not be
        // deleted by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty ("etag", validators.etag);
        object->setProperty ("last_modified", validators.lastModified);
        object->setProperty ("bytes", cacheBytes);
        const auto text = cacheText (juce::var (object));
        // The byte count leaves out the terminating null, so the file ends with its CR LF.
        return replaceFile (validatorsFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    bool replaceFile (const juce::File& target, const void* data, size_t size)
    {
        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

        {
            // The stream lives in a block of its own so that it is closed before the swap; Windows
            // would normally refuse to move a file that is still open. A return from inside leaves
            // the target as it was, and the TemporaryFile removes its file when destroyed.
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (data, size))
                return false;

            // Writes are buffered, so a full disk may show only at the flush; the status is
            // therefore asked for after it.
            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }

    juce::File cacheFile()
    {
        return cacheFolder().getChildFile ("catalogo.json");
    }

    juce::File bannerFolder()
    {
        return cacheFolder().getChildFile ("cache");
    }
}
