#include "platform/Platform.h"

#include <cctype>

namespace platform
{
    namespace
    {
        // CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name a device whatever follows the
        // first dot, and in any case.
        bool isDeviceName (const std::string& name)
        {
            auto stem = name.substr (0, name.find ('.'));

            while (! stem.empty() && stem.back() == ' ')
                stem.pop_back();

            for (auto& c : stem)
                c = (char) std::toupper ((unsigned char) c);

            if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
                return true;

            return stem.size() == 4 && (stem.compare (0, 3, "COM") == 0 || stem.compare (0, 3, "LPT") == 0)
                && stem[3] >= '1' && stem[3] <= '9';
        }
    }

    // A colon makes a drive ("C:x") or a stream ("name:stream"); Windows drops a
    // trailing dot or space, so "a." would land on "a".
    bool isAllowedFileName (const std::string& name)
    {
        if (name.empty() || name.back() == '.' || name.back() == ' ')
            return false;

        for (auto c : name)
            if ((unsigned char) c < 32 || std::string ("<>:\"/\\|?*").find (c) != std::string::npos)
                return false;

        return ! isDeviceName (name);
    }
}
