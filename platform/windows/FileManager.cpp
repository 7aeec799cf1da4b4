/*
 * Shows a file or folder in the desktop's file manager through the shell.
 */
#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

#include <shellapi.h>

namespace platform
{
    // The shell's default action on a folder opens it in Explorer.
    bool openInFileManager (const juce::File& item)
    {
        if (item.getFullPathName().isEmpty() || ! item.exists())
            return false;

        // A file leads to its parent folder, so the file itself is never launched.
        const auto folder = windows::wide ((item.isDirectory() ? item : item.getParentDirectory()).getFullPathName());
        const auto result = ShellExecuteW (nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
        return reinterpret_cast<INT_PTR> (result) > 32;
    }
}
