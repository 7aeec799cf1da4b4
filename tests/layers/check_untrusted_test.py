#!/usr/bin/env python3
"""tools/check-untrusted.py on small source trees: what it reports, where, and what it lets through.

    check_untrusted_test.py PATH_TO_CHECK_UNTRUSTED
"""

import sys
import unittest

from fixture_tree import load_checker, tree

checker = None


class Calls(unittest.TestCase):
    CASES = [
        # (what, files, the offences expected, as "file:line")
        ("a JSON parse without a depth limit, in any layer",
         {"app/Handover.cpp": "auto v = juce::JSON::parse (text);\n",
          "platform/linux/X.cpp": "\n  auto r = JSON::fromString (s);\n"},
         ["app/Handover.cpp:1", "platform/linux/X.cpp:2"]),
        ("whole-file reads and streams that follow links and wait on a FIFO",
         {"store/A.cpp": "f.loadFileAsString();\nf.loadFileAsData (m);\njuce::FileInputStream in (f);\n"
                         "auto s = f.createInputStream();\nf.readLines (lines);\n"},
         ["store/A.cpp:1", "store/A.cpp:2", "store/A.cpp:3", "store/A.cpp:4", "store/A.cpp:5"]),
        ("recursive walks and folder copies follow links; walks of one folder do not",
         {"store/W.cpp": "for (auto& e : juce::RangedDirectoryIterator (folder, true, \"*\"))\n"
                         "for (auto& e : juce::RangedDirectoryIterator (folder, false, \"*\"))\n"
                         "auto all = f.getChildFile (\"x\").findChildFiles (juce::File::findFiles, true);\n"
                         "auto some = f.findChildFiles (juce::File::findFiles, false, \"*.part\");\n"
                         "from.copyDirectoryTo (to);\n"},
         ["store/W.cpp:1", "store/W.cpp:3", "store/W.cpp:5"]),
        ("a raw open in the engine and above, but not a method of that name or the OS layer's own",
         {"store/B.cpp": "int fd = open (path, O_RDONLY);\nauto* f = std::fopen (\"x\", \"r\");\n"
                         "stream.open();\nif (listener.open (file, 8))\nbool Stream::open()\nbool open();\n",
          "platform/linux/L.cpp": "int fd = open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW);\n"},
         ["store/B.cpp:1", "store/B.cpp:2"]),
        ("sockets, pipes and HTTP are reached only through their doors; JUCE's own nowhere",
         {"platform/linux/CommandChannel.cpp": "const int fd = socket (AF_UNIX, SOCK_STREAM, 0);\n"
                                               "int peer = ::accept4 (fd, nullptr, nullptr, 0);\n"
                                               "auto c = Bus::connect (model);\n",
          "platform/linux/LocalSocket.cpp": "const int fd = socket (AF_UNIX, SOCK_STREAM, 0);\n",
          "platform/windows/Other.cpp": "h = CreateNamedPipeW (name, f, m, 1, 0, 0, 0, nullptr);\n",
          "platform/windows/CommandChannel.cpp": "h = CreateNamedPipeW (name, f, m, 1, 0, 0, 0, nullptr);\n",
          "store/Banners.cpp": "auto* easy = curl_easy_init();\n",
          "store/Http.cpp": "easy = curl_easy_init();\n",
          "ui/X.cpp": "juce::StreamingSocket s;\nauto t = url.readEntireTextStream();\n"
                      "bool acceptsFocus (int x);\n"},
         ["ui/X.cpp:1", "ui/X.cpp:2", "store/Banners.cpp:1",
          "platform/linux/CommandChannel.cpp:1", "platform/linux/CommandChannel.cpp:2",
          "platform/windows/Other.cpp:1"]),
        ("comments, strings, the doors and the tests are not read",
         {"store/C.cpp": "// juce::JSON::parse (x) is not for outside text\n/* f.loadFileAsString() */\n"
                         "log (\"JSON::parse (\");\nauto t = R\"(f.loadFileAsData (m))\";\n",
          "store/OutsideFiles.cpp": "f.loadFileAsData (m);\n", "base/UntrustedJson.cpp": "return juce::JSON::parse (t);\n",
          "tests/engine/T.cpp": "juce::JSON::parse (t);\n", "tools/x/Tool.cpp": "f.loadFileAsString();\n"},
         []),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what), tree(files) as root:
                offences, unused = checker.check(root, exceptions={})
                self.assertEqual([f"{path}:{line}" for path, line, _, _ in offences], expected)
                self.assertEqual(unused, [])


class Exceptions(unittest.TestCase):
    def test_a_listed_file_passes_and_one_that_needs_it_no_more_is_named(self):
        files = {"store/Own.cpp": "juce::JSON::parse (writtenThisRun);\n", "store/Clean.cpp": "int x;\n"}
        with tree(files) as root:
            offences, unused = checker.check(root, exceptions={"store/Own.cpp": "read back in the same run",
                                                               "store/Clean.cpp": "no longer needed"})
        self.assertEqual((offences, unused), ([], ["store/Clean.cpp"]))

    def test_the_real_list_holds_a_reason_for_every_file(self):
        for path, why in checker.EXCEPTIONS.items():
            self.assertTrue(why.strip(), path)


if __name__ == "__main__":
    checker = load_checker("check_untrusted", sys.argv.pop(1))
    unittest.main()
