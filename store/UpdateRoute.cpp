#include "store/UpdateRoute.h"
#include "store/Text.h"

// The route of the client's own update: the package manager replaces a packaged
// copy, the downloaded installer a copy of the user's own. What each system calls
// them, and how it is asked, is the OS layer's.

//==============================================================================
UpdateRoute chooseUpdateRoute (const InstallFacts& facts)
{
    if (facts.ownedByPackage)
        return facts.canAuthorise ? UpdateRoute::systemPackage : UpdateRoute::byHand;

    return facts.folderWritable ? UpdateRoute::installer : UpdateRoute::byHand;
}

juce::String updateInstructions (const InstallFacts& facts, const juce::String& version)
{
    if (chooseUpdateRoute (facts) != UpdateRoute::byHand)
        return {};

    if (facts.ownedByPackage)
        return systemText::updatePackageByHand (version);

    return utf8 ("Esta cópia não pode se substituir (a pasta dela não aceita gravação): instale a nova versão como instalou esta.");
}

juce::String selfUpdateSlug (UpdateRoute route)
{
    return route == UpdateRoute::systemPackage ? "vessa-deb" : "vessa";
}
