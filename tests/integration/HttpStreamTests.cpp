/*
 * Runs http::Stream and http::fetch against a local service whose faults hold, cut or drop its
 * answers, and checks what the caller sees. A test sets the fault first, then opens the stream,
 * then reads it to the end through drain(). The tests rely on three outcomes of a read: a positive
 * count is data, 0 means nothing has arrived yet, and -1 means the transfer is broken. A broken
 * stream counts as exhausted too, so loops on isExhausted() end and isError() has to tell failure
 * from completion.
 */
#include "IntegrationSupport.h"
#include "common/TestSupport.h"

#include "store/Http.h"

#include <gtest/gtest.h>

using integration::LocalService;
using storeservice::Fault;

namespace
{
    http::Request get (const juce::String& url)
    {
        http::Request r;
        r.url = url;
        return r;
    }

    /** The whole body, read until the stream is exhausted or a read says it broke. */
    struct Drained
    {
        juce::MemoryBlock body;
        // Set only when a read returns a negative count. A stream can also become exhausted
        // through an error between reads, so callers check isError() as well.
        bool sawBreak = false;
        int emptyReads = 0;
    };

    Drained drain (http::Stream& stream, int readSize)
    {
        Drained d;
        juce::HeapBlock<char> buffer ((size_t) readSize);

        while (! stream.isExhausted())
        {
            const auto n = stream.read (buffer.get(), readSize);

            if (n < 0)
            {
                d.sawBreak = true;
                break;
            }

            if (n == 0)
                ++d.emptyReads;

            // n is not negative here; the break above keeps -1 from turning into a huge size_t.
            // After an empty read this appends nothing and the loop asks again.
            d.body.append (buffer.get(), (size_t) n);
        }

        return d;
    }
}

// Small reads go through the ring and the pause; large ones straight into the buffer.
TEST (HttpStream, DeliversTheWholeBodyForAnyReadSize)
{
    LocalService service;
    // 5,243,003 bytes, a multiple of neither 1000 nor 65536: full reads of 65536 would leave 123
    // bytes for the last one.
    const juce::int64 size = 5 * 1024 * 1024 + 123;

    for (bool chunked : { false, true })
    {
        service.server().setFault ("/big", Fault::huge (size, chunked));
        // The limit equals the body size, so this also checks that an exact fit is accepted. The
        // result is the reference for every streamed read below.
        const auto whole = http::fetch (get (service.url ("/big")), size);
        ASSERT_EQ ((juce::int64) whole.body.getSize(), size);

        for (int readSize : { 1000, 65536, http::Stream::receiveBufferBytes, 3 * http::Stream::receiveBufferBytes })
        {
            http::Stream stream (get (service.url ("/big")));
            ASSERT_TRUE (stream.open());
            EXPECT_EQ (stream.getStatus(), 200);
            EXPECT_EQ (stream.getContentLength(), chunked ? -1 : size);

            const auto d = drain (stream, readSize);
            EXPECT_FALSE (d.sawBreak) << readSize;
            EXPECT_FALSE (stream.isError()) << readSize;
            EXPECT_TRUE (d.body == whole.body) << "chunked " << chunked << ", reads of " << readSize;
        }
    }
}

TEST (HttpStream, ReadComesBackEmptyWhileTheServerIsSilent)
{
    LocalService service;
    service.server().setFault ("/api/catalog", Fault::heldAfterHeaders ("body"));

    http::Stream stream (get (service.url ("/api/catalog")));
    ASSERT_TRUE (stream.open());
    EXPECT_EQ (stream.getStatus(), 200);

    // The caller gets control back (to poll its own exit request) while the body is held.
    char byte;
    EXPECT_EQ (stream.read (&byte, 1), 0);
    EXPECT_FALSE (stream.isExhausted());
    EXPECT_FALSE (stream.isError());

    // The gate must open before drain(), which would otherwise keep looping on empty reads.
    service.server().openGate ("body");
    const auto d = drain (stream, 65536);
    EXPECT_FALSE (stream.isError());
    EXPECT_EQ ((juce::int64) d.body.getSize(), stream.getContentLength());
}

TEST (HttpStream, BrokenTransfersEndInError)
{
    LocalService service;

    struct Row { const char* what; Fault fault; int stallTimeoutMs; };

    // Nothing opens the "never" gate, so only the stall limit can end that row, and one second
    // keeps it short.
    const Row rows[] = {
        { "cut short",      Fault::cutShort(),        30000 },
        { "dropped",        Fault::dropped(),         30000 },
        { "stalled",        Fault::heldAfterHeaders ("never"), 1000 },
    };

    for (auto& row : rows)
    {
        service.server().setFault ("/big", row.fault);
        auto request = get (service.url ("/big"));
        request.stallTimeoutMs = row.stallTimeoutMs;

        // /big is no route: the service's 404 answer is what gets cut.
        http::Stream stream (request);
        ASSERT_TRUE (stream.open()) << row.what;

        drain (stream, 4096);
        EXPECT_TRUE (stream.isError()) << row.what;
        EXPECT_TRUE (stream.isExhausted()) << row.what;
        EXPECT_TRUE (stream.getErrorText().isNotEmpty()) << row.what;

        char byte;
        EXPECT_EQ (stream.read (&byte, 1), -1) << row.what;

        // A second request under the same fault: the headers count as a connection, but the
        // partial body is not handed over.
        const auto whole = http::fetch (request, 1 << 20);
        EXPECT_TRUE (whole.connected) << row.what;
        EXPECT_TRUE (whole.broken) << row.what;
        EXPECT_EQ (whole.body.getSize(), 0u) << row.what;
    }
}

TEST (HttpStream, NoConnectionAndGivingUp)
{
    http::Stream refused (get ("http://127.0.0.1:" + juce::String (testing_support::closedLocalPort()) + "/x"));
    EXPECT_FALSE (refused.open());
    EXPECT_TRUE (refused.isError());
    EXPECT_TRUE (refused.isExhausted());
    char byte;
    EXPECT_EQ (refused.read (&byte, 1), -1);

    // A silent server and a caller that wants to stop: open() gives up, as no connection.
    LocalService service;
    service.server().setFault ("/api/catalog", Fault::held ("never"));

    int polls = 0;
    auto request = get (service.url ("/api/catalog"));
    // Polls 1 to 3 return false and the fourth returns true. The counter is captured by reference,
    // so it has to outlive the request.
    request.shouldStop = [&polls] { return ++polls > 3; };

    http::Stream stopped (request);
    EXPECT_FALSE (stopped.open());
    EXPECT_GT (polls, 3);

    // Without the reset the count would already be past 3, and fetch would be told to stop at its
    // first poll.
    polls = 0;
    const auto fetched = http::fetch (request, 1 << 20);
    EXPECT_FALSE (fetched.connected);
}
