/*
 * Turns each HTTP request into an Answer. route() cuts the path into segments and picks a handler,
 * which draws on accounts, catalogue or tufSigner and returns either a body made in memory or a
 * filePath. Login and registration end in sessionFor(), whose token bearerUser() later reads back
 * for me() and ticket(). A ticket's URLs lead to packageFile() and manifestFile(), so their path
 * shapes must stay in step. Compressed catalogues and manifests are kept between requests, each
 * store under its own mutex.
 */
#include "Crypto.h"
#include "Encoding.h"
#include "ServerImpl.h"

#include <sys/stat.h>

#include <iostream>

namespace storeservice
{

namespace
{
    using OJson = nlohmann::ordered_json;

    const char* const sessionDetail = "Sessão inválida ou expirada. Entre novamente.";
    const char* const badRequestDetail = "Pedido inválido.";
    const char* const internalErrorDetail = "Erro interno do servidor.";

    /** A conditional GET that finds the version it names: If-None-Match decides when it is
        there, If-Modified-Since only without it. */
    bool unchangedFor (const httplib::Request& req, const std::string& etag, std::time_t modifiedAt)
    {
        if (req.has_header ("If-None-Match"))
            return encoding::noneMatchHits (req.get_header_value ("If-None-Match"), etag);

        // A date that does not parse gives -1 and counts as no condition, so the full answer goes
        // out.
        const auto since = encoding::parseHttpDate (req.get_header_value ("If-Modified-Since"));
        return since >= 0 && modifiedAt <= since;
    }

    std::vector<std::string> splitPath (const std::string& path)
    {
        // "/api/download/x" gives "api", "download", "x"; empty segments are kept so "//api" matches nothing.
        std::vector<std::string> parts;

        // No parts at all match no route and end in the 404. A trailing slash adds an empty last
        // segment, so "/api/me/" has three parts and is not "/api/me".
        if (path.empty() || path[0] != '/')
            return parts;

        size_t start = 1;

        for (;;)
        {
            const auto slash = path.find ('/', start);
            parts.push_back (path.substr (start, slash == std::string::npos ? std::string::npos : slash - start));

            if (slash == std::string::npos)
                break;

            start = slash + 1;
        }

        return parts;
    }

