#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct evp_md_ctx_st;

/** Streaming SHA-256 through OpenSSL's EVP interface, which uses the CPU's
    SHA instructions; juce::SHA256 is several times slower on large packages. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    void update (const void* data, size_t numBytes);

    /** The digest of everything fed so far as lower-case hexadecimal text, or
        an empty string if the digest could not be computed. Call it once. */
    juce::String finish();

private:
    evp_md_ctx_st* context = nullptr;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sha256)
};

/** The lower-case hexadecimal SHA-256 of a file's contents, or an empty string
    when the file does not exist or cannot be read to its end. */
juce::String sha256OfFile (const juce::File& file);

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
