#pragma once

#include <string>

namespace storeservice
{

/** The delta manifest of a zip package: every entry's name, type, mode, size and SHA-256, and
    where its compressed data lies in the zip (offset, compressed size, method), so a client
    that holds most of the files already fetches only the ranges of the others.

    The text is the same bytes for the same zip (its SHA-256 goes into the ticket and the signed
    targets). Format 1:
    {"format":1,"package":{"sha256":..,"size":..},"entries":[{"name","type":"file"|"folder"|"link",
     "mode","size","sha256","offset","compressed_size","method"}, ...]} in the zip's own order.
*/
namespace manifest
{
    /** The manifest of the zip at path whose own SHA-256 is packageSha256; empty when the file
        is no zip this format can describe (zip64, encrypted entries, a method other than
        stored and deflate, an entry that does not inflate to its declared size). */
    std::string make (const std::string& path, const std::string& packageSha256);
}

} // namespace storeservice
