#pragma once

#include <juce_core/juce_core.h>

/** How this copy of the client takes a newer version of itself. */
enum class UpdateRoute
{
    systemPackage, // dpkg owns it: the store's .deb goes to apt-get through pkexec
    installer,     // a copy of the user's own: the downloaded installer replaces it
    byHand         // neither: the bar says how to update, nothing is downloaded
};

/** What decides the route. */
struct InstallFacts
{
    bool ownedByPackage = false; // the package manager installed the executable
    bool canAuthorise = false;   // pkexec is there to ask for the administrator's password
    bool folderWritable = false; // the user may replace the executable's folder
};

UpdateRoute chooseUpdateRoute (const InstallFacts& facts);

/** The facts for the executable, as the system tells them. */
InstallFacts installFactsOf (const juce::File& executable);

/** What the update bar says after "Nova versão ... vX" when the route is byHand
    (version: the one announced); empty for the other routes. */
juce::String updateInstructions (const InstallFacts& facts, const juce::String& version);

/** The slug under which the service delivers the client for the route. */
juce::String selfUpdateSlug (UpdateRoute route);

/** The switches the client's own installer gets for an unattended update (Windows
    installers' words; the Linux layer starts its installer without them). */
juce::StringArray clientInstallerSwitches();

/** The command that installs a downloaded client package through the system's
    authorisation prompt. */
juce::StringArray packageInstallCommand (const juce::File& package);
