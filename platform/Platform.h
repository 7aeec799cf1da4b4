#pragma once

#include <juce_core/juce_core.h>

#include "platform/Desktop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <optional>
#include <vector>

/** The operating-system layer. Everything the engine and the application need
    from the OS is declared here; nothing outside platform/ includes an OS header.
    The Linux implementation lives in platform/linux/ and the Windows one in
    platform/windows/, one file per concern; CMake picks one by the target.
*/
namespace platform
{
    //==============================================================================
    // Folders. Each call asks the environment anew, so tests can redirect them.

    /** The user's own settings: $XDG_CONFIG_HOME or ~/.config on Linux, the roaming
        application data on Windows. */
    juce::File userConfigHome();

    /** Data kept for the user: $XDG_DATA_HOME or ~/.local/share on Linux, the
        machine-wide application data on Windows. */
    juce::File userDataHome();

    /** What can be fetched again: $XDG_CACHE_HOME or ~/.cache on Linux, beside the
        data on Windows. */
    juce::File userCacheHome();

    /** State that is not worth a backup: $XDG_STATE_HOME or ~/.local/state on Linux,
        the local application data on Windows. */
    juce::File userStateHome();

    /** Files that last as long as the session: $XDG_RUNTIME_DIR on Linux, or
        userStateHome() where the session has none (always on Windows). */
    juce::File userRuntimeHome();

    /** Where applications are installed: ~/.local/opt per user on Linux, Program
        Files on Windows. An application "bundle" lives at
        applicationsFolder()/bundle/applicationExecutableName (bundle). */
    juce::File applicationsFolder();

    /** An application's executable file name: the bundle itself on Linux, with
        ".exe" on Windows. */
    juce::String applicationExecutableName (const juce::String& bundle);

    /** The executable's version resource as major.minor.build, or "?" where it
        has none (always on Linux). */
    juce::String readFileVersion (const juce::File& executable);

    /** The machine-wide VST3 folders that hosts also search and the system's package
        manager owns, in the order a product is looked for there; the client only reads
        them. Linux: /usr/local/lib/vst3, then /usr/lib/vst3, or $VESSA_VST3_SISTEMA
        (absolute folders separated by ":") for tests. Windows has none. */
    juce::Array<juce::File> systemVst3Folders();

    /** The per-user LV2 folder, where the client installs LV2 bundles: ~/.lv2 on Linux
        (the first folder of LV2_PATH's default), %APPDATA%\LV2 on Windows: the folders LV2
        hosts look in by default. */
    juce::File defaultLv2Folder();

    /** The machine-wide LV2 folders hosts also search, which the client only reads.
        Linux: /usr/local/lib/lv2, then /usr/lib/lv2, or $VESSA_LV2_SISTEMA (absolute
        folders separated by ":") for tests. Windows: %COMMONPROGRAMFILES%\LV2. */
    juce::Array<juce::File> systemLv2Folders();

    /** The folders whose files list the installed applications, in scan order. Linux:
        the *.desktop files of $XDG_DATA_HOME/applications, then <dir>/applications for
        each absolute dir of $XDG_DATA_DIRS in order (default /usr/local/share:/usr/share).
        None on Windows, which lists them in its uninstall registry. */
    juce::Array<juce::File> desktopEntryFolders();

    /** Who may look into a folder that createFolder() makes. Where the file system
        keeps no permissions (Windows), a new folder takes its parent's access. */
    enum class FolderAccess
    {
        everyone,
        ownerOnly
    };

    /** Creates the folder if it is missing, and its missing parents for everyone. */
    [[nodiscard]] bool createFolder (const juce::File& folder, FolderAccess access = FolderAccess::everyone);

    /** The bytes an unprivileged user may still write on the folder's volume, or -1
        when the volume cannot be asked. */
    juce::int64 freeSpace (const juce::File& folder);

    //==============================================================================
    // Start-up.

    /** True where the system has an elevation prompt (Windows); Linux has none,
        so there the elevated restart is skipped. */
    bool isElevationAvailable();

    /** True when this process already runs with elevated rights (a failed query
        counts as not elevated). */
    bool isElevated();

