#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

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
/** Digests a file while another thread is still writing it, reading from the
    file behind the writer so the bytes usually come from the page cache. What
    is digested is what reached the file, not what the writer meant to write.

    The writer calls start() once the file exists, wrote() after each write that
    reached the file, and finish() after the file is complete and closed.
*/
class FollowingFileDigest : private juce::Thread
{
public:
    explicit FollowingFileDigest (const juce::File& file);
    ~FollowingFileDigest() override;

    void start();
    void wrote();

    /** Waits for the reader to reach the end of the file and returns the digest,
        or an empty string when the file could not be read. */
    juce::String finish();

private:
    void run() override;

    const juce::File file;
    juce::WaitableEvent moreData;
    std::atomic<bool> writerDone { false };
    juce::String digest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FollowingFileDigest)
};
