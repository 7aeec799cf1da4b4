/*
 * Shows the store's settings on a card over the window and writes them back on request. open()
 * copies the Store's values into the controls, the user edits only those controls, and save()
 * passes them to the settings and the session before hiding the panel. The other ways of closing
 * just hide it, so abandoned edits last until the next open() overwrites them. Hiding by whatever
 * route ends in visibilityChanged(), which tells the owner through onHidden. resized() computes
 * both the control bounds and the label rectangles that paint() later draws into.
 */
#include "ui/SettingsPanel.h"
#include "store/Session.h"
#include "ui/FolderOpening.h"
#include "ui/Focus.h"
#include "ui/Theme.h"
#include "store/DataFolders.h"
#include "platform/Desktop.h"
#include "store/Settings.h"
#include "store/Store.h"
#include "store/Text.h"

//==============================================================================
juce::String SettingsPanel::accountLine (const juce::String& name, const juce::String& email, bool admin)
{
    // The separator appears only when there is a name: "Ana" gives the name, the dot and the
    // e-mail, while an empty name gives the e-mail alone.
    auto text = name.isNotEmpty() ? name + utf8 ("  •  ") + email : email;

    if (admin)
        text << "  (administrador)";

    return text;
}

juce::String SettingsPanel::cleanServer (const juce::String& typed)
{
    auto server = typed.trim();

    // Strips as many slashes as there are, so "host//" becomes "host" and a lone "/" becomes
    // empty.
    while (server.endsWithChar ('/'))
        server = server.dropLastCharacters (1);

    return server;
}

//==============================================================================
SettingsPanel::SettingsPanel (Store& s) : store (s)
{
    for (auto* editor : { &folderEditor, &serverEditor, &rootEditor, &lv2FolderEditor })
    {
        editor->setFont (th::font (14.5f, th::regular));
        editor->setIndents (10, 0);
        editor->setJustification (juce::Justification::centredLeft);
    }

    // Only "Escolher..." and "Padrão" change the folder. The LV2 folder is the one hosts
    // search first by default, so it is shown, never changed.
    folderEditor.setReadOnly (true);
    lv2FolderEditor.setReadOnly (true);
    lv2FolderEditor.setTitle ("Pasta dos plugins LV2");

    for (auto formats : { PluginFormats::vst3AndLv2, PluginFormats::vst3Only, PluginFormats::lv2Only })
    {
        // The format's enum value is the index into formatToggles, so the values must stay within
        // 0 to 2 and a fourth format needs a larger array.
        auto& toggle = getFormatsToggle (formats);
        toggle.setButtonText (pluginFormats::label (formats));
        toggle.setTitle ("Formatos a instalar: " + pluginFormats::label (formats));
        // The shared group makes the three toggles exclusive: turning one on turns the others off.
        // save() relies on this to find a single chosen format.
        toggle.setRadioGroupId (1, juce::dontSendNotification);
        toggle.setClickingTogglesState (true);
        addAndMakeVisible (toggle);
    }

    // The painted labels, said with the controls they name.
    setFocusContainerType (FocusContainerType::focusContainer);
    setTitle (utf8 ("Configurações"));
    folderEditor.setTitle ("Pasta dos plugins VST3");
    serverEditor.setTitle ("Servidor");
    serverEditor.setHelpText (utf8 ("Trocar o servidor encerra a sessão. Use só se a Zelvor Labs pedir."));
    rootEditor.setTitle ("Raiz da loja");
    rootEditor.setHelpText (utf8 ("O arquivo root.json em que o Vessa confia para os pacotes assinados deste servidor. "
                                  "Vazio: a raiz embutida para a loja da Zelvor Labs; nenhuma para as outras."));
    chooseButton.setTitle ("Escolher a pasta dos plugins");
    defaultButton.setTitle (utf8 ("Voltar à pasta padrão dos plugins"));
    saveButton.setHelpText (utf8 ("Grava as configurações e fecha o painel"));
    closeButton.setHelpText (utf8 ("Fecha o painel sem gravar"));

    chooseButton.setButtonText ("Escolher...");
    saveButton.setButtonText ("Salvar");
    closeButton.setButtonText ("Fechar");
    openDataButton.setButtonText ("Abrir pasta de dados e registro");
    defaultButton.setButtonText (utf8 ("Padrão"));
    keepBackupToggle.setButtonText (utf8 ("Guardar a versão anterior ao atualizar um plugin (para voltar se precisar)"));
    notifyToggle.setButtonText (utf8 ("Avisar quando uma instalação terminar com o Vessa em segundo plano"));

    th::setKind (chooseButton, "ghost");
    th::setKind (saveButton, "primary");
    th::setKind (closeButton, "ghost");
    th::setKind (openDataButton, "ghost");
    th::setKind (defaultButton, "ghost");

    // The element type is spelled out because the controls are of different classes, and a plain
    // braced list of their pointers would have no common type to deduce.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &folderEditor, &serverEditor, &rootEditor, &chooseButton, &saveButton,
                                                                        &closeButton, &openDataButton, &defaultButton, &keepBackupToggle,
                                                                        &notifyToggle, &lv2FolderEditor })
        addAndMakeVisible (c);

    chooseButton.onClick   = [this] { chooseFolder(); };
    saveButton.onClick     = [this] { save(); };
    closeButton.onClick    = [this] { setVisible (false); };
    openDataButton.onClick = [this] { openDataFolder(); };
    // Fills in the field only; the setting itself changes in save().
    defaultButton.onClick  = [this] { folderEditor.setText (platform::defaultVst3Folder().getFullPathName(), false); };

    // Opened, the panel holds the focus itself: the read-only folder field is not
    // where anyone means to type, and the first Tab goes to the first control.
    setWantsKeyboardFocus (true);
    th::focusByKeyboardOnly (*this);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::visibilityChanged()
{
    // The framework calls this on showing as well as on hiding, so the check lets only the hiding
    // through.
    if (! isVisible() && onHidden != nullptr)
        onHidden();
}

