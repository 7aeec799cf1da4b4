#!/usr/bin/env python3
"""Lays out changed C++ lines as .clang-format says, where that layout is the code's own.

clang-format 14 cannot keep what this code does by hand: aligned table columns, aligned
comments and inline bodies, one-line structs, the writer's line breaks, lambdas in
argument lists. So its output is taken apart token by token, and of its changes only two
kinds are kept:
  - the spaces between two tokens on one line: none where it puts none, and where it
    puts some, at least one (how many is left to the writer, so columns stay aligned);
  - the indentation of a line that starts a statement or closes a block, measured from
    the line that opened the block, so a lambda placed elsewhere keeps its body's indent;
plus no tab and no trailing space. Line breaks, blank lines and alignment stay as written.

tools/format.sh is the command; see it for the usage.
"""

import bisect
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys

LEXER = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<comment>//(?:[^\n]*\S)?|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9a-zA-Z]|[0-9a-zA-Z_.])*)
  | (?P<word>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<punct>.)
    """,
    re.S | re.X,
)


class Token:
    __slots__ = ("text", "kind", "start", "gap")

    def __init__(self, text, kind, start, gap):
        self.text, self.kind, self.start, self.gap = text, kind, start, gap


def tokens(text):
    """The tokens with the whitespace before each, and what follows the last one. A `#` that
    starts a line is of kind "pp": JUCE indents its directives by hand."""
    result, gap = [], ""
    for m in LEXER.finditer(text):
        if m.lastgroup == "ws":
            gap += m.group()
            continue
        kind = m.lastgroup
        if m.group() == "#" and (not result or "\n" in gap):
            kind = "pp"
        result.append(Token(m.group(), kind, m.start(), gap))
        gap = ""
    return result, gap


def indent_of(gap):
    return len(gap) - gap.rfind("\n") - 1


class Line:
    """Where a token's line starts and how far it is indented, in one version of the text."""

    def __init__(self, text):
        self.starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]

    def number(self, offset):
        return bisect.bisect_right(self.starts, offset)