    /** Starts this executable again with the same parameters through the system's
        elevation prompt; true when the elevated copy was started. */
    [[nodiscard]] bool restartElevated (const juce::String& parameters);

    /** True when a graphical session can be opened (an X display on Linux). */
    bool hasGraphicalSession();

    /** The variable's value, which is then removed from this process's environment
        so that no program started later inherits it; nothing when it is not set. */
    std::optional<juce::String> takeEnvironmentVariable (const char* name);

    /** The longest password line read, in bytes; standard input may be endless. */
    constexpr size_t longestPasswordLine = 4096;

    /** The first line of standard input without its line end (not echoed when it is
        a terminal); nothing when the input ends before any character, or when the line
        runs past longestPasswordLine bytes (reading stops there). */
    std::optional<juce::String> readPasswordLine();

    /** The program's arguments after its name, as the system passed them: argv as
        UTF-8 on Linux; on Windows the wide command line, which argv renders in the
        ANSI code page. */
    juce::StringArray programArguments (int argc, char** argv);

    /** Lets the command-line runs print to the console they were started from
        (Windows GUI programs have none of their own) unless the caller redirected
        the standard streams. Nothing to do on Linux. */
    void attachParentConsole();

    //==============================================================================
    // The main window on the desktop.

    /** One picture of the window's icon: width × height pixels, rows from the top,
        each as non-premultiplied ARGB. */
    struct WindowIcon
    {
        int width = 0, height = 0;
        std::vector<juce::uint32> argb;
    };

    /** Tells the desktop which application a native window (JUCE's
        ComponentPeer::getNativeHandle) belongs to and gives it the icons at each size.
        On X the class and instance names (WM_CLASS) become applicationId, which the
        launcher's StartupWMClass names, and the icons go to _NET_WM_ICON; the title
        goes to _NET_WM_NAME, the host's name to WM_CLIENT_MACHINE, the time now to
        _NET_WM_USER_TIME (the window shows because the user started it; later key
        and button presses move it on). _NET_WM_PING is listed and answered by JUCE's
        window, as cmake/patches/juce-x11-window-manager.patch makes it do.
        Windows takes all of it from the executable and the window itself, so
        there it does nothing. Call it before the window is first shown. False when
        the display could not be opened. */
    [[nodiscard]] bool setWindowIdentity (void* nativeWindow, const juce::String& applicationId, const juce::String& title,
                                          const std::vector<WindowIcon>& icons);

    /** A notice for the desktop to show outside the window: a job's end. */
    struct DesktopNotice
    {
        juce::String title, body;
        bool failure = false;
    };

    /** Shows the notice. Linux: org.freedesktop.Notifications.Notify on the session
        bus, urgent for a failure, with the default action, which when clicked calls
        onClicked on the message thread. Windows flashes the window's task bar button
        until it is active (no click comes back). False when nothing could show it. */
    [[nodiscard]] bool showDesktopNotice (void* nativeWindow, const DesktopNotice& notice, std::function<void()> onClicked);

    /** Asks for attention, or stops asking: the urgency hint of WM_HINTS on X, the
        task bar flash on Windows. */
    [[nodiscard]] bool setWindowUrgent (void* nativeWindow, bool urgent);

    /** The running job's progress on the application's dock or task bar button:
        com.canonical.Unity.LauncherEntry's Update signal for the desktop entry
        desktopId on Linux (GNOME's docks and KDE read it), ITaskbarList3's progress
        on Windows. A fraction below 0 shows a job with no fraction yet; shown false
        takes the progress away. */
    void showTaskProgress (void* nativeWindow, const juce::String& desktopId, double fraction, bool shown);

    /** Lets go of what the notices use (the session bus connection): no click on an
        earlier notice is heard any more. Call it before the message loop ends. */
    void closeDesktopNotices();

    /** Whether the desktop shows the native window maximised: both of
        _NET_WM_STATE's maximised states on X, IsZoomed on Windows. */
    bool isWindowMaximised (void* nativeWindow);

