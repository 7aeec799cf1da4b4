#include "store/Sha256.h"

#include <openssl/evp.h>

namespace
{
    // Large reads keep the system-call count low; the digest itself runs at
    // well over a gigabyte per second.
    constexpr int readSize = 1 << 20;

    /** Feeds everything the stream has right now into the digest; false on a read error. */
    bool drain (juce::FileInputStream& in, Sha256& sha, juce::HeapBlock<char>& buffer)
    {
        for (;;)
        {
            const auto count = in.read (buffer.get(), readSize);

            if (count <= 0)
                return in.getStatus().wasOk();

            sha.update (buffer.get(), (size_t) count);
        }
    }
}

//==============================================================================
Sha256::Sha256()
    : context (EVP_MD_CTX_new())
{
    failed = context == nullptr || EVP_DigestInit_ex (context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free (context);
}

void Sha256::update (const void* data, size_t numBytes)
{
    if (! failed && numBytes > 0)
        failed = EVP_DigestUpdate (context, data, numBytes) != 1;
}

juce::String Sha256::finish()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (failed || EVP_DigestFinal_ex (context, md, &length) != 1)
    {
        failed = true;
        return {};
    }

    failed = true;  // the context is spent
    return juce::String::toHexString (md, (int) length, 0);
}

//==============================================================================
juce::String sha256OfFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    Sha256 sha;
    juce::HeapBlock<char> buffer (readSize);

    if (! drain (in, sha, buffer))
        return {};

    return sha.finish();
}

//==============================================================================
FollowingFileDigest::FollowingFileDigest (const juce::File& f)
    : juce::Thread ("ZelvorVessaSha256"), file (f)
{
}

FollowingFileDigest::~FollowingFileDigest()
{
    signalThreadShouldExit();
    moreData.signal();
    stopThread (10000);
}

void FollowingFileDigest::start()
{
    startThread();
}

void FollowingFileDigest::wrote()
{
    moreData.signal();
}

juce::String FollowingFileDigest::finish()
{
    writerDone = true;
    moreData.signal();

    while (isThreadRunning())
        waitForThreadToExit (-1);

    return digest;
}

void FollowingFileDigest::run()
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return;

    Sha256 sha;
    juce::HeapBlock<char> buffer (readSize);

    while (! threadShouldExit())
    {
        // Seen before the drain: once the writer is done, one more drain reaches the true end.
        const bool complete = writerDone.load();

        if (! drain (in, sha, buffer))
            return;

        if (complete)
        {
            digest = sha.finish();
            return;
        }

        moreData.wait (100);
    }
}
