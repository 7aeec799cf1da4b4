/*
 * Puts real entries into the Windows uninstall registry and checks what the platform scan, and the
 * store on top of it, make of them. RegistryEntries writes keys whose names carry a random prefix,
 * picks the ones with that prefix out of a whole scan, and deletes them when it goes out of scope.
 * The first two tests compare scanned entries with the values written; the last goes on through
 * the store, from detection to running the uninstall command.
 */
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "platform/Platform.h"
#include "store/Store.h"

#include <gtest/gtest.h>

// Windows lists its installed applications in the uninstall registry; Linux in desktop
// entries (DetectionTests.cpp).
#if JUCE_WINDOWS
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <tuple>

namespace
{
    const wchar_t* const uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

    // One of the registry locations a test writes to. The text in what labels failures and also
    // becomes part of key and display names, so it must differ between places.
    struct Place
    {
        const char* what;
        HKEY root;
        // Added to the access mask whenever a key is opened or created, so that 32-bit and 64-bit
        // processes reach the same view; 0 adds nothing.
        REGSAM view;
    };

    const Place machine64 { "machine, 64-bit view", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY };
    const Place machine32 { "machine, 32-bit view", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY };
    const Place user { "user", HKEY_CURRENT_USER, 0 };

    /** Uninstall keys of this test's own, under names no other test (running at the
        same time in the same registry) uses; deleted with it. */
    class RegistryEntries
    {
    public:
        ~RegistryEntries()
        {
            for (auto& [place, name] : made)
            {
                // Opened in the view the key was created in, or the deletion would look in the
                // wrong place. A parent that cannot be opened is passed over.
                HKEY parent = nullptr;

                if (RegOpenKeyExW (place.root, uninstallKey, 0, KEY_ALL_ACCESS | place.view, &parent) == ERROR_SUCCESS)
                {
                    RegDeleteTreeW (parent, name.toWideCharPointer());
                    RegCloseKey (parent);
                }
            }
        }

        /** A name of this test's own. */
        juce::String name (const juce::String& suffix) const { return prefix + suffix; }

        using Value = std::tuple<const wchar_t*, DWORD, juce::String>;

        /** A key with the values (name, type, text; a REG_DWORD is written as its number). */
        bool add (const Place& place, const juce::String& key, const std::vector<Value>& values)
        {
            HKEY created = nullptr;
            const auto path = juce::String (uninstallKey) + "\\" + name (key);

            if (RegCreateKeyExW (place.root, path.toWideCharPointer(), 0, nullptr, 0, KEY_ALL_ACCESS | place.view, nullptr,
                                 &created, nullptr)
                != ERROR_SUCCESS)
                return false;

            // Noted as soon as the key exists, before any value is written, so the destructor also
            // removes a key whose values failed.
            made.push_back ({ place, name (key) });
            bool ok = true;

            for (auto& [valueName, type, text] : values)
            {
                if (type == REG_DWORD)
                {
                    const DWORD number = (DWORD) text.getIntValue();
                    // The call stands before ok in the condition, so a value is still written
                    // after an earlier one failed, while ok stays false.
                    ok = RegSetValueExW (created, valueName, 0, REG_DWORD, (const BYTE*) &number, sizeof (number)) == ERROR_SUCCESS && ok;
                }
                else
                {
                    const auto* wide = text.toWideCharPointer();
                    // The size is in bytes and counts the closing null: "1.0" is 3 characters, so
                    // (3 + 1) * 2 = 8.
                    const auto bytes = (DWORD) ((std::wcslen (wide) + 1) * sizeof (wchar_t));
                    ok = RegSetValueExW (created, valueName, 0, type, (const BYTE*) wide, bytes) == ERROR_SUCCESS && ok;
                }
            }

            RegCloseKey (created);
            return ok;
        }

        /** This test's entries among all that the scan found, in its order. */
        std::vector<platform::DesktopEntry> scanned() const
        {
            std::vector<platform::DesktopEntry> ours;

            // The scan returns the machine's real applications too, so entries without the prefix
            // are dropped.
            for (auto& entry : platform::scanDesktopEntries())
                if (entry.displayName.startsWith (prefix))
                    ours.push_back (entry);

            return ours;
        }

    private:
        const juce::String prefix = "VessaTest " + juce::Uuid().toString().substring (0, 12) + " ";
        std::vector<std::pair<Place, juce::String>> made;
    };
}

