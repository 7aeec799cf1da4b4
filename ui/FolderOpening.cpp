/*
 * Asks the desktop to open a folder and, if that reports failure, shows a warning box with the
 * folder's full path.
 */
#include "ui/FolderOpening.h"
#include "store/Desktop.h"
#include "store/Text.h"

juce::MessageBoxOptions folderNotOpenedMessage (const juce::File& folder, juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (utf8 ("Pasta não aberta"))
        .withMessage (utf8 ("Não foi possível abrir ") + folder.getFullPathName()
                      + utf8 (" no gerenciador de arquivos."))
        .withButton ("OK")
        .withAssociatedComponent (associated);
}

// The box is asynchronous: this returns at once, and the null callback means nothing follows the
// OK.
void openFolderOrSay (const juce::File& folder, juce::Component* associated)
{
    // The path goes to the file manager as one argument, never through a shell.
    if (! desktop::openFolder (folder))
        juce::AlertWindow::showAsync (folderNotOpenedMessage (folder, associated), nullptr);
}
