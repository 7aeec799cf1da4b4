#include "platform/Platform.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

namespace platform
{
    void withoutSystemFontScan (const std::function<void()>& createFaces)
    {
        // JUCE scans the folders in $JUCE_FONT_PATH instead of fontconfig's when it
        // is set. A path below /dev/null is never a folder, so the scan finds
        // nothing; the old value comes back at once, before any child process
        // (an installer) could inherit the override.
        static constexpr const char* name = "JUCE_FONT_PATH";
        const auto* old = std::getenv (name);
        const bool hadValue = old != nullptr;
        const std::string previous = hadValue ? old : "";

        ::setenv (name, "/dev/null/no-system-fonts", 1);
        createFaces();

        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character, bool bold)
    {
        // fontconfig reads its configuration and caches once, on the first glyph
        // that no embedded font has; the library is not safe across threads.
        static std::mutex lock;
        const std::lock_guard<std::mutex> hold (lock);

        juce::Array<juce::File> files;

        if (FcInit() == FcFalse)
            return files;

        auto* pattern = FcPatternCreate();
        auto* wanted = FcCharSetCreate();

        if (pattern == nullptr || wanted == nullptr)
        {
            if (pattern != nullptr)  FcPatternDestroy (pattern);
            if (wanted != nullptr)   FcCharSetDestroy (wanted);
            return files;
        }

        FcCharSetAddChar (wanted, (FcChar32) character);
        FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));

        if (bold)
            FcPatternAddInteger (pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;

        if (auto* fonts = FcFontSort (nullptr, pattern, FcTrue, nullptr, &result))
        {
            for (int i = 0; i < fonts->nfont; ++i)
            {
                auto* font = fonts->fonts[i];
                FcChar8* path = nullptr;
                FcCharSet* has = nullptr;
                int index = 0;

                if (FcPatternGetString (font, FC_FILE, 0, &path) != FcResultMatch || path == nullptr)
                    continue;

                // Only the first face of a collection can be loaded from its bytes.
                if (FcPatternGetInteger (font, FC_INDEX, 0, &index) == FcResultMatch && index != 0)
                    continue;

                if (FcPatternGetCharSet (font, FC_CHARSET, 0, &has) != FcResultMatch
                     || FcCharSetHasChar (has, (FcChar32) character) == FcFalse)
                    continue;

                juce::File file (juce::String::fromUTF8 (reinterpret_cast<const char*> (path)));

                if (file.existsAsFile() && ! files.contains (file))
                    files.add (file);
            }

            FcFontSetDestroy (fonts);
        }

        FcCharSetDestroy (wanted);
        FcPatternDestroy (pattern);
        return files;
    }
}
