#include "platform/linux/InstalledApplications.h"
#include "base/TextDecoding.h"

#include <algorithm>
#include <set>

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
        bool haveHidden = false;
        juce::String hidden;

        for (auto& rawLine : juce::StringArray::fromLines (text))
        {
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

            if (equals <= 0)
                continue;

            auto key = line.substring (0, equals).trim();
            auto rawValue = line.substring (equals + 1).trimStart();

            // Of duplicate keys the first counts; localised keys such as Name[pt_BR] are other keys.
            auto take = [&] (bool& have, juce::String& field)
            {
                if (have)
                    return;

                have = true;

                if (rawValue.getNumBytesAsUTF8() <= (size_t) largestValueBytes)
                    field = unescape (rawValue);
            };

            if (key == "Name")                    take (haveName, entry.displayName);
            else if (key == "X-DisplayVersion")   take (haveVersion, entry.displayVersion);
            else if (key == "X-UninstallString")  take (haveUninstall, entry.uninstallString);
            else if (key == "X-InstallLocation")  take (haveLocation, entry.installLocation);
            else if (key == "Path")               take (havePath, path);
            else if (key == "Hidden")             take (haveHidden, hidden);
        }

        if (entry.installLocation.isEmpty())
            entry.installLocation = path;

        entry.hidden = (hidden == "true");

        return entry;
    }

    std::vector<DesktopEntry> scanDesktopEntries()
    {
        std::vector<DesktopEntry> entries;

        // Desktop-file IDs already taken by an earlier folder (or removed by Hidden=true there).
        std::set<juce::String> claimed;

        for (auto& folder : desktopEntryFolders())
        {
            if (! folder.isDirectory())
                continue;

            struct Found { juce::String id, relativePath; juce::File file; };
            std::vector<Found> found;

            // Subfolders that are links are not entered: a link back up would make the walk endless.
            for (const auto& item : walkTree (folder, 16, 20000).entries)
            {
                if (item.isFolder || ! item.relativePath.endsWith (".desktop"))
                    continue;

                found.push_back ({ item.relativePath.replaceCharacter ('/', '-'), item.relativePath,
                                   folder.getChildFile (item.relativePath) });
            }

            std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b)
            {
                if (auto byId = a.id.compare (b.id); byId != 0)
                    return byId < 0;

                return a.relativePath.compare (b.relativePath) < 0;
            });

            for (auto& f : found)
            {
                // An unreadable file is passed over, so it does not hide a later one.
                if (claimed.count (f.id) != 0 || ! f.file.hasReadAccess())
                    continue;

                claimed.insert (f.id);
                // Packages link an entry from elsewhere at times: the link is followed, and
                // what it names must still be a regular file of a sane size.
                auto target = f.file;

                for (int i = 0; i < 8 && target.isSymbolicLink(); ++i)
                    target = target.getLinkedTarget();

                const auto read = readOutsideFile (target, 1024 * 1024);
                auto entry = parseDesktopEntry (textFromBytes (read.bytes.getData(), read.bytes.getSize()));

                if (! entry.hidden && entry.displayName.isNotEmpty())
                    entries.push_back (std::move (entry));
            }
        }

        return entries;
    }

    //==============================================================================
    // The quoting of a desktop entry's Exec key: blanks separate arguments; inside
    // double quotes a backslash escapes only " ` $ and itself. Nothing else is
    // special, so an unquoted backslash or single quote is an ordinary character.
    bool splitDesktopExec (const juce::String& value, juce::StringArray& arguments)
    {
        arguments.clear();
        juce::String current;
        bool inArgument = false, quoted = false;

        for (auto p = value.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();

            if (quoted)
            {
                if (c == '\\' && ! p.isEmpty() && juce::String ("\"`$\\").containsChar (*p))
                    current << juce::String::charToString (p.getAndAdvance());
                else if (c == '"')
                    quoted = false;
                else
                    current << juce::String::charToString (c);
            }
            else if (c == ' ' || c == '\t' || c == '\n')
            {
                if (inArgument)
                    arguments.add (current);

                current.clear();
                inArgument = false;
            }
            else
            {
                inArgument = true;

                if (c == '"')
                    quoted = true;
                else
                    current << juce::String::charToString (c);
            }
        }

        if (quoted)
        {
            arguments.clear();
            return false;
        }

        if (inArgument)
            arguments.add (current);

        return ! arguments.isEmpty();
    }

    juce::StringArray uninstallArguments (const juce::String& uninstallString)
    {
        juce::StringArray arguments;

        if (! splitDesktopExec (uninstallString, arguments))
            return {};

        return arguments;
    }
}
