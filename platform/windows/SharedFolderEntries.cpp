/*
 * Answers three questions about a folder entry: what it is and who owns it, whether this user may
 * move it, and how long names and paths may be where it lies. The answers come from the file
 * system and the process token at the moment of the call, and nothing is kept between calls.
 * Failures are not reported as errors: what could not be read stays at its default or counts as
 * no.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <aclapi.h>

#include <memory>

// Folders such as Common Files\VST3 hold entries of every user; these calls say
// what an entry is and whether this user may move it.
namespace platform
{
    namespace
    {
        // The token's user, and whether an elevated process's files go to Administrators.
        bool isCurrentUser (PSID owner)
        {
            HANDLE token = nullptr;

            if (owner == nullptr || ! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
                return false;

            DWORD size = 0;
            // This first call has no buffer and only fetches the size needed, since the user's SID
            // varies in length.
            GetTokenInformation (token, TokenUser, nullptr, 0, &size);
            std::unique_ptr<BYTE[]> buffer (new BYTE[size > 0 ? size : 1]);
            bool mine = false;

            if (size > 0 && GetTokenInformation (token, TokenUser, buffer.get(), size, &size))
                mine = EqualSid (reinterpret_cast<TOKEN_USER*> (buffer.get())->User.Sid, owner) != 0;

            // An elevated process may create files owned by the Administrators group instead of
            // the user, so that owner counts as this user too.
            if (! mine && isElevated())
            {
                BYTE administrators[SECURITY_MAX_SID_SIZE];
                DWORD sidSize = sizeof (administrators);

                if (CreateWellKnownSid (WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize))
                    mine = EqualSid (administrators, owner) != 0;
            }

            CloseHandle (token);
            return mine;
        }
    }

    EntryFacts inspectEntry (const juce::File& entry)
    {
        EntryFacts facts;
        const auto path = windows::longPath (entry);
        const auto attributes = GetFileAttributesW (path.c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return facts;

        facts.exists = true;
        facts.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // A link or junction to a folder is reported as a link only, so a caller does not take it
        // for a real folder.
        facts.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && ! facts.isLink;

        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        auto plain = windows::wide (entry.getFullPathName());

        if (GetNamedSecurityInfoW (plain.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                   &owner, nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS)
        {
            // The owner SID points into the descriptor, so it must be compared before the
            // descriptor is freed.
            facts.ownedByCurrentUser = isCurrentUser (owner);
            LocalFree (descriptor);
        }

        return facts;
    }

    // The system answers itself: an open for deletion succeeds only where this user
    // may rename and delete the entry.
    bool mayMoveOrDelete (const juce::File& entry)
    {
        // Nothing is deleted, as no delete-on-close flag is given. Backup semantics are needed to
        // open a folder at all, and the reparse flag asks about a link itself, not its target.
        auto handle = CreateFileW (windows::longPath (entry).c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        CloseHandle (handle);
        return true;
    }

    // Long-path names (\\?\) reach 32767 characters on every Windows volume.
    PathLimits pathLimitsOf (const juce::File& folder)
    {
        PathLimits limits;
        limits.longestPath = 32767;

        wchar_t root[MAX_PATH + 1] = {};
        DWORD longestName = 0;

        // The name limit belongs to the volume, so its root is looked up first; if either call
        // fails, longestName keeps its default.
        if (GetVolumePathNameW (windows::wide (folder.getFullPathName()).c_str(), root, MAX_PATH)
             && GetVolumeInformationW (root, nullptr, 0, nullptr, &longestName, nullptr, nullptr, 0)
             && longestName > 0)
            limits.longestName = (int) longestName;

        return limits;
    }
}
