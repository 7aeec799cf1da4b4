/*
 * Opens a folder in the file manager and turns any failure into a warning box, whose options are
 * built separately from showing it.
 */
#include "ui/FolderOpening.h"
#include "platform/Desktop.h"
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

// The tests run left to right, so the file manager is not started for an empty path or a missing
// folder.
void openFolderOrSay (const juce::File& folder, juce::Component* associated)
{
    // The path goes to the file manager as one argument, never through a shell.
    const bool opened = folder.getFullPathName().isNotEmpty() && folder.isDirectory()
                        && platform::openInFileManager (folder);

    // The box is asynchronous: this returns before it is answered, and no callback waits for its
    // single button.
    if (! opened)
        juce::AlertWindow::showAsync (folderNotOpenedMessage (folder, associated), nullptr);
}
