#!/usr/bin/env python3
"""tools/check-includes.py on small source trees: what it reports, where, and what it lets through.

    check_includes_test.py PATH_TO_CHECK_INCLUDES
"""

import sys
import unittest

from fixture_tree import load_checker, tree

checker = None


class Direction(unittest.TestCase):
    CASES = [
        # (what, files, the offences expected)
        ("each layer includes itself and the layers to its right",
         {"app/Main.cpp": '#include "app/Main.h"\n#include "ui/Shell.h"\n#include "store/Store.h"\n'
                          '#include "platform/Platform.h"\n#include "base/Text.h"\n',
          "app/Main.h": "", "ui/Shell.h": '#include "store/Store.h"\n', "store/Store.h": '#include "platform/Platform.h"\n',
          "platform/Platform.h": '#include "base/Text.h"\n', "base/Text.h": ""},
         []),
        ("the OS layer reaching up into the engine, from a subfolder",
         {"platform/linux/Files.cpp": '#include "platform/Platform.h"\n#include "store/TextDecoding.h"\n',
          "platform/Platform.h": "", "store/TextDecoding.h": ""},
         ["platform/linux/Files.cpp:2: platform/ may not include store/ (store/TextDecoding.h)"]),
        ("the engine including the screens, the line counted past comments and blank lines",
         {"store/Catalogue.cpp": '// the catalogue\n\n#include "store/Catalogue.h"\n  #  include "ui/Theme.h"  // colours\n',
          "store/Catalogue.h": "", "ui/Theme.h": ""},
         ["store/Catalogue.cpp:4: store/ may not include ui/ (ui/Theme.h)"]),
        ("a relative include is resolved from the including file's folder",
         {"platform/linux/Fonts.cpp": '#include "../../ui/Look.h"\n#include "Local.h"\n',
          "platform/linux/Local.h": "", "ui/Look.h": ""},
         ["platform/linux/Fonts.cpp:1: platform/ may not include ui/ (ui/Look.h)"]),
        ("the screens reach the system through the engine, never platform/ itself",
         {"ui/Shell.cpp": '#include "store/Desktop.h"\n#include "base/TextDecoding.h"\n#include "platform/Platform.h"\n',
          "store/Desktop.h": "", "base/TextDecoding.h": "", "platform/Platform.h": ""},
         ["ui/Shell.cpp:3: ui/ may not include platform/ (platform/Platform.h): the screens reach the system through store/"]),
        ("the screens may include the desktop door of platform/, which includes nothing else of platform/",
         {"ui/Fonts.cpp": '#include "platform/Desktop.h"\n#include "platform/linux/Desktop.h"\n',
          "ui/Look.cpp": '#include "platform/DesktopNotices.h"\n',
          "platform/Desktop.h": '#include "base/Text.h"\n#include "platform/Platform.h"\n', "base/Text.h": "",
          "platform/Platform.h": "", "platform/linux/Desktop.h": "",
          "platform/DesktopNotices.h": ""},
         ["ui/Fonts.cpp:2: ui/ may not include platform/ (platform/linux/Desktop.h): the screens reach the system through store/",
          "ui/Look.cpp:1: ui/ may not include platform/ (platform/DesktopNotices.h): the screens reach the system through store/",
          "platform/Desktop.h:2: platform/Desktop.h is a door into platform/ and may include no other file of it "
          "(platform/Platform.h)"]),
        ("a layer may not include the tests",
         {"base/Text.cpp": '#include "tests/common/TestSupport.h"\n', "tests/common/TestSupport.h": ""},
         ["base/Text.cpp:1: base/ may not include tests/ (tests/common/TestSupport.h)"]),
        ("tests, tools and benchmarks include anything; commented, system and generated includes are not read",
         {"tests/ui/ShellTests.cpp": '#include "app/MainComponent.h"\n', "tools/x/Tool.cpp": '#include "ui/Look.h"\n',
          "bench/Bench.cpp": '#include "app/MainComponent.h"\n', "app/MainComponent.h": "", "ui/Look.h": "",
          "store/Banners.cpp": '// #include "ui/Look.h"\n#include <ui/Look.h>\n#include "VessaAssets.h"\n'},
         []),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what), tree(files) as root:
                offences, _ = checker.check(root, known=[])
                self.assertEqual(offences, expected)


