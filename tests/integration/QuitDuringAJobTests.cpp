/*
 * Runs jobs in a separate driver process, lets them reach a step that blocks, asks the driver to
 * quit and checks how fast and how cleanly it ends. Both tests publish packages, start the local
 * service, slow or hold some downloads, and then spawn the driver. Test and driver meet through
 * files: the pid file shows that the sleeping program runs, creating the quit file asks for the
 * end, and the output file keeps what the driver printed. The quit must wait for proof that a job
 * blocks, or a fast exit would prove nothing.
 */
#include "IntegrationSupport.h"
#include "common/TestSupport.h"
#include "engine/InstallFixtures.h"
#include "store/DataFolders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifdef VESSA_QUIT_DRIVER

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the driver the
// environment this process has at that moment.
extern char** environ;

using storeservice::Fault;
using testing_support::ScopedTestHome;
using testing_support::pumpUntil;

// The client quitting while a job blocks: in an installer that runs for a minute, in an
// uninstaller that does, and in a download the server holds. The process ends at once,
// the worker is never killed by force, and an installer is left running, not killed.

namespace
{
    // One blocking step to quit from. The kind, slug and productKind go to the driver in that
    // order, right after the service's address and the token.
    struct Row
    {
        const char* what;
        const char* kind;
        const char* slug;
        const char* productKind;
        bool startsProgram;   // the job runs a program that writes its pid, then sleeps
    };

    /** Starts the driver with its output going to `output`; its pid, or 0. */
    pid_t startDriver (const std::vector<std::string>& arguments, const juce::File& output)
    {
        // The driver's path fills slot 0, which serves both as the file to run and as the argv[0]
        // the driver sees.
        std::vector<std::string> owned { VESSA_QUIT_DRIVER };
        owned.insert (owned.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;

        // The pointers lead into the strings of owned, so that vector must neither grow nor go
        // away before the spawn.
        for (auto& a : owned)
            argv.push_back (a.data());

        // posix_spawn finds the end of the arguments by this null.
        argv.push_back (nullptr);

        // These actions run in the child before the driver starts. Descriptor 1 is opened on the
        // file first and then copied to 2. The other way round, stderr would stay on the test's
        // own stream and the check for JUCE's message about a killed thread would miss it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno. That number is dropped,
        // and the caller sees 0 for a failed start.
        const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return spawned == 0 ? pid : 0;
    }

    /** A program that writes its pid to `pidFile` and sleeps for a minute. */
    void writeSleeper (const juce::File& program, const juce::File& pidFile)
    {
        program.getParentDirectory().createDirectory();
        // The exec keeps the shell's pid, so the number in the file is that of the sleep itself
        // and a later kill reaches it. The file is written without a byte order mark and with
        // plain line feeds, because the kernel expects "#!" as the very first bytes.
        program.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 60\n", false, false, "\n");
        (void) program.setExecutePermission (true);
    }
}

TEST (QuitDuringAJob, TheProcessEndsAtOnceWithoutKillingTheWorkerOrTheInstaller)
{
    const Row rows[] = {
        { "installer that sleeps 60 s", "instalar", "demorado", "app", true },
        { "uninstaller that sleeps 60 s", "remover", "demorado", "app", true },
        { "download the server holds", "instalar", "lento", "plugin", false },
    };

    // Home, data folder and service are made anew for each row, so a pid file left by one row
    // cannot satisfy the next row's wait.
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ScopedTestHome home;
        integration::TempFolder data;
        data.get().getChildFile ("catalog.json").replaceWithText (R"({"products": [
            {"slug": "demorado", "name": "Demorado", "kind": "app"},
            {"slug": "lento", "name": "Lento", "kind": "plugin", "bundle": "lento.vst3"}]})");

        const auto pidFile = home.root().getChildFile ("program.pid");
        const auto uninstaller = home.root().getChildFile ("uninstall.sh");
        writeSleeper (integration::publishRelease (data.get(), "demorado", "1.0.0", "setup.sh", "installer"), pidFile);
        writeSleeper (uninstaller, pidFile);
        fixtures::writeZip (integration::publishRelease (data.get(), "lento", "1.0.0", "lento.zip"),
                            fixtures::bundleEntries ("lento.vst3", "1.0.0"));

        integration::LocalService service (data.get());
        const auto token = service.registerAccount ("Ana", "ana@example.com", "correct horse");
        // This is set in each row, but just the row that downloads lento runs into it. The test
        // never opens the gate, so that download cannot finish by itself.
        service.server().setFault ("/files/lento/1.0.0/lento.zip", Fault::heldAfterHeaders ("never"));

        const auto output = home.root().getChildFile ("driver.out");
        const auto quit = home.root().getChildFile ("quit");
        // In the removal row this argument carries the path of the uninstaller; the install rows
        // send a fixed word in the same place.
        const juce::String package = std::string (row.kind) == "remover" ? uninstaller.getFullPathName() : juce::String ("installer");
        const auto pid = startDriver ({ service.base().toStdString(), token.toStdString(), row.kind, row.slug, row.productKind,
                                        package.toStdString(), quit.getFullPathName().toStdString() },
                                      output);
        // Stops here on a failed spawn, because waitpid with 0 would wait for a child of the whole
        // process group.
        ASSERT_GT (pid, 0);

        // The job is in its blocking step: the program runs, or the server holds the file.
        ASSERT_TRUE (pumpUntil ([&] { return row.startsProgram ? pidFile.loadFileAsString().trim().getIntValue() > 0
                                                               : service.server().heldAt ("never") > 0; },
                                30000))
            << output.loadFileAsString() << sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();

        // The clock starts before the file exists, so the time the driver takes to notice it
        // counts too.
        const auto quitAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (quit.create().wasOk());
        int status = 0;

        // A signal can interrupt the wait, which is then repeated; another error ends the test.
        while (waitpid (pid, &status, 0) < 0)
            ASSERT_EQ (errno, EINTR);

        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - quitAt;
        const auto said = output.loadFileAsString();

        // A process ended by a signal fails the first half, so a crash on the way out cannot pass
        // as a quick exit.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status << "\n" << said;
        EXPECT_TRUE (said.contains ("saindo\n") && said.contains ("fim\n")) << said;
        EXPECT_FALSE (said.containsIgnoreCase ("killing thread by force")) << said;
        // Two seconds is far below the program's sixty, so a client that waits for the program to
        // end fails here.
        EXPECT_LT (tookMs, 2000.0) << said;

        if (row.startsProgram)
        {
            // Left to finish on its own; the log says the client stopped waiting.
            const auto program = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
            // Signal 0 delivers nothing and just tells whether the process exists. It has to come
            // before the SIGKILL, which keeps the sleeper from outliving the test.
            EXPECT_EQ (kill (program, 0), 0) << "the program was killed";
            kill (program, SIGKILL);

            const auto log = sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();
            // The text stops before the noun, so one check fits both the installer and the
            // uninstaller.
            EXPECT_TRUE (log.contains ("demorado: o Vessa parou de esperar pelo ")) << log;
        }

        service.server().clearFaults();
    }
}

