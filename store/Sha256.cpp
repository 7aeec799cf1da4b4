#include "store/Sha256.h"
#include "platform/Platform.h"

#include <system_error>

namespace
{
    // Large reads keep the system-call count low; the digest itself runs at
    // well over a gigabyte per second.
    constexpr int readSize = 1 << 20;

    /** Feeds everything the stream has right now into the digest; false on a read error. */
    [[nodiscard]] bool drain (juce::InputStream& in, Sha256& sha, juce::HeapBlock<char>& buffer)
    {
        for (;;)
        {
            const auto count = in.read (buffer.get(), readSize);

            if (count < 0)
                return false;

            if (count == 0)
                return in.isExhausted();

            sha.update (buffer.get(), (size_t) count);
        }
    }
}

//==============================================================================
juce::String sha256OfFile (const juce::File& file, juce::int64 maxBytes)
{
    // Through the door: a FIFO at the name would hang the read, a link to /dev/zero never end it.
    platform::OutsideRefusal refusal;
    auto in = platform::openOutsideFile (file, maxBytes, refusal);

    if (in == nullptr)
        return {};

    Sha256 sha;
    juce::HeapBlock<char> buffer (readSize);

    if (! drain (*in, sha, buffer))
        return {};

    return sha.finish();
}

//==============================================================================
PassingDigest::PassingDigest (size_t size, int count)
    : bufferSize (juce::jmax ((size_t) 1, size))
{
    // At least one buffer is made, since acquire() would wait forever with none.
    for (int i = 0; i < juce::jmax (1, count); ++i)
    {
        storage.push_back (std::make_unique<char[]> (bufferSize));
        spare.push_back (storage.back().get());
    }

    try
    {
        thread = std::thread ([this] { run(); });
        threaded = true;
    }
    catch (const std::system_error&)
    {
        threaded = false;   // submit() digests in place
    }
}

PassingDigest::~PassingDigest()
{
    stop();
}

// A buffer taken here comes back only through submit(), so hand it over even with a count of zero.
char* PassingDigest::acquire()
{
    std::unique_lock<std::mutex> sl (mutex);
    changed.wait (sl, [this] { return ! spare.empty(); });
    auto* buffer = spare.back();
    spare.pop_back();
    return buffer;
}

void PassingDigest::submit (char* buffer, size_t count)
{
    if (! threaded)
    {
        sha.update (buffer, count);
        const std::lock_guard<std::mutex> sl (mutex);
        spare.push_back (buffer);
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (mutex);
        queued.emplace_back (buffer, juce::jmin (count, bufferSize));
    }

    changed.notify_all();
}

juce::String PassingDigest::finish()
{
    // The join lets the queue run empty and leaves sha to this thread alone.
    stop();
    return sha.finish();
}

void PassingDigest::stop()
{
    {
        // Set under the mutex, or run() could miss the wake-up between its check and its wait.
        const std::lock_guard<std::mutex> sl (mutex);
        ending = true;
    }

    changed.notify_all();

    if (thread.joinable())
        thread.join();
}

void PassingDigest::run()
{
    std::unique_lock<std::mutex> sl (mutex);

    for (;;)
    {
        changed.wait (sl, [this] { return ending || ! queued.empty(); });

        // Everything submitted is digested, also once the writer is done.
        if (queued.empty())
            return;

        const auto [buffer, count] = queued.front();
        queued.pop_front();

        // Hashing runs unlocked, so the writer can go on taking and queueing buffers meanwhile.
        sl.unlock();
        sha.update (buffer, count);
        sl.lock();

        spare.push_back (buffer);
        changed.notify_all();
    }
}
