#pragma once

#include <juce_core/juce_core.h>

#include "platform/Platform.h"

/** How this copy of the client takes a newer version of itself. */
enum class UpdateRoute
{
    systemPackage, // the package manager owns it: the store's package goes to it, after the password prompt
    installer,     // a copy of the user's own: the downloaded installer replaces it
    byHand         // neither: the bar says how to update, nothing is downloaded
};

/** What decides the route, as the system tells it (platform::installFactsOf). */
using InstallFacts = platform::InstallFacts;

UpdateRoute chooseUpdateRoute (const InstallFacts& facts);

/** What the update bar says after "Nova versão ... vX" when the route is byHand
    (version: the one announced); empty for the other routes. */
juce::String updateInstructions (const InstallFacts& facts, const juce::String& version);

/** The slug under which the service delivers the client for the route. */
juce::String selfUpdateSlug (UpdateRoute route);
