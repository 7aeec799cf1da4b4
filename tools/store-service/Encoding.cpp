/*
 * Chooses and applies the content coding of an answer, and reads and writes the dates and entity
 * tags that conditional requests compare. A caller gives the Accept-Encoding value to preferred(),
 * then hands the resulting Coding to tokenOf() for the header and to compress() for the body. Both
 * the coding choice and the entity tag check cut their header values up with split(). The
 * functions keep no state between calls.
 */
#include "Encoding.h"

#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace storeservice::encoding
{

namespace
{
    std::string trimmed (const std::string& s)
    {
        const auto first = s.find_first_not_of (" \t");

        // Without this return, npos would reach substr() as a start position and throw.
        if (first == std::string::npos)
            return {};

        return s.substr (first, s.find_last_not_of (" \t") - first + 1);
    }

    std::vector<std::string> split (const std::string& s, char separator)
    {
        // At least one part comes back even for empty text, so preferred() may read element[0]
        // unchecked. "a,,b" gives an empty middle part.
        std::vector<std::string> parts;
        size_t start = 0;

        for (;;)
        {
            const auto at = s.find (separator, start);
            parts.push_back (trimmed (s.substr (start, at == std::string::npos ? std::string::npos : at - start)));

            if (at == std::string::npos)
                return parts;

            start = at + 1;
        }
    }

    // The q of one Accept-Encoding element ("gzip;q=0.5"), 1 when it has none.
    double qualityOf (const std::vector<std::string>& element)
    {
        // Element 0 is the coding's name. atof() gives 0 for text that is no number, so "q=x"
        // refuses the coding.
        for (size_t i = 1; i < element.size(); ++i)
            if (element[i].size() > 2 && (element[i][0] == 'q' || element[i][0] == 'Q') && element[i][1] == '=')
                return std::atof (element[i].c_str() + 2);

        return 1.0;
    }

    std::string gzip (const std::string& body)
    {
        z_stream z {};

        // 15 + 16: a gzip wrapper around the deflate stream.
        if (deflateInit2 (&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};

        // deflateBound() is the upper limit for this input, so a single Z_FINISH call has room to
        // end the stream; resize() then cuts the spare bytes.
        std::string out (deflateBound (&z, (uLong) body.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (body.data()));
        z.avail_in = (uInt) body.size();
        z.next_out = reinterpret_cast<Bytef*> (out.data());
        z.avail_out = (uInt) out.size();
        const bool ok = deflate (&z, Z_FINISH) == Z_STREAM_END;
        out.resize (z.total_out);
        deflateEnd (&z);
        return ok ? out : std::string();
    }

    std::string zstd (const std::string& body)
    {
        std::string out (ZSTD_compressBound (body.size()), '\0');
        const auto n = ZSTD_compress (out.data(), out.size(), body.data(), body.size(), 19);

        if (ZSTD_isError (n))
            return {};

        out.resize (n);
        return out;
    }
}

Coding preferred (const std::string& acceptEncoding)
{
    bool zstdOk = false, gzipOk = false;

    for (const auto& item : split (acceptEncoding, ','))
    {
        const auto element = split (item, ';');
        const auto& name = element[0];

        // Any q above zero counts the same: "gzip;q=1, zstd;q=0.1" still gives zstd.
        if (qualityOf (element) <= 0)
            continue;

        if (strcasecmp (name.c_str(), "zstd") == 0)
            zstdOk = true;
        else if (strcasecmp (name.c_str(), "gzip") == 0 || strcasecmp (name.c_str(), "x-gzip") == 0)
            gzipOk = true;
        else if (name == "*")
            zstdOk = gzipOk = true;
    }

    return zstdOk ? Coding::zstd : gzipOk ? Coding::gzip : Coding::identity;
}

const char* tokenOf (Coding coding)
{
    switch (coding)
    {
        case Coding::zstd:     return "zstd";
        case Coding::gzip:     return "gzip";
        case Coding::identity: break;
    }

    return "";
}

std::string compress (const std::string& body, Coding coding)
{
    switch (coding)
    {
        case Coding::zstd:     return zstd (body);
        case Coding::gzip:     return gzip (body);
        case Coding::identity: break;
    }

    return body;
}

std::string httpDate (std::time_t t)
{
    std::tm parts {};
    gmtime_r (&t, &parts);
    char text[64] = {};
    // %a and %b follow the process locale, so the English names need LC_TIME to stay "C".
    std::strftime (text, sizeof (text), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::time_t parseHttpDate (const std::string& text)
{
    std::tm parts {};
    const char* end = strptime (text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);

    // Text left over after "GMT" is refused too, because end then points at it.
    if (end == nullptr || *end != 0)
        return -1;

    // timegm() reads the parts as UTC, where mktime() would apply the local time zone.
    return timegm (&parts);
}

bool noneMatchHits (const std::string& ifNoneMatch, const std::string& etag)
{
    // Weak comparison: W/ aside, the opaque tags must be equal.
    auto opaque = [] (const std::string& tag) { return tag.rfind ("W/", 0) == 0 ? tag.substr (2) : tag; };

    // Empty candidates are skipped so that a stray comma cannot match an empty etag.
    for (const auto& candidate : split (ifNoneMatch, ','))
        if (candidate == "*" || (! candidate.empty() && opaque (candidate) == opaque (etag)))
            return true;

    return false;
}

} // namespace storeservice::encoding
