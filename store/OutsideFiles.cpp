/*
 * Reads files through the platform's door and turns their bytes into text or JSON. Whole-file
 * readers share readOutsideBytes, while the head reader calls the door itself because it needs
 * another cap mode. Refusals reach the log through a reporter registered during static
 * initialisation.
 */
#include "store/OutsideFiles.h"
#include "store/ActivityLog.h"
#include "store/Text.h"
#include "base/TextDecoding.h"
#include "base/UntrustedJson.h"

namespace
{
    // Every refusal of the door, wherever in the program it happened, names the file in the log.
    const bool reporterInstalled = [] {
        platform::setOutsideRefusalReporter ([] (const juce::File& file, platform::OutsideRefusal refusal, juce::int64 cap) {
            appendLog (utf8 ("arquivo recusado: ") + escapeControls (file.getFullPathName()) + " ("
                       + describeOutsideRefusal (refusal, cap) + ")");
        });
        return true;
    }();
}

juce::String describeOutsideRefusal (platform::OutsideRefusal refusal, juce::int64 cap)
{
    using R = platform::OutsideRefusal;

    switch (refusal)
    {
        case R::none:           return {};
        case R::missing:        return utf8 ("não existe");
        case R::link:           return utf8 ("é um link");
        case R::notRegular:     return utf8 ("não é um arquivo comum");
        case R::foreignOwner:   return utf8 ("pertence a outro usuário");
        // Only this case uses the cap: 4096 ends in "limite de 4096 bytes".
        case R::tooLarge:       return utf8 ("maior que o limite de ") + juce::String (cap) + " bytes";
        case R::unreadable:     return utf8 ("não pôde ser lido");
    }

    return {};
}

std::optional<juce::MemoryBlock> readOutsideBytes (const juce::File& file, juce::int64 maxBytes)
{
    juce::ignoreUnused (reporterInstalled);
    auto read = platform::readOutsideFile (file, maxBytes);

    if (! read.wasRead())
        return {};

    // A member is not moved implicitly on return; without std::move the whole block would be
    // copied.
    return std::move (read.bytes);
}

juce::String readOutsideText (const juce::File& file, juce::int64 maxBytes)
{
    const auto bytes = readOutsideBytes (file, maxBytes);
    // Callers cannot tell an empty file from a refused one here.
    return bytes ? textFromBytes (bytes->getData(), bytes->getSize()) : juce::String();
}

juce::String readOutsideTextHead (const juce::File& file, int maxBytes)
{
    juce::ignoreUnused (reporterInstalled);
    const auto read = platform::readOutsideFile (file, maxBytes, platform::OutsideCap::readHead);

    // With a cap of 0, the comparison below would take an empty read for a full one.
    if (! read.wasRead() || maxBytes <= 0)
        return {};

    // The flag tells that the cap was filled, so the text may stop inside a character: with a cap
    // of 4096, 4096 bytes give true and 4095 false.
    return textFromHead (read.bytes.getData(), read.bytes.getSize(), (int) read.bytes.getSize() == maxBytes);
}

juce::var readOutsideJson (const juce::File& file, juce::int64 maxBytes)
{
    const auto bytes = readOutsideBytes (file, maxBytes);
    return bytes ? parseUntrustedJson (bytes->getData(), bytes->getSize(), (size_t) maxBytes) : juce::var();
}