    /** Reads string fields from a JSON object body; false when the body or a field is not usable. */
    bool readFields (const std::string& body, std::initializer_list<std::pair<const char*, std::string*>> fields)
    {
        // The false turns exceptions off; malformed JSON comes back as a discarded value instead.
        const auto j = nlohmann::json::parse (body, nullptr, false);

        if (j.is_discarded() || ! j.is_object())
            return false;

        // Fields are written as they are found, so after a false some targets may already be
        // filled; callers must not use them then. Keys that were not asked for are ignored.
        for (const auto& f : fields)
        {
            const auto it = j.find (f.first);

            if (it == j.end() || ! it->is_string())
                return false;

            *f.second = it->get<std::string>();
        }

        return true;
    }
}

std::optional<Accounts::User> Server::Impl::bearerUser (const httplib::Request& req)
{
    // Two Authorization headers would leave open which one counts, so the request is treated as
    // having no session.
    if (req.get_header_value_count ("Authorization") != 1)
        return std::nullopt;

    const auto value = Accounts::trim (req.get_header_value ("Authorization"));

    if (value.size() < 7)
        return std::nullopt;

    std::string scheme = value.substr (0, 7);

    // The scheme is compared without regard to case, while the token after it keeps its own. The
    // cast is needed because tolower() is undefined for negative char values.
    for (auto& c : scheme)
        c = char (std::tolower ((unsigned char) c));

    if (scheme != "bearer ")
        return std::nullopt;

    return accounts.userForToken (Accounts::trim (value.substr (7)));
}

/** A new token for a user who just logged in or registered; a 500 when none can be issued. */
Answer Server::Impl::sessionFor (const Accounts::User& user)
{
    const auto token = accounts.issueToken (user.id);

    if (token.empty())
        return Answer::detail (500, internalErrorDetail);

    OJson j;
    j["token"] = token;
    j["user"] = { { "name", user.name }, { "admin", user.admin } };
    return Answer::json (200, j);
}

Answer Server::Impl::login (const httplib::Request& req)
{
    std::string email, password;

    if (! readFields (req.body, { { "email", &email }, { "password", &password } }))
        return Answer::detail (422, badRequestDetail);

    Accounts::User user;

    switch (accounts.login (email, password, user))
    {
        case Accounts::Outcome::ok:                return sessionFor (user);
        // One text covers both the e-mail and the password, so the answer does not say which was
        // wrong.
        case Accounts::Outcome::wrongCredentials:  return Answer::detail (401, "E-mail ou senha incorretos.");
        default:                                   return Answer::detail (500, internalErrorDetail);
    }
}

Answer Server::Impl::registerAccount (const httplib::Request& req)
{
    std::string name, email, password, detail;

    if (! readFields (req.body, { { "name", &name }, { "email", &email }, { "password", &password } }))
        return Answer::detail (422, badRequestDetail);

    Accounts::User user;

    // On the two refusals, the wording for the user comes from registerUser() through detail; only
    // the status is chosen here.
    switch (accounts.registerUser (name, email, password, user, detail))
    {
        case Accounts::Outcome::ok:            return sessionFor (user);
        case Accounts::Outcome::invalidInput:  return Answer::detail (422, detail);
        case Accounts::Outcome::emailTaken:    return Answer::detail (409, detail);
        default:                               return Answer::detail (500, internalErrorDetail);
    }
}

Answer Server::Impl::me (const httplib::Request& req)
{
    const auto user = bearerUser (req);

    if (! user)
        return Answer::detail (401, sessionDetail);

    OJson j;
    j["user"] = { { "name", user->name }, { "admin", user->admin }, { "email", user->email } };
    return Answer::json (200, j);
}

Answer Server::Impl::catalog (const httplib::Request& req)
{
    std::vector<Catalogue::Product> list;
    std::string error;

    // The cause goes to the log, and the client gets a general text.
    if (! catalogue.products (list, error))
    {
        std::cerr << "vessa-store-service: " << error << std::endl;
        return Answer::detail (500, "Catálogo indisponível.");
    }

    OJson products = OJson::array();

    for (auto& p : list)
    {
        OJson item = p.fields;
        // The key is present in each item; it is an empty string when no banner is named or its
        // file cannot be found.
        item["banner"] = ! p.bannerFile.empty() && ! catalogue.bannerFilePath (p.bannerFile).empty()
                           ? base() + "/banners/" + p.bannerFile
                           : std::string();

        // A product without a release has no "latest" key.
        if (const auto r = catalogue.latestRelease (p.slug))
            item["latest"] = { { "version", r->version }, { "notes", r->notes }, { "package", r->package }, { "size", r->size } };

        products.push_back (std::move (item));
    }

    OJson j;
    j["products"] = std::move (products);
    auto answer = Answer::json (200, j);
    // The list is rebuilt on each request, and its digest tells whether it changed. It is taken
    // before compression, so all codings share one tag, which is why the tag is weak.
    const auto digest = crypto::sha256Hex (answer.body).substr (0, 32);
    const auto coding = encoding::preferred (req.get_header_value ("Accept-Encoding"));
    const std::string token = encoding::tokenOf (coding);

    // Held to the end of the method: tag, dates and encoded bodies must belong to the same digest,
    // and requests that arrive together wait instead of compressing the same list twice.
    std::lock_guard<std::mutex> g (catalogueLock);
    auto& v = catalogueVersion;

    if (v.digest != digest)
    {
        // A later second than the one before, so a client that saw the old list inside that
        // second never takes the new one for it.
        v.digest = digest;
        v.etag = "W/\"" + digest + "\"";
        // A list stamped 100 that changes within that second gets 101; if it changes at 105, it
        // gets 105.
        v.modifiedAt = std::max (std::time (nullptr), v.modifiedAt + 1);
        v.lastModified = encoding::httpDate (v.modifiedAt);
        // These bodies hold the previous list and would otherwise go out under the new tag.
        v.encoded.clear();
    }

    // Set before the 304 is decided, so that answer carries the validators too.
    answer.headers = { { "ETag", v.etag }, { "Last-Modified", v.lastModified }, { "Vary", "Accept-Encoding" } };

    if (unchangedFor (req, v.etag, v.modifiedAt))
    {
        answer.status = 304;
        answer.body.clear();
        return answer;
    }

    if (coding != encoding::Coding::identity)
    {
        // An empty entry means not made yet or failed. A failure is therefore tried again on the
        // next request, and this answer goes out uncompressed without a Content-Encoding.
        auto& body = v.encoded[token];

        if (body.empty())
            body = encoding::compress (answer.body, coding);

        if (! body.empty())
        {
            answer.body = body;
            answer.headers.emplace_back ("Content-Encoding", token);
        }
    }

    return answer;
}

Answer Server::Impl::appLatest()
{
    OJson j;
    const auto r = catalogue.latestRelease ("vessa");

    // Without a release the key stays, with an explicit null, unlike the items of catalog().
    if (r)
        j["latest"] = { { "version", r->version } };
    else
        j["latest"] = nullptr;

    return Answer::json (200, j);
}

Answer Server::Impl::ticket (const httplib::Request& req, const std::string& slug, const std::optional<Fault>& fault)
{
    // Comes before any look at the slug, so a caller without a session gets the same 401 whether
    // or not the product exists.
    if (! bearerUser (req))
        return Answer::detail (401, sessionDetail);

    // The client itself comes as an installer ("vessa") or as a Debian package ("vessa-deb").
    const bool isClient = slug == "vessa" || slug == "vessa-deb";

    // The two client slugs are let through without being listed as products; any other slug must
    // be well formed and known.
    if (! Catalogue::isValidSlug (slug) || (! isClient && ! catalogue.hasProduct (slug)))
        return Answer::detail (404, "Produto não encontrado.");

    const auto r = catalogue.latestRelease (slug);

    if (! r)
        return Answer::detail (404, "Este produto ainda não tem versão publicada.");

    auto digest = catalogue.digestOf (*r);

    if (digest.empty())
        return Answer::detail (500, internalErrorDetail);

    OJson j;
    // The path has the four segments that packageFile() expects: "files", slug, version and file
    // name.
    j["url"] = base() + "/files/" + r->slug + "/" + r->version + "/" + r->file;
    j["sha256"] = digest;
    j["size"] = r->size;
    j["version"] = r->version;
    j["file"] = r->file;

    // A zip package has a delta manifest, which its own digest binds to this ticket.
    if (const auto manifestText = catalogue.manifestOf (*r); ! manifestText.empty())
        j["manifest"] = { { "url", base() + "/manifests/" + r->slug + "/" + r->version + "/" + r->file },
                          { "sha256", crypto::sha256Hex (manifestText) },
                          { "size", manifestText.size() } };

    // A fault spoils one field of a finished ticket, so the remaining fields stay correct.
    if (fault)
    {
        switch (fault->kind)
        {
            case Fault::Kind::wrongDigest:
                // Still 64 lower-case hex digits, so only the comparison can catch it.
                j["sha256"] = crypto::sha256Hex (digest);
                break;

            case Fault::Kind::negativeSize:
                // The size ends up negative either way: bytes of -5 gives -5, and 10 gives -1.
                j["size"] = fault->bytes < 0 ? fault->bytes : -1;
                break;

            case Fault::Kind::hostileFile:
                j["file"] = fault->body;
                break;

            // Other kinds of fault leave the ticket as it is.
            default:
                break;
        }
    }

    return Answer::json (200, j);
}

Answer Server::Impl::packageFile (const std::vector<std::string>& s)
{
    // The count is tested before any segment is indexed. A path of another length yields an empty
    // path and so the 404, which also makes s[3] valid further down.
    const auto path = s.size() == 4 ? catalogue.packageFilePath (s[1], s[2], s[3]) : std::string();

    if (path.empty())
        return Answer::detail (404, "Arquivo não encontrado.");

    // A strong validator (size and time of change), so a client may continue a download
    // with Range and If-Range.
    struct stat st {};

    if (::stat (path.c_str(), &st) != 0)
        return Answer::detail (404, "Arquivo não encontrado.");

    Answer a;
    a.filePath = path;
    a.countsAsPackage = true;
    a.contentType = Catalogue::contentTypeFor (s[3]);
    // 1000 bytes changed at second 5 and 7 nanoseconds give "1000-5.7". The nanoseconds tell apart
    // two writes of equal size within one second.
    a.headers = { { "ETag", "\"" + std::to_string (st.st_size) + "-" + std::to_string (st.st_mtim.tv_sec) + "."
                                + std::to_string (st.st_mtim.tv_nsec) + "\"" },
                  { "Last-Modified", encoding::httpDate (st.st_mtim.tv_sec) },
                  { "Accept-Ranges", "bytes" } };
    return a;
}

Answer Server::Impl::manifestFile (const httplib::Request& req, const std::vector<std::string>& s)
{
    const auto release = s.size() == 4 ? catalogue.releaseNaming (s[1], s[2], s[3]) : std::nullopt;
    auto text = release ? catalogue.manifestOf (*release) : std::string();

    // Empty both for an unknown release and for a package that has no manifest.
    if (text.empty())
        return Answer::detail (404, "Arquivo não encontrado.");

    Answer a;
    a.countsAsPackage = true;
    a.headers = { { "Vary", "Accept-Encoding" } };

    // Names and digests repeat their shapes: compressed, a manifest takes about half. Each
    // coding of each manifest is made once.
    const auto coding = encoding::preferred (req.get_header_value ("Accept-Encoding"));

    if (coding != encoding::Coding::identity)
    {
        const std::string token = encoding::tokenOf (coding);
        // Keyed by content, not by release name, so a manifest whose text changes can never meet
        // an older compressed body. The coding's token keeps the zstd and gzip forms apart.
        const auto key = crypto::sha256Hex (text) + " " + token;
        std::lock_guard<std::mutex> g (manifestCodingsLock);

        // Bounds the memory: the map reaches 65 entries at most and is then emptied. This must
        // come before the reference below is taken, since clearing would leave it dangling.
        if (manifestCodings.size() > 64)
            manifestCodings.clear();

        auto& body = manifestCodings[key];

        if (body.empty())
            body = encoding::compress (text, coding);

        if (! body.empty())
        {
            a.body = body;
            a.headers.emplace_back ("Content-Encoding", token);
            return a;
        }
    }

    // Reached for identity and when compression failed. The text is still whole here, because the
    // branch above only reads it.
    a.body = std::move (text);
    return a;
}

Answer Server::Impl::banner (const httplib::Request& req, const std::vector<std::string>& s)
{
    const auto path = s.size() == 2 ? catalogue.bannerFilePath (s[1]) : std::string();
    struct stat st {};

    if (path.empty() || ::stat (path.c_str(), &st) != 0)
        return Answer::detail (404, "Imagem não encontrada.");

    // The file's size and time of change name its version.
    const auto etag = "W/\"" + std::to_string (st.st_size) + "-" + std::to_string (st.st_mtim.tv_sec) + "."
                      + std::to_string (st.st_mtim.tv_nsec) + "\"";

    Answer a;
    a.headers = { { "ETag", etag }, { "Last-Modified", encoding::httpDate (st.st_mtim.tv_sec) } };

    // Decided before filePath is set, so a 304 carries the validators but neither a file nor a
    // content type.
    if (unchangedFor (req, etag, st.st_mtim.tv_sec))
    {
        a.status = 304;
        a.contentType.clear();
        return a;
    }

    a.filePath = path;
    a.contentType = Catalogue::contentTypeFor (s[1]);
    return a;
}

Answer Server::Impl::tufFile (const std::vector<std::string>& s)
{
    // route() lets "/api/tuf" through at any depth; only exactly one name after it can find a
    // file, and the rest get this 404.
    const auto path = s.size() == 3 ? tufSigner.fileFor (s[2]) : std::string();

    if (path.empty())
        return Answer::detail (404, "Metadados não encontrados.");

    Answer a;
    a.filePath = path;
    return a;
}

Answer Server::Impl::route (const httplib::Request& req, const std::optional<Fault>& fault)
{
    const auto s = splitPath (req.path);
    // HEAD runs the same handlers as GET, so both get the same status and headers from here.
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";

    // Takes the handler as a callable so that it does not run when the method is wrong. A known
    // path then gives 405, while an unknown one falls through to the 404 at the end.
    auto only = [] (bool allowed, auto&& produce) -> Answer
    {
        return allowed ? produce() : Answer::detail (405, "Método não permitido.");
    };

    if (s.size() == 3 && s[0] == "api" && s[1] == "auth" && s[2] == "login")
        return only (post, [&] { return login (req); });

    if (s.size() == 3 && s[0] == "api" && s[1] == "auth" && s[2] == "register")
        return only (post, [&] { return registerAccount (req); });

    if (s.size() == 2 && s[0] == "api" && s[1] == "me")
        return only (get, [&] { return me (req); });

    if (s.size() == 2 && s[0] == "api" && s[1] == "catalog")
        return only (get, [&] { return catalog (req); });

    if (s.size() == 3 && s[0] == "api" && s[1] == "app" && s[2] == "latest")
        return only (get, [&] { return appLatest(); });

    // The only route that is handed the fault.
    if (s.size() == 3 && s[0] == "api" && s[1] == "download")
        return only (get, [&] { return ticket (req, s[2], fault); });

    if (s.size() >= 2 && s[0] == "api" && s[1] == "tuf")
        return only (get, [&] { return tufFile (s); });

    // This route and the two after it match on the first segment alone and leave the segment count
    // to their handlers. A wrong method thus gives 405 even for a path that names nothing.
    if (! s.empty() && s[0] == "files")
        return only (get, [&] { return packageFile (s); });

    if (! s.empty() && s[0] == "manifests")
        return only (get, [&] { return manifestFile (req, s); });

    if (! s.empty() && s[0] == "banners")
        return only (get, [&] { return banner (req, s); });

    return Answer::detail (404, "Não encontrado.");
}

} // namespace storeservice
