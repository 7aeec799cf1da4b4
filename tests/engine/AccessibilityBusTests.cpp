#include "platform/AccessibilityBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Without an accessibility bus the bridge must cost nothing: no connection, no
// session bus started for it, nothing registered. (The bridge on a real bus is
// tested end to end, with a screen reader's own client.)

namespace
{
    class NoModel : public accessbus::Model
    {
    public:
        juce::String applicationName() override                                 { return "teste"; }
        bool describe (accessbus::ObjectId, accessbus::Node&) override          { ++asked; return false; }
        accessbus::ObjectId parentOf (accessbus::ObjectId) override             { ++asked; return 0; }
        std::vector<accessbus::ObjectId> childrenOf (accessbus::ObjectId) override { ++asked; return {}; }
        accessbus::ObjectId objectAt (accessbus::ObjectId, int, int) override   { ++asked; return -1; }
        bool doAction (accessbus::ObjectId, int) override                       { ++asked; return false; }
        bool grabFocus (accessbus::ObjectId) override                           { ++asked; return false; }
        bool setValue (accessbus::ObjectId, double) override                    { ++asked; return false; }
        bool setText (accessbus::ObjectId, const juce::String&) override        { ++asked; return false; }
        bool setCaret (accessbus::ObjectId, int) override                       { ++asked; return false; }

        int asked = 0;
    };

    /** Sets (or, given nullptr, removes) an environment variable for the scope. */
    class ScopedVariable
    {
    public:
        ScopedVariable (const char* n, const char* value) : name (n)
        {
            if (const char* old = std::getenv (n))
            {
                had = true;
                previous = old;
            }

            set (value);
        }

        ~ScopedVariable()   { set (had ? previous.c_str() : nullptr); }

    private:
        void set (const char* value)
        {
           #if JUCE_WINDOWS
            _putenv_s (name, value != nullptr ? value : "");
           #else
            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
           #endif
        }

        const char* name;
        bool had = false;
        std::string previous;
    };
}

TEST (AccessibilityBus, WithoutABusNothingConnectsAndNothingIsAsked)
{
    struct Case
    {
        const char* what;
        const char* accessibilityBus;
        const char* sessionBus;
    };

    for (auto c : { Case { "no bus at all", nullptr, nullptr },
                    Case { "an accessibility bus that is not there", "unix:path=/nonexistent/vessa-test-bus", nullptr },
                    Case { "a session bus that is not there", nullptr, "unix:path=/nonexistent/vessa-test-session" } })
    {
        ScopedVariable accessibility ("AT_SPI_BUS_ADDRESS", c.accessibilityBus);
        ScopedVariable session ("DBUS_SESSION_BUS_ADDRESS", c.sessionBus);
        NoModel model;
        auto bus = accessbus::Bus::connect (model);

        EXPECT_EQ (bus, nullptr) << c.what;
        EXPECT_EQ (model.asked, 0) << c.what;
    }
}
