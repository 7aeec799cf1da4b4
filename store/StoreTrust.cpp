/*
 * Decides whether a package may be downloaded by comparing the server's ticket with the signed
 * metadata. refresh builds a StoreTrust: it picks the first root, loads the saved chain, updates
 * it over HTTP and saves it. checkTicket and trustedManifestSha256 then only read that object, and
 * look up the root themselves when the settings carry no trust for their server. A refusal during
 * refresh is kept as text in the object, so its callers get a non-null pointer even then.
 */
#include "store/StoreTrust.h"

#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/OutsideFiles.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "store/TufHttp.h"
#include "store/TufTrustFolder.h"
#include "store/Versions.h"

namespace
{
    /** Both routes of the client's own release are signed under the one slug. */
    juce::String signedSlugOf (const juce::String& slug)
    {
        // A ticket for "vessa-deb" is thus matched against targets whose slug is "vessa"; other
        // slugs pass unchanged.
        return slug == "vessa-deb" ? juce::String ("vessa") : slug;
    }

    juce::String fileNameOf (const juce::String& path)
    {
        // JUCE returns the whole text when there is no slash, so "a/b.deb" gives "b.deb" and
        // "b.deb" stays as it is.
        return path.fromLastOccurrenceOf ("/", false, false);
    }
}

std::optional<juce::MemoryBlock> storetrust::firstRootFor (const juce::String& server, const juce::String& rootFile,
                                                           juce::String& error)
{
    // A named file wins even for the default server, and the built-in root does not step in when
    // that file cannot be read.
    if (rootFile.isNotEmpty())
    {
        const auto file = juce::File::isAbsolutePath (rootFile) ? juce::File (rootFile)
                                                                : juce::File::getCurrentWorkingDirectory().getChildFile (rootFile);

        if (auto bytes = readOutsideBytes (file, tuf::maximumRootBytes))
            return bytes;

        error = utf8 ("Não consegui ler a raiz da loja em ") + file.getFullPathName() + ".";
        // An empty block, not nullopt: callers take a value to mean that a root is expected, so an
        // unreadable file leads to refusals instead of turning the store into an unsigned one.
        return juce::MemoryBlock();
    }

    if (server.trimCharactersAtEnd ("/") == juce::String (settings::defaultServer))
        return builtInRoot();

    return std::nullopt;
}

std::shared_ptr<const StoreTrust> storetrust::refresh (const juce::String& server, const juce::String& rootFile,
                                                       std::function<bool()> shouldStop, juce::Time now)
{
    auto trust = std::make_shared<StoreTrust>();
    trust->server = server;
    juce::String error;
    const auto firstRoot = firstRootFor (server, rootFile, error);

    if (! firstRoot)
        return trust;

    // Set before the error is looked at, so that a store whose root file could not be read still
    // counts as signed and checkTicket does not wave its tickets through.
    trust->hasRoot = true;

    if (error.isNotEmpty())
    {
        trust->refusal = error;
        return trust;
    }

    const auto folder = tuf::trustFolderFor (sharedDataFolder(), server, *firstRoot);

    if (auto loaded = tuf::loadTrust (folder, *firstRoot, trust->metadata); loaded.failed())
    {
        trust->refusal = loaded.getErrorMessage();
        return trust;
    }

    // The update changes trust->metadata in place, and saveTrust needs both the state as loaded
    // and the state after it.
    const auto before = trust->metadata;
    const auto refreshed = tuf::refresh (trust->metadata, tuf::httpFetcher (server, std::move (shouldStop)), now);

    // No early return here: what the chain holds after a failed update is still saved, and
    // checkTicket treats a refusal with targets differently from one without.
    if (refreshed.failed())
        trust->refusal = refreshed.getErrorMessage();

    // A failed save is only logged; the chain in memory is returned and used all the same.
    if (! tuf::saveTrust (folder, before, trust->metadata))
        appendLog (utf8 ("metadados assinados: não consegui gravar ") + folder.getFullPathName());

    return trust;
}

