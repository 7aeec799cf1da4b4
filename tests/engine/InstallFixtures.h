#pragma once

#include <juce_core/juce_core.h>

#include "platform/Platform.h"
#include "store/PackageInstall.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#if JUCE_WINDOWS
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/** Small builders for the installation tests: zip packages written with libarchive,
    plug-in bundles, fake installer programs and a process that holds a file. */
namespace fixtures
{
    /** For ASSERT_TRUE: shows the failure's message. */
    inline ::testing::AssertionResult succeeded (const juce::Result& result)
    {
        if (result.wasOk())
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << result.getErrorMessage().toStdString();
    }

    struct ZipEntry
    {
        enum class Type
        {
            file,
            folder,
            link
        };

        std::string name;
        std::string data; // a file's contents, or a link's target
        Type type = Type::file;
        int mode = 0644;
        bool stored = false;   // no compression, so a test can find and damage the bytes
        juce::int64 mtime = 0; // 0: not set

        static ZipEntry file (std::string n, std::string d, int m = 0644) { return { std::move (n), std::move (d), Type::file, m }; }
        static ZipEntry folder (std::string n, int m = 0755) { return { std::move (n), {}, Type::folder, m }; }
        static ZipEntry link (std::string n, std::string target) { return { std::move (n), std::move (target), Type::link, 0777 }; }
    };

    inline void writeZip (const juce::File& file, const std::vector<ZipEntry>& entries)
    {
        file.getParentDirectory().createDirectory();
        auto* a = archive_write_new();
        archive_write_set_format_zip (a);
        archive_write_open_filename (a, file.getFullPathName().toRawUTF8());

        for (auto& e : entries)
        {
            if (e.stored)
                archive_write_zip_set_compression_store (a);
            else
                archive_write_zip_set_compression_deflate (a);

            auto* entry = archive_entry_new();
            archive_entry_set_pathname (entry, e.name.c_str());

            if (e.mtime != 0)
                archive_entry_set_mtime (entry, (time_t) e.mtime, 0);

            switch (e.type)
            {
                case ZipEntry::Type::file:
                    archive_entry_set_filetype (entry, AE_IFREG);
                    archive_entry_set_size (entry, (la_int64_t) e.data.size());
                    break;
                case ZipEntry::Type::folder:
                    archive_entry_set_filetype (entry, AE_IFDIR);
                    break;
                case ZipEntry::Type::link:
                    archive_entry_set_filetype (entry, AE_IFLNK);
                    archive_entry_set_symlink (entry, e.data.c_str());
                    break;
            }

            archive_entry_set_perm (entry, (mode_t) e.mode);
            archive_write_header (a, entry);

            if (e.type == ZipEntry::Type::file && ! e.data.empty())
                archive_write_data (a, e.data.data(), e.data.size());

            archive_entry_free (entry);
        }

        archive_write_close (a);
        archive_write_free (a);
    }

    /** A plug-in bundle of the given version, as package entries. */
    inline std::vector<ZipEntry> bundleEntries (const std::string& bundle, const std::string& version)
    {
        return {
            ZipEntry::folder (bundle + "/"),
            ZipEntry::file (bundle + "/Contents/Resources/moduleinfo.json", "{ \"Version\": \"" + version + "\" }"),
            ZipEntry::file (bundle + "/Contents/x86_64-linux/" + bundle.substr (0, bundle.find ('.')) + ".so",
                            "\x7f"
                            "ELF plug-in code "
                                + version + std::string (4096, 'x'),
                            0755),
            ZipEntry::file (bundle + "/Contents/Resources/only-in-" + version + ".txt", version)
        };
    }

    /** The job that installs a package of the "gate" plug-in (Gate.vst3) into a VST3 folder. */
    inline BundleInstall gateInstall (const juce::File& packageFile, const std::string& version,
                                      const juce::File& vst3Dir, const juce::File& backupRoot)
    {
        BundleInstall j;
        j.slug = "gate";
        j.name = "Gate";
        j.bundle = "Gate.vst3";
        j.version = version;
        j.packageFile = packageFile;
        j.vst3Dir = vst3Dir;
        j.backupRoot = backupRoot;
        return j;
    }

