// The delta manifest of a zip package: named by the ticket, served, signed with the targets,
// and true to the zip it describes (each entry's range unpacks to its size and digest).

#include "TestSupport.h"

#include <chrono>
#include <thread>
#include <zlib.h>

namespace storeservice::test
{

using Json = nlohmann::json;

namespace
{
    /** A zip written by Python's zipfile (an outside writer): a folder, a deflated and a stored file. */
    bool writeZip (const std::string& path)
    {
        const std::string script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "z.writestr(zipfile.ZipInfo('B.vst3/'), '')\n"
            "z.writestr('B.vst3/Contents/a.txt', 'hello ' * 1000, compress_type=zipfile.ZIP_DEFLATED)\n"
            "z.writestr('B.vst3/Contents/b.bin', 'stored bytes', compress_type=zipfile.ZIP_STORED)\n"
            "z.close()\n";
        return runProgram ({ "/usr/bin/python3", "-c", script, path }, { "PATH=/usr/bin:/bin" }) == 0;
    }

    std::string inflateRaw (const std::string& bytes)
    {
        z_stream z {};
        inflateInit2 (&z, -MAX_WBITS);
        std::string out;
        char buffer[65536];
        z.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (bytes.data()));
        z.avail_in = (uInt) bytes.size();
        int result = Z_OK;

        while (result == Z_OK)
        {
            z.next_out = reinterpret_cast<Bytef*> (buffer);
            z.avail_out = sizeof (buffer);
            result = inflate (&z, Z_NO_FLUSH);
            out.append (buffer, sizeof (buffer) - z.avail_out);
        }

        inflateEnd (&z);
        return result == Z_STREAM_END ? out : std::string ("not deflate");
    }
}

class ManifestTest : public ServiceTest
{
protected:
    /** The count goes up once a chunk is written, which may be after the client has it: waits for it. */
    long long sentOnceSettled (long long expected)
    {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
             server->fileBytesSent() < expected && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return server->fileBytesSent();
    }
};

TEST_F (ManifestTest, TheTicketNamesAManifestWhoseRangesHoldEachEntry)
{
    publish (data.path(), "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", "");
    const auto zip = data / "packages/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip";
    ASSERT_TRUE (writeZip (zip));
    const auto package = readFile (zip);

    const auto ticket = parse (get ("/api/download/zelvor-gate", registerAndGetToken()));
    ASSERT_TRUE (ticket.contains ("manifest")) << ticket.dump();
    const auto url = ticket["manifest"]["url"].get<std::string>();
    const auto base = url.substr (0, url.find ("/manifests/"));
    const auto path = url.substr (base.size());
    const auto filePath = ticket["url"].get<std::string>().substr (base.size());

    const auto served = get (path);
    ASSERT_TRUE (served);
    ASSERT_EQ (served->status, 200);
    EXPECT_EQ (sha256 (served->body), ticket["manifest"]["sha256"]);
    EXPECT_EQ (served->body.size(), ticket["manifest"]["size"].get<size_t>());

    const auto manifest = Json::parse (served->body);
    EXPECT_EQ (manifest["format"], 1);
    EXPECT_EQ (manifest["package"]["sha256"], ticket["sha256"]);
    EXPECT_EQ (manifest["package"]["size"], package.size());

    const struct
    {
        const char* name;
        const char* type;
        std::string content;
        int method;
    } expected[] = {
        { "B.vst3/", "folder", "", 0 },
        { "B.vst3/Contents/a.txt", "file", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "hello "; return s; }(), 8 },
        { "B.vst3/Contents/b.bin", "file", "stored bytes", 0 },
    };

    ASSERT_EQ (manifest["entries"].size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = manifest["entries"][i];
        const auto& x = expected[i];
        SCOPED_TRACE (x.name);
        EXPECT_EQ (e["name"], x.name);
        EXPECT_EQ (e["type"], x.type);
        EXPECT_EQ (e["size"], x.content.size());
        EXPECT_EQ (e["sha256"], sha256 (x.content));
        EXPECT_EQ (e["method"], x.method);

        // The entry's bytes, fetched as a range of the package, unpack to the file.
        const auto offset = e["offset"].get<int64_t>(), length = e["compressed_size"].get<int64_t>();

        if (length == 0)
            continue;

        const auto range = client().Get (filePath,
                                         { { "Range", "bytes=" + std::to_string (offset) + "-" + std::to_string (offset + length - 1) } });
        ASSERT_TRUE (range);
        EXPECT_EQ (range->status, 206);
        EXPECT_EQ (range->body, package.substr (size_t (offset), size_t (length)));
        EXPECT_EQ (x.method == 8 ? inflateRaw (range->body) : range->body, x.content);
    }
}

