#pragma once

// What the extraction and installation benchmarks share: a plug-in bundle of about
// 300 MB in about 1500 files and its zip package.

#include "BenchSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bundlebench
{
    /** A small, fast generator; the same seed gives the same bundle on every run. */
    struct Noise
    {
        explicit Noise (juce::uint64 seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

        juce::uint64 next()
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        }

        juce::uint64 state;
    };

    /** One file of the bundle. */
    struct BundleFile
    {
        std::string name;
        std::string data;
        int mode = 0644;
    };

    // Plug-in code compresses to about half, audio samples a little, pictures not at all,
    // presets well: roughly what a sampler-style plug-in ships.
    inline std::string codeLike (Noise& n, size_t size)
    {
        std::string s (size, 0);

        for (size_t i = 0; i < size; ++i)
        {
            const auto r = n.next();
            s[i] = (r & 3) == 0 ? (char) (r >> 8) : (char) ("\x00\x48\x89\xe5\x8b\x45\xff\x0f"[(r >> 8) & 7]);
        }

        return s;
    }

    inline std::string audioLike (Noise& n, size_t size, double frequency)
    {
        std::string s (size, 0);

        for (size_t i = 0; i + 1 < size; i += 2)
        {
            const auto sample = (int) (6000.0 * std::sin ((double) i * frequency)) + (int) (n.next() % 512) - 256;
            s[i] = (char) (sample & 0xff);
            s[i + 1] = (char) ((sample >> 8) & 0xff);
        }

        return s;
    }

    inline std::string randomBytes (Noise& n, size_t size)
    {
        std::string s (size, 0);

        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            const auto r = n.next();
            std::memcpy (&s[i], &r, 8);
        }

        return s;
    }

    inline std::string presetText (Noise& n, int index)
    {
        std::string s = "<?xml version=\"1.0\"?>\n<preset name=\"Preset " + std::to_string (index) + "\">\n";

        for (int p = 0; p < 120; ++p)
            s += "  <param id=\"p" + std::to_string (p) + "\" value=\"" + std::to_string (n.next() % 100000) + "\"/>\n";

        return s + "</preset>\n";
    }

    /** About 300 MB in about 1500 files below "Bench.vst3/". */
    inline std::vector<BundleFile> makeBundle()
    {
        std::vector<BundleFile> files;
        Noise n (2024);
        const std::string root = "Bench.vst3/Contents/";

        files.push_back ({ root + "Resources/moduleinfo.json", "{ \"Name\": \"Bench\", \"Version\": \"1.0.0\" }" });
        files.push_back ({ root + "x86_64-linux/Bench.so", codeLike (n, 48u << 20), 0755 });

        for (int i = 0; i < 450; ++i)
            files.push_back ({ root + "Resources/Samples/kit-" + std::to_string (i / 50) + "/sample-" + std::to_string (i) + ".wav",
                               audioLike (n, 400u << 10, 0.001 + i * 0.0003) });

        for (int i = 0; i < 120; ++i)
            files.push_back ({ root + "Resources/Images/picture-" + std::to_string (i) + ".png", randomBytes (n, 500u << 10) });

        for (int i = 0; i < 960; ++i)
            files.push_back ({ root + "Resources/Presets/bank-" + std::to_string (i / 64) + "/preset-" + std::to_string (i) + ".xml",
                               presetText (n, i) });

        return files;
    }

    inline juce::int64 totalSize (const std::vector<BundleFile>& files)
    {
        juce::int64 total = 0;

        for (auto& f : files)
            total += (juce::int64) f.data.size();

        return total;
    }

    /** Writes the bundle as a zip package (deflate), unless a package of it is there already. */
    inline void writePackage (const juce::File& file, const std::vector<BundleFile>& files)
    {
        const auto stamp = file.getSiblingFile (file.getFileName() + ".made");
        const auto expected = juce::String (totalSize (files)) + " " + juce::String ((int) files.size());

        if (file.existsAsFile() && stamp.loadFileAsString() == expected)
            return;

        std::printf ("writing the package (once)...\n");
        file.getParentDirectory().createDirectory();
        auto* a = archive_write_new();
        archive_write_set_format_zip (a);
        archive_write_open_filename (a, file.getFullPathName().toRawUTF8());

        for (auto& f : files)
        {
            auto* entry = archive_entry_new();
            archive_entry_set_pathname (entry, f.name.c_str());
            archive_entry_set_filetype (entry, AE_IFREG);
            archive_entry_set_perm (entry, (mode_t) f.mode);
            archive_entry_set_size (entry, (la_int64_t) f.data.size());
            archive_entry_set_mtime (entry, 1700000000, 0);
            archive_write_header (a, entry);
            archive_write_data (a, f.data.data(), f.data.size());
            archive_entry_free (entry);
        }

        archive_write_close (a);
        archive_write_free (a);
        stamp.replaceWithText (expected);
    }

    /** Files and bytes below a folder, to check that both sides wrote the same. */
    inline std::pair<int, juce::int64> census (const juce::File& folder)
    {
        int count = 0;
        juce::int64 bytes = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            ++count;
            bytes += entry.getFileSize();
        }

        return { count, bytes };
    }

    inline void dropFolder (const juce::File& folder)
    {
        folder.deleteRecursively();
        sync();     // the previous run's writeback must not land on the next one
    }
}
