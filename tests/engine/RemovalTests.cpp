/*
 * Runs product removal through StoreSeams::removeProduct on real files in a test home, then checks
 * what is left on disk and which message comes back. The fixture builds one VST3 folder with a
 * bundle to remove and neighbours that must survive, so a test usually compares whole folder
 * listings instead of single paths. The product's kind picks the route: a plugin's bundle is
 * deleted, moved to the backups or refused, while an application's uninstall command is run.
 * Whether a plugin bundle is deleted or kept depends on its receipt, so tests that need one write
 * it before the removal.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
#include "store/Store.h"
#include "store/Text.h"

#include <gtest/gtest.h>

using testing_support::ScopedTestHome;

namespace
{
    /** A Store whose VST3 folder holds the "gate" bundle, a sibling bundle and a file. */
    class Removal : public ::testing::Test
    {
    protected:
        Removal()
        {
            // The store is pointed at the test folder before any product is removed. Gate.vst3.txt
            // shares its whole prefix with the bundle Gate.vst3, so a removal that matched by
            // prefix would show up in the listings.
            vst3 = home.root().getChildFile ("vst3");
            store.getSettings().setVst3Dir (vst3);
            vst3.getChildFile ("Gate.vst3/Contents/x86_64-linux").createDirectory();
            vst3.getChildFile ("Gate.vst3/Contents/x86_64-linux/Gate.so").replaceWithText ("code");
            vst3.getChildFile ("Other.vst3/Contents").createDirectory();
            vst3.getChildFile ("Gate.vst3.txt").replaceWithText ("notes");
        }

        // The slug is the key for both the receipt and the backup subfolder, while the bundle name
        // is what is looked up in the VST3 folder. Tests pass other bundle names to try paths that
        // must not be followed.
        static Product plugin (const char* bundle = "Gate.vst3")
        {
            Product p;
            p.slug = "gate";
            p.name = "Gate";
            p.kind = "plugin";
            p.bundle = bundle;
            return p;
        }

        // An empty command stands for a product whose uninstaller is not known; detection can fill
        // it in later from a desktop entry.
        static Product application (const juce::String& uninstallCommand)
        {
            Product p;
            p.slug = "sonic-lab";
            p.name = "Sonic Lab";
            p.kind = "app";
            p.bundle = "SonicLab";
            p.uninstallCommand = uninstallCommand;
            return p;
        }

        /** A receipt for Gate.vst3 as it is now, as an installation by Vessa leaves one. */
        void receiptForGate()
        {
            // Call this once the bundle has its intended contents, because the fingerprint is
            // taken from the disk at this moment. A change made afterwards is what makes a bundle
            // count as altered. ASSERT_TRUE here leaves only this helper, not the calling test.
            receipts::Receipt r;
            r.slug = "gate";
            r.bundle = "Gate.vst3";
            r.path = vst3.getChildFile ("Gate.vst3").getFullPathName();
            r.version = "1.0.0";
            r.fingerprint = receipts::fingerprintOf (vst3.getChildFile ("Gate.vst3"));
            ASSERT_TRUE (receipts::write (receipts::defaultFolder(), r));
        }

        // Declared before the store so that the store is constructed inside the test home and
        // destroyed before that home goes.
        ScopedTestHome home;
        Store store;
        juce::File vst3;
    };
}

TEST_F (Removal, PluginBundleAndLeftoverTrashGoNothingElse)
{
    // A leftover from an earlier removal occupies the name the bundle is moved to on its way out.
    // It is a sibling of the bundle, so it does not affect the fingerprint taken next.
    vst3.getChildFile ("Gate.vst3.zlv-del/stale").create();
    receiptForGate();
    ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, plugin())));

    EXPECT_FALSE (vst3.getChildFile ("Gate.vst3").exists());
    EXPECT_FALSE (vst3.getChildFile ("Gate.vst3.zlv-del").exists());
    EXPECT_EQ (fixtures::listTree (vst3), (std::vector<std::string> { "Gate.vst3.txt", "Other.vst3", "Other.vst3/Contents" }));
    EXPECT_EQ (store.currentJob().status, "Removendo Gate...");
    EXPECT_FALSE (receipts::read (receipts::defaultFolder(), "gate").has_value()) << "the receipt goes with it";
    EXPECT_FALSE (sharedDataFolder().getChildFile ("backup").exists()) << "no backup on removal of Vessa's own";
}