    /** Makes sure that a window's repaints reach the screen where the display's
        vertical-blank wait does not work. JUCE's Windows windows paint what was
        invalidated when the display signals its vertical blank; Wine 8 answers that
        wait with an error at once, so nothing is painted after the first frame and
        the waiting thread spins. There the wait is replaced by one that paces the
        frames at 60 Hz. Nothing to do on Linux or on Windows itself. Safe to call
        more than once; true when the replacement is in place. */
    bool paceRepaintsWhereVerticalBlankFails();

    //==============================================================================
    // Protection of the session token, bound to the current user.

    /** Seals the bytes so that only this user can open them (on Linux with a key
        file that only this user can read, created on first use). */
    [[nodiscard]] juce::Result protect (const juce::MemoryBlock& plain, juce::MemoryBlock& sealed);

    /** Opens what protect() sealed. Fails for tampered data, data sealed with
        another key, and a key file that others could read or that another user owns. */
    [[nodiscard]] juce::Result unprotect (const juce::MemoryBlock& sealed, juce::MemoryBlock& plain);

    /** The key file that protect() and unprotect() use where there is one (Linux). */
    juce::File tokenKeyFile();

    /** Fills the buffer from the system's random source for keys; false when it could not. */
    [[nodiscard]] bool randomBytes (void* buffer, size_t size);

    //==============================================================================
    // Installed applications, as the system lists them: desktop entries on Linux,
    // the uninstall registry on Windows.

    /** One installed application as its entry describes it. */
    struct DesktopEntry
    {
        juce::String displayName, displayVersion, uninstallString, installLocation;
        bool hidden = false; // Hidden=true: the entry counts as deleted
    };

    /** Every installed application's entry. Windows: the uninstall registry's keys
        with a DisplayName, the machine's 64-bit view, its 32-bit view, then the
        user's. Linux: the [Desktop Entry] group of every *.desktop file in
        desktopEntryFolders() and their subfolders, folders in order. A file's
        desktop-file ID is its path below the folder with '/' turned into '-'; the
        first folder that has an ID wins and the same ID later is ignored; within a
        folder, files in ID order. Hidden=true removes the ID. Entries with an empty
        Name are left out; a value longer than 4096 bytes reads as empty; unreadable
        files are skipped. */
    std::vector<DesktopEntry> scanDesktopEntries();

    /** An installed application's uninstall command as the program and its
        arguments, split as the platform's uninstall entries quote it (here a desktop
        entry's Exec rules); empty when it cannot be split. */
    juce::StringArray uninstallArguments (const juce::String& uninstallString);

    //==============================================================================
    // Processes.

    /** Splits a command line as Windows does: spaces separate arguments, a
        double-quoted stretch stays one argument and its quotes are removed. */
    juce::StringArray splitCommandLine (const juce::String& commandLine);

    /** What happened to a program started by runAndWait(). */
    struct ProcessOutcome
    {
        enum class Kind
        {
            startFailed,
            timedOut,
            stopped,   // the caller gave up waiting; the program runs on
            exited
        };
        Kind kind = Kind::startFailed;
        int errorCode = 0; // the system's number for why the start failed (2 for a missing file)
        int exitCode = 0;  // the exit code, or 128 + signal for a killed program
    };

    /** Starts the program named by the command line's first argument directly
        (never through a shell) and waits up to timeoutMs for it, or until shouldStop
        (polled a few times a second; the shape of http::Request::shouldStop) says to
        give up. A program still running after the time-out or the stop is left
        running: an installer killed half-way is worse than one that finishes alone. */
    [[nodiscard]] ProcessOutcome runAndWait (const juce::String& commandLine, int timeoutMs,
                                             const std::function<bool()>& shouldStop = {});

    /** The same for a program and its arguments as they are, never quoted and split again. */
    [[nodiscard]] ProcessOutcome runAndWait (const juce::StringArray& argv, int timeoutMs,
                                             const std::function<bool()>& shouldStop = {});

    /** Starts a program detached (its own session, not waited for). */
    [[nodiscard]] bool startDetached (const juce::File& program, const juce::StringArray& arguments);

    /** The same for a whole argument vector, whose first item may be a bare name
        looked up in PATH; with quiet, whatever it prints is discarded. */
    [[nodiscard]] bool startDetached (const juce::StringArray& argv, bool quiet);

