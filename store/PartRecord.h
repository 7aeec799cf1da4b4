#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What is kept beside a download's part file so that a later attempt can ask for the
    rest: the ticket it belongs to (digest and size) and the server's validator of the
    file (a strong ETag, or Last-Modified), written durably before the first byte. */
struct PartRecord
{
    juce::String sha256;
    juce::int64 size = -1;
    juce::String validator;
};

namespace partrecord
{
    /** "<part file>.json" beside the part file. */
    juce::File fileFor (const juce::File& part);

    /** The record of a part file; nothing when it is missing, damaged or incomplete. */
    std::optional<PartRecord> read (const juce::File& part);

    /** Writes the record durably; false when it could not. */
    [[nodiscard]] bool write (const juce::File& part, const PartRecord& record);

    /** The validator If-Range can send back: a strong ETag, else Last-Modified, else empty. */
    juce::String validatorOf (const juce::String& etag, const juce::String& lastModified);
}