class Circles(unittest.TestCase):
    def test_two_units_that_include_each_other(self):
        files = {"store/Store.cpp": '#include "store/Store.h"\n#include "store/Jobs.h"\n', "store/Store.h": "",
                 "store/Jobs.cpp": '#include "store/Jobs.h"\n#include "store/Store.h"\n', "store/Jobs.h": ""}
        with tree(files) as root:
            offences, _ = checker.check(root, known=[])
        self.assertEqual(offences, ["store/Jobs.cpp:2: include circle: store/Jobs -> store/Store -> store/Jobs"])

    def test_a_longer_circle_through_headers_names_every_unit(self):
        files = {"ui/A.h": '#include "ui/B.h"\n', "ui/B.h": "", "ui/B.cpp": '#include "ui/C.h"\n', "ui/C.h": "",
                 "ui/C.cpp": '#include "ui/A.h"\n', "ui/D.cpp": '#include "ui/A.h"\n'}
        with tree(files) as root:
            offences, _ = checker.check(root, known=[])
        self.assertEqual(offences, ["ui/A.h:1: include circle: ui/A -> ui/B -> ui/C -> ui/A"])

    def test_a_circle_between_a_layer_and_its_subfolder(self):
        files = {"platform/Platform.h": "", "platform/Platform.cpp": '#include "platform/linux/Files.h"\n',
                 "platform/linux/Files.h": "", "platform/linux/Files.cpp": '#include "platform/Platform.h"\n',
                 "tests/A.cpp": '#include "tests/common/B.h"\n', "tests/common/B.cpp": '#include "tests/A.h"\n',
                 "tests/A.h": "", "tests/common/B.h": ""}
        with tree(files) as root:
            offences, _ = checker.check(root, known=[])
        # Outside the layers only one folder at a time counts: the tests' pair is no circle.
        self.assertEqual(offences, ["platform/Platform.cpp:1: include circle: "
                                    "platform/Platform -> platform/linux/Files -> platform/Platform"])

    def test_a_file_and_its_header_and_arrows_in_one_direction_are_no_circle(self):
        files = {"store/A.cpp": '#include "store/A.h"\n#include "store/B.h"\n', "store/A.h": '#include "store/B.h"\n',
                 "store/B.cpp": '#include "store/B.h"\n#include "store/C.h"\n', "store/B.h": "", "store/C.h": ""}
        with tree(files) as root:
            offences, reports = checker.check(root, known=[])
        self.assertEqual((offences, reports), ([], []))

    def test_a_known_circle_is_reported_without_failing_and_one_that_is_gone_is_named(self):
        files = {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/A.h"\n',
                 "store/A.h": "", "store/B.h": ""}
        with tree(files) as root:
            offences, reports = checker.check(root, known=[{"store/A", "store/B"}, {"ui/X", "ui/Y"}])
        self.assertEqual(offences, [])
        self.assertEqual(reports, ["known store/A.cpp:1: include circle: store/A -> store/B -> store/A",
                                   "gone: the known circle of ui/X, ui/Y (take it off the list)"])

    def test_a_known_circle_may_shrink_but_not_grow(self):
        pair = {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/A.h"\n',
                "store/A.h": "", "store/B.h": ""}
        three = {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/C.h"\n',
                 "store/C.cpp": '#include "store/A.h"\n', "store/A.h": "", "store/B.h": "", "store/C.h": ""}
        cases = [
            # (what, files, the known circle, the offences expected)
            ("one unit left the known circle", pair, {"store/A", "store/B", "store/C"}, []),
            ("a unit joined the known circle", three, {"store/A", "store/B"},
             ["store/A.cpp:1: include circle: store/A -> store/B -> store/C -> store/A"]),
        ]
        for what, files, known, expected in cases:
            with self.subTest(what), tree(files) as root:
                offences, _ = checker.check(root, known=[known])
                self.assertEqual(offences, expected)

    def test_direction_only_leaves_circles_alone(self):
        files = {"store/A.cpp": '#include "store/B.h"\n', "store/B.cpp": '#include "store/A.h"\n',
                 "store/A.h": "", "store/B.h": "", "store/C.cpp": '#include "app/X.h"\n', "app/X.h": ""}
        with tree(files) as root:
            offences, _ = checker.check(root, known=[], circles=False)
        self.assertEqual(offences, ["store/C.cpp:1: store/ may not include app/ (app/X.h)"])


if __name__ == "__main__":
    checker = load_checker("check_includes", sys.argv.pop(1))
    unittest.main()
