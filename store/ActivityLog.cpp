#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/Text.h"

#include <mutex>

juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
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

    appendLog (utf8 ("falha de conexão ") + address + ": "
               + (reason.isNotEmpty() ? reason : juce::String ("sem motivo informado")));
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
