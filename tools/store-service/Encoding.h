#pragma once

#include <ctime>
#include <string>

namespace storeservice
{

/** Compressed answers and the validators of conditional requests. */
namespace encoding
{
    /** The content codings the service sends, best first. */
    enum class Coding
    {
        identity,
        zstd,
        gzip
    };

    /** The best coding an Accept-Encoding value allows (tokens with q=0 refused). */
    Coding preferred (const std::string& acceptEncoding);

    /** The Content-Encoding token, empty for identity. */
    const char* tokenOf (Coding coding);

    /** The body in that coding; empty when compression failed (send it as it is then). */
    std::string compress (const std::string& body, Coding coding);

    /** An HTTP date (IMF-fixdate) for a time, and back; -1 for text that is none. */
    std::string httpDate (std::time_t t);
    std::time_t parseHttpDate (const std::string& text);

    /** True when an If-None-Match value names this entity tag (weak comparison, or "*"). */
    bool noneMatchHits (const std::string& ifNoneMatch, const std::string& etag);
}

} // namespace storeservice
