#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Text.h"

#include <mutex>

juce::String withCrLf (const juce::String& text)
{
    // One pass: String::replace rebuilds the text at every match, which for a large
    // catalogue is quadratic.
    const auto* p = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream out (length + length / 16 + 16);
    size_t runStart = 0;

    for (size_t i = 0; i < length; ++i)
    {
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
        {
            out.write (p + runStart, i - runStart);
            out.write ("\r", 1);
            runStart = i;
        }
    }

    out.write (p + runStart, length - runStart);
    return out.toUTF8();
}

juce::String escapeControls (const juce::String& text)
{
    // Besides the controls: the bidirectional embeddings, overrides and isolates and
    // the zero-width characters (the byte-order mark among them), which let a name
    // show itself in another order or hide part of itself on a terminal.
    auto needsEscape = [] (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029
            || c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
    };

    bool any = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! any; ++p)
        any = needsEscape (*p);

    if (! any)
        return text;

    // Backslashes stay as they are: a text that spells out "\n" forges no line.
    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '\n')
            escaped << "\\n";
        else if (c == '\r')
            escaped << "\\r";
        else if (c == '\t')
            escaped << "\\t";
        else if (c < 0x20 || c == 0x7f)
            escaped << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if (needsEscape (c))
            escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            escaped << juce::String::charToString (c);
    }

    return escaped;
}

void logConnectionFailure (const juce::String& url, const juce::String& reason)
{
    // A download address may carry a signed query, and a user name may sit before the host.
    auto address = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto scheme = address.upToFirstOccurrenceOf ("://", true, false);
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false);

    if (authority.containsChar ('@'))
        address = scheme + rest.fromLastOccurrenceOf ("@", false, false);

    // Both come from outside: the address from a ticket, the reason may quote the server.
    appendLog (utf8 ("falha de conexão ") + escapeControls (address) + ": "
               + (reason.isNotEmpty() ? escapeControls (reason) : juce::String ("sem motivo informado")));
}

void appendLog (const juce::String& text)
{
    // The sign-in handler and the worker may log at the same moment.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> guard (mutex);

    auto file = sharedDataFolder().getChildFile ("vessa.log");

    if (file.existsAsFile() && file.getSize() > maximumLogSize)
        file.deleteFile();

    auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + withCrLf (text) + "\r\n";

    juce::FileOutputStream out (file);

    // No flush(): on Linux it fsyncs, and a log line is not worth that.
    if (out.openedOk())
        out.writeText (line, false, false, nullptr);
}