// Someone else's folder of the same name (no receipt, or one that no longer matches):
// taken out of the VST3 folder into the backups under a new name each time, never deleted.
TEST_F (Removal, ABundleVessaDidNotInstallIsKeptInTheBackups)
{
    const auto gate = vst3.getChildFile ("Gate.vst3");
    const auto kept = sharedDataFolder().getChildFile ("backup/gate");

    // The first round uses the fixture's bundle, which has no receipt. The end of that round
    // rebuilds the bundle and writes a receipt, and the second round then adds presets.txt.
    // Gate.so, the one file present when the receipt was written, is unchanged, so an added file
    // alone must be enough to keep the bundle.
    for (auto* note : { "no receipt", "changed since" })
    {
        gate.getChildFile ("Contents/presets.txt").replaceWithText (note);
        ASSERT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, plugin()))) << note;
        EXPECT_FALSE (gate.exists()) << note;
        EXPECT_EQ (fixtures::listTree (vst3), (std::vector<std::string> { "Gate.vst3.txt", "Other.vst3", "Other.vst3/Contents" }));

        // The next round: a bundle Vessa installed, then changed by hand.
        gate.getChildFile ("Contents/x86_64-linux").createDirectory();
        gate.getChildFile ("Contents/x86_64-linux/Gate.so").replaceWithText ("code");
        receiptForGate();
    }

    juce::StringArray notes;

    // The bundle rebuilt after the last round is still in the VST3 folder and plays no part here.
    // Two removals must give two backup folders; if the second reused the first one's name, only
    // one note would be found.
    for (const auto& f : kept.findChildFiles (juce::File::findDirectories, false))
    {
        EXPECT_TRUE (f.getFileName().startsWith ("Gate.vst3.preservado-")) << f.getFileName();
        EXPECT_TRUE (f.getChildFile ("Contents/x86_64-linux/Gate.so").existsAsFile());
        notes.add (f.getChildFile ("Contents/presets.txt").loadFileAsString());
    }

    // Directory listings come in no fixed order, so the notes are sorted before they are compared.
    notes.sort (false);
    EXPECT_EQ (notes, juce::StringArray ({ "changed since", "no receipt" }));
    EXPECT_TRUE (sharedDataFolder().getChildFile ("vessa.log").loadFileAsString().contains ("remover gate: " + gate.getFullPathName() + utf8 (" não foi instalado pelo Vessa; guardado em ")));
}

// A bundle in a machine-wide folder belongs to the system's packages: never written to.
// Linux's system VST3 folders belong to its package manager; Windows has no such folders.
#if ! JUCE_WINDOWS
TEST_F (Removal, ABundleOfTheSystemIsRefusedAndLeftAlone)
{
    // The user's own copy has to go first, otherwise removal would find that one and not reach the
    // system folder.
    vst3.getChildFile ("Gate.vst3").deleteRecursively();
    const auto system = home.systemVst3().getChildFile ("Gate.vst3");
    system.getChildFile ("Contents/x86_64-linux").createDirectory();
    system.getChildFile ("Contents/x86_64-linux/Gate.so").replaceWithText ("code");
    const auto before = fixtures::listTree (home.systemVst3());

    EXPECT_EQ (StoreSeams::removeProduct (store, plugin()).getErrorMessage(),
               utf8 ("Gate foi instalado no sistema, em ") + system.getFullPathName()
                   + utf8 (". Remova-o com o gerenciador de pacotes do sistema."));
    EXPECT_EQ (fixtures::listTree (home.systemVst3()), before);
}
#endif

TEST_F (Removal, PluginAlreadyGoneOrNotAPlainNameTouchesNothing)
{
    vst3.getChildFile ("Gate.vst3").deleteRecursively();
    const auto before = fixtures::listTree (vst3);

    // All of these succeed without touching the disk. The first bundle is simply gone. Joined to
    // the VST3 folder as paths, the empty name, "." and "../vst3" lead to the folder itself, ".."
    // to its parent, and "Other.vst3/Contents" inside a sibling.
    for (auto* bundle : { "Gate.vst3", "", ".", "..", "Other.vst3/Contents", "../vst3" })
    {
        EXPECT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, plugin (bundle)))) << bundle;
        EXPECT_EQ (fixtures::listTree (vst3), before) << bundle;
    }
}

TEST_F (Removal, PluginInUseStaysWhereItWas)
{
    // The holder keeps Gate.so open until the test ends, and isReady confirms this before removal
    // starts. There is no receipt here, so a bundle bound for the backups must also stay in place
    // while it is in use.
    fixtures::FileHolder host (vst3.getChildFile ("Gate.vst3/Contents/x86_64-linux/Gate.so"), fixtures::FileHolder::How::open);
    ASSERT_TRUE (host.isReady());
    const auto before = fixtures::listTree (vst3);

    EXPECT_EQ (StoreSeams::removeProduct (store, plugin()).getErrorMessage(),
               utf8 ("Gate está em uso. Feche a DAW, o Zelvor Rack, o Polyrack ou o Vireo e tente de novo."));
    EXPECT_EQ (fixtures::listTree (vst3), before);
}