juce::Result storetrust::checkTicket (const StoreTrust* trust, const juce::String& slug, const DownloadTicket& ticket,
                                      const juce::String& installedVersion, juce::Time now)
{
    if (trust == nullptr || ! trust->hasRoot)
        return juce::Result::ok();

    const auto& metadata = trust->metadata;

    // Comes before the currency check so that, with no targets to judge by, the message gives the
    // reason for the refusal.
    if (trust->refusal.isNotEmpty() && ! metadata.targets)
        return juce::Result::fail (utf8 ("Instalações e atualizações recusadas: os metadados assinados desta loja não "
                                         "foram aceitos (")
                                   + trust->refusal + ")");

    // The loop further down dereferences metadata.targets without a test of its own, so it depends
    // on this check failing when there are none.
    if (auto current = tuf::checkCurrent (metadata, now); current.failed())
        return current;

    // Targets kept from an earlier refresh do not help, even while they are current: if the last
    // refresh was refused, so is the download.
    if (trust->refusal.isNotEmpty())
        return juce::Result::fail (utf8 ("Instalações e atualizações recusadas: a loja enviou metadados assinados que "
                                         "não foram aceitos (")
                                   + trust->refusal + ")");

    const auto signedSlug = signedSlugOf (slug);
    const tuf::Target* target = nullptr;

    // The signed path may contain folders, so it is cut to its file name before it is compared. A
    // ticket with an empty file name matches nothing.
    for (auto& candidate : metadata.targets->targets)
        if (candidate.slug == signedSlug && packageFileName (fileNameOf (candidate.path)) == ticket.fileName
            && ticket.fileName.isNotEmpty())
            target = &candidate;

    if (target == nullptr)
        return juce::Result::fail (utf8 ("O pacote que a loja ofereceu para ") + slug + " (" + ticket.fileName + ", versão "
                                   + ticket.version + utf8 (") não está entre os assinados: download recusado."));

    // A matching name says nothing about the content, so size, digest and version must all agree
    // with the signed target too.
    if (target->length != ticket.size || target->sha256 != ticket.sha256 || target->version != ticket.version)
        return juce::Result::fail (utf8 ("O bilhete de download de ") + slug
                                   + utf8 (" não confere com o pacote assinado (tamanho, SHA-256 ou versão): download recusado."));

    // An equal version passes, so a reinstall is possible. With 1.3.0 installed, a signed 1.2.0
    // compares below zero and is refused.
    if (installedVersion.isNotEmpty() && compareVersions (target->version, installedVersion) < 0)
        return juce::Result::fail (utf8 ("A versão assinada de ") + slug + " (" + target->version
                                   + utf8 (") é mais antiga que a instalada (") + installedVersion
                                   + utf8 ("): a troca por uma versão antiga foi recusada."));

    return juce::Result::ok();
}

juce::Result storetrust::checkTicket (const WorkerSettings& settings, const juce::String& slug, const DownloadTicket& ticket,
                                      const juce::String& installedVersion, juce::Time now)
{
    // Trust fetched for another server must not judge this server's tickets, so the two names have
    // to be equal.
    if (settings.trust != nullptr && settings.trust->server == settings.server)
        return checkTicket (settings.trust.get(), slug, ticket, installedVersion, now);

    StoreTrust before;
    before.server = settings.server;
    juce::String error;
    // Only the root's presence and the error are known at this point; metadata stays empty.
    // Without a root the check passes, with one it goes on to the refusals.
    before.hasRoot = firstRootFor (settings.server, settings.storeRoot, error).has_value();
    before.refusal = error;
    return checkTicket (&before, slug, ticket, installedVersion, now);
}

juce::String storetrust::trustedManifestSha256 (const WorkerSettings& settings, const juce::String& slug,
                                                const DownloadTicket& ticket, const juce::String& ticketManifestSha256)
{
    const StoreTrust* trust = settings.trust != nullptr && settings.trust->server == settings.server ? settings.trust.get() : nullptr;
    juce::String error;

    // An unreadable root file yields a value together with an error, so it does not count as
    // unsigned and the ticket's own digest is not accepted for it.
    if (trust == nullptr && ! firstRootFor (settings.server, settings.storeRoot, error).has_value() && error.isEmpty())
        return ticketManifestSha256;

    if (trust == nullptr)
        return {}; // a root is known but nothing is confirmed yet

    if (! trust->hasRoot)
        return ticketManifestSha256;

    if (! trust->metadata.targets)
        return {};

    // The same target the ticket check accepted: the ticket's file, size, digest and version.
    for (const auto& target : trust->metadata.targets->targets)
        if (target.slug == signedSlugOf (slug) && packageFileName (fileNameOf (target.path)) == ticket.fileName
            && target.sha256 == ticket.sha256 && target.length == ticket.size && target.version == ticket.version)
            return target.manifestSha256;

    // No signed target fits the ticket, so there is no digest to hold a manifest against.
    return {};
}

juce::String storetrust::unsignedNotice()
{
    return utf8 ("Os pacotes desta loja não são assinados: o Vessa não conhece a raiz de confiança dela.");
}
