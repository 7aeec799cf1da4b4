#include "platform/Platform.h"

#include <mutex>

// The door's bodies tell refusals here; the engine sends them to its log.
namespace platform
{
    namespace
    {
        std::mutex& reporterLock()
        {
            static std::mutex lock;
            return lock;
        }

        OutsideRefusalReporter& currentReporter()
        {
            static OutsideRefusalReporter reporter;
            return reporter;
        }
    }

    void setOutsideRefusalReporter (OutsideRefusalReporter reporter)
    {
        const std::lock_guard<std::mutex> held (reporterLock());
        currentReporter() = std::move (reporter);
    }

    void reportOutsideRefusal (const juce::File& file, OutsideRefusal refusal, juce::int64 cap)
    {
        // A missing file is an ordinary state, not a refusal.
        if (refusal == OutsideRefusal::none || refusal == OutsideRefusal::missing)
            return;

        OutsideRefusalReporter reporter;

        {
            const std::lock_guard<std::mutex> held (reporterLock());
            reporter = currentReporter();
        }

        if (reporter)
            reporter (file, refusal, cap);
    }
}