TEST_F (Removal, ApplicationsGoThroughTheirUninstaller)
{
    auto folder = home.root().getChildFile ("opt/Sonic Lab");

    struct Case
    {
        juce::String program; // created as a recorder unless empty
        int exitCode;
        juce::String command;
        juce::StringArray expectedArguments;
        juce::String expectedError;
    };

    // The folder name contains a space, so an unquoted path would be split into a program and an
    // argument.
    auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
    auto unins = folder.getChildFile ("UNINS000");
    auto remover = folder.getChildFile ("remove-app");
    auto failing = folder.getChildFile ("unins001");

    // A program whose name starts with "unins", in either case, gets the three silent switches
    // after its own arguments: "--log x" becomes --log, x, then the switches. Any other name, such
    // as remove-app, runs with just the arguments it came with. A non-zero exit code is quoted in
    // the error, as with 5, and a missing program and an empty command give different messages.
    const Case cases[] = {
        { "UNINS000", 0, quoted (unins), { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART" }, {} },
        { "UNINS000", 0, quoted (unins) + " --log x", { "--log", "x", "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART" }, {} },
        { "remove-app", 0, quoted (remover) + " --purge", { "--purge" }, {} },
        { "remove-app", 0, quoted (remover), {}, {} },
        { "unins001", 5, quoted (failing), { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART" }, utf8 ("O desinstalador terminou com erro (código 5).") },
        { {}, 0, "\"/nonexistent/unins000\"", {}, utf8 ("Não consegui iniciar o desinstalador (erro 2).") },
        { {}, 0, {}, {}, utf8 (systemText::uninstallerNotFound) },
    };

    for (auto& c : cases)
    {
        // Clearing the folder keeps arguments recorded by one case from passing for those of the
        // next, since several cases share a program name.
        folder.deleteRecursively();

        if (c.program.isNotEmpty())
            fixtures::writeRecorder (folder.getChildFile (c.program), c.exitCode);

        auto result = StoreSeams::removeProduct (store, application (c.command));
        EXPECT_EQ (result.getErrorMessage(), c.expectedError) << c.command;

        if (c.program.isNotEmpty())
        {
            EXPECT_EQ (fixtures::recordedArguments (folder.getChildFile (c.program)), c.expectedArguments) << c.command;
        }
    }

    EXPECT_TRUE (vst3.getChildFile ("Gate.vst3").isDirectory());
}

#if ! JUCE_WINDOWS
// The command comes from a desktop entry, so its quoting is the entry's: a quote inside a
// quoted path is escaped, and the program named is the whole path.
TEST_F (Removal, UninstallCommandOfADesktopEntryKeepsItsQuotedPathWhole)
{
    auto folder = home.root().getChildFile ("q\"home/Sonic Lab");
    auto uninstaller = folder.getChildFile ("remove-app");
    fixtures::writeRecorder (uninstaller, 0);

    // The path is escaped for two layers. In the file a quote is written as two backslashes and a
    // quote; reading the entry's string value leaves one backslash and the quote, and splitting
    // the command leaves the quote alone. Likewise the four backslashes in a\\\\b become two and
    // then one, and \\$HOME ends as a literal $HOME that is not expanded.
    auto escaped = folder.getFullPathName().replace ("\"", "\\\\\"");
    home.dataHome().getChildFile ("applications").createDirectory();
    home.dataHome().getChildFile ("applications/sonic-lab.desktop").replaceWithText ("[Desktop Entry]\nType=Application\nName=SonicLab\n"
                                                                                     "X-UninstallString=\""
                                                                                     + escaped + "/remove-app\" --purge \"a\\\\\\\\b\" \"\\\\$HOME\"\n");

    // The product starts with no uninstall command, so the one run below can only come from
    // detection. Detection finishes later, hence the wait before the product is read back from the
    // store.
    store.setProducts ({ application ({}) });
    store.detectInstalled();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! store.getCatalogueStatus().detecting; }));
    ASSERT_TRUE (store.getProducts()[0].installed);

    EXPECT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, store.getProducts()[0])));
    EXPECT_EQ (fixtures::recordedArguments (uninstaller).joinIntoString ("|"), "--purge|a\\b|$HOME");
}
#endif

// A bundle that is a link (to a drive that may be unplugged) goes as a link: its target stays.
TEST_F (Removal, LinkedBundleGoesAsALinkAndItsTargetStays)
{
    if (fixtures::underWine())
        GTEST_SKIP() << "Wine moves the folder a link names instead of the link, and shows no link whose target is gone";

    const auto elsewhere = home.root().getChildFile ("external/Gate.vst3");
    ASSERT_TRUE (elsewhere.getChildFile ("Contents").createDirectory());

    // The second target does not exist, which gives a dangling link.
    for (auto* linkTarget : { "external/Gate.vst3", "unplugged/Gate.vst3" })
    {
        vst3.getChildFile ("Gate.vst3").deleteRecursively();
        ASSERT_TRUE (fixtures::createLink (home.root().getChildFile (linkTarget), vst3.getChildFile ("Gate.vst3")));

        EXPECT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, plugin()))) << linkTarget;
        // isSymbolicLink looks at the link itself, whereas exists follows it and would report a
        // dangling link as gone even if it were still there.
        EXPECT_FALSE (vst3.getChildFile ("Gate.vst3").isSymbolicLink()) << linkTarget;
        EXPECT_FALSE (vst3.getChildFile ("Gate.vst3.zlv-del").isSymbolicLink()) << linkTarget;
        EXPECT_TRUE (elsewhere.getChildFile ("Contents").isDirectory()) << linkTarget;
    }
}
