/*
 * Drives a running store service over HTTP and checks what it answers about products, download
 * tickets, package files and banners. The tests work on a data folder next to the service: several
 * of them publish a release or rewrite the catalogue between two requests, and expect the next
 * reply to show the change without a restart. Tickets need a token obtained by registering first,
 * while the file a ticket points to is fetched without one. The later tests look at the HTTP side:
 * byte ranges, compression and replies for an unchanged list. Two small decoders unpack compressed
 * bodies independently of the HTTP client.
 */
#include "TestSupport.h"

#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace storeservice::test
{

using Json = nlohmann::json;

class CatalogueTest : public ServiceTest
{
protected:
    // Fetches the catalogue again on each call, so the answer reflects the data folder as it is
    // now. For an unknown slug it returns a null value; indexing that with ["latest"]["version"]
    // gives null again, so the caller's comparison fails with a message instead of crashing.
    Json productNamed (const std::string& slug)
    {
        const auto catalog = parse (get ("/api/catalog"));

        for (const auto& p : catalog["products"])
            if (p["slug"] == slug)
                return p;

        return Json();
    }
};

TEST_F (CatalogueTest, ProductsHaveTheClientsFieldsInFileOrder)
{
    auto r = get ("/api/catalog");
    ASSERT_TRUE (r);
    ASSERT_EQ (r->status, 200);
    // Searched for instead of compared whole, so a charset after the media type is allowed.
    EXPECT_NE (r->get_header_value ("Content-Type").find ("application/json"), std::string::npos);

    const auto products = parse (r)["products"];
    // An ASSERT, because the lines below index the list and must not run past its end.
    ASSERT_EQ (products.size(), 3u);
    EXPECT_EQ (products[0]["slug"], "zelvor-gate");
    EXPECT_EQ (products[1]["slug"], "zelvor-rack");
    EXPECT_EQ (products[2]["slug"], "em-breve");

    const auto& gate = products[0];

    for (const char* key : { "slug", "name", "kind", "category", "tagline", "description", "bundle", "install_args", "banner" })
        EXPECT_TRUE (gate[key].is_string()) << key;

    EXPECT_EQ (gate["category"], "Dinâmica");
    // The banner is a full URL made from the service's base URL, not a path the client has to
    // complete.
    EXPECT_EQ (gate["banner"], server->baseUrl() + "/banners/zelvor-gate.png");
    EXPECT_EQ (gate["latest"]["version"], "1.0.0");
    EXPECT_EQ (gate["latest"]["notes"], "Notas da versão 1.0.0");
    EXPECT_EQ (gate["latest"]["package"], "zip");
    EXPECT_EQ (gate["latest"]["size"], 3);

    EXPECT_EQ (products[1]["latest"]["size"], 300000);
    EXPECT_EQ (products[1]["latest"]["package"], "installer");
    EXPECT_EQ (products[1]["banner"], "") << "a banner file that is not there is no banner";

    EXPECT_FALSE (products[2].contains ("latest")) << "nothing published";
}

TEST_F (CatalogueTest, ANewReleaseAndANewCatalogueShowWithoutARestart)
{
    // The order matters. 1.10.0 is published before 1.9.0, so taking the last one published would
    // give 1.9.0, and so would comparing as text, where "9" sorts after "1". The size of 6 is the
    // length of "newer!" and confirms that the file belongs to the chosen version.
    publish (data.path(), "zelvor-gate", "1.10.0", "ZelvorGate-1.10.0.zip", "newer!");
    publish (data.path(), "zelvor-gate", "1.9.0", "ZelvorGate-1.9.0.zip", "older");
    EXPECT_EQ (productNamed ("zelvor-gate")["latest"]["version"], "1.10.0") << "compared as numbers, not as text";
    EXPECT_EQ (productNamed ("zelvor-gate")["latest"]["size"], 6);

    // A release folder without its release.json or with a missing file is not published.
    writeFile (data / "packages/zelvor-gate/2.0.0/ZelvorGate-2.0.0.zip", "half-copied");
    writeFile (data / "packages/zelvor-gate/3.0.0/release.json", R"({"file": "gone.zip"})");
    // Both folders carry higher numbers than 1.10.0, so counting either as published would change
    // this answer.
    EXPECT_EQ (productNamed ("zelvor-gate")["latest"]["version"], "1.10.0");

    // The package folders stay on disk but only one product is left in the list: the catalogue
    // file decides what is listed, not the folders. The entry has just a slug and a name, to show
    // how absent fields come out.
    writeFile (data / "catalog.json", R"({"products": [{"slug": "so-um", "name": "Só um"}]})");
    const auto products = parse (get ("/api/catalog"))["products"];
    ASSERT_EQ (products.size(), 1u);
    EXPECT_EQ (products[0]["name"], "Só um");
    EXPECT_EQ (products[0]["kind"], "") << "a missing text is an empty string";
}

TEST_F (CatalogueTest, ABrokenCatalogueFileGivesAnErrorWithADetail)
{
    // Cut off inside the array, as a file caught half-written would be. The error reply itself
    // must still be valid JSON.
    writeFile (data / "catalog.json", "{\"products\": [");
    auto r = get ("/api/catalog");
    ASSERT_TRUE (r);
    EXPECT_EQ (r->status, 500);
    EXPECT_TRUE (parse (r)["detail"].is_string());
}

TEST_F (CatalogueTest, AppLatestAnnouncesTheNewestClientPackage)
{
    EXPECT_EQ (parse (get ("/api/app/latest"))["latest"]["version"], "1.1.0");

    // The client's releases are published like a product's, under the slug "vessa", so a higher
    // version in that folder is enough to change the announcement.
    publish (data.path(), "vessa", "1.2.0", "vessa-setup-1.2.0.sh", "#!/bin/sh\n", "installer");
    EXPECT_EQ (parse (get ("/api/app/latest"))["latest"]["version"], "1.2.0");
}

TEST_F (CatalogueTest, TicketSizeAndDigestMatchTheFileServedAtItsUrl)
{
    const auto token = registerAndGetToken();

    for (const std::string slug : { "zelvor-gate", "zelvor-rack", "vessa" })
    {
        auto r = get ("/api/download/" + slug, token);
        ASSERT_TRUE (r);
        ASSERT_EQ (r->status, 200) << slug << ": " << r->body;
        const auto ticket = parse (r);

        const auto url = ticket["url"].get<std::string>();
        // rfind with position 0 returns 0 only if the URL starts with this prefix. The substr
        // below relies on that to cut off the base and keep the path.
        ASSERT_EQ (url.rfind (server->baseUrl() + "/files/", 0), 0u) << url;

        auto file = client().Get (url.substr (server->baseUrl().size()));   // no token with the file
        ASSERT_TRUE (file);
        ASSERT_EQ (file->status, 200);
        EXPECT_EQ (file->get_header_value ("Content-Length"), std::to_string (file->body.size()));
        // Size and digest are compared with the bytes actually received, so a ticket describing
        // another file or an older copy fails here.
        EXPECT_EQ (ticket["size"].get<int64_t>(), int64_t (file->body.size())) << slug;
        EXPECT_EQ (ticket["sha256"], sha256 (file->body)) << slug;
        EXPECT_EQ (ticket["file"], url.substr (url.rfind ('/') + 1));
    }

    // The well-known digest of "abc", so the comparison above is not only with itself.
    EXPECT_EQ (parse (get ("/api/download/zelvor-gate", token))["sha256"],
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (parse (get ("/api/download/zelvor-gate", token))["version"], "1.0.0");

    // A republished file with other contents gets a new digest, not a cached one.
    publish (data.path(), "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", "abcd");
    EXPECT_EQ (parse (get ("/api/download/zelvor-gate", token))["sha256"], sha256 ("abcd"));
}

TEST_F (CatalogueTest, TicketNeedsAValidTokenAndAPublishedProduct)
{
    // An empty token and a 64-character one that did not come from registering. The product exists
    // and is published, so the 401 can only be about the token.
    for (const auto& token : { std::string(), std::string (64, 'a') })
    {
        auto r = get ("/api/download/zelvor-gate", token);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 401);
        EXPECT_TRUE (parse (r)["detail"].is_string());
    }

    const auto token = registerAndGetToken();

    // The token is valid here, so these get past the 401. In turn: an unknown slug, a listed
    // product with nothing published, a real slug in the wrong case, and two names that are no
    // plain slug.
    for (const std::string slug : { "nao-existe", "em-breve", "Zelvor-Gate", "..", "a:b" })
    {
        auto r = get ("/api/download/" + slug, token);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 404) << slug;
        EXPECT_TRUE (parse (r)["detail"].is_string()) << slug;
    }
}

