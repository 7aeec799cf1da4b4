#!/usr/bin/env python3
"""Checks that what comes from outside the program is read only through its doors.

Files from outside are opened through platform::readOutsideFile / openOutsideFile
(store/OutsideFiles.h), JSON from outside is read by parseUntrustedJson
(base/UntrustedJson.h), and trees are walked by platform::walkTree, which never follows
a link. So the program's own layers (app, ui, store, platform, base) may not use:

  - juce::JSON::parse or JSON::fromString (no depth limit: a deep text overflows the stack);
  - File::loadFileAsString, File::loadFileAsData, File::readLines, FileInputStream or
    File::createInputStream (they follow links, wait on a FIFO and read any size);
  - a recursive RangedDirectoryIterator, DirectoryIterator or findChildFiles, or
    File::copyDirectoryTo (they follow links into the folders they name);
  - in app/, ui/ and store/: a raw open or fopen.

Peers are reached only through theirs too: Unix sockets are made and accepted only in
platform/linux/LocalSocket.cpp (a peer check and a deadline on each), named pipes only in
platform/windows/CommandChannel.cpp (this user's alone, no remote clients), HTTP only
through libcurl in store/Http.cpp (size limits, stall deadlines, TLS checks), and JUCE's
own sockets, pipes and URL streams, which have none of those, nowhere.

The doors' own files are exempt from their own rules. EXCEPTIONS lists the other files allowed one of these,
each with a one-line reason; only files the program writes and reads back in the same run
belong there. Comments and string literals are not read. Prints each offence as
file:line and exits with 1 when there is one.

    tools/check-untrusted.py [root]
"""

import os
import re
import sys

LAYERS = ["app", "ui", "store", "platform", "base"]
RAW_OPEN_LAYERS = {"app", "ui", "store"}
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c")

# The doors themselves.
DOOR_FILES = {
    "base/UntrustedJson.cpp",
    "store/OutsideFiles.cpp",
    "platform/linux/OutsideFiles.cpp",
    "platform/windows/OutsideFiles.cpp",
    "platform/linux/TreeWalk.cpp",
    "platform/windows/TreeWalk.cpp",
}

# path: why it may (files the program writes and reads back in the same run only).
EXCEPTIONS = {
}

RULES = [
    (re.compile(r"\bJSON\s*::\s*(parse|fromString)\s*\("), None,
     "JSON from outside goes through parseUntrustedJson"),
    (re.compile(r"\b(loadFileAsString|loadFileAsData|readLines|createInputStream)\s*\("), None,
     "files from outside are read through the door (readOutsideFile)"),
    (re.compile(r"\bFileInputStream\b"), None,
     "files from outside are read through the door (openOutsideFile)"),
    (re.compile(r"\b(Ranged)?DirectoryIterator\s*(\w+\s*)?[({]\s*[^,()]+(\([^()]*\))?\s*,\s*true\b"), None,
     "a recursive directory walk follows links; use platform::walkTree"),
    (re.compile(r"\bfindChildFiles\s*\(\s*[^,()]+(\([^()]*\))?\s*,\s*true\b"), None,
     "a recursive directory walk follows links; use platform::walkTree"),
    (re.compile(r"\bcopyDirectoryTo\s*\("), None,
     "a folder copy that follows links; copy through platform::walkTree"),
    # open and fopen take a path and flags; a method of that name with no arguments is not one.
    (re.compile(r"(?:^|[^\w.>:])(?:std\s*::\s*|::\s*)?(open|fopen)\s*\([^()]*(\([^()]*\))?[^()]*,"), RAW_OPEN_LAYERS,
     "a raw open outside the door"),
]

# Rules with doors of their own: (pattern, the files that are the door, why).
PEER_RULES = [
    (re.compile(r"(?:^|[^\w.>:])(?:::\s*)?(socket|socketpair|accept4?|WSASocketW?)\s*\("),
     {"platform/linux/LocalSocket.cpp"},
     "a socket is made or accepted only by platform/linux/LocalSocket.cpp, which checks the peer"),
    (re.compile(r"\b(CreateNamedPipe[AW]?|ConnectNamedPipe)\s*\("),
     {"platform/windows/CommandChannel.cpp"},
     "a named pipe is made only by platform/windows/CommandChannel.cpp, which checks the peer"),
    (re.compile(r"\bcurl_(easy|multi|share)_init\s*\("),
     {"store/Http.cpp"},
     "HTTP goes through store/Http.h, with its limits and deadlines"),
    (re.compile(r"\b(StreamingSocket|DatagramSocket|InterprocessConnection(Server)?|NamedPipe|WebInputStream)\b"
                r"|\b(downloadToFile|readEntire(Text|Binary|Xml)Stream)\s*\("),
     set(),
     "JUCE's sockets, pipes and URL streams check no peer and set no limit"),
]


def strip_comments_and_strings(text):
    """The text with comments and string and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            k = text.find("(", i)
            delimiter = text[i + 2:k]
            j = text.find(")" + delimiter + '"', k)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def source_files(root):
    for layer in LAYERS:
        for folder, subfolders, files in os.walk(os.path.join(root, layer)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_EXTENSIONS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, exceptions=None, doors=None):
    """The offences as (file, line, what was found, why), and the exceptions no longer needed."""
    exceptions = EXCEPTIONS if exceptions is None else exceptions
    doors = DOOR_FILES if doors is None else doors
    offences, used = [], set()
    rules = [(pattern, layers, why, doors) for pattern, layers, why in RULES]
    rules += [(pattern, None, why, own) for pattern, own, why in PEER_RULES]
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = strip_comments_and_strings(f.read())
        layer = path.split("/", 1)[0]
        for number, line in enumerate(text.split("\n"), start=1):
            for pattern, layers, why, door in rules:
                if path in door or (layers is not None and layer not in layers):
                    continue
                found = pattern.search(line)
                if not found:
                    continue
                if path in exceptions:
                    used.add(path)
                    continue
                offences.append((path, number, found.group(0).strip(), why))
    unused = sorted(set(exceptions) - used)
    return offences, unused


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    offences, unused = check(root)
    for path, number, found, why in offences:
        print(f"{path}:{number}: {found} ({why})")
    for path in unused:
        print(f"{path}: listed in EXCEPTIONS but needs no exception any more")
    if offences or unused:
        print(f"check-untrusted: {len(offences)} offence(s); read outside input and reach peers through "
              "the doors (store/OutsideFiles.h, base/UntrustedJson.h, platform::walkTree, "
              "platform/linux/LocalSocket.h, store/Http.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
