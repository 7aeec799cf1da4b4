/*
 * Runs kdialog or zenity as a child process and turns the path it prints into a juce::File.
 * chooseFolderOnDesktop picks the program, builds its arguments and keeps one RunningChooser in a
 * static slot, which also tells that a chooser is already open. That object polls the child on a
 * timer, passes the result to the callback and is destroyed by a later message. The slot has no
 * lock, so all of this belongs on the message thread. When the function returns false the callback
 * is not run.
 */
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

// The desktop's folder chooser, started by us instead of the framework so it can be
// tied to the window (the framework only sets WINDOWID, which zenity ignores). The
// program is watched from the message thread: no thread of our own waits on it.

namespace
{
    juce::File findProgram (const juce::String& name)
    {
        const auto* path = std::getenv ("PATH");

        // Relative entries are skipped: with PATH=".:/usr/bin" only /usr/bin is searched. An unset
        // PATH finds nothing.
        for (auto& folder : juce::StringArray::fromTokens (path != nullptr ? juce::String (path) : juce::String(), ":", ""))
            if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
                if (auto program = juce::File (folder).getChildFile (name); program.existsAsFile())
                    return program;

        return {};
    }

    class RunningChooser : private juce::Timer
    {
    public:
        static std::unique_ptr<RunningChooser>& current()
        {
            static std::unique_ptr<RunningChooser> running;
            return running;
        }

        RunningChooser (std::function<void (std::optional<juce::File>)> d) : done (std::move (d)) {}

        bool start (const juce::StringArray& arguments)
        {
            if (! process.start (arguments, juce::ChildProcess::wantStdOut))
                return false;

            startTimer (100);
            return true;
        }

    private:
        void timerCallback() override
        {
            if (process.isRunning())
                return;

            stopTimer();
            const auto output = process.readAllProcessOutput().trim();
            const auto ok = process.getExitCode() == 0;
            std::optional<juce::File> chosen;

            // Cancelling ends either program with a non-zero code, so the callback gets nullopt.
            // Output that is not one absolute path counts as no choice too.
            if (ok && juce::File::isAbsolutePath (output) && ! output.containsAnyOf ("\r\n"))
                chosen = juce::File (output);

            // Last: the call below deletes this object.
            auto call = std::move (done);
            // Posted rather than called here, because it destroys the timer whose callback is
            // still running. Until then the slot stays taken, so a chooser requested directly from
            // the callback is refused.
            juce::MessageManager::callAsync ([] { current().reset(); });

            if (call != nullptr)
                call (chosen);
        }

        juce::ChildProcess process;
        std::function<void (std::optional<juce::File>)> done;
    };
}

namespace platform
{
    bool chooseFolderOnDesktop (void* nativeWindow, const juce::String& title, const juce::File& start,
                                std::function<void (std::optional<juce::File>)> done)
    {
        if (RunningChooser::current() != nullptr)
            return false;

        const auto zenity = findProgram ("zenity"), kdialog = findProgram ("kdialog");
        const auto* kde = std::getenv ("KDE_FULL_SESSION");
        const bool onKde = kde != nullptr && juce::String (kde).equalsIgnoreCase ("true");
        // Both --attach options take the window ID as a number, so the pointer's value is written
        // in decimal: 0x3a00007 becomes "60817415".
        const auto window = juce::String ((juce::uint64) (juce::pointer_sized_uint) nativeWindow);
        juce::StringArray arguments;

        // With both installed, kdialog runs only in a KDE session; with one installed, that one
        // runs anywhere.
        if (kdialog != juce::File() && (onKde || zenity == juce::File()))
        {
            arguments = { kdialog.getFullPathName(), "--title", title, "--getexistingdirectory",
                          start.isDirectory() ? start.getFullPathName() : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() };

            if (nativeWindow != nullptr)
                arguments.addArray ({ "--attach", window });
        }
        else if (zenity != juce::File())
        {
            arguments = { zenity.getFullPathName(), "--file-selection", "--directory", "--title=" + title };

            // A folder's name ending in "/" opens the chooser inside it.
            if (start.isDirectory())
                arguments.add ("--filename=" + start.getFullPathName() + "/");

            if (nativeWindow != nullptr)
                arguments.add ("--attach=" + window);
        }
        else
        {
            return false;
        }

        auto chooser = std::make_unique<RunningChooser> (std::move (done));

        if (! chooser->start (arguments))
            return false;

        // Stored only after a successful start, so a failed one leaves the slot free for the next
        // request.
        RunningChooser::current() = std::move (chooser);
        return true;
    }
}
