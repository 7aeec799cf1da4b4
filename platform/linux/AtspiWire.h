#pragma once

#include "platform/AccessibilityBus.h"

#include <dbus/dbus.h>

#include <vector>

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

    //==============================================================================
    /** One call being answered: the object, what the model says of it, and the reply. */
    struct Call
    {
        Link& link;
        DBusMessage* message;
        accessbus::ObjectId object;
        accessbus::Node node;
        juce::String interface, member;
    };

    /** Replies to the call: empty, or with what fill appends, or with one value. */
    DBusMessage* reply (Call&);
    template <typename Fill>
    DBusMessage* replyWith (Call& c, Fill fill)
    {
        auto* r = reply (c);
        DBusMessageIter it;
        dbus_message_iter_init_append (r, &it);
        fill (it);
        return r;
    }

    DBusMessage* replyBool (Call&, bool);
    DBusMessage* replyInt (Call&, juce::int32);
    DBusMessage* replyString (Call&, const juce::String&);

    void appendInt (DBusMessageIter&, juce::int32);
    void appendEmptyDictionary (DBusMessageIter&);

    /** The call's integer arguments in order (0 for others), and its string argument at index. */
    std::vector<juce::int64> intArguments (DBusMessage*);
    juce::String stringArgument (DBusMessage*, int index);

    /** The origin of the window the call's object lies in, and a point on the screen
        turned into AT-SPI's coordinate type (0 the screen, 1 the window, 2 the parent). */
    void windowOrigin (Call&, int& x, int& y);
    void toCoordinates (Call&, juce::uint32 type, int& x, int& y);

    /** The Text and EditableText interfaces' calls (AtspiTextCalls.cpp). */
    DBusMessage* answerText (Call&);
    DBusMessage* answerEditableText (Call&);
}