    /** Lets a downloaded program be started: its execute permission, for everyone,
        where files have one. */
    [[nodiscard]] bool makeExecutable (const juce::File& file);

    /** The program a bare name runs (looked up in PATH), or the named file when the
        name has a slash; an empty File when there is none that may be run. */
    juce::File findProgram (const juce::String& name);

    /** True when the system's package manager installed this file (on Debian:
        dpkg lists it; Windows has none), so only the package manager may replace it. */
    bool isOwnedBySystemPackage (const juce::File& file);

    /** What decides how this copy of the client takes a newer version of itself. */
    struct InstallFacts
    {
        bool ownedByPackage = false; // the package manager installed the executable
        bool canAuthorise = false;   // the system can ask for the administrator's password to replace it
        bool folderWritable = false; // the user may replace the executable's folder
    };

    /** The facts for the executable, as the system tells them (Linux: dpkg lists it,
        pkexec is there to ask; Windows: no package manager owns programs). */
    InstallFacts installFactsOf (const juce::File& executable);

    /** True when the file is a package the system's package manager installs (Linux:
        a Debian package; Windows has none). */
    bool isSystemPackageFile (const juce::File& file);

    /** The command that reinstalls this program from a downloaded package through the
        system's password prompt (Linux: pkexec apt-get install --reinstall -y PACKAGE),
        for startInstallThenRelaunch; empty where there is none. */
    juce::StringArray packageInstallCommand (const juce::File& package);

    /** The switches the client's own installer gets for an unattended update (Windows:
        the installer's silent switches; none on Linux, whose installer takes none). */
    juce::StringArray clientInstallerSwitches();

    /** Hands this program over to its replacement: starts `install` (its first item
        may be a bare name) in a detached waiter, which, once the install has ended
        and this process has gone (or outliveTimeoutMs after the install, whichever
        is first), starts `relaunch`. False, with the system's number for why, when
        the install could not be started; nothing runs then. */
    [[nodiscard]] bool startInstallThenRelaunch (const juce::StringArray& install, const juce::StringArray& relaunch,
                                                 int outliveTimeoutMs, int& errorCode);

    /** Hands this program over to its own downloaded installer, started detached. On
        Windows it goes through the shell with the switches, and learns this process's
        id from the variable clientProcessVariable in its environment, so that it waits
        for this process to end, replaces the program and starts the new version. Where
        installers take no Windows switches (Linux) it is started alone, switches
        dropped. False when it could not be started. */
    [[nodiscard]] bool startClientInstaller (const juce::File& installer, const juce::StringArray& switches);

    /** The environment variable that names, to the client's installer, the process it must outlive. */
    inline constexpr const char* clientProcessVariable = "VESSA_ESPERAR_PROCESSO";

    //==============================================================================
    /** The TLS library's words for a failed certificate check, from the code libcurl
        reports as CURLINFO_SSL_VERIFYRESULT (OpenSSL's on Linux, Schannel's on Windows). */
    juce::String certificateErrorText (long verifyResult);

    //==============================================================================
    // Folders that a host may have loaded.

    /** A running program that has a file inside a folder open or loaded. */
    struct FolderUser
    {
        int processId = 0;
        juce::String programName;
    };

    /** The running programs that have a file inside the folder loaded or open: on
        Linux every process this user may inspect, by process id; on Windows the one
        that holds the first such file found. Empty when none has. */
    std::vector<FolderUser> findFolderUsers (const juce::File& folder);

    /** findFolderUsers() found one. */
    bool isInUse (const juce::File& folder);

    /** Swaps two existing paths in one atomic step where the system can (Linux; not
        Windows). False when it cannot; nothing has moved then. */
    [[nodiscard]] bool exchangePaths (const juce::File& a, const juce::File& b);

    /** Renames the entry itself within one file system, a symbolic link as a link
        (also one whose target is gone, which juce::File::moveFileTo will not move).
        Never replaces an existing entry. */
    [[nodiscard]] bool moveEntry (const juce::File& from, const juce::File& to);

