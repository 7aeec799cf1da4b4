#pragma once

#include "TufSigning.h"

#include <mutex>
#include <string>

namespace storeservice
{

/** The store's TUF repository in a data folder (see README.md, "Signed metadata"):

    OFFLINE/root.json, OFFLINE/targets.json   the root and targets keys, never in the data folder
    DATA/tuf/online/{timestamp,snapshot}.json the online keys the service signs with
    DATA/tuf/metadata/                        what /api/tuf/ serves: N.root.json,
                                              N.targets.json, N.snapshot.json, timestamp.json
*/
namespace tufrepo
{
    /** Makes the four keys and the first root, and signs the first targets. Refused
        when the offline folder lies inside the data folder, or either holds keys already. */
    bool initialise (const std::string& offlineDir, const std::string& dataDir, std::string& error);

    /** Signs the data folder's newest releases (the client's own under the slug
        "vessa") as the next targets version, valid for expirySeconds. */
    bool signTargets (const std::string& offlineDir, const std::string& dataDir, long long expirySeconds, std::string& error);

    /** Signs the next root with the root keys of OFFLINE: a fresh root key (the old
        one is kept as root-N.json), signed by the old and the new. For key rotation. */
    bool rotateRoot (const std::string& offlineDir, const std::string& dataDir, std::string& error);

    /** The highest N of N.<role>.json in the metadata folder, 0 when none. */
    long long newestVersion (const std::string& dataDir, const std::string& role);

    /** The service's side: keeps the snapshot naming the newest targets and the
        timestamp naming the newest snapshot, and signs a new one of either once
        half its lifetime has gone. Safe to call from any thread. */
    class OnlineSigner
    {
    public:
        OnlineSigner (std::string dataDir, long long timestampSeconds);

        /** False when the data folder holds no repository (nothing is signed then). */
        bool refresh();

        /** The file to serve for a name under /api/tuf/, or empty when there is none. */
        std::string fileFor (const std::string& name);

    private:
        std::string dataDir;
        long long timestampSeconds;
        std::mutex lock;
    };
}

} // namespace storeservice