TEST (QuitDuringAJob, TwoDownloadsRunningBesideAnInstallEndAtOnceAndKeepTheirPartFiles)
{
    ScopedTestHome home;
    integration::TempFolder data;
    data.get().getChildFile ("catalog.json").replaceWithText (R"({"products": [
        {"slug": "demorado", "name": "Demorado", "kind": "app"},
        {"slug": "lento", "name": "Lento", "kind": "plugin", "bundle": "lento.vst3"},
        {"slug": "pesado", "name": "Pesado", "kind": "plugin", "bundle": "pesado.vst3"}]})");

    // The first job's installer sleeps for a minute; the next two downloads get half their
    // package, then the service holds the rest.
    const auto pidFile = home.root().getChildFile ("program.pid");
    writeSleeper (integration::publishRelease (data.get(), "demorado", "1.0.0", "setup.sh", "installer"), pidFile);

    for (auto* slug : { "lento", "pesado" })
    {
        auto entries = fixtures::bundleEntries (std::string (slug) + ".vst3", "1.0.0");
        // One MiB of noise from a fixed seed, the same bytes in each run. It gives the package
        // enough size to be caught halfway.
        juce::MemoryBlock noise (1024 * 1024);
        juce::Random (3).fillBitsRandomly (noise.getData(), noise.getSize());
        entries.push_back (fixtures::ZipEntry::file (std::string (slug) + ".vst3/Contents/Resources/noise.bin",
                                                     std::string (static_cast<const char*> (noise.getData()), noise.getSize())));
        // Stored entries are not compressed, so the archive is at least as large as the noise.
        entries.back().stored = true;
        fixtures::writeZip (integration::publishRelease (data.get(), slug, "1.0.0", juce::String (slug) + ".zip"), entries);
    }

    integration::LocalService service (data.get());
    const auto token = service.registerAccount ("Ana", "ana@example.com", "correct horse");
    // The fault is set on the release's folder path here, and so covers the zip below it.
    service.server().setFault ("/files/lento/", Fault::trickle (4096, 10));
    service.server().setFault ("/files/pesado/", Fault::trickle (4096, 10));

    const auto output = home.root().getChildFile ("driver.out");
    const auto quit = home.root().getChildFile ("quit");
    // After the quit file, further jobs follow in groups of three: slug, product kind and package
    // type.
    const auto pid = startDriver ({ service.base().toStdString(), token.toStdString(), "instalar", "demorado", "app", "installer",
                                    quit.getFullPathName().toStdString(), "lento", "plugin", "zip", "pesado", "plugin", "zip" },
                                  output);
    ASSERT_GT (pid, 0);

    // The installer runs and both later packages are arriving beside it.
    const auto downloads = cacheFolder().getChildFile ("downloads");
    // The three signs must hold at the same moment. A file that does not exist has size 0, so the
    // test also covers parts not yet created.
    ASSERT_TRUE (pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0
                                         && downloads.getChildFile ("lento.zip.part").getSize() > 0
                                         && downloads.getChildFile ("pesado.zip.part").getSize() > 0; },
                            30000))
        << output.loadFileAsString() << sharedDataFolder().getChildFile ("vessa.log").loadFileAsString();

    const auto quitAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (quit.create().wasOk());
    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
        ASSERT_EQ (errno, EINTR);

    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - quitAt;
    const auto said = output.loadFileAsString();
    const auto program = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
    // The sleeper is checked and removed ahead of the other expectations; it would otherwise run
    // on for the rest of its minute.
    EXPECT_EQ (kill (program, 0), 0) << "the installer was killed";
    kill (program, SIGKILL);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status << "\n" << said;
    EXPECT_TRUE (said.contains ("saindo\n") && said.contains ("fim\n")) << said;
    EXPECT_FALSE (said.containsIgnoreCase ("killing thread by force")) << said;
    EXPECT_LT (tookMs, 2000.0) << said;

    // Neither package was finished; both parts stay, with their records, for the next start.
    for (auto* name : { "lento.zip", "pesado.zip" })
    {
        // The final name would mean that the download had ended before the quit, leaving no
        // interrupted transfer to judge.
        EXPECT_FALSE (downloads.getChildFile (name).exists()) << name;
        EXPECT_TRUE (downloads.getChildFile (juce::String (name) + ".part.json").existsAsFile()) << name;
    }

    service.server().clearFaults();
}

#endif
