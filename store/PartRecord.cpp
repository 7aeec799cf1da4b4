/*
 * Keeps a small JSON file beside a download's part file and picks the validator stored in it.
 * write and read share the same three keys, and read checks what it gets back, so a damaged file
 * counts as no record.
 */
#include "store/PartRecord.h"
#include "store/ApiClient.h"
#include "store/DurableFiles.h"
#include "store/OutsideFiles.h"

namespace partrecord
{
    juce::File fileFor (const juce::File& part)
    {
        return part.getSiblingFile (part.getFileName() + ".json");
    }

    std::optional<PartRecord> read (const juce::File& part)
    {
        const auto json = readOutsideJson (fileFor (part), 64 * 1024);
        PartRecord r;
        r.sha256 = json["sha256"].toString();
        r.size = wholeNumberOr (json["size"], -1);
        r.validator = json["validator"].toString();

        // A SHA-256 in hex has 64 characters, and a size of -1 stands for one that could not be
        // read; 0 is accepted. A line break in the validator would end the header it is sent back
        // in.
        if (r.sha256.length() != 64 || r.size < 0 || r.validator.isEmpty() || r.validator.containsAnyOf ("\r\n"))
            return std::nullopt;

        return r;
    }

    bool write (const juce::File& part, const PartRecord& record)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("sha256", record.sha256);
        object->setProperty ("size", record.size);
        object->setProperty ("validator", record.validator);
        return replaceFileDurably (fileFor (part), juce::JSON::toString (juce::var (object)));
    }

    juce::String validatorOf (const juce::String& etag, const juce::String& lastModified)
    {
        // A weak tag may not be used with If-Range.
        if (etag.isNotEmpty() && ! etag.startsWith ("W/"))
            return etag;

        return lastModified;
    }
}
