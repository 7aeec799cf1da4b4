#include "store/ActivityLog.h"
#include "store/DataFolders.h"

#include <mutex>

juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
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