TEST_F (CatalogueTest, PathTraversalIsRefused)
{
    // Both links sit where served files live and have fitting names, but lead to a file outside
    // those places. They must really be created, or their requests would get a 404 merely because
    // nothing is there.
    ASSERT_EQ (::symlink ((data / "secret.txt").c_str(), (data / "banners/link.png").c_str()), 0);
    ASSERT_EQ (::symlink ((data / "secret.txt").c_str(), (data / "packages/zelvor-gate/1.0.0/ZelvorGate-link.zip").c_str()), 0);

    // The targets mix plain and percent-encoded dots and slashes, the two links, a release's own
    // release.json, a folder, a hidden name, and files of the data folder asked for directly.
    const std::vector<std::string> targets = {
        "/files/../secret.txt",
        "/files/zelvor-gate/1.0.0/../../../secret.txt",
        "/files/zelvor-gate/1.0.0/..%2f..%2f..%2fsecret.txt",
        "/files/zelvor-gate/%2e%2e/%2e%2e/secret.txt",
        "/files/zelvor-gate/1.0.0/release.json",
        "/files/zelvor-gate/1.0.0/ZelvorGate-link.zip",
        "/banners/../secret.txt",
        "/banners/..%2fsecret.txt",
        "/banners/%2e%2e%2fcatalog.json",
        "/banners/link.png",
        "/banners/",
        "/banners/.hidden",
        "/files/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip/../../../../accounts.sqlite",
        "/api/download/..%2f..%2fsecret.txt",
        "/secret.txt",
        "/catalog.json",
        "/accounts.sqlite",
    };

    for (const auto& target : targets)
    {
        // The request is written by hand so that the path goes out exactly as listed, with no
        // client library tidying the dots or the encoding first.
        const auto reply = rawExchange (server->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE (reply.headersComplete) << target;
        // Any 4xx will do, since the refusal may come from the routing or from a handler. A
        // redirect or a 500 does not count as one.
        EXPECT_GE (reply.status, 400) << target;
        EXPECT_LT (reply.status, 500) << target;
        // The bodies are searched as well, because an error status alone would not show that none
        // of the file's text came with it.
        EXPECT_EQ (reply.body.find ("not for download"), std::string::npos) << target;
        EXPECT_EQ (reply.body.find ("\"products\""), std::string::npos) << target;
        EXPECT_EQ (reply.body.find ("SQLite"), std::string::npos) << target;
    }

    // The real files are still served.
    EXPECT_EQ (get ("/banners/zelvor-gate.png")->status, 200);
    EXPECT_EQ (get ("/files/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip")->body, "abc");
}

// The client's package has releases and download tickets like a product, yet must not show up
// among the things to install.
TEST_F (CatalogueTest, TheClientsOwnPackageIsNotAProductOfTheCatalogue)
{
    const auto catalog = parse (get ("/api/catalog"));

    for (const auto& p : catalog["products"])
        EXPECT_NE (p["slug"], "vessa");
}



TEST_F (CatalogueTest, APackageRangeIsA206WhileIfRangeNamesTheFileAndTheWholeFileOtherwise)
{
    // Ten different digits make every offset visible in the body: "bytes=4-" must give "456789",
    // and its Content-Range is 4-9 of 10, as the last position is inclusive.
    publish (data.path(), "zelvor-gate", "1.0.0", "ZelvorGate-1.0.0.zip", "0123456789");
    const auto path = std::string ("/files/zelvor-gate/1.0.0/ZelvorGate-1.0.0.zip");
    const auto whole = client().Get (path);
    ASSERT_TRUE (whole);
    const auto etag = whole->get_header_value ("ETag");
    ASSERT_FALSE (etag.empty());
    EXPECT_NE (etag.rfind ("W/", 0), 0u) << "If-Range needs a strong validator";

    // Without If-Range the range simply applies. With it, the current tag or date keeps the range,
    // and another tag brings the whole file, so a client resuming a download never joins parts of
    // two different files.
    const struct
    {
        httplib::Headers headers;
        int status;
        const char* body;
    } cases[] = {
        { { { "Range", "bytes=4-" } }, 206, "456789" },
        { { { "Range", "bytes=4-" }, { "If-Range", etag } }, 206, "456789" },
        { { { "Range", "bytes=4-" }, { "If-Range", whole->get_header_value ("Last-Modified") } }, 206, "456789" },
        { { { "Range", "bytes=4-" }, { "If-Range", "\"another\"" } }, 200, "0123456789" },
    };

    for (const auto& c : cases)
    {
        const auto r = client().Get (path, c.headers);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, c.status) << c.headers.size();
        EXPECT_EQ (r->body, c.body) << c.headers.size();

        if (c.status == 206)
        {
            EXPECT_EQ (r->get_header_value ("Content-Range"), "bytes 4-9/10");
        }
    }
}

