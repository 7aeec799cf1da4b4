#include "store/DurableFiles.h"
#include "platform/Platform.h"

bool publishFileDurably (const juce::File& finished, const juce::File& destination)
{
    const auto folder = destination.getParentDirectory();

    if (! platform::flushToDisk (finished) || ! platform::flushToDisk (finished.getParentDirectory()))
        return false;

    // rename(2) replaces the destination in one step.
    if (! finished.replaceFileIn (destination))
        return false;

    // The new file is whole on the disk already: an entry that does not reach it
    // leaves the old file after a power cut, which the promise allows.
    (void) platform::flushToDisk (folder);
    return true;
}

bool replaceFileDurably (const juce::File& file, const juce::String& text)
{
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".tmp-" + juce::Uuid().toString().substring (0, 8));
    bool written = false;

    {
        juce::FileOutputStream out (temporary);

        if (out.openedOk())
        {
            out.writeText (text, false, false, nullptr);
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written && publishFileDurably (temporary, file))
        return true;

    temporary.deleteFile();
    return false;
}
