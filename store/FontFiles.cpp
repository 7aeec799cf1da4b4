#include "store/FontFiles.h"
#include "store/OutsideFiles.h"

namespace fontfiles
{
    juce::MemoryBlock read (const juce::File& fontFile)
    {
        // Font packages often link a face from another folder; the path itself comes
        // from the system's font list, so its links are followed, a few deep.
        auto target = fontFile;

        for (int i = 0; i < 8 && target.isSymbolicLink(); ++i)
            target = target.getLinkedTarget();

        auto data = readOutsideBytes (target, outsideCaps::font);
        return data ? std::move (*data) : juce::MemoryBlock();
    }
}
