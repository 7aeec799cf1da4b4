#include "FuzzSupport.h"
#include "store/InstallReceipts.h"

#include <cstdlib>

// A receipt as it may be found in the data folder: any bytes. Reading it never fails
// hard, and no text the fuzzer makes up carries a seal that holds, so none is trusted.
namespace
{
    juce::File receiptsFolder()
    {
        // A home of its own, once: the seal's key is made there on first use.
        static const auto folder = [] {
            const auto home = juce::File::createTempFile ("vessa-fuzz-receipt");
            home.createDirectory();

            for (auto* name : { "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
                setenv (name, home.getChildFile (name).getFullPathName().toRawUTF8(), 1);

            const auto receipts = home.getChildFile ("recibos");
            receipts.createDirectory();

            // One sealed receipt of its own, so the key exists before the first input.
            receipts::Receipt r;
            r.slug = "own";
            r.path = home.getFullPathName();
            home.getChildFile ("file").replaceWithText ("x");
            (void) receipts::write (receipts, r);
            return receipts;
        }();

        return folder;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = receiptsFolder();
    const auto file = folder.getChildFile ("f.json");

    if (! file.replaceWithData (data, size))
        return 0;

    if (receipts::read (folder, "f").has_value())
        __builtin_trap(); // a made-up receipt was trusted

    return 0;
}
