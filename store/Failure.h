#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace engine
{
    /** Why a step of an install, a download, a removal or the client's own update
        failed. The engine says which; the words are chosen in one place (describe). */
    enum class Cause
    {
        cancelled,                // the job was asked to give up
        noPermissionToWrite,      // path: the folder
        noPermissionToRemove,     // path: the entry
        noPermissionToMove,       // path: the entry
        couldNotWrite,            // path: what could not be written
        couldNotCreateFolder,     // path: the folder
        notOwnedByUser,           // path: a folder of another user, or a link
        otherWindowInstalling,    // another client holds this product's staging folder
        otherWindowDownloading,   // another client holds this package's part file
        otherWindowStillWorking,  // another client kept the job lock past the wait
        sessionExpired,
        corruptedDownload,        // size or SHA-256 did not match the ticket
        connectionDropped,
        downloadRefused,          // detail: the HTTP status (0: no answer)
        inUse,                    // detail: the product's name
        invalidPackage,
        packageLacksBundle,       // detail: the bundle's name
        unpackFailed,             // detail: the unpacker's reason
        entryNameHasControls,     // detail: the package's entry name, its controls escaped
        bundleNotAtTop,           // detail: the bundle's name; other: the package's folder that holds it
        otherBundlesInPackage,    // detail: the bundle's name; other: the other bundles, escaped, with ", "
        pathTooLong,              // detail: the package's entry that would not fit below its folder
        couldNotCarryFile,        // path: a file added to the installed bundle
        couldNotMove,             // path: the bundle
        couldNotKeepForeignCopy,  // path: a bundle Vessa did not install
        couldNotKeepPrevious,     // path: the backup folder
        installedBySystem,        // path: the machine-wide bundle; detail: the product's name
        uninstallerNotFound,
        couldNotMakeExecutable,   // path: the downloaded installer
        programDidNotStart,       // detail: which program ("instalador"); code: the system's error
        programTookTooLong,       // detail: which program
        programFailed,            // detail: which program; code: its exit code
        notASystemPackage,        // the client's own update: the download is no package of the system
        authorisationFailed,      // the client's own update: the system's authorisation did not start
        clientInstallerDidNotStart,
        described                 // detail: words another part already chose (the service, a trust check)
    };

    /** One failure: its cause, the file it concerns (when one does) and the detail
        the wording needs. A plain value. */
    struct Failure
    {
        Cause cause = Cause::described;
        juce::File path;
        juce::String detail;
        int code = 0; // the system's error or the program's exit code, where the cause has one
        juce::String other {}; // a second detail, for a cause that names two things
    };

    /** The user's words for a failure: the one place they are chosen, for the
        screens, the command line and the log alike. */
    juce::String describe (const Failure& failure);

    /** describe (failure), or nothing when there is no failure. */
    inline juce::String describe (const std::optional<Failure>& failure)
    {
        return failure ? describe (*failure) : juce::String();
    }

    /** The result of a step that can fail, as juce::Result is, but carrying the
        cause rather than a sentence. Converts to juce::Result (worded) for code
        that still passes sentences on. */
    class Outcome
    {
    public:
        Outcome() = default;

        [[nodiscard]] static Outcome ok() { return {}; }
        [[nodiscard]] static Outcome fail (Cause cause, const juce::File& path = {}, const juce::String& detail = {},
                                           int code = 0)
        {
            return Outcome (Failure { cause, path, detail, code });
        }
        [[nodiscard]] static Outcome fail (const Failure& failure) { return Outcome (failure); }

        /** A juce::Result from code that still words its own failures. */
        [[nodiscard]] static Outcome from (const juce::Result& result)
        {
            return result.wasOk() ? ok() : fail (Cause::described, {}, result.getErrorMessage());
        }

        bool wasOk() const noexcept { return ! reason.has_value(); }
        bool failed() const noexcept { return reason.has_value(); }
        explicit operator bool() const noexcept { return wasOk(); }

        /** The failure; only when failed(). */
        const Failure& failure() const { return *reason; }
        bool is (Cause cause) const noexcept { return reason.has_value() && reason->cause == cause; }

        /** describe (failure()), or empty when it worked. */
        juce::String getErrorMessage() const { return reason ? describe (*reason) : juce::String(); }

        operator juce::Result() const { return wasOk() ? juce::Result::ok() : juce::Result::fail (getErrorMessage()); }

    private:
        explicit Outcome (const Failure& f) : reason (f) {}

        std::optional<Failure> reason;
    };
}
