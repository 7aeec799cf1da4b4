#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

// File helpers the service's own sources share; not part of its public interface.
namespace storeservice::files
{

inline bool isDirectory (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

/** The whole file into out; false, leaving out alone, when it cannot be opened. */
inline bool readFile (const std::string& path, std::string& out)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return false;

    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

} // namespace storeservice::files