std::unique_ptr<juce::ComponentTraverser> SettingsPanel::createKeyboardFocusTraverser()
{
    // Tab stays on the page while it lies over the shell.
    // It starts on the panel itself, as it opens.
    return std::make_unique<th::ListedFocusOrder> ([this] { return th::childrenInReadingOrder (*this); },
                                                   [this] { return this; });
}

//==============================================================================
void SettingsPanel::open()
{
    folderEditor.setText (store.getSettings().getVst3Dir().getFullPathName(), false);
    lv2FolderEditor.setText (store.getSettings().getLv2Dir().getFullPathName(), false);
    // Switching this one on also switches off the format left over from an earlier opening,
    // through the radio group.
    getFormatsToggle (store.getSettings().getPluginFormats()).setToggleState (true, juce::dontSendNotification);
    keepBackupToggle.setToggleState (store.getSettings().getKeepBackup(), juce::dontSendNotification);
    notifyToggle.setToggleState (store.getSettings().getNotifyJobs(), juce::dontSendNotification);
    serverEditor.setText (store.getSession().getServer(), false);
    rootEditor.setText (store.getSettings().getStoreRoot(), false);

    // Visible first, then to the front: the true asks for the keyboard focus as well, which a
    // hidden component cannot take.
    setVisible (true);
    toFront (true);
}

void SettingsPanel::save()
{
    // The editor only ever holds a full path (or nothing), as the Store, the chooser and "Padrão" gave it.
    const auto folderText = folderEditor.getText();
    // juce::File expects an absolute path, so an empty field is passed on as an empty File instead
    // of being parsed.
    store.getSettings().setVst3Dir (juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : juce::File());
    store.getSettings().setKeepBackup (keepBackupToggle.getToggleState());

    for (auto formats : { PluginFormats::vst3AndLv2, PluginFormats::vst3Only, PluginFormats::lv2Only })
        if (getFormatsToggle (formats).getToggleState())
            store.getSettings().setPluginFormats (formats);
    store.getSettings().setNotifyJobs (notifyToggle.getToggleState());
    // The address is cleaned first, so typing "host/" hands over the same text as "host". The
    // result is kept because it decides, after the panel has closed, how the Store is told.
    const bool serverChanged = store.getSession().changeServer (cleanServer (serverEditor.getText()));
    store.getSettings().setStoreRoot (rootEditor.getText().trim());

    // The settings hold for this run either way; the user learns they will not last.
    if (auto saved = store.getSettings().save(); saved.failed())
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (utf8 (settings::notSavedTitle))
                                          .withMessage (saved.getErrorMessage())
                                          .withButton ("OK")
                                          .withAssociatedComponent (getParentComponent()),
                                      nullptr);

    // Runs after the setters above, so the detection works with the folder and formats just
    // chosen, even when writing the settings to disk failed.
    store.detectInstalled();
    setVisible (false);

    // A changed server sends the Store's change message to its listeners; with the same server the
    // catalogue is refreshed instead.
    if (serverChanged)
        store.sendChangeMessage();
    else
        store.refreshCatalogue();
}

