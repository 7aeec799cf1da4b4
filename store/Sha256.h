#pragma once

#include "platform/Platform.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Streaming SHA-256 from the system's crypto library (see platform::Sha256). */
using Sha256 = platform::Sha256;

/** The lower-case hexadecimal SHA-256 of a file's contents, or an empty string
    when the file does not exist, cannot be read to its end, or the door refuses it
    (not a regular file, or larger than maxBytes). */
juce::String sha256OfFile (const juce::File& file, juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

//==============================================================================
/** Digests the bytes a writer passes through its buffers, on a thread of its own,
    so the digest costs no second read of the file and does not slow the writer.

    The writer takes a buffer (acquire), fills and writes it, then hands it over
    (submit) with the count of bytes that reached the file; the thread digests it
    and gives the buffer back. acquire() waits while every buffer is still queued.
    finish() waits for the queue and returns the digest. Without a thread to spare,
    submit() digests on the writer's thread.
*/
class PassingDigest
{
public:
    explicit PassingDigest (size_t bufferSize = 65536, int bufferCount = 16);
    ~PassingDigest();

    size_t getBufferSize() const noexcept     { return bufferSize; }

    char* acquire();
    void submit (char* buffer, size_t count);

    /** Call it once, after the last submit(); empty when the digest failed. */
    juce::String finish();

private:
    void run();
    void stop();

    const size_t bufferSize;
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> spare;
    std::deque<std::pair<char*, size_t>> queued;
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    bool threaded = false;
    Sha256 sha;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassingDigest)
};