//==============================================================================
namespace
{
    std::string gunzip (const std::string& bytes)
    {
        z_stream z {};
        // 15 is the largest window, and adding 16 makes zlib accept a gzip wrapper only. A body in
        // the zlib or raw deflate format therefore ends up as "not gzip".
        inflateInit2 (&z, 15 + 16);
        std::string out;
        char buffer[65536];
        z.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (bytes.data()));
        z.avail_in = (uInt) bytes.size();
        int result = Z_OK;

        // Each round hands out up to one buffer of output and ends the loop on anything but Z_OK.
        // Input that is cut short cannot loop forever: once inflate can make no progress it
        // returns Z_BUF_ERROR.
        while (result == Z_OK)
        {
            z.next_out = reinterpret_cast<Bytef*> (buffer);
            z.avail_out = sizeof (buffer);
            result = inflate (&z, Z_NO_FLUSH);
            // avail_out is the space left over, so the difference is what this round produced:
            // 65000 left of 65536 means 536 new bytes.
            out.append (buffer, sizeof (buffer) - z.avail_out);
        }

        inflateEnd (&z);
        return result == Z_STREAM_END ? out : std::string ("not gzip");
    }

    // Decodes in one call, so it needs the unpacked size in the frame header. A valid zstd stream
    // that leaves the size out is also reported as "not zstd".
    std::string unzstd (const std::string& bytes)
    {
        const auto size = ZSTD_getFrameContentSize (bytes.data(), bytes.size());

        if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
            return "not zstd";

        std::string out (size, '\0');
        const auto n = ZSTD_decompress (out.data(), out.size(), bytes.data(), bytes.size());
        return ZSTD_isError (n) ? std::string ("not zstd") : out;
    }
}

