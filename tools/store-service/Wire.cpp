/*
 * Turns answers and faults into HTTP responses, and JSON into faults. The Fault factories and
 * faultFromJson fill the same struct, where kind decides what the other fields mean.
 * emitReplacement handles the kinds that stand in for an answer altogether; emit sends a real
 * answer, streaming it from a shared Source when it is a file or when a transport fault must shape
 * its bytes. The streaming callbacks run after emit has returned, so whatever they capture has to
 * live until the response ends.
 */
#include "ServerImpl.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace storeservice
{

//==============================================================================
Fault Fault::withStatus (int s)                    { Fault f; f.kind = Kind::status; f.status = s; return f; }
// Keeps the status kind: emitReplacement tells the two apart by whether detail is set, and sends
// an empty body without one.
Fault Fault::withDetail (int s, std::string d)     { Fault f = withStatus (s); f.detail = std::move (d); return f; }
Fault Fault::withDetailList (int s)                { Fault f; f.kind = Kind::detailList; f.status = s; return f; }
Fault Fault::cutShort (int64_t n)                  { Fault f; f.kind = Kind::cutShort; f.bytes = n; return f; }
Fault Fault::dropped (int64_t n)                   { Fault f; f.kind = Kind::dropMidBody; f.bytes = n; return f; }
Fault Fault::held (std::string g)                  { Fault f; f.kind = Kind::delay; f.gate = std::move (g); return f; }
Fault Fault::heldAfterHeaders (std::string g)      { Fault f; f.kind = Kind::stall; f.gate = std::move (g); return f; }
Fault Fault::wrongDigest()                         { Fault f; f.kind = Kind::wrongDigest; return f; }
Fault Fault::negativeSize (int64_t n)              { Fault f; f.kind = Kind::negativeSize; f.bytes = n; return f; }
// The name travels in body, which redirect also borrows for its location, so body must be read
// together with kind.
Fault Fault::hostileFile (std::string name)        { Fault f; f.kind = Kind::hostileFile; f.body = std::move (name); return f; }

Fault Fault::withBody (int s, std::string b, std::string type)
{
    Fault f;
    f.kind = Kind::rawBody;
    f.status = s;
    f.body = std::move (b);
    f.contentType = std::move (type);
    return f;
}

// Goes through withBody, so this is a rawBody fault and emitReplacement needs no case for it.
Fault Fault::html (int s)
{
    return withBody (s, "<!DOCTYPE html>\n<html><head><title>Manutenção</title></head>"
                        "<body><h1>Estamos em manutenção</h1><p>Volte em alguns minutos.</p></body></html>\n",
                     "text/html; charset=utf-8");
}

Fault Fault::huge (int64_t n, bool isChunked)
{
    Fault f;
    f.kind = Kind::hugeBody;
    // emitReplacement copies this status to the response, so a huge body has to name its own
    // success code.
    f.status = 200;
    f.bytes = n;
    f.chunked = isChunked;
    return f;
}

Fault Fault::redirect (int s, std::string location)
{
    Fault f;
    f.kind = Kind::redirect;
    f.status = s;
    f.body = std::move (location);
    return f;
}

Fault Fault::trickle (int64_t n, int ms)
{
    Fault f;
    f.kind = Kind::trickle;
    f.bytes = n;
    f.millis = ms;
    return f;
}

Fault Fault::endless()                             { Fault f; f.kind = Kind::endless; return f; }
Fault Fault::withoutRanges()                       { Fault f; f.kind = Kind::noRanges; return f; }
Fault Fault::wrongBytes()                          { Fault f; f.kind = Kind::wrongBytes; return f; }

// Returns a changed copy, so it chains on a factory, as in Fault::withStatus (503).times (2), and
// leaves the original alone.
Fault Fault::times (int n) const
{
    Fault f = *this;
    f.count = n;
    return f;
}

//==============================================================================
namespace wire
{

namespace
{
    using OJson = nlohmann::ordered_json;

    constexpr size_t chunkBytes = 256 * 1024;

    /** Smaller steps when paced, so the rate holds over short transfers too. */
    constexpr size_t pacedChunkBytes = 16 * 1024;

    /** More ranges than this in one request get the whole file. */
    constexpr size_t maximumRanges = 4096;

    /** Keeps one response at a rate: before each chunk, waits until the bytes sent so far
        are due at that rate since its first chunk. */
    struct Pacer
    {
        // bytesPerSecond must be above zero, as it divides; emit calls this only when pacing is
        // on. A false from waitFor is handed on, and the caller then ends the response.
        bool wait (Server::Impl& server, size_t bytes, long long bytesPerSecond)
        {
            const auto now = std::chrono::steady_clock::now();

            if (sent == 0)
                start = now;

            // Due times come from the total sent, not from the last chunk, so small delays do not
            // add up. At 1048576 bytes per second, the second 16384-byte chunk is due 15625
            // microseconds after the first.
            const auto due = start + std::chrono::microseconds ((long long) (double (sent) * 1e6 / double (bytesPerSecond)));
            sent += bytes;

            if (due <= now)
                return true;

            // The cast drops the fraction of a millisecond, so one is added to avoid waking early:
            // 15.625 ms becomes 15, then 16.
            return server.waitFor (int (std::chrono::duration_cast<std::chrono::milliseconds> (due - now).count()) + 1);
        }

        std::chrono::steady_clock::time_point start;
        size_t sent = 0;
    };

    /** Room for one chunk, kept across the content provider calls of one response.

        httplib calls a response's provider on the thread serving it, one call at a time, and
        sink.write has sent the bytes by the time it returns; so reusing it is safe as long as
        each response has its own.
    */
    struct ChunkBuffer
    {
        std::vector<char> bytes;

        // Only ever grows. The pointer holds until the next call, which may move the storage.
        char* room (size_t n)
        {
            if (bytes.size() < n)
                bytes.resize (n);

            return bytes.data();
        }
    };

    /** The bytes of an answer: a string in memory or an open file. */
    struct Source
    {
        std::string text;
        int fd = -1;
        // Length of the body to send. For a plain answer that is the text or file length, but
        // makeByteRanges replaces it with the length of the multipart body.
        size_t size = 0;
        ChunkBuffer chunk;

        // Closes the descriptor, so a Source must not be copied: two copies would close the same
        // one. emit shares it through a shared_ptr, which keeps the file open until the last
        // callback is gone.
        ~Source()
        {
            if (fd >= 0)
                ::close (fd);
        }

        /** One piece of a multipart/byteranges body: a part's header text, or a range of the file. */
        struct Part
        {
            size_t at = 0;          // where it starts in the body
            std::string text;       // the header text, or empty for file bytes
            size_t fileOffset = 0, length = 0;
        };

        std::vector<Part> parts;    // set: the body is these, not the file as it is

        /** Reads up to n bytes at offset into buffer; -1 on a read error. */
        ssize_t read (size_t offset, char* buffer, size_t n) const
        {
            if (offset >= size)
                return 0;

            if (! parts.empty())
            {
                // Finds the first part that starts after offset, then steps back to the one
                // holding it. With parts at 0, 100 and 400, offset 250 finds the one at 400, steps
                // back to 100 and gives within = 150. The first part starts at 0, so there is
                // always one to step back to.
                auto part = std::upper_bound (parts.begin(), parts.end(), offset,
                                              [] (size_t o, const Part& p) { return o < p.at; });
                --part;
                const auto within = offset - part->at;
                // A read stops at the end of its part, so it can return less than n well before
                // the end of the body; callers go on from the count they got.
                n = std::min (n, part->length - within);

                if (! part->text.empty())
                {
                    std::memcpy (buffer, part->text.data() + within, n);
                    return ssize_t (n);
                }

                return ::pread (fd, buffer, n, off_t (part->fileOffset + within));
            }

            n = std::min (n, size - offset);

            if (fd < 0)
            {
                std::memcpy (buffer, text.data() + offset, n);
                return ssize_t (n);
            }

            for (;;)
            {
                // A signal can interrupt the read before any byte arrives; that is tried again
                // instead of being reported as an error.
                const ssize_t got = ::pread (fd, buffer, n, off_t (offset));

                if (got < 0 && errno == EINTR)
                    continue;

                return got;
            }
        }
    };

    /** Turns the source into a multipart/byteranges body of these ranges (httplib's pairs:
        -1 for an open end, a first of -1 for the last n bytes) and names its type; false when
        a range lies outside the file. */
    bool makeByteRanges (Source& source, const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::string& contentType)
    {
        // The same text must appear before each part, in the closing line and in the content type,
        // or a client cannot split the body.
        const std::string boundary = "vessa-byteranges-5f0c2e";
        // Kept aside because source.size is overwritten at the end, while each Content-Range must
        // name the length of the file itself.
        const auto total = source.size;
        size_t at = 0;

        // Appends one piece at the running position. The length is taken before text is moved
        // from, and empty pieces are left out, so the start positions that Source::read searches
        // keep rising.
        auto add = [&] (std::string text, size_t fileOffset, size_t length) {
            Source::Part part;
            part.at = at;
            part.length = text.empty() ? length : text.size();
            part.text = std::move (text);
            part.fileOffset = fileOffset;
            at += part.length;

            if (part.length > 0)
                source.parts.push_back (std::move (part));
        };

        // For a file of 1000 bytes, (-1, 200) gives 800 to 999, (500, -1) gives 500 to 999, and
        // (900, 5000) is cut to 900 to 999. (1000, -1) starts past the end and fails the whole
        // request, not just that range.
        for (const auto& [first, last] : ranges)
        {
            size_t from = 0, to = 0;

            if (first < 0 && last > 0)
            {
                from = total - std::min (total, size_t (last));
                to = total - 1;
            }
            else if (first >= 0 && size_t (first) < total)
            {
                from = size_t (first);
                to = last < 0 ? total - 1 : std::min (total - 1, size_t (last));
            }
            else
            {
                return false;
            }

            // A reversed pair such as (500, 300) gets this far and is refused here.
            if (to < from)
                return false;

            // Each boundary line after a line break, as nginx and Apache write it; zsync reads no other form.
            add ("\r\n--" + boundary + "\r\nContent-Type: " + contentType + "\r\nContent-Range: bytes " + std::to_string (from)
                     + "-" + std::to_string (to) + "/" + std::to_string (total) + "\r\n\r\n",
                 0, 0);
            // Both ends are inclusive, hence the 1: 800 to 999 is 200 bytes.
            add ({}, from, to - from + 1);
        }

        add ("\r\n--" + boundary + "--\r\n", 0, 0);
        // Size and type change only once every range has passed. The part headers above need the
        // original type, and on failure emit still reads the file length from source.size.
        source.size = at;
        contentType = "multipart/byteranges; boundary=" + boundary;
        return true;
    }


    // Compares in the form inet_ntop writes, so text must be in that form too. Another address
    // family leaves the buffer empty, which matches only an empty text.
    bool sameAddress (const sockaddr_storage& a, const std::string& text)
    {
        char buffer[INET6_ADDRSTRLEN] = {};

        if (a.ss_family == AF_INET)
            ::inet_ntop (AF_INET, &reinterpret_cast<const sockaddr_in&> (a).sin_addr, buffer, sizeof (buffer));
        else if (a.ss_family == AF_INET6)
            ::inet_ntop (AF_INET6, &reinterpret_cast<const sockaddr_in6&> (a).sin6_addr, buffer, sizeof (buffer));

        return text == buffer;
    }

    int portOf (const sockaddr_storage& a)
    {
        if (a.ss_family == AF_INET)
            return ntohs (reinterpret_cast<const sockaddr_in&> (a).sin_port);

        if (a.ss_family == AF_INET6)
            return ntohs (reinterpret_cast<const sockaddr_in6&> (a).sin6_port);

        // No real port is negative, so a socket of another family cannot match in resetConnection.
        return -1;
    }

    /** Sends a TCP reset on the request's own connection.

        httplib does not hand out the socket, so it is found by its two end points. That is safe
        while this request's handler runs: httplib closes the socket only after we return, and
        the pair of end points names one live connection. The socket stays open (connect with
        AF_UNSPEC only disconnects it), so httplib's own close later is harmless.
    */
    void resetConnection (const httplib::Request& req, int localPort)
    {
        DIR* d = ::opendir ("/proc/self/fd");

        if (d == nullptr)
            return;

        // The numbers are gathered first and the directory closed before any is looked at, so its
        // own descriptor is no longer open as such by then.
        std::vector<int> fds;

        while (auto* e = ::readdir (d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                fds.push_back (std::atoi (e->d_name));

        ::closedir (d);

        for (int fd : fds)
        {
            struct stat st {};

            // Also passes over descriptors that were closed since the listing, as fstat fails on
            // them.
            if (::fstat (fd, &st) != 0 || ! S_ISSOCK (st.st_mode))
                continue;

            sockaddr_storage local {}, peer {};
            socklen_t localLen = sizeof (local), peerLen = sizeof (peer);

            // A listening socket has no peer, so getpeername fails and it is skipped even though
            // its local port matches.
            if (::getsockname (fd, reinterpret_cast<sockaddr*> (&local), &localLen) != 0
                 || ::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerLen) != 0)
                continue;

            if (portOf (local) != localPort || portOf (peer) != req.remote_port || ! sameAddress (peer, req.remote_addr))
                continue;

            // Linger switched on with a zero time asks for an abortive end, with unsent data
            // thrown away, instead of an orderly close.
            linger l {};
            l.l_onoff = 1;
            l.l_linger = 0;
            ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));

            sockaddr unspecified {};
            unspecified.sa_family = AF_UNSPEC;
            ::connect (fd, &unspecified, sizeof (unspecified));
            return;
        }
    }

    std::string hugeJsonPrefix() { return "{\"detail\":\""; }
    std::string hugeJsonSuffix() { return "\"}"; }

    /** Byte i of a huge JSON body of total bytes: {"detail":"xxxx...x"} */
    void fillHuge (char* out, size_t offset, size_t n, size_t total)
    {
        static const std::string prefix = hugeJsonPrefix(), suffix = hugeJsonSuffix();

        // Each byte depends only on its absolute position, so the body is the same however it is
        // cut into chunks. The prefix takes 11 bytes and the suffix 2: with a total of 20,
        // positions 11 to 17 are x and 18 and 19 close the JSON.
        for (size_t i = 0; i < n; ++i)
        {
            const size_t at = offset + i;

            // Under 13 bytes the frame does not fit, so the body is all spaces and not valid JSON.
            if (total < prefix.size() + suffix.size())
                out[i] = ' ';
            else if (at < prefix.size())
                out[i] = prefix[at];
            else if (at >= total - suffix.size())
                out[i] = suffix[at - (total - suffix.size())];
            else
                out[i] = 'x';
        }
    }
}

// True means res now holds the whole response. False leaves res untouched: the kind is one that
// acts elsewhere, such as the transport faults in emit.
bool emitReplacement (httplib::Response& res, const Fault& fault)
{
    switch (fault.kind)
    {
        case Fault::Kind::status:
        {
            res.status = fault.status;

            // Without a detail the body is empty; the content type also tells the error handler it was meant.
            res.set_content (fault.detail ? Answer::detail (fault.status, *fault.detail).body : std::string(),
                             "application/json; charset=utf-8");

            return true;
        }

        case Fault::Kind::detailList:
        {
            OJson item;
            item["loc"] = { "body", "password" };
            item["msg"] = "A senha é curta demais.";
            item["type"] = "value_error";

            OJson j;
            // array() makes the one-element list explicit, since a single value in braces may be
            // taken as the value itself.
            j["detail"] = OJson::array ({ item });
            res.status = fault.status;
            res.set_content (j.dump(), "application/json; charset=utf-8");
            return true;
        }

        case Fault::Kind::redirect:
            res.status = fault.status;
            res.set_header ("Location", fault.body);
            return true;

        case Fault::Kind::rawBody:
            res.status = fault.status;
            res.set_content (fault.body, fault.contentType);

            // The header only labels the body; the bytes go out just as fault.body holds them.
            if (! fault.contentEncoding.empty())
                res.set_header ("Content-Encoding", fault.contentEncoding);

            return true;

        case Fault::Kind::hugeBody:
        {
            // Clamped before the cast, as a negative count would turn into an enormous size_t.
            const size_t total = size_t (std::max<int64_t> (0, fault.bytes));
            res.status = fault.status;

            if (fault.chunked)
            {
                // No length is announced here, so the callback must end the body itself with
                // sink.done() at total. It is mutable because it fills its own buffer.
                res.set_chunked_content_provider ("application/json",
                    [total, buffer = ChunkBuffer()] (size_t offset, httplib::DataSink& sink) mutable
                    {
                        if (offset >= total)
                        {
                            sink.done();
                            return true;
                        }

                        const size_t n = std::min (chunkBytes, total - offset);
                        char* out = buffer.room (n);
                        fillHuge (out, offset, n, total);
                        return sink.write (out, n);
                    });
            }
            else
            {
                // The length is announced, so httplib stops asking once total bytes have gone and
                // no done() is needed.
                res.set_content_provider (total, "application/json",
                    [total, buffer = ChunkBuffer()] (size_t offset, size_t length, httplib::DataSink& sink) mutable
                    {
                        const size_t n = std::min ({ chunkBytes, length, total - offset });
                        char* out = buffer.room (n);
                        fillHuge (out, offset, n, total);
                        return sink.write (out, n);
                    });
            }

            return true;
        }

        default:
            return false;
    }
}

void emit (Server::Impl& impl, const httplib::Request& req, httplib::Response& res,
           Answer answer, const std::optional<Fault>& fault)
{
    // These kinds change how the bytes of a real answer go out, so even an answer held in memory
    // has to be streamed for them. Any other kind has no effect in this function.
    const bool transportFault = fault && (fault->kind == Fault::Kind::noRanges || fault->kind == Fault::Kind::cutShort
                                          || fault->kind == Fault::Kind::dropMidBody
                                          || fault->kind == Fault::Kind::stall
                                          || fault->kind == Fault::Kind::trickle
                                          || fault->kind == Fault::Kind::endless
                                          || fault->kind == Fault::Kind::wrongBytes);

    if (! transportFault && answer.filePath.empty())
    {
        // A HEAD sends no body.
        if (answer.countsAsPackage && req.method == "GET")
        {
            // This path counts the whole body at once; the streaming path below counts each chunk
            // after it is written.
            impl.fileBytesSent += (int64_t) answer.body.size();
            ++impl.fileRequests;
        }

        answer.applyTo (res);
        return;
    }

    res.status = answer.status;

    for (const auto& h : answer.headers)
        res.set_header (h.first.c_str(), h.second);

    // httplib sends the one range asked for but leaves the status alone; a range of a file
    // whose validator If-Range names is a 206, anything else the whole file with a 200.
    if (! req.ranges.empty())
    {
        const auto ifRange = req.get_header_value ("If-Range");
        auto headerOf = [&answer] (const char* name) {
            for (const auto& h : answer.headers)
                if (h.first == name)
                    return h.second;

            return std::string();
        };

        // An empty If-Range must not count as a match, because headerOf also gives an empty string
        // for a header the answer lacks.
        const bool current = ! req.has_header ("If-Range")
                             || (! ifRange.empty() && (ifRange == headerOf ("ETag") || ifRange == headerOf ("Last-Modified")));
        const bool ignored = fault && fault->kind == Fault::Kind::noRanges;

        // With the ranges cleared, httplib sends the whole body and the status stays as the answer
        // set it. Bodies held in memory always take this way, so a 206 is only for files.
        if (answer.filePath.empty() || answer.status != 200 || req.ranges.size() > maximumRanges || ! current || ignored)
            const_cast<httplib::Request&> (req).ranges.clear(); // httplib reads them after this handler
        else
            res.status = 206;
    }

    // Several ranges at once go out as multipart/byteranges, as tools that fetch many blocks
    // of a file ask for them. httplib 0.11 would write "/0" as each part's total length, so
    // the body is put together here.
    std::vector<std::pair<ssize_t, ssize_t>> multipart;

    if (req.ranges.size() > 1)
    {
        // Copied before the clear. httplib must see no ranges, or it would cut the assembled
        // multipart body a second time.
        multipart.assign (req.ranges.begin(), req.ranges.end());
        const_cast<httplib::Request&> (req).ranges.clear();
    }

    // Shared because the callbacks are copyable: every copy uses the one descriptor and the one
    // chunk buffer.
    auto source = std::make_shared<Source>();

    if (answer.filePath.empty())
    {
        source->text = std::move (answer.body);
        source->size = source->text.size();
    }
    else
    {
        source->fd = ::open (answer.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};

        // Measured on the open descriptor and not by path, so the size belongs to the file being
        // read even if the path is replaced meanwhile.
        if (source->fd < 0 || ::fstat (source->fd, &st) != 0)
        {
            Answer::detail (404, "Arquivo não encontrado.").applyTo (res);
            return;
        }

        source->size = size_t (st.st_size);
    }

    // Only file answers with status 200 reach this with ranges left, which makeByteRanges relies
    // on: its parts are read from the descriptor.
    if (! multipart.empty() && ! makeByteRanges (*source, multipart, answer.contentType))
    {
        res.status = 416;
        res.set_header ("Content-Range", "bytes */" + std::to_string (source->size));
        res.set_content ("", "text/plain");
        return;
    }

    const size_t size = source->size;
    // Where the bytes really stop. The response still announces size, so a lower limit leaves the
    // client short.
    size_t limit = size;
    // fault may be empty, so its kind is read only for a transport fault; status serves here as
    // the value for none.
    const auto kind = transportFault ? fault->kind : Fault::Kind::status;

    // For a body of 1000 bytes, 300 stops at 300, 5000 stops at 1000 and a negative count stops at
    // half, 500.
    if (kind == Fault::Kind::cutShort || kind == Fault::Kind::dropMidBody)
        limit = fault->bytes >= 0 ? std::min (size_t (fault->bytes), size) : size / 2;

    const auto gate = kind == Fault::Kind::stall ? fault->gate : std::string();
    const int localPort = req.local_port > 0 ? req.local_port : impl.boundPort.load();
    // Shared between copies of the callback, so a stalled response is held once and not before
    // each chunk.
    auto stalled = std::make_shared<bool> (false);
    auto* server = &impl;

    if (kind == Fault::Kind::endless)
    {
        // The real body first, so the client cannot tell until it counts.
        res.set_chunked_content_provider (answer.contentType,
            [source, size, server] (size_t offset, httplib::DataSink& sink)
            {
                // Nothing here ever calls sink.done(), so the stream ends only when this check, a
                // read or a write fails. The zero asks for no pause.
                if (! server->waitFor (0))
                    return false;

                char* buffer = source->chunk.room (chunkBytes);

                if (offset < size)
                {
                    const ssize_t got = source->read (offset, buffer, std::min (chunkBytes, size - offset));
                    return got > 0 && sink.write (buffer, size_t (got));
                }

                // Past the real body the client gets zero bytes, a full chunk at a time.
                std::memset (buffer, 0, chunkBytes);
                return sink.write (buffer, chunkBytes);
            });

        return;
    }

    if (kind == Fault::Kind::trickle)
    {
        // A missing or negative step becomes 1 byte and a missing pause 1000 ms. With 100 bytes
        // and 500 ms, a body of 1000 bytes goes out in 10 pieces with 9 pauses, about 4.5 seconds.
        const size_t step = fault->bytes > 0 ? size_t (fault->bytes) : 1;
        const int pauseMs = fault->millis > 0 ? fault->millis : 1000;

        res.set_content_provider (size, answer.contentType,
            [source, size, step, pauseMs, server] (size_t offset, size_t, httplib::DataSink& sink)
            {
                // No pause before the first piece at offset 0. A false wait ends the response at
                // once instead of sitting out the rest.
                if (offset > 0 && ! server->waitFor (pauseMs))
                    return false;

                const size_t n = std::min (step, size - offset);
                char* buffer = source->chunk.room (n);
                const ssize_t got = source->read (offset, buffer, n);
                return got > 0 && sink.write (buffer, size_t (got));
            });

        return;
    }

    // Endless and trickled responses have returned by now, so they are neither paced nor counted.
    const bool isFile = answer.countsAsPackage;
    const auto pace = isFile ? impl.options.paceBytesPerSecond : 0;
    auto paced = std::make_shared<Pacer>();

    if (isFile)
        ++impl.fileRequests;

    // req is captured by reference for resetConnection and must outlive every call; the other
    // captures are values, shared pointers or the server.
    res.set_content_provider (size, answer.contentType,
        [source, size, limit, kind, gate, stalled, server, &req, localPort, isFile, pace, paced] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            // httplib has sent the headers by the time it first asks for content, so the hold
            // falls between headers and body.
            if (kind == Fault::Kind::stall && ! *stalled)
            {
                *stalled = true;

                if (! server->holdAt (gate))
                    return false;
            }

            // Returning false before size bytes have gone breaks off the response. The drop kind
            // first resets the connection, so the client sees an error and not just an early end.
            if (offset >= limit)
            {
                if (kind == Fault::Kind::dropMidBody)
                    resetConnection (req, localPort);

                return false;
            }

            // With limit at 300000 and no pacing, the first chunk is 262144 bytes and the second
            // the remaining 37856.
            const size_t n = std::min ({ pace > 0 ? pacedChunkBytes : chunkBytes, length, limit - offset });
            char* buffer = source->chunk.room (n);
            const ssize_t got = source->read (offset, buffer, n);

            if (got <= 0)
                return false;

            // Flips every bit, so 0x00 becomes 0xFF: the length stays right while no byte does.
            // Only the buffer changes, not the source.
            if (kind == Fault::Kind::wrongBytes)
                for (ssize_t i = 0; i < got; ++i)
                    buffer[i] = char (~buffer[i]);

            // Waits after the read, so the pace counts the bytes really got. The shared option
            // paces through the server; otherwise this response keeps its own Pacer.
            if (pace > 0 && ! (server->options.paceShared ? server->waitForLinkTurn (size_t (got), pace)
                                                          : paced->wait (*server, size_t (got), pace)))
                return false;

            if (! sink.write (buffer, size_t (got)))
                return false;

            // Counted only after a successful write, so a response broken off adds just the chunks
            // that were handed over.
            if (isFile)
                server->fileBytesSent += got;

            return true;
        });
}