    /** False for a name the file system would not keep as one plain entry of that
        name. Linux takes any name without "/"; Windows refuses a drive ("C:x"), a
        stream ("name:stream"), a device name ("CON", "nul.txt"), a trailing dot or
        space, and the characters <>"|?* and controls. */
    bool isAllowedFileName (const std::string& name);

    /** A folder that untrusted package contents are written into. Each path is a list
        of plain parts (no "", "." or "..") taken one by one below the folder, never
        through a symbolic link. A failure is a result whose message is the system's
        reason in words; safe from several threads.

        Permissions are the ones the package records for an entry (a zip's Unix
        permission bits), kept less the user's default mask where the file system
        holds permissions, and unused where it holds none. */
    class UnpackFolder
    {
    public:
        using Path = std::vector<std::string>;

        /** Creates the folder when missing and opens it; see opened(). */
        explicit UnpackFolder (const juce::File& folder);
        ~UnpackFolder();

        /** Whether the folder could be made and opened, and why not. */
        [[nodiscard]] juce::Result opened() const;

        /** One file being written; closed when destroyed. */
        class Output
        {
        public:
            struct Impl;
            explicit Output (std::unique_ptr<Impl> opened);
            ~Output();
            [[nodiscard]] juce::Result write (const void* data, size_t size, juce::int64 offset);
            /** Sets the modification time (when known) and closes. */
            [[nodiscard]] juce::Result finish (bool hasTime, juce::int64 seconds, long nanoseconds);

        private:
            std::unique_ptr<Impl> impl;
            JUCE_DECLARE_NON_COPYABLE (Output)
        };

        /** Creates the folders of the path that are missing (readable by all, less the
            user's default mask). */
        [[nodiscard]] juce::Result makeFolders (const Path& path);

        /** Creates a file with the package's permissions, replacing one of that name
            that is not a folder; nothing, with the reason in outcome, when it cannot. */
        [[nodiscard]] std::unique_ptr<Output> createFile (const Path& path, int packagePermissions, juce::Result& outcome);

        /** Creates a symbolic link, replacing one of that name that is not a folder. */
        [[nodiscard]] juce::Result makeLink (const Path& path, const std::string& target);

        /** Gives an existing folder the package's permissions (kept changeable by its
            owner) and, when known, the modification time. */
        [[nodiscard]] juce::Result setFolderAttributes (const Path& path, int packagePermissions, bool hasTime,
                                                        juce::int64 seconds, long nanoseconds);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
        JUCE_DECLARE_NON_COPYABLE (UnpackFolder)
    };

    //==============================================================================
    // Files that must survive a power cut, and entries in folders others may share.

    /** Writes what the system still holds in memory of a file or a folder's list of
        names to the disk. False when it could not. */
    [[nodiscard]] bool flushToDisk (const juce::File& item);

    /** flushToDisk for every file and folder below the folder and the folder itself,
        each folder after what it holds; links are not followed. shouldStop is asked
        before each entry; once it says to give up, the flush ends and fails. */
    [[nodiscard]] bool flushTreeToDisk (const juce::File& folder, const std::function<bool()>& shouldStop = {});

    /** Moves an entry (a file, a folder with everything below, or a link as a link)
        to a path that must not exist yet. Where a rename cannot do it (another file
        system, a folder that refuses a new parent), the entry is copied with its
        permission bits and times, the copy written to disk, and only then is the
        original deleted. On failure the original is whole and the partial copy gone. */
    [[nodiscard]] bool moveToAnyFolder (const juce::File& from, const juce::File& to);

    /** Copies a file with its permission bits and times, or a link as a link (never
        what it names), to a name that must be free; on the disk before it returns. */
    [[nodiscard]] bool copyEntry (const juce::File& from, const juce::File& to);

    /** Deletes an entry with everything below it, a link as a link. Folders of the
        current user that refuse changes are made changeable first. True when the
        entry is gone (or was never there). */
    [[nodiscard]] bool deleteTree (const juce::File& entry);

    /** Gives a file or a folder (a link itself, not what it names) the modification
        time. False when it could not. */
    [[nodiscard]] bool setModificationTime (const juce::File& entry, juce::Time when);