void SettingsPanel::chooseFolder()
{
    const auto folderText = folderEditor.getText();
    const auto start = juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : juce::File();
    // Both choosers answer later, when the panel may already be gone. The weak reference then
    // gives nullptr and the answer is dropped.
    juce::WeakReference<SettingsPanel> self (this);

    // The desktop's own chooser, as a dialog of this window; else the framework's.
    auto* peer = getPeer();

    // A true result means the desktop's chooser took the request, so the framework's must not open
    // as well. An answer without a value leaves the field as it was.
    if (platform::chooseFolderOnDesktop (peer != nullptr ? peer->getNativeHandle() : nullptr, "Pasta dos plugins VST3", start,
                               [self] (std::optional<juce::File> chosen) {
                                   if (auto* panel = self.get(); panel != nullptr && chosen.has_value())
                                       panel->folderEditor.setText (chosen->getFullPathName(), false);
                               }))
        return;

    // Held as a member because the FileChooser has to stay alive until its callback has run; a
    // local one would be destroyed as this method returns.
    chooser = std::make_unique<juce::FileChooser> ("Pasta dos plugins VST3", start, juce::String());

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& fc)
    {
        auto* panel = self.get();
        // A cancelled dialog gives an empty File, which the test below filters out so that the
        // field keeps its path.
        const auto chosen = fc.getResult();

        if (panel != nullptr && chosen.getFullPathName().isNotEmpty())
            panel->folderEditor.setText (chosen.getFullPathName(), false);
    });
}

void SettingsPanel::openDataFolder()
{
    openFolderOrSay (sharedDataFolder(), this);
}

//==============================================================================
void SettingsPanel::mouseUp (const juce::MouseEvent& e)
{
    // Only events on the panel itself arrive here, not those on its child controls. A release on
    // the dimmed surround closes the panel without saving, while one on the card's bare surface or
    // painted labels does nothing.
    if (! cardBounds.contains (e.getPosition()))
        setVisible (false);
}

void SettingsPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The card keeps 30 pixels free on either side until it reaches 720: a window 600 wide gives
    // 540, and one of 780 or more gives 720.
    const int cardWidth = juce::jmin (W - 60, 720);
    cardBounds = { (W - cardWidth) / 2, (H - 630) / 2, cardWidth, 630 };

    const int left = cardBounds.getX() + 30;
    // C is the width inside the card's 30-pixel margins. The lower limit matters in a very narrow
    // window: 100 wide gives a card of 40, and C would otherwise be -20.
    const int C = juce::jmax (cardWidth - 60, 0);
    // The rows below sit at fixed offsets from the card's top. The last one ends at 562 + 44 =
    // 606, which leaves 24 of the card's 630 pixels, so a new row means moving those beneath it
    // and raising the card height.
    const int T = cardBounds.getY();

    folderLabelArea = { left, T + 66, C, 26 };

    // Cut from the right, so the path field gets what is left: with C at 660, the buttons take 90
    // and 120, the gaps 8 each, and the field 434.
    juce::Rectangle<int> folderRow (left, T + 92, C, 40);
    defaultButton.setBounds (folderRow.removeFromRight (juce::jmin (C, 90)));
    folderRow.removeFromRight (juce::jmin (8, folderRow.getWidth()));
    chooseButton.setBounds (folderRow.removeFromRight (juce::jmin (folderRow.getWidth(), 120)));
    folderRow.removeFromRight (juce::jmin (8, folderRow.getWidth()));
    folderEditor.setBounds (folderRow);

    lv2LabelArea = { left, T + 140, C, 26 };
    lv2FolderEditor.setBounds (left, T + 166, C, 40);

    juce::Rectangle<int> formatsRow (left, T + 214, C, 30);
    formatsLabelArea = formatsRow.removeFromLeft (juce::jmin (C, 110));

    // Array order is the order on screen. Label and toggles need 110 + 3 * 150 = 560 pixels; in a
    // narrower row the last toggles shrink first, so at 300 they get 150, 40 and 0.
    for (auto& toggle : formatToggles)
        toggle.setBounds (formatsRow.removeFromLeft (juce::jmin (formatsRow.getWidth(), 150)));

    keepBackupToggle.setBounds (left, T + 250, C, 30);

    serverLabelArea = { left, T + 294, C, 26 };
    serverEditor.setBounds (left, T + 320, C, 40);
    serverNoteArea = { left, T + 360, C, 24 };

    rootLabelArea = { left, T + 392, C, 26 };
    rootEditor.setBounds (left, T + 418, C, 40);

    accountLabelArea = { left, T + 466, C, 26 };
    accountLineArea = { left, T + 492, C, 30 };

    notifyToggle.setBounds (left, T + 526, C, 30);

    // The right-hand buttons are cut first, so a narrow row costs the data folder button its
    // width: at 400, the others and their gap take 250 and leave it 150 instead of 270.
    juce::Rectangle<int> buttonRow (left, T + 562, C, 44);
    saveButton.setBounds (buttonRow.removeFromRight (juce::jmin (C, 130)));
    buttonRow.removeFromRight (juce::jmin (10, buttonRow.getWidth()));
    closeButton.setBounds (buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 110)));
    openDataButton.setBounds (buttonRow.removeFromLeft (juce::jmin (buttonRow.getWidth(), 270)));
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xa8000000));

    th::drawOverlayPanel (g, cardBounds.toFloat());

    const int left = cardBounds.getX() + 30;
    // Must match the margin and width used in resized(), or the title would no longer line up with
    // the labels and fields.
    const int C = juce::jmax (cardBounds.getWidth() - 60, 0);

    g.setColour (th::text);
    g.setFont (th::font (24.0f, th::bold));
    g.drawText (utf8 ("Configurações"), juce::Rectangle<int> (left, cardBounds.getY() + 22, C, 34),
                juce::Justification::centredLeft, true);

    g.setColour (th::muted);
    g.setFont (th::font (13.5f, th::semibold));
    g.drawText ("PASTA DOS PLUGINS VST3", folderLabelArea, juce::Justification::bottomLeft, true);
    g.drawText ("PASTA DOS PLUGINS LV2", lv2LabelArea, juce::Justification::bottomLeft, true);
    g.drawText ("FORMATOS", formatsLabelArea, juce::Justification::centredLeft, true);
    g.drawText ("SERVIDOR", serverLabelArea, juce::Justification::bottomLeft, true);
    g.drawText (utf8 ("RAIZ DA LOJA (ARQUIVO root.json; VAZIO: A RAIZ EMBUTIDA)"), rootLabelArea, juce::Justification::bottomLeft, true);
    g.drawText ("CONTA", accountLabelArea, juce::Justification::bottomLeft, true);

    g.setColour (th::text);
    g.setFont (th::font (14.5f, th::regular));
    // Read from the session at every paint, so an account change shows as soon as the panel is
    // repainted.
    g.drawText (accountLine (store.getSession().getName(), store.getSession().getEmail(), store.getSession().isAdmin()), accountLineArea,
                juce::Justification::centredLeft, true);

    g.setColour (th::muted);
    g.setFont (th::font (12.5f, th::regular));
    // The same sentence is the server field's help text in the constructor; change both together,
    // so that the screen reader says what is painted.
    g.drawText (utf8 ("Trocar o servidor encerra a sessão. Use só se a Zelvor Labs pedir."), serverNoteArea,
                juce::Justification::centredLeft, true);
}
