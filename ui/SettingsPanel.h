#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "store/PluginFormats.h"

#include <array>

class Store;

/** The overlay where the user changes the VST3 folder, sees the LV2 folder beside it,
    chooses the plug-in formats to install, the backup choice and the
    server and the file of the root its signed metadata starts from, sees the signed-in account and opens the data folder. It loads the
    Store's values when opened and writes them back only on "Salvar". */
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel (Store& store);
    ~SettingsPanel() override;

    /** Loads the Store's values into the controls and shows the panel. */
    void open();

    /** Writes the controls back to the Store, saves and hides the panel. */
    void save();

    /** The account line: name, "  •  " and e-mail (or the e-mail alone), then
        "  (administrador)" for an administrator. */
    static juce::String accountLine (const juce::String& name, const juce::String& email, bool admin);

    /** The address as it is stored: no white space around it, no "/" at its end. */
    static juce::String cleanServer (const juce::String& typed);

    //==============================================================================
    juce::TextEditor& getFolderEditor() noexcept        { return folderEditor; }
    juce::TextEditor& getServerEditor() noexcept        { return serverEditor; }
    juce::TextEditor& getRootEditor() noexcept          { return rootEditor; }
    juce::TextEditor& getLv2FolderEditor() noexcept     { return lv2FolderEditor; }

    /** The three formats choices, in the order of PluginFormats. */
    juce::ToggleButton& getFormatsToggle (PluginFormats formats) noexcept { return formatToggles[(size_t) formats]; }
    juce::TextButton& getChooseButton() noexcept        { return chooseButton; }
    juce::TextButton& getSaveButton() noexcept          { return saveButton; }
    juce::TextButton& getCloseButton() noexcept         { return closeButton; }
    juce::TextButton& getOpenDataButton() noexcept      { return openDataButton; }
    juce::TextButton& getDefaultButton() noexcept       { return defaultButton; }
    juce::ToggleButton& getKeepBackupToggle() noexcept  { return keepBackupToggle; }
    juce::ToggleButton& getNotifyToggle() noexcept      { return notifyToggle; }
    juce::Rectangle<int> getCardBounds() const noexcept { return cardBounds; }

    //==============================================================================
    void mouseUp (const juce::MouseEvent&) override;
    /** Called whenever the page is hidden (closed by its button, by Escape, or by itself). */
    std::function<void()> onHidden;

    void visibilityChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void chooseFolder();
    void openDataFolder();

    Store& store;
    juce::TextEditor folderEditor, serverEditor, rootEditor, lv2FolderEditor;
    std::array<juce::ToggleButton, 3> formatToggles;
    juce::TextButton chooseButton, saveButton, closeButton, openDataButton, defaultButton;
    juce::ToggleButton keepBackupToggle, notifyToggle;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::Rectangle<int> cardBounds;
    juce::Rectangle<int> lv2LabelArea, formatsLabelArea;
    juce::Rectangle<int> folderLabelArea, serverLabelArea, accountLabelArea, accountLineArea, serverNoteArea, rootLabelArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
