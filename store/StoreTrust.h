#pragma once

#include "store/Download.h"
#include "store/TufUpdate.h"
#include "store/WorkerSettings.h"

#include <memory>

/** What the client trusts of the current server's signed metadata, and the checks
    a download passes before a byte of it is fetched.

    A server with a known root (the maker's, compiled in, or a root file the user
    named) must serve valid TUF metadata: without it installs, updates and the
    self-update are refused, while the catalogue still shows. A server with no
    root known works unsigned, and says so. */
struct StoreTrust
{
    bool hasRoot = false;             // false: an unsigned store
    juce::String server;
    tuf::TrustedMetadata metadata;    // the chain trusted after the last refresh
    juce::String refusal;             // why the last refresh refused what it got; empty when it verified
};

namespace storetrust
{
    /** The maker's own root, the one compiled in for the default server. */
    juce::MemoryBlock builtInRoot();

    /** The first root for a server: rootFile when one is named, else the built-in
        root for the maker's default server, else none. error tells why a named file
        cannot be used (it is then not silently replaced by nothing). */
    std::optional<juce::MemoryBlock> firstRootFor (const juce::String& server, const juce::String& rootFile,
                                                   juce::String& error);

    /** Loads what the data folder keeps for the server, refreshes it from the server
        and keeps the result. Blocking; for a background thread. */
    std::shared_ptr<const StoreTrust> refresh (const juce::String& server, const juce::String& rootFile,
                                               std::function<bool()> shouldStop, juce::Time now);

    /** Before any download of slug: the ticket must name the signed target's file,
        size, SHA-256 and version, the chain must be current, and the version must
        not be older than installedVersion (empty: nothing installed). Passes for
        an unsigned store (trust null or without a root). */
    [[nodiscard]] juce::Result checkTicket (const StoreTrust* trust, const juce::String& slug, const DownloadTicket& ticket,
                              const juce::String& installedVersion, juce::Time now);

    /** The same for a job's settings: the trust they carry when it is the
        settings' server's, otherwise what is known before a refresh (a server with
        a root is then not yet confirmed). */
    [[nodiscard]] juce::Result checkTicket (const WorkerSettings& settings, const juce::String& slug, const DownloadTicket& ticket,
                              const juce::String& installedVersion, juce::Time now);

    /** The SHA-256 a delta manifest of the ticket's package must have: the ticket's own
        (ticketManifestSha256) on an unsigned store; on a signed one the manifest signed with
        the package's target, empty when the target carries none or is not the ticket's. */
    juce::String trustedManifestSha256 (const WorkerSettings& settings, const juce::String& slug,
                                        const DownloadTicket& ticket, const juce::String& ticketManifestSha256);

    /** The words the log and the detail page use for a store with no root known. */
    juce::String unsignedNotice();
}
