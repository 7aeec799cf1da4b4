#pragma once

#include "platform/AccessibilityBus.h"

#include <dbus/dbus.h>

// What the AT-SPI bridge's two halves share: the connection with the application's
// place on the bus, and the pieces every message is made of.
namespace atspi
{
    constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    constexpr const char* nullPath = "/org/a11y/atspi/null";
    constexpr const char* objectPrefix = "/org/a11y/atspi/accessible/";

    /** The application on the bus: the connection, the model it answers from, and
        where the registry put it. */
    struct Link
    {
        DBusConnection* connection = nullptr;
        accessbus::Model* model = nullptr;
        juce::String uniqueName;                     // ours on the bus
        juce::String desktopName, desktopPath;       // the registry's root, our parent
        int applicationId = 0;                       // set by the registry
        juce::int64 calls = 0;
    };

    /** The object path of an object (0: the application's root). */
    juce::String pathOf (accessbus::ObjectId);

    /** The object of a path of ours, or -1 for one that is not. */
    accessbus::ObjectId objectOf (const char* path);

    /** AT-SPI's number and English name of a role (the password role for a password field). */
    juce::uint32 roleNumber (accessbus::Role);
    const char* roleName (accessbus::Role);

    /** The two 32-bit words of an AT-SPI state set. */
    void stateWords (juce::uint32 states, juce::uint32 words[2]);

    /** Appends an (so) reference to an object of ours (-1: the null object). */
    void appendReference (DBusMessageIter&, const Link&, accessbus::ObjectId);
    void appendReference (DBusMessageIter&, const juce::String& name, const juce::String& path);
    void appendString (DBusMessageIter&, const juce::String&);

    /** The reply to a method call, or nullptr when it is not one of ours. */
    DBusMessage* answer (Link&, DBusMessage* call);
}