def fixes(old_text, new_text, changed=None):
    """The gaps of old_text to replace (index -> gap) and why, on the lines in `changed` (all when None)."""
    old, old_tail = tokens(old_text)
    new, _ = tokens(new_text)

    if [t.text for t in old] != [t.text for t in new]:
        return None, []   # clang-format changed a token: not something this can judge

    lines = Line(old_text)
    replace, reasons = {}, []
    # Per open brace: how indented its line is, as written (after fixes) and as clang-format
    # has it, and what kind of block it opens. A namespace's contents keep the file's own
    # habit (some files indent them, some do not); a block opened inside parentheses (a
    # lambda passed to a call) is measured from its first line, since clang-format puts such
    # a lambda elsewhere than the writer does.
    blocks = []
    parens = 0
    line_indent_old, line_indent_new = 0, 0
    last_code = None   # the last token that is not a comment
    since_statement = []   # the words since the last ; { or }

    in_directive = False

    for i, (a, b) in enumerate(zip(old, new)):
        line = lines.number(a.start)
        gap_old, gap_new = a.gap, b.gap

        # A preprocessor line (with its continuations) is not part of the code around it.
        if a.kind == "pp":
            in_directive = True
        elif in_directive and "\n" in gap_old and old[i - 1].text != "\\":
            in_directive = False
        starts_line_old = "\n" in gap_old or i == 0
        starts_line_new = "\n" in gap_new or i == 0

        if starts_line_old:
            line_indent_old = indent_of(gap_old)
        if starts_line_new:
            line_indent_new = indent_of(gap_new)

        if changed is None or line in changed:
            fixed = gap_old

            if "\n" in gap_old:
                # No spaces before a line break.
                head, _, rest = gap_old.partition("\n")
                if head and head.strip(" \t") == "":
                    fixed = "\n" + rest
                    reasons.append((line - 1, "trailing spaces"))
            elif "\n" not in gap_new and i > 0:
                if (gap_old == "") != (gap_new == ""):
                    fixed = gap_new
                    reasons.append((line, "spaces between %s and %s" % (old[i - 1].text[-12:], a.text[:12])))
                elif "\t" in gap_old:
                    fixed = gap_old.replace("\t", " ")
                    reasons.append((line, "a tab"))

            if starts_line_old and starts_line_new and i > 0 and not in_directive:
                closing = a.text == "}"
                statement = last_code is not None and (last_code.text in (";", "{", "}")
                                                       or a.text == "{" and (last_code.text == ")" or last_code.kind == "word"))
                block = blocks[-1] if blocks else [0, 0, "top"]
                measured = (statement or closing) and block[2] != "namespace" and not (closing and block[2] == "nested")

                if measured and block[2] == "nested" and block[0] is None:
                    block[0], block[1] = indent_of(fixed), indent_of(gap_new)   # its first line sets the measure
                elif measured:
                    wanted = block[0] + (indent_of(gap_new) - block[1])
                    if wanted >= 0 and (wanted != indent_of(fixed) or "\t" in fixed.rpartition("\n")[2]):
                        fixed = fixed.rpartition("\n")[0] + "\n" + " " * wanted
                        reasons.append((line, "indentation"))
                        line_indent_old = wanted

            if fixed != gap_old:
                replace[i] = fixed

        if in_directive:
            pass
        elif a.kind == "punct":
            if a.text == "{":
                # A brace after these opens code; after anything else (= , ( return, or { in a list) a list.
                in_list = bool(blocks) and blocks[-1][2] == "list"
                code = last_code is None or last_code.text in (")", "]", ">", ";", "}") or (
                    last_code.text == "{" and not in_list) or (last_code.kind == "word" and last_code.text != "return")
                if "namespace" in since_statement:
                    blocks.append([line_indent_old, line_indent_new, "namespace", parens])
                elif code and (parens > 0 or in_list):
                    blocks.append([None, None, "nested", parens])
                else:
                    blocks.append([line_indent_old, line_indent_new, "block" if code else "list", parens])
                parens = 0
            elif a.text == "}" and blocks:
                parens = blocks.pop()[3]
            elif a.text == "(":
                parens += 1
            elif a.text == ")":
                parens = max(0, parens - 1)

        if a.kind != "comment" and not in_directive:
            last_code = a
            if a.text in (";", "{", "}"):
                since_statement = []
            elif a.kind == "word":
                since_statement.append(a.text)

    # Trailing spaces on the last lines.
    tail_line = lines.number(len(old_text) - len(old_tail))
    if (changed is None or tail_line in changed) and re.search(r"[ \t]+\n", old_tail):
        replace[len(old)] = re.sub(r"[ \t]+\n", "\n", old_tail)
        reasons.append((tail_line, "trailing spaces"))

    return (old, old_tail, replace), reasons


def rebuild(old, old_tail, replace):
    out = []
    for i, t in enumerate(old):
        out.append(replace.get(i, t.gap))
        out.append(t.text)
    out.append(replace.get(len(old), old_tail))
    return "".join(out)


def main():
    import argparse

    parser = argparse.ArgumentParser(description="lays out C++ files as .clang-format says, where that is the code's own layout")
    parser.add_argument("--check", action="store_true", help="change nothing; show what would change and fail if anything would")
    parser.add_argument("--formatter", default="clang-format-14")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    def read_and_format(path):
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        formatted = subprocess.run([args.formatter, "--style=file", "--assume-filename=" + path],
                                   input=text, capture_output=True, text=True, check=True).stdout
        return text, formatted

    # Starting clang-format is most of the time: a few at once.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        outputs = list(pool.map(read_and_format, args.files))

    failed = False
    for path, (text, formatted) in zip(args.files, outputs):
        plan, reasons = fixes(text, formatted)
        if plan is None:
            print("format: %s: clang-format would change more than the layout; left alone" % path, file=sys.stderr)
            continue
        result = rebuild(*plan)
        if result == text:
            continue
        if args.check:
            failed = True
            sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), result.splitlines(True),
                                                       "a/" + path, "b/" + path, n=1))
        else:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(result)
            print("format: %s: %d line(s) laid out" % (path, len({line for line, _ in reasons})))

    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
