#include "platform/Platform.h"

namespace platform
{
    // Linux keeps any byte but "/" and NUL in a name.
    bool isAllowedFileName (const std::string& name)
    {
        return name.find ('/') == std::string::npos;
    }
}