    inline juce::String versionIn (const juce::File& bundle)
    {
        return bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString().fromFirstOccurrenceOf ("\"Version\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    }

    /** Every path below root, relative and sorted; links are listed, not followed. */
    inline std::vector<std::string> listTree (const juce::File& root)
    {
        std::vector<std::string> names;
        std::error_code ec;
        const std::filesystem::path base (root.getFullPathName().toStdString());

        for (auto it = std::filesystem::recursive_directory_iterator (base, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment (ec))
            names.push_back (it->path().lexically_relative (base).generic_string()); // no look at the disk: an entry may go while the walk runs

        std::sort (names.begin(), names.end());
        return names;
    }

    /** True in a Windows build running under Wine, which shows no link whose target
        is gone (it looks through every link of its host system). */
    inline bool underWine()
    {
#if JUCE_WINDOWS
        return GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name") != nullptr;
#else
        return false;
#endif
    }

#if JUCE_WINDOWS
    namespace host
    {
        inline bool isReparsePoint (const juce::File& entry)
        {
            const auto attributes = GetFileAttributesW (entry.getFullPathName().toWideCharPointer());
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }

        /** Under Wine, the host system's path of a file that may not exist yet: its nearest
            existing folder's, and the rest. Empty elsewhere. */
        inline juce::String pathOf (const juce::File& f)
        {
            using UnixName = char*(CDECL*) (LPCWSTR);
            auto unixName = reinterpret_cast<UnixName> (reinterpret_cast<void*> (
                GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name")));

            if (unixName == nullptr)
                return {};

            juce::StringArray rest;

            for (auto existing = f;; existing = existing.getParentDirectory())
            {
                if (existing.exists() || existing.isRoot())
                {
                    auto* name = unixName (existing.getFullPathName().toWideCharPointer());
                    juce::String path = name != nullptr ? juce::String::fromUTF8 (name) : juce::String();
                    HeapFree (GetProcessHeap(), 0, name);
                    return path.isEmpty() || rest.isEmpty() ? path : path.trimCharactersAtEnd ("/") + "/" + rest.joinIntoString ("/");
                }

                rest.insert (0, existing.getFileName());
            }
        }

        /** Runs a program of the host system under Wine and waits until `done` says so.
            Wine's handle ends when the host program has been handed over, not when it is
            done, so the outcome is what is waited for. */
        inline bool run (const juce::String& commandLine, const std::function<bool()>& done)
        {
            std::wstring line (commandLine.toWideCharPointer());
            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            PROCESS_INFORMATION process {};

            if (! CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
                return false;

            CloseHandle (process.hThread);
            CloseHandle (process.hProcess);

            for (int i = 0; i < 500 && ! done(); ++i)
                Sleep (10);

            return done();
        }
    }
#endif

    /** A symbolic link to a folder (there or not) at `link`, replacing a link or file
        there. On Windows without the flag for unprivileged creation, which JUCE passes
        and Wine refuses. True only when the link is really there. */
    inline bool createLink (const juce::File& target, const juce::File& link)
    {
#if JUCE_WINDOWS
        if (link.isSymbolicLink() || link.existsAsFile())
            link.deleteFile();

        if (CreateSymbolicLinkW (link.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY)
                != 0
            && host::isReparsePoint (link))
            return true;

        // Wine 8 answers success and makes nothing, while it shows a link of its host
        // system as a reparse point: there the link is made with the host's ln.
        const auto from = host::pathOf (target), at = host::pathOf (link);

        return from.isNotEmpty() && at.isNotEmpty()
            && host::run ("Z:\\bin\\ln -sfn \"" + from + "\" \"" + at + "\"", [&link] { return host::isReparsePoint (link); });
#else
        return target.createSymbolicLink (link, true);
#endif
    }

    /** Removes a link that createLink() made to a folder that is there, the link itself.
        Wine would delete the folder it names (an empty one) instead: there the host's rm
        removes it. */
    inline bool removeLink (const juce::File& link)
    {
#if JUCE_WINDOWS
        if (underWine())
        {
            const auto at = host::pathOf (link);
            return at.isNotEmpty() && host::run ("Z:\\bin\\rm -f \"" + at + "\"", [&link] { return ! host::isReparsePoint (link); });
        }
#endif
        return platform::deleteTree (link);
    }

    /** Windows files have no permission bits; a package's modes are not kept there. */
#if JUCE_WINDOWS
    constexpr bool keepsPermissionBits = false;
#else
    constexpr bool keepsPermissionBits = true;
#endif

    inline int permissionsOf (const juce::File& f)
    {
        return (int) std::filesystem::symlink_status (f.getFullPathName().toStdString()).permissions() & 07777;
    }

    /** Where writeRecorder's program writes its arguments unless given a file. */
    inline juce::File argumentsFileOf (const juce::File& program)
    {
        return program.getSiblingFile (program.getFileName() + ".argv");
    }

    /** A stand-in program (an installer, an uninstaller, xdg-open): records its arguments,
        one a line, in `record` (<program>.argv by default), and exits with the given code.
        The list goes to a temporary file that is then renamed, so a test that waits for
        the record never reads half of it. Written without execute bits unless asked. */
    /** The Windows test helper program (tests/windows/TestHelper.cpp), as a path
        the tests can use: under Wine the build's Unix path is on drive Z:. */
    inline juce::File testHelper()
    {
#ifdef VESSA_TEST_HELPER
        juce::String path (VESSA_TEST_HELPER);

        if (path.startsWithChar ('/'))
            path = "Z:" + path.replaceCharacter ('/', '\\');

        return juce::File (path);
#else
        return {};
#endif
    }

    inline void writeRecorder (const juce::File& program, int exitCode, bool executable = true, juce::File record = {})
    {
        if (record == juce::File())
            record = argumentsFileOf (program);

        const auto path = record.getFullPathName();
        program.getParentDirectory().createDirectory();

#if JUCE_WINDOWS
        // The helper program, told by <its name>.conf what to do. Windows starts a
        // name without an extension as <name>.exe, so that copy is made too. Windows
        // has no execute bits: any program file runs.
        juce::ignoreUnused (executable);
        const auto exe = program.getFileExtension().isEmpty() ? program.getSiblingFile (program.getFileName() + ".exe") : program;

        for (auto& copy : { program, exe })
        {
            testHelper().copyFileTo (copy);
            copy.getSiblingFile (copy.getFileName() + ".conf").replaceWithText (juce::String (exitCode) + "\n" + path);
        }
#else
        program.replaceWithText ("#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                     + path + ".tmp'\n"
                                              "mv '"
                                     + path + ".tmp' '" + path + "'\n"
                                                                 "exit "
                                     + juce::String (exitCode) + "\n",
                                 false, false, "\n");
        program.setExecutePermission (executable);
#endif
    }

    inline juce::StringArray recordedArguments (const juce::File& program)
    {
        juce::StringArray lines;
        argumentsFileOf (program).readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    /** Another process that keeps a file mapped (as a host keeps a plug-in's code) or
        just open, until it is destroyed. */
    class FileHolder
    {
    public:
        enum class How
        {
            mapped,
            open
        };

        FileHolder (const juce::File& file, How how)
        {
#if JUCE_WINDOWS
            if (process.start (juce::StringArray { testHelper().getFullPathName(), how == How::mapped ? "map" : "hold",
                                                   file.getFullPathName() },
                               juce::ChildProcess::wantStdOut))
            {
                char buffer[16] = {};
                ready = process.readProcessOutput (buffer, 5) == 5 && juce::String (buffer, 5) == "ready";
            }

            return;
#endif

            // Python's own mmap keeps a descriptor; the C call leaves only the mapping.
            const char* script =
                "import ctypes, os, sys, time\n"
                "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                "if sys.argv[2] == 'map':\n"
                "    libc = ctypes.CDLL(None)\n"
                "    libc.mmap.restype = ctypes.c_void_p\n"
                "    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]\n"
                "    if libc.mmap(None, os.fstat(fd).st_size, 1, 2, fd, 0) in (None, ctypes.c_void_p(-1).value):\n"
                "        sys.exit(1)\n"
                "    os.close(fd)\n"
                "print('ready', flush=True)\n"
                "time.sleep(300)\n";

            const juce::File system ("/usr/bin/python3");
            juce::StringArray args { system.existsAsFile() ? system.getFullPathName() : juce::String ("python3"),
                                     "-c", script, file.getFullPathName(), how == How::mapped ? "map" : "open" };

            if (process.start (args, juce::ChildProcess::wantStdOut))
            {
                char buffer[16] = {};
                ready = process.readProcessOutput (buffer, 5) == 5 && juce::String (buffer, 5) == "ready";
            }
        }

        ~FileHolder()
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }

        bool isReady() const noexcept { return ready; }

    private:
        juce::ChildProcess process;
        bool ready = false;
    };

    /** Another process that holds a file or folder locked (as a running client holds its
        staging folder or part file), until it is destroyed. */
    class LockHolder
    {
    public:
        explicit LockHolder (const juce::File& item)
        {
#if JUCE_WINDOWS
            if (process.start (juce::StringArray { testHelper().getFullPathName(), "lock", item.getFullPathName() },
                               juce::ChildProcess::wantStdOut))
            {
                char buffer[16] = {};
                ready = process.readProcessOutput (buffer, 5) == 5 && juce::String (buffer, 5) == "ready";
            }

            return;
#endif

            const char* script =
                "import fcntl, os, sys, time\n"
                "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                "print('ready', flush=True)\n"
                "time.sleep(300)\n";

            const juce::File system ("/usr/bin/python3");
            juce::StringArray args { system.existsAsFile() ? system.getFullPathName() : juce::String ("python3"),
                                     "-c", script, item.getFullPathName() };

            if (process.start (args, juce::ChildProcess::wantStdOut))
            {
                char buffer[16] = {};
                ready = process.readProcessOutput (buffer, 5) == 5 && juce::String (buffer, 5) == "ready";
            }
        }

        ~LockHolder()
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }

        bool isReady() const noexcept { return ready; }

    private:
        juce::ChildProcess process;
        bool ready = false;
    };
}