TEST_F (ManifestTest, OnlyAZipThatTheFormatDescribesHasOne)
{
    const auto token = registerAndGetToken();

    // Not a zip at all, and an installer: neither has a manifest.
    publish (data.path(), "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", "not a zip");
    publish (data.path(), "zelvor-rack", "1.0.0", "rack-setup.sh", "#!/bin/sh\n", "installer");

    for (const auto* slug : { "zelvor-gate", "zelvor-rack" })
    {
        const auto ticket = parse (get (std::string ("/api/download/") + slug, token));
        EXPECT_TRUE (ticket.contains ("sha256")) << slug;
        EXPECT_FALSE (ticket.contains ("manifest")) << slug;
    }

    const auto r = get ("/manifests/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 404);
}

TEST_F (ManifestTest, PackageBytesAreCountedPacedAndCanComeWrong)
{
    Options options;
    options.paceBytesPerSecond = 1000 * 1000;
    startService (options);

    const std::string content (200 * 1000, 'p');
    publish (data.path(), "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", content);
    const auto path = std::string ("/files/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip");

    // Paced: 200 kB at 1 MB/s cannot arrive before 0.2 s have gone (a bound, not a measure).
    const auto start = std::chrono::steady_clock::now();
    const auto whole = get (path);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE (whole);
    EXPECT_EQ (whole->body, content);
    EXPECT_GE (seconds, 0.19);
    EXPECT_EQ (sentOnceSettled ((long long) content.size()), (long long) content.size());

    // Several ranges at once come as multipart/byteranges, each part with the file's length
    // (httplib alone writes "/0"), each boundary after a line break as zsync reads it.
    const auto ranges = client().Get (path, { { "Range", "bytes=0-1,10-12,-3" } });
    ASSERT_TRUE (ranges);
    EXPECT_EQ (ranges->status, 206);
    const auto type = ranges->get_header_value ("Content-Type");
    ASSERT_EQ (type.rfind ("multipart/byteranges; boundary=", 0), 0u);
    const auto boundary = type.substr (type.find ('=') + 1);
    EXPECT_EQ (ranges->body, "\r\n--" + boundary + "\r\nContent-Type: application/zip\r\nContent-Range: bytes 0-1/200000\r\n\r\npp"
                                 + "\r\n--" + boundary + "\r\nContent-Type: application/zip\r\nContent-Range: bytes 10-12/200000\r\n\r\nppp"
                                 + "\r\n--" + boundary + "\r\nContent-Type: application/zip\r\nContent-Range: bytes 199997-199999/200000\r\n\r\nppp"
                                 + "\r\n--" + boundary + "--\r\n");
    const auto afterRanges = (long long) (content.size() + ranges->body.size());
    EXPECT_EQ (sentOnceSettled (afterRanges), afterRanges);

    // A range past the end is refused.
    const auto outside = client().Get (path, { { "Range", "bytes=0-1,300000-300001" } });
    ASSERT_TRUE (outside);
    EXPECT_EQ (outside->status, 416);
    EXPECT_EQ (server->fileRequests(), 2);

    // Wrong bytes: the same status and length, every byte inverted.
    server->setFault ("/files/", Fault::wrongBytes().times (1));
    const auto wrong = client().Get (path, { { "Range", "bytes=4-5" } });
    ASSERT_TRUE (wrong);
    EXPECT_EQ (wrong->status, 206);
    EXPECT_EQ (wrong->body, std::string (2, char (~'p')));
}

} // namespace storeservice::test
