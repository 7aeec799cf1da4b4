#include "platform/Platform.h"

namespace platform
{
    bool openInFileManager (const juce::File& item)
    {
        if (item.getFullPathName().isEmpty() || ! item.exists())
            return false;

        const auto folder = item.isDirectory() ? item : item.getParentDirectory();

        // Paths come from the catalogue and from desktop entries, so they go to
        // xdg-open as an argument vector: quotes or "$(...)" in a name stay text.
        // No share of our console either: the test runs' output stays ours.
        return startDetached (juce::StringArray ("xdg-open", folder.getFullPathName()), true);
    }
}
