#include "store/Http.h"

// Placeholder until the libcurl layer lands: nothing connects.
namespace http
{
    Response fetch (const Request&, juce::int64) { return {}; }

    struct Stream::Impl {};
    Stream::Stream (Request) : impl (std::make_unique<Impl>()) {}
    Stream::~Stream() = default;
    bool Stream::open()                         { return false; }
    int Stream::getStatus() const               { return 0; }
    juce::int64 Stream::getContentLength() const { return -1; }
    int Stream::read (void*, int)               { return -1; }
    bool Stream::isExhausted() const            { return true; }
    bool Stream::isError() const                { return true; }
    juce::String Stream::getErrorText() const   { return {}; }
}
