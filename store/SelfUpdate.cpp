/*
 * Decides from three facts about an executable how it can be updated, and supplies the text, slug
 * and command words that go with the decision. installFactsOf asks the system for the facts and
 * chooseUpdateRoute turns them into a route; the other functions only build values and start
 * nothing.
 */
#include "store/SelfUpdate.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The route of the client's own update: the package manager replaces a packaged
// copy, the downloaded installer a copy of the user's own.

//==============================================================================
UpdateRoute chooseUpdateRoute (const InstallFacts& facts)
{
    // For a packaged copy folderWritable plays no part: without pkexec it goes byHand even if the
    // user could write there.
    if (facts.ownedByPackage)
        return facts.canAuthorise ? UpdateRoute::systemPackage : UpdateRoute::byHand;

    return facts.folderWritable ? UpdateRoute::installer : UpdateRoute::byHand;
}

InstallFacts installFactsOf (const juce::File& executable)
{
    InstallFacts facts;
    facts.ownedByPackage = platform::isOwnedBySystemPackage (executable);
    facts.canAuthorise = platform::findProgram ("pkexec") != juce::File();
    facts.folderWritable = executable.getParentDirectory().hasWriteAccess() && executable.hasWriteAccess();
    return facts;
}

juce::String updateInstructions (const InstallFacts& facts, const juce::String& version)
{
    if (chooseUpdateRoute (facts) != UpdateRoute::byHand)
        return {};

    // Reached only for byHand, so a packaged copy here is one without pkexec; it gets the command
    // to type.
    if (facts.ownedByPackage)
        return utf8 ("Para atualizar, baixe o pacote novo na loja e instale com “sudo apt install ./vessa_")
               + version + "_amd64.deb”.";

    return utf8 ("Esta cópia não pode se substituir (a pasta dela não aceita gravação): instale a nova versão como instalou esta.");
}

juce::String selfUpdateSlug (UpdateRoute route)
{
    return route == UpdateRoute::systemPackage ? "vessa-deb" : "vessa";
}

juce::StringArray clientInstallerSwitches()
{
    return { "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" };
}

juce::StringArray packageInstallCommand (const juce::File& package)
{
    return { "pkexec", "apt-get", "install", "--reinstall", "-y", package.getFullPathName() };
}