//==============================================================================
bool faultFromJson (const nlohmann::json& j, Fault& f, std::string& reason)
{
    static const std::pair<const char*, Fault::Kind> kinds[] = {
        { "status", Fault::Kind::status },            { "detail-list", Fault::Kind::detailList },
        { "body", Fault::Kind::rawBody },             { "delay", Fault::Kind::delay },
        { "cut-short", Fault::Kind::cutShort },       { "drop", Fault::Kind::dropMidBody },
        { "stall", Fault::Kind::stall },              { "wrong-digest", Fault::Kind::wrongDigest },
        { "negative-size", Fault::Kind::negativeSize }, { "hostile-file", Fault::Kind::hostileFile },
        { "huge", Fault::Kind::hugeBody },            { "redirect", Fault::Kind::redirect },
        { "trickle", Fault::Kind::trickle },          { "endless", Fault::Kind::endless },
        { "no-ranges", Fault::Kind::noRanges },       { "wrong-bytes", Fault::Kind::wrongBytes }
    };

    // contains is checked before each lookup because operator[] on a const value must not be given
    // a missing key. A j that is no object ends up as an unknown kind.
    const auto kindName = j.contains ("kind") && j["kind"].is_string() ? j["kind"].get<std::string>() : std::string();
    bool known = false;

    for (const auto& k : kinds)
    {
        if (kindName == k.first)
        {
            // Starts from a fresh Fault, so nothing the caller had in f carries over; with an
            // unknown kind f is not touched.
            f = Fault();
            f.kind = k.second;
            known = true;
        }
    }

    if (! known)
    {
        reason = "unknown fault kind \"" + kindName + "\"";
        return false;
    }

    // Set before the fields are read, so a "status" in the JSON still wins.
    if (f.kind == Fault::Kind::hugeBody)
        f.status = 200;

    // A value of the wrong type is passed over without an error: "status": "503" keeps the
    // default. decltype gives a reference here, so decay_t is needed to name the type to convert
    // to.
    auto integer = [&] (const char* key, auto& out)
    {
        if (j.contains (key) && j[key].is_number_integer())
            out = j[key].get<std::decay_t<decltype (out)>>();
    };

    integer ("status", f.status);
    integer ("millis", f.millis);
    integer ("bytes", f.bytes);
    integer ("count", f.count);

    if (j.contains ("detail") && j["detail"].is_string())
        f.detail = j["detail"].get<std::string>();

    if (j.contains ("gate") && j["gate"].is_string())
        f.gate = j["gate"].get<std::string>();

    // Also carries the location of a redirect and the name for a hostile file, as in the
    // factories.
    if (j.contains ("body") && j["body"].is_string())
        f.body = j["body"].get<std::string>();

    if (j.contains ("content_type") && j["content_type"].is_string())
        f.contentType = j["content_type"].get<std::string>();

    if (j.contains ("content_encoding") && j["content_encoding"].is_string())
        f.contentEncoding = j["content_encoding"].get<std::string>();

    if (j.contains ("chunked") && j["chunked"].is_boolean())
        f.chunked = j["chunked"].get<bool>();

    // Guessed only when no content_type key is present; one of the wrong type also switches the
    // guess off.
    if (f.kind == Fault::Kind::rawBody && ! j.contains ("content_type") && f.body.find ("<html") != std::string::npos)
        f.contentType = "text/html; charset=utf-8";

    // Checked for every kind, including those that never send a status: 99 and 1000 are refused.
    if (f.status < 100 || f.status > 999)
    {
        reason = "status must be between 100 and 999";
        return false;
    }

    // A hold ends when the test opens its gate, never after a time.
    if ((f.kind == Fault::Kind::delay || f.kind == Fault::Kind::stall) && f.gate.empty())
    {
        reason = "\"" + kindName + "\" needs a \"gate\"";
        return false;
    }

    return true;
}

nlohmann::ordered_json requestToJson (const RecordedRequest& r)
{
    // An array of [name, value] pairs and not an object, so repeated headers and their order
    // survive. Starting from array() also makes a request without headers give [] and not null.
    OJson headers = OJson::array();

    for (const auto& h : r.headers)
        headers.push_back ({ h.first, h.second });

    OJson j;
    j["method"] = r.method;
    j["path"] = r.path;
    j["target"] = r.target;
    j["headers"] = std::move (headers);
    // Copied as it is; nlohmann checks that a string is UTF-8 only when the value is dumped, and
    // by default throws then.
    j["body"] = r.body;
    return j;
}

} // namespace wire
} // namespace storeservice
