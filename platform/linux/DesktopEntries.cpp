/*
 * Builds a list of applications from the .desktop files of the desktop entry folders.
 * scanDesktopEntries finds and orders the files, then hands the text of one at a time to
 * parseDesktopEntry, which works on that text alone. The parser picks out five keys and passes
 * their values through unescape, and an entry left without a name is dropped from the list.
 * Nothing is kept between calls, so each scan reads the folders afresh.
 */
#include "platform/Platform.h"
#include "store/TextDecoding.h"

#include <algorithm>

// Installed applications as their desktop entries describe them: the Linux form
// of the uninstall list. Only the [Desktop Entry] group is read.

namespace platform
{
    namespace
    {
        // Longer values read as empty, as an oversized uninstall value would.
        constexpr int largestValueBytes = 4096;

        // The string escapes of the desktop entry format.
        juce::String unescape (const juce::String& raw)
        {
            juce::String out;
            out.preallocateBytes (raw.getNumBytesAsUTF8());

            for (auto p = raw.getCharPointer(); ! p.isEmpty();)
            {
                auto c = p.getAndAdvance();

                // Each pair is consumed whole, so \\s gives a backslash and an s, not a space. A
                // lone backslash at the very end has no partner and is kept as it is.
                if (c == '\\' && ! p.isEmpty())
                {
                    auto next = p.getAndAdvance();

                    switch (next)
                    {
                        case 's':  out << ' ';  break;
                        case 'n':  out << '\n'; break;
                        case 't':  out << '\t'; break;
                        case 'r':  out << '\r'; break;
                        case '\\': out << '\\'; break;
                        default:   out << '\\' << juce::String::charToString (next); break;
                    }
                }
                else
                {
                    out << juce::String::charToString (c);
                }
            }

            return out;
        }
    }

    DesktopEntry parseDesktopEntry (const juce::String& text)
    {
        DesktopEntry entry;
        juce::String path;
        bool inGroup = false, seenGroup = false;
        bool haveName = false, haveVersion = false, haveUninstall = false, haveLocation = false, havePath = false;

        for (auto& rawLine : juce::StringArray::fromLines (text))
        {
            // Trimmed before unescaping, so a trailing space written as \s survives.
            auto line = rawLine.trimEnd();

            if (line.isEmpty() || line.startsWithChar ('#'))
                continue;

            if (line.startsWithChar ('['))
            {
                // The first [Desktop Entry] group only; any other group ends it.
                if (inGroup)
                    break;

                inGroup = (line == "[Desktop Entry]" && ! seenGroup);
                seenGroup = seenGroup || inGroup;
                continue;
            }

            if (! inGroup)
                continue;

            auto equals = line.indexOfChar ('=');

            // Skips lines without an equals sign (-1) and lines with nothing before it (0).
            if (equals <= 0)
                continue;

            auto key = line.substring (0, equals).trim();
            // Only the first equals sign splits: X-UninstallString=app --mode=x keeps app --mode=x
            // as its value.
            auto rawValue = line.substring (equals + 1).trimStart();

            // Of duplicate keys the first counts; localised keys such as Name[pt_BR] are other keys.
            auto take = [&] (bool& have, juce::String& field)
            {
                if (have)
                    return;

                // Set before the size check, so a first value that is too long still shuts out a
                // later duplicate and the field stays empty.
                have = true;

                if (rawValue.getNumBytesAsUTF8() <= (size_t) largestValueBytes)
                    field = unescape (rawValue);
            };

            if (key == "Name")                    take (haveName, entry.displayName);
            else if (key == "X-DisplayVersion")   take (haveVersion, entry.displayVersion);
            else if (key == "X-UninstallString")  take (haveUninstall, entry.uninstallString);
            else if (key == "X-InstallLocation")  take (haveLocation, entry.installLocation);
            else if (key == "Path")               take (havePath, path);
        }

        // Also reached when X-InstallLocation was there but empty or too long.
        if (entry.installLocation.isEmpty())
            entry.installLocation = path;

        return entry;
    }

    std::vector<DesktopEntry> scanDesktopEntries()
    {
        std::vector<DesktopEntry> entries;

        for (auto& folder : desktopEntryFolders())
        {
            if (! folder.isDirectory())
                continue;

            auto files = folder.findChildFiles (juce::File::findFiles, false, "*.desktop");

            // The file system returns names in no fixed order; sorting keeps the list the same
            // from one scan to the next. Folders keep their own order, so the sort is within one
            // folder only.
            std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
            {
                return a.getFileName().compare (b.getFileName()) < 0;
            });

            for (auto& file : files)
            {
                auto entry = parseDesktopEntry (loadTextFile (file));

                if (entry.displayName.isNotEmpty())
                    entries.push_back (std::move (entry));
            }
        }

        return entries;
    }
}