TEST (UninstallRegistry, TheMachinesTwoViewsThenTheUsersEachKeyWithItsValues)
{
    RegistryEntries registry;

    // Written in the reverse of the expected order, so the order of creation cannot pass for the
    // order of the scan.
    for (auto* place : { &user, &machine32, &machine64 })
        ASSERT_TRUE (registry.add (*place, place->what,
                                   { { L"DisplayName", REG_SZ, registry.name (place->what) },
                                     { L"DisplayVersion", REG_SZ, "1.2." + juce::String (place->view) },
                                     { L"UninstallString", REG_SZ, "\"C:\\Program Files\\App\\unins000.exe\" /LOG" },
                                     { L"InstallLocation", REG_SZ, "C:\\Program Files\\App\\" } }))
            << place->what;

    const auto entries = registry.scanned();
    ASSERT_EQ (entries.size(), 3u);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The expected order. The views make the versions differ as well: 1.2.256, 1.2.512 and
        // 1.2.0, from the values of the two flags and 0.
        const auto* place = std::vector<const Place*> { &machine64, &machine32, &user }[i];
        EXPECT_EQ (entries[i].displayName, registry.name (place->what)) << i;
        EXPECT_EQ (entries[i].displayVersion, "1.2." + juce::String (place->view)) << i;
        EXPECT_EQ (entries[i].uninstallString, "\"C:\\Program Files\\App\\unins000.exe\" /LOG") << i;
        EXPECT_EQ (entries[i].installLocation, "C:\\Program Files\\App\\") << i;
        EXPECT_FALSE (entries[i].hidden) << i;
    }
}

TEST (UninstallRegistry, ValuesAreTakenAsTheyAreOrNotAtAll)
{
    RegistryEntries registry;
    const juce::String oversized = juce::String::repeatedString ("x", 3000);   // 6000 bytes as UTF-16

    struct Case
    {
        const char* what;
        RegistryEntries::Value value;
        // Empty means the entry is still listed, with its version left blank.
        const char* expectedVersion;
    };

    const Case cases[] = {
        { "plain text", { L"DisplayVersion", REG_SZ, "2.0.1" }, "2.0.1" },
        { "a variable is not expanded", { L"DisplayVersion", REG_EXPAND_SZ, "%ProgramFiles%" }, "%ProgramFiles%" },
        { "a number is no text", { L"DisplayVersion", REG_DWORD, "7" }, "" },
        { "longer than 4096 bytes", { L"DisplayVersion", REG_SZ, oversized }, "" },
    };

    // The label serves as key name and display name, which is how the entry is found again below.
    for (auto& c : cases)
        ASSERT_TRUE (registry.add (user, c.what, { { L"DisplayName", REG_SZ, registry.name (c.what) }, c.value })) << c.what;

    // Without a display name there is nothing to show: the key is left out.
    ASSERT_TRUE (registry.add (user, "nameless", { { L"DisplayVersion", REG_SZ, "1.0" } }));
    // Both keys have names with the prefix, so a scan falling back to the key's name would raise
    // the count below from four to six.
    ASSERT_TRUE (registry.add (user, "empty name", { { L"DisplayName", REG_SZ, "" } }));

    const auto entries = registry.scanned();
    ASSERT_EQ (entries.size(), std::size (cases));

    for (auto& c : cases)
    {
        auto found = std::find_if (entries.begin(), entries.end(), [&] (auto& e) { return e.displayName == registry.name (c.what); });
        ASSERT_NE (found, entries.end()) << c.what;
        EXPECT_EQ (found->displayVersion, juce::String (c.expectedVersion)) << c.what;
    }
}

// The uninstall command is a command line as Windows quotes it: a quoted path with
// spaces is the program, the rest its arguments, and an Inno Setup uninstaller is told
// to run silently.
TEST (UninstallRegistry, AnApplicationFoundThereIsRemovedByItsCommandLine)
{
    testing_support::ScopedTestHome home;
    RegistryEntries registry;
    auto uninstaller = home.root().getChildFile ("Program Files/Sonic Lab/unins000.exe");
    fixtures::writeRecorder (uninstaller, 0);

    // The listed name ends in a version that app.bundle lacks, so detection has to match it
    // without that ending.
    ASSERT_TRUE (registry.add (machine64, "Sonic Lab",
                               { { L"DisplayName", REG_SZ, registry.name ("Sonic Lab") + " 2.1" },
                                 { L"DisplayVersion", REG_SZ, "2.1.0" },
                                 { L"UninstallString", REG_SZ, "\"" + uninstaller.getFullPathName() + "\" /LOG=\"a b.txt\"" } }));

    Store store;
    Product app;
    app.slug = "sonic-lab";
    app.name = "Sonic Lab";
    app.kind = "app";
    app.bundle = registry.name ("Sonic Lab");
    store.setProducts ({ app });
    store.detectInstalled();
    // Detection finishes in the background; the products are read after it is done.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! store.getCatalogueStatus().detecting; }));
    ASSERT_TRUE (store.getProducts()[0].installed);
    EXPECT_EQ (store.getProducts()[0].installedVersion, "2.1.0");

    EXPECT_TRUE (fixtures::succeeded (StoreSeams::removeProduct (store, store.getProducts()[0])));
    // The bar shows where one argument ends: the quoted a b.txt stays in one piece, and the three
    // silent switches follow the entry's own.
    EXPECT_EQ (fixtures::recordedArguments (uninstaller).joinIntoString ("|"),
               "/LOG=a b.txt|/VERYSILENT|/SUPPRESSMSGBOXES|/NORESTART");
}
#endif
