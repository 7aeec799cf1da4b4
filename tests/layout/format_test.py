#!/usr/bin/env python3
"""tools/format.py on small sources, with the project's .clang-format: what it lays out,
and the hand-made layout it must leave alone.

    format_test.py PATH_TO_FORMAT_PY PATH_TO_CLANG_FORMAT_FILE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

tool = None
style = None
formatter = shutil.which("clang-format-14")


def run(text, *options):
    """(exit code, the file's text afterwards) for one source run through the tool."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(style, os.path.join(folder, ".clang-format"))
        path = os.path.join(folder, "Source.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        result = subprocess.run([sys.executable, tool, "--formatter", formatter, *options, path],
                                capture_output=True, text=True)
        with open(path, encoding="utf-8") as f:
            return result.returncode, f.read()


class Layout(unittest.TestCase):
    CASES = [
        # (what, as written, as laid out)
        ("a space before an argument list, none before an empty one, and after !",
         "void f()\n{\n    g(x);\n    if(!ready) h ();\n}\n",
         "void f()\n{\n    g (x);\n    if (! ready) h();\n}\n"),
        ("spaces around operators and after a cast",
         "int f (int a)\n{\n    return (int)a*2+1;\n}\n",
         "int f (int a)\n{\n    return (int) a * 2 + 1;\n}\n"),
        ("a statement indented by a tab, another too little, trailing spaces",
         "void f()\n{\n\tg();   \n  h();\n    if (x)\n    {\n      i();\n    }\n}\n",
         "void f()\n{\n    g();\n    h();\n    if (x)\n    {\n        i();\n    }\n}\n"),
        ("a closing brace out of line with its block",
         "void f()\n{\n    if (x)\n    {\n        g();\n      }\n}\n",
         "void f()\n{\n    if (x)\n    {\n        g();\n    }\n}\n"),
    ]

    KEPT = [
        ("a table with aligned columns and comments, and a one-line struct",
         "void f()\n{\n    struct Case { const char* what; int n; };\n    const Case cases[] = {\n"
         "        { \"one\",    1 },      // first\n        { \"eleven\", 11 },     // second\n    };\n}\n"),
        ("aligned inline bodies and the writer's line breaks",
         "struct A\n{\n    int size() const        { return n; }\n    bool empty() const      { return n == 0; }\n"
         "    int n = 0;\n};\n\nbool g (int a, int b)\n{\n    if (a) return true;\n    return a\n             && b;\n}\n"),
        ("a lambda in an argument list with its brace on a line of its own",
         "void f()\n{\n    run (1,\n        [this] (int x)\n        {\n            use (x);\n        });\n}\n"),
        ("a namespace whose contents start at the margin, and one whose contents do not",
         "namespace a\n{\nint f();\n\nnamespace\n{\n    int g();\n}\n}\n"),
        ("lambdas in a table's rows, one after a preprocessor line",
         "void f()\n{\n    const Case cases[] = {\n        { \"a\", [] (int x)\n          {\n              return x;\n          } },\n"
         "       #if X\n        { \"b\", [] (int x)\n          {\n              return -x;\n          } },\n       #endif\n    };\n}\n"),
        ("indented preprocessor lines",
         "void f()\n{\n   #if JUCE_WINDOWS\n    g();\n   #endif\n}\n"),
    ]

    def test_lays_out_spaces_and_indentation(self):
        for what, written, expected in self.CASES:
            with self.subTest(what):
                code, text = run(written)
                self.assertEqual(code, 0)
                self.assertEqual(text, expected)
                self.assertEqual(run(expected, "--check"), (0, expected), "laid out once, nothing is left to do")

    def test_keeps_the_hand_made_layout(self):
        for what, written in self.KEPT:
            with self.subTest(what):
                self.assertEqual(run(written, "--check"), (0, written))

    def test_check_changes_nothing_and_fails(self):
        written = self.CASES[0][1]
        self.assertEqual(run(written, "--check"), (1, written))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool, style = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    if formatter is None:
        print("clang-format-14 is missing")
        sys.exit(77)
    unittest.main()
