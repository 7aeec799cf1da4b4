#include "platform/Platform.h"

// The hand-over of a command to a running window is not built for Windows yet:
// no window listens, so every command runs in its own process.

namespace platform
{
    struct CommandChannel::Impl
    {};

    CommandChannel::CommandChannel (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
    CommandChannel::~CommandChannel() = default;

    std::unique_ptr<CommandChannel> CommandChannel::connect (const juce::String&) { return nullptr; }
    bool CommandChannel::send (const juce::String&) { return false; }
    std::optional<juce::String> CommandChannel::receive() { return std::nullopt; }
    void CommandChannel::close() {}

    struct CommandListener::Impl
    {};

    CommandListener::CommandListener (const juce::String&) : impl (std::make_unique<Impl>()) {}
    CommandListener::~CommandListener() = default;

    juce::Result CommandListener::start (Handler)
    {
        return juce::Result::fail (juce::String::fromUTF8 ("a entrega de comandos à janela não existe neste sistema"));
    }
}