    /** What an entry is, looked at itself (a link is not followed). */
    struct EntryFacts
    {
        bool exists = false, isLink = false, isFolder = false;
        bool ownedByCurrentUser = false;
    };

    EntryFacts inspectEntry (const juce::File& entry);

    /** True when the current user may rename and delete the entry where it lies,
        and, for a folder, move it into another folder. */
    bool mayMoveOrDelete (const juce::File& entry);

    /** The longest name and the longest path the file system of the folder holds. */
    struct PathLimits
    {
        int longestName = 255, longestPath = 4095;
    };

    PathLimits pathLimitsOf (const juce::File& folder);

    //==============================================================================
    // The one door for files that come from outside the program: settings, keys,
    // receipts, caches, desktop entries, module descriptions, part files. Another
    // program of the user, a sync tool or a broken disk can put anything at those
    // names, so a file is opened without following a final link and without
    // waiting (a FIFO would hang the open), must be a regular file (checked on the
    // open descriptor, not on the name), and is read only up to a cap.

    /** Why a file from outside was not read. */
    enum class OutsideRefusal
    {
        none,
        missing,        // no entry at that name
        link,           // a symbolic link (or a reparse point on Windows)
        notRegular,     // a folder, FIFO, device or socket
        foreignOwner,   // only where the caller asked for the user's own file
        tooLarge,       // larger than the caller's cap
        unreadable      // could not be opened or read
    };

    struct OutsideRead
    {
        OutsideRefusal refusal = OutsideRefusal::missing;
        juce::MemoryBlock bytes;
        juce::int64 cap = 0;    // the cap the caller gave; the one that was hit when tooLarge
        bool wasRead() const noexcept { return refusal == OutsideRefusal::none; }
    };

    enum class OutsideCap
    {
        refuseLarger,   // a file past the cap is refused whole
        readHead        // a file past the cap gives its first cap bytes
    };

    /** The whole file, or its head, through the door. A refusal other than
        "missing" is also told to the reporter. */
    OutsideRead readOutsideFile (const juce::File& file, juce::int64 maxBytes,
                                 OutsideCap cap = OutsideCap::refuseLarger, bool mustBeOwn = false);

    /** A stream over a file opened through the door, for files too large to hold
        (a package being checked). Null with the reason when refused. */
    [[nodiscard]] std::unique_ptr<juce::InputStream> openOutsideFile (const juce::File& file, juce::int64 maxBytes,
                                                        OutsideRefusal& refusal);

    /** Where refusals go (the engine's log). Callable from any thread; one reporter
        for the process, replaced by the next call. */
    using OutsideRefusalReporter = std::function<void (const juce::File&, OutsideRefusal, juce::int64 cap)>;
    void setOutsideRefusalReporter (OutsideRefusalReporter reporter);

    /** Tells the reporter; for the door's own bodies. */
    void reportOutsideRefusal (const juce::File& file, OutsideRefusal refusal, juce::int64 cap);

    //==============================================================================
    // One walk over a tree that never follows a link: a link is listed as an entry
    // and never entered, so a bundle whose links point back up cannot make a walk
    // visit an endless number of paths.

    struct TreeEntry
    {
        juce::String relativePath;  // below the walked folder, '/' between the parts
        bool isFolder = false, isLink = false, isRegular = false;
        juce::int64 size = 0;       // of the link itself for a link
        juce::Time modified;        // as juce::File reads it (whole seconds on Linux)
    };

    struct TreeWalk
    {
        std::vector<TreeEntry> entries;
        bool complete = false;      // false when a cap was hit or a folder could not be read
        bool capped = false;        // a depth or count cap was hit
    };

    constexpr int treeWalkMaximumDepth = 64;
    constexpr int treeWalkMaximumEntries = 200000;

    /** Every entry below the folder, depth first, sorted by name within a folder.
        A folder that is itself a link, or no folder, gives an empty walk. */
    TreeWalk walkTree (const juce::File& folder, int maximumDepth = treeWalkMaximumDepth,
                       int maximumEntries = treeWalkMaximumEntries);

    //==============================================================================
    // Work that only one process at a time may do.

