/*
 * Builds the JSON description of a zip by parsing the archive's own records. make() finds the end
 * record in the tail of the file, loads the central directory it points to, and for each entry
 * there checks the local header before digestOfEntry() unpacks and hashes the data. File owns the
 * descriptor and Digest the hash context, so the early returns release both. A check that fails
 * ends the whole run with an empty text, never with a partial list.
 */
#include "PackageManifest.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace storeservice::manifest
{

namespace
{
    // Built byte by byte, so neither alignment nor the host's byte order matters: the bytes 50 4b
    // give 0x4b50.
    uint32_t le16 (const unsigned char* p) { return uint32_t (p[0]) | uint32_t (p[1]) << 8; }
    uint32_t le32 (const unsigned char* p) { return le16 (p) | le16 (p + 2) << 16; }

    // Owns the descriptor and closes it once. It must not be copied, since both copies would close
    // the same number.
    struct File
    {
        explicit File (const std::string& path) : fd (::open (path.c_str(), O_RDONLY | O_CLOEXEC)) {}
        ~File() { if (fd >= 0) ::close (fd); }

        // pread() may return fewer bytes than asked, so the loop runs until size is met. End of
        // file counts as failure: true means the whole buffer is filled. No file position moves,
        // so reads may come in any order.
        bool readAt (int64_t offset, void* into, size_t size) const
        {
            auto* out = static_cast<char*> (into);

            while (size > 0)
            {
                const auto got = ::pread (fd, out, size, offset);

                if (got <= 0)
                    return false;

                out += got;
                offset += got;
                size -= size_t (got);
            }

            return true;
        }

        // Negative when the open failed; make() tests it before the first read.
        int fd;
    };

    struct Digest
    {
        Digest() : ctx (EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex (ctx.get(), EVP_sha256(), nullptr); }
        void add (const void* data, size_t size) { EVP_DigestUpdate (ctx.get(), data, size); }

        // Finishes the hash, so call it once, after the last add().
        std::string hex()
        {
            unsigned char md[32];
            unsigned int n = 0;
            EVP_DigestFinal_ex (ctx.get(), md, &n);
            static const char* digits = "0123456789abcdef";
            std::string s;

            for (unsigned i = 0; i < n; ++i)
            {
                s += digits[md[i] >> 4];
                s += digits[md[i] & 15];
            }

            return s;
        }

        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> ctx;
    };

    /** SHA-256 of an entry's data as it unpacks; false when it is not `size` bytes. */
    bool digestOfEntry (const File& file, int64_t offset, int64_t compressed, int64_t size, int method, std::string& out)
    {
        // Fixed buffers keep memory use the same however large the entry is.
        constexpr size_t chunk = 256 * 1024;
        std::vector<unsigned char> in (chunk), inflated (chunk);
        Digest digest;
        int64_t produced = 0;

        if (method == 0)
        {
            // Stored data is the file's content as it stands, so the two sizes must agree.
            if (compressed != size)
                return false;

            for (int64_t done = 0; done < size;)
            {
                // The last piece is shorter: 300000 bytes are read as 262144 and then 37856.
                const auto n = size_t (std::min<int64_t> (int64_t (chunk), size - done));

                if (! file.readAt (offset + done, in.data(), n))
                    return false;

                digest.add (in.data(), n);
                done += int64_t (n);
            }

            out = digest.hex();
            return true;
        }

        z_stream z {};

        // Negative window bits select raw deflate, because zip entries carry no zlib header or
        // checksum.
        if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
            return false;

        int status = Z_OK;

        for (int64_t read = 0; status != Z_STREAM_END;)
        {
            if (z.avail_in == 0)
            {
                const auto n = size_t (std::min<int64_t> (int64_t (chunk), compressed - read));

                if (n == 0 || ! file.readAt (offset + read, in.data(), n))
                    break;

                read += int64_t (n);
                z.next_in = in.data();
                z.avail_in = uInt (n);
            }

            z.next_out = inflated.data();
            z.avail_out = uInt (chunk);
            status = inflate (&z, Z_NO_FLUSH);

            if (status != Z_OK && status != Z_STREAM_END)
                break;

            const auto n = chunk - z.avail_out;
            produced += int64_t (n);

            // Stops once the data outgrows its declared size, so an entry that expands without end
            // costs at most one chunk more than it declared.
            if (produced > size)
                break;

            digest.add (inflated.data(), n);
        }

        // Every break in the loop leads here, so the inflate state is freed on failure as well.
        inflateEnd (&z);

        if (status != Z_STREAM_END || produced != size)
            return false;

        out = digest.hex();
        return true;
    }
}

std::string make (const std::string& path, const std::string& packageSha256)
{
    File file (path);
    struct stat st {};

    // 22 bytes is an end record without a comment, the smallest a zip can be.
    if (file.fd < 0 || ::fstat (file.fd, &st) != 0 || st.st_size < 22)
        return {};

    const int64_t size = st.st_size;

    // The end of central directory record: within the last 64 KiB + 22 bytes (its comment).
    const auto tail = size_t (std::min<int64_t> (size, 65557));
    std::vector<unsigned char> end (tail);

    if (! file.readAt (size - int64_t (tail), end.data(), tail))
        return {};

    int64_t eocd = -1;

    // Searches backwards, so the signature nearest the end wins. Starting 22 bytes before the end
    // keeps the record's fixed fields inside the buffer. A zip without a comment matches on the
    // first step.
    for (auto i = int64_t (tail) - 22; i >= 0 && eocd < 0; --i)
        if (le32 (&end[size_t (i)]) == 0x06054b50)
            eocd = i;

    if (eocd < 0)
        return {};

    const auto* e = &end[size_t (eocd)];
    const auto count = le16 (e + 10);
    const int64_t directorySize = le32 (e + 12), directoryOffset = le32 (e + 16);

    // Zip64 and split archives are left to the full download.
    if (le16 (e + 4) != 0 || le16 (e + 6) != 0 || count == 0xffff || directorySize == 0xffffffff
        || directoryOffset == 0xffffffff || directoryOffset + directorySize > size)
        return {};

    // The range check above limits this allocation to the size of the file. Its sum is done in 64
    // bits, so two large 32-bit fields cannot wrap past it.
    std::vector<unsigned char> directory ((size_t) directorySize);

    if (! file.readAt (directoryOffset, directory.data(), directory.size()))
        return {};

    // The ordered JSON type keeps keys as inserted, which the repeatable text depends on.
    auto entries = nlohmann::ordered_json::array();
    size_t at = 0;

    for (uint32_t n = 0; n < count; ++n)
    {
        // 46 bytes is the fixed part of a directory entry. A count higher than the entries present
        // fails here.
        if (at + 46 > directory.size() || le32 (&directory[at]) != 0x02014b50)
            return {};

        const auto* c = &directory[at];
        const auto madeBy = le16 (c + 4), flags = le16 (c + 8), method = le16 (c + 10);
        const int64_t compressed = le32 (c + 20), uncompressed = le32 (c + 24);
        const auto nameLength = le16 (c + 28), extraLength = le16 (c + 30), commentLength = le16 (c + 32);
        const int64_t localHeader = le32 (c + 42);
        const auto attributes = le32 (c + 38);

        // Flag bit 0 marks encryption, methods 0 and 8 are stored and deflate, and a field of all
        // ones means that the real value is in a zip64 extra field.
        if (at + 46 + nameLength > directory.size() || (flags & 1) != 0 || (method != 0 && method != 8)
            || compressed == 0xffffffff || uncompressed == 0xffffffff || localHeader == 0xffffffff)
            return {};

        const std::string name (reinterpret_cast<const char*> (c + 46), nameLength);
        at += 46 + size_t (nameLength) + extraLength + commentLength;

        unsigned char local[30];

        if (localHeader + 30 > size || ! file.readAt (localHeader, local, sizeof (local)) || le32 (local) != 0x04034b50)
            return {};

        // The name and extra lengths come from the local header, since its extra field may differ
        // from the directory's. A header at 0 with a 9-byte name and 28 extra bytes puts the data
        // at 67.
        const int64_t data = localHeader + 30 + le16 (local + 26) + le16 (local + 28);

        if (data + compressed > size)
            return {};

        // Unix hosts keep the mode in the upper half of the external attributes.
        const uint32_t mode = (madeBy >> 8) == 3 ? attributes >> 16 : 0;
        const char* type = S_ISLNK (mode)                               ? "link"
                           : (S_ISDIR (mode) || (! name.empty() && name.back() == '/')) ? "folder"
                                                                                         : "file";
        std::string digest;

        if (! digestOfEntry (file, data, compressed, uncompressed, int (method), digest))
            return {};

        // Only the permission bits go into "mode", as the file type has its own field: 0100644
        // becomes 0644, written in decimal as 420.
        entries.push_back ({ { "name", name },
                             { "type", type },
                             { "mode", mode & 07777 },
                             { "size", uncompressed },
                             { "sha256", digest },
                             { "offset", data },
                             { "compressed_size", compressed },
                             { "method", method } });
    }

    nlohmann::ordered_json j;
    j["format"] = 1;
    j["package"] = { { "sha256", packageSha256 }, { "size", size } };
    j["entries"] = std::move (entries);

    // A name that is not UTF-8 has no JSON form; such a package has no manifest.
    try
    {
        return j.dump();
    }
    catch (const nlohmann::json::exception&)
    {
        return {};
    }
}

} // namespace storeservice::manifest