TEST_F (CatalogueTest, TheCatalogueComesCompressedAsAskedAndTheSameOnceDecoded)
{
    auto cli = client();
    // Keeps the bodies as they were sent. Otherwise the client could unpack them itself, and the
    // decoders below would be given plain text.
    cli.set_decompress (false);
    const auto plain = cli.Get ("/api/catalog");
    ASSERT_TRUE (plain);
    EXPECT_FALSE (plain->has_header ("Content-Encoding"));
    // Expected on the uncompressed reply too: a cache that stored this one must not hand it out
    // for every other Accept-Encoding.
    EXPECT_EQ (plain->get_header_value ("Vary"), "Accept-Encoding");

    // zstd wins over gzip even when it is offered last, and q=0 means the client refuses that
    // coding. With only br and identity on offer the list comes as it is, and the missing
    // Content-Encoding header reads as an empty string.
    const struct
    {
        const char* accept;
        const char* coding;
        std::string (*decode) (const std::string&);
    } cases[] = {
        { "deflate, gzip, br, zstd", "zstd", unzstd },  // what libcurl offers when it has all of them
        { "gzip, deflate", "gzip", gunzip },            // the Windows build's libcurl
        { "zstd;q=0, gzip", "gzip", gunzip },
        { "br, identity", "", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto r = cli.Get ("/api/catalog", { { "Accept-Encoding", c.accept } });
        ASSERT_TRUE (r) << c.accept;
        EXPECT_EQ (r->status, 200) << c.accept;
        EXPECT_EQ (r->get_header_value ("Content-Encoding"), c.coding) << c.accept;
        // Compared with the plain body byte by byte, so a wrong coding fails as well, through the
        // decoder's "not ..." text.
        EXPECT_EQ (c.decode != nullptr ? c.decode (r->body) : r->body, plain->body) << c.accept;
        EXPECT_EQ (r->get_header_value ("ETag"), plain->get_header_value ("ETag")) << "one list, one entity tag";
    }
}

TEST_F (CatalogueTest, AnUnchangedCatalogueIsA304ForEitherValidatorAndAChangedOneIsNot)
{
    const auto first = get ("/api/catalog");
    ASSERT_TRUE (first);
    const auto etag = first->get_header_value ("ETag");
    const auto lastModified = first->get_header_value ("Last-Modified");
    ASSERT_FALSE (etag.empty());
    ASSERT_FALSE (lastModified.empty());

    auto ask = [this] (httplib::Headers headers) { return client().Get ("/api/catalog", headers); };

    // Despite the array's name, its second half expects 200. A tag matches when it stands anywhere
    // in the list, and "*" matches whatever is current. A date that is too old or cannot be read
    // brings the full list.
    const struct
    {
        httplib::Headers headers;
        int status;
    } unchanged[] = {
        { { { "If-None-Match", etag } }, 304 },
        { { { "If-None-Match", "\"other\", " + etag } }, 304 },
        { { { "If-None-Match", "*" } }, 304 },
        { { { "If-Modified-Since", lastModified } }, 304 },
        { { { "If-None-Match", "\"other\"" } }, 200 },
        { { { "If-None-Match", "\"other\"" }, { "If-Modified-Since", lastModified } }, 200 },  // the tag decides
        { { { "If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT" } }, 200 },
        { { { "If-Modified-Since", "yesterday" } }, 200 },
    };

    for (const auto& c : unchanged)
    {
        const auto r = ask (c.headers);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, c.status) << c.headers.begin()->second;

        if (c.status == 304)
        {
            // A 304 has no body but repeats the tag, so the client knows which stored copy is
            // still good.
            EXPECT_TRUE (r->body.empty());
            EXPECT_EQ (r->get_header_value ("ETag"), etag);
        }
    }

    // A new release changes the list: neither validator keeps it any more.
    publish (data.path(), "zelvor-gate", "9.0.0", "ZelvorGate-9.0.0.zip", "newer");
    const auto byTag = ask ({ { "If-None-Match", etag } });
    // HTTP dates count whole seconds, so this release may be published within the same second as
    // lastModified. The date must stop matching even then.
    const auto byDate = ask ({ { "If-Modified-Since", lastModified } });
    ASSERT_TRUE (byTag && byDate);
    EXPECT_EQ (byTag->status, 200);
    EXPECT_EQ (byDate->status, 200);
    EXPECT_NE (byTag->get_header_value ("ETag"), etag);
    EXPECT_GT (parse (byTag)["products"].size(), 0u);
    // The new tag has to work as a validator in its turn, which also shows that it stays the same
    // between two requests.
    EXPECT_EQ (ask ({ { "If-None-Match", byTag->get_header_value ("ETag") } })->status, 304);
}

} // namespace storeservice::test