    /** A lock on a file or a folder that processes of the same user share; released
        when this object goes, and by the system when the process ends, however it ends.
        An entry locked by whoever made it is thereby marked as in use by a live process. */
    class ExclusiveLock
    {
    public:
        /** A missing file is created (empty) when the lock is first taken. The lock is
            opened without following a link or waiting, and refused (never held) unless
            it is a regular file or a folder owned by the current user. */
        explicit ExclusiveLock (const juce::File& lockFile);
        ~ExclusiveLock();

        /** Takes the lock when no one else holds it; never waits. True while held. */
        [[nodiscard]] bool tryAcquire();
        void release();
        bool isHeld() const noexcept { return held; }

        /** False when the last tryAcquire() could not even open the file. */
        bool couldOpen() const noexcept;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
        bool held = false;
        JUCE_DECLARE_NON_COPYABLE (ExclusiveLock)
    };

    //==============================================================================
    /** True where the framework's own single-instance rule hands a second start's
        command line over (Windows); there SingleInstance is not needed. */
    bool frameworkKeepsSingleInstance();

    /** Keeps a normal-mode client unique per user: the first instance owns a lock
        and listens on a local socket; a later one hands its command line over and ends.
    */
    class SingleInstance
    {
    public:
        explicit SingleInstance (const juce::String& name);
        ~SingleInstance();

        /** True when this process is the only instance (it then owns the lock). */
        [[nodiscard]] bool acquire();

        /** Sends the command line to the running instance. */
        [[nodiscard]] bool handOver (const juce::String& commandLine);

        /** Called on a background thread with each command line handed over. */
        std::function<void (const juce::String&)> onOtherInstance;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
    };

    //==============================================================================
    // The terminal a command runs in.

    /** True when the standard stream (0 input, 1 output, 2 error) is a terminal. */
    bool isTerminal (int standardStream);

    /** The columns of the terminal on standard output; 80 when it cannot be asked. */
    int terminalColumns();

    //==============================================================================
    /** One end of the local channel that a command-line run hands its work to the
        running window through, and gets the answer back on: lines of text (without
        line ends) each way. Only processes of the same user reach the other end.
        Linux: a Unix socket in the user's runtime folder. Windows: a named pipe that
        only the user's SID may open, refusing remote clients.
    */
    class CommandChannel
    {
    public:
        ~CommandChannel();

        /** Connects to the window listening under this name; nothing when none does
            (or the one there belongs to another user). */
        [[nodiscard]] static std::unique_ptr<CommandChannel> connect (const juce::String& name);

        /** Sends one line. Waits at most two seconds for the other end to take it:
            false, and the channel closed, when it has gone or stopped reading. Any
            thread. */
        [[nodiscard]] bool send (const juce::String& line);

        /** The next line, waiting for it; nothing when the other end has closed. */
        [[nodiscard]] std::optional<juce::String> receive();

        /** Ends the channel; the other end's receive() then returns nothing. */
        void close();

        struct Impl;

    private:
        explicit CommandChannel (std::unique_ptr<Impl>);
        friend class CommandListener;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandChannel)
    };

    /** The window's side: takes channels under a name and hands each, with its
        first line (the request), to onRequest on a background thread. */
    class CommandListener
    {
    public:
        using Handler = std::function<void (const juce::String& request, std::shared_ptr<CommandChannel>)>;

        explicit CommandListener (const juce::String& name);
        ~CommandListener();

        /** Starts listening; a failure (or no support on this system) is a result. */
        [[nodiscard]] juce::Result start (Handler onRequest);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandListener)
    };

    //==============================================================================
    /** Streaming SHA-256 from the system's crypto library (OpenSSL's EVP on Linux,
        CNG on Windows), which uses the CPU's SHA instructions; juce::SHA256 is
        several times slower on large packages. */
    class Sha256
    {
    public:
        Sha256();
        ~Sha256();

        void update (const void* data, size_t numBytes);

        /** The digest of everything fed so far as lower-case hexadecimal text, or
            an empty string if the digest could not be computed. Call it once. */
        juce::String finish();

    private:
        void* context = nullptr;
        bool failed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sha256)
    };
}
