#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace platform
{
    // JUCE on Windows asks DirectWrite for a font by name when it needs one; it
    // scans no folders up front.
    void withoutSystemFontScan (const std::function<void()>& createFaces)
    {
        createFaces();
    }

    namespace
    {
        juce::File systemFontsFolder()
        {
            auto windowsFolder = windows::environmentVariable (L"SystemRoot");

            if (windowsFolder.isEmpty() || ! juce::File::isAbsolutePath (windowsFolder))
                windowsFolder = "C:\\Windows";

            return juce::File (windowsFolder).getChildFile ("Fonts");
        }

        // The faces Windows itself falls back on for text, widest coverage first
        // within each script; any other font of the folder comes after them.
        const char* const preferred[] = {
            "segoeui.ttf", "arial.ttf", "tahoma.ttf", "seguisym.ttf", "nirmala.ttf",
            "malgun.ttf", "msyh.ttc", "msgothic.ttc", "ebrima.ttf", "gadugi.ttf", "seguiemj.ttf"
        };

        bool firstFaceHas (FT_Library library, const juce::File& file, juce::juce_wchar character)
        {
            FT_Face face = nullptr;

            if (FT_New_Face (library, file.getFullPathName().toRawUTF8(), 0, &face) != 0)
                return false;

            const bool has = FT_Get_Char_Index (face, (FT_ULong) character) != 0;
            FT_Done_Face (face);
            return has;
        }
    }

    // Only the first face of a collection can be loaded from its bytes, so that is
    // the one asked. Two files are enough: the caller takes the first it can load.
    juce::Array<juce::File> fontFilesFor (juce::juce_wchar character, bool)
    {
        static std::mutex lock;
        const std::lock_guard<std::mutex> hold (lock);

        juce::Array<juce::File> files;
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return files;

        const auto folder = systemFontsFolder();
        juce::Array<juce::File> candidates;

        for (auto* name : preferred)
            candidates.add (folder.getChildFile (name));

        // One level of the system's own font folder, files only: nothing is entered.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.ttf;*.otf;*.ttc", juce::File::findFiles))
            if (! candidates.contains (entry.getFile()))
                candidates.add (entry.getFile());

        for (auto& file : candidates)
        {
            if (file.existsAsFile() && firstFaceHas (library, file, character))
                files.add (file);

            if (files.size() == 2)
                break;
        }

        FT_Done_FreeType (library);
        return files;
    }
}
