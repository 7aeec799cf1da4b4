#include "FuzzSupport.h"
#include "store/ZipExtract.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

// A zip package through the safe extraction: nothing may appear outside the destination,
// and no link inside it may lead out. Run with tests/fuzz/fuzz_zip.options (small inputs).
namespace
{
    namespace fs = std::filesystem;

    // One scratch folder per process: the package file, and the parent of the destination.
    // Never destroyed, so the exit handler that removes it can still read it.
    const fs::path& scratch()
    {
        static const auto* folder = []
        {
            auto* path = new fs::path (fs::temp_directory_path() / ("vessa-fuzz-zip-" + std::to_string (getpid())));
            fs::remove_all (*path);
            fs::create_directories (*path);
            std::atexit ([] { std::error_code ignored; fs::remove_all (scratch(), ignored); });
            return path;
        }();

        return *folder;
    }

    bool isWithin (const fs::path& path, const fs::path& folder)
    {
        auto p = path.begin();

        for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
            if (p == path.end() || *p != *f)
                return false;

        return true;
    }

    void checkOnlyDestination (const fs::path& parent, const fs::path& destination)
    {
        for (auto& item : fs::directory_iterator (parent))
            if (item.path() != destination)
                __builtin_trap(); // written beside the destination
    }

    void checkLinksStayInside (const fs::path& destination)
    {
        if (! fs::is_directory (fs::symlink_status (destination)))
            return;

        const auto root = fs::canonical (destination);
        std::error_code error;

        for (fs::recursive_directory_iterator it (destination, error), end; ! error && it != end; it.increment (error))
        {
            if (! it->is_symlink())
                continue;

            const auto target = fs::read_symlink (it->path());
            const auto lexical = (it->path().parent_path() / target).lexically_normal();
            const auto resolved = fs::weakly_canonical (it->path());

            if (target.is_absolute() || ! isWithin (lexical, destination) || ! isWithin (resolved, root))
                __builtin_trap(); // a link that leads out of the destination
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& base = scratch();
    const auto package = base / "package.zip";
    const auto parent = base / "parent";
    const auto destination = parent / "destination";

    std::error_code error;
    fs::remove_all (parent, error);

    if (error || ! fs::create_directory (parent, error))
        __builtin_trap(); // the scratch folder itself failed

    if (! juce::File (package.string()).replaceWithData (data, size))
        __builtin_trap(); // the scratch folder itself failed

    const auto outcome = zipextract::extract (juce::File (package.string()), juce::File (destination.string()), 1);

    if (outcome.wasOk() && ! fs::is_directory (fs::symlink_status (destination)))
        __builtin_trap(); // unpacked, yet no destination folder

    checkOnlyDestination (parent, destination);
    checkLinksStayInside (destination);

    for (auto& item : fs::directory_iterator (base))
        if (item.path() != package && item.path() != parent)
            __builtin_trap(); // written beside the parent

    // Everything goes, so the next run starts from an empty parent.
    fs::remove_all (parent, error);
    fs::remove (package, error);
    return 0;
}
