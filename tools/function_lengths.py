#!/usr/bin/env python3
"""Lists the functions of src/ and interpreter/ longer than a bound (80 lines).

  tools/function_lengths.py             each one, longest first: file:line: name: lines
  tools/function_lengths.py --summary   one line: how many there are
  tools/function_lengths.py --max N     another bound
  tools/function_lengths.py --check     as the list, and exit 1 when there is one

A function's lines run from the first line of its head (return type, name,
parameters, initializer list) to its closing brace. It reads the layout
.clang-format gives: braces are matched with comments, string and character
literals and preprocessor lines left out; a brace whose head ends in a
parameter list (and const, noexcept, override, a trailing return type) opens
a function, lambdas included where they stand outside any function, and what
opens inside a function belongs to it.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DIRS = ("src", "interpreter")
SUFFIXES = {".cpp", ".h", ".cc", ".hpp"}

QUALIFIERS = re.compile(r"(\s*(const|override|final|noexcept(\s*\([^()]*\))?|mutable|volatile|&&|&|try)\s*)+$")
TRAILING_RETURN = re.compile(r"\)\s*(const\s*)?(noexcept\s*)?->\s*[\w:<>,\s*&]+$")
NAME = re.compile(r"(operator\s*(\(\)|[^\s(]+)|~?[A-Za-z_][\w:<>~]*)\s*\(")


def blank_out(text):
    """The text with comments, literals and preprocessor lines as spaces, newlines kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and not (text[i] == "\n" and text[i - 1] != "\\"):
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.extend(ch if ch == "\n" else " " for ch in text[i:end])
            i = end
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.extend(ch if ch == "\n" else " " for ch in text[i:end])
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(" ")  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.extend(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def opens_function(head):
    head = head.strip()
    if TRAILING_RETURN.search(head):
        return True
    head = QUALIFIERS.sub("", head).rstrip()
    return head.endswith(")")


def function_name(head):
    head = re.sub(r"^\s*(\[\[[^\]]*\]\]\s*)+", "", head)  # [[nodiscard]] and the like
    depth, start = 0, 0
    # The name is the one before the first parenthesis at the head's top level.
    for k, ch in enumerate(head):
        if ch in "<[":
            depth += 1
        elif ch in ">]":
            depth = max(0, depth - 1)
        elif ch == "(" and depth == 0:
            start = k
            break
    m = None
    for m in NAME.finditer(head[: start + 1]):
        pass
    if m is None or head.lstrip().startswith("["):
        return "lambda"
    return m.group(1).strip()


def functions(path):
    text = blank_out(path.read_text(encoding="utf-8", errors="replace"))
    stack = []  # (kind, first line, name) of each open brace
    head_from = 0
    line = 1
    found = []
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = text[head_from:i]
            if any(kind == "function" for kind, _, _ in stack):
                stack.append(("inner", line, ""))
            elif opens_function(head):
                offset = len(head) - len(head.lstrip())
                first = line - head.count("\n") + head[:offset].count("\n")
                stack.append(("function", first, function_name(head)))
            else:
                stack.append(("other", line, ""))
            head_from = i + 1
        elif c == "}":
            if stack:
                kind, first, name = stack.pop()
                if kind == "function":
                    found.append((first, line - first + 1, name))
            head_from = i + 1
        elif c == ";":
            head_from = i + 1
        elif c == ":" and not any(kind == "function" for kind, _, _ in stack):
            # "public:" and the like end a head; "::" and an initializer list's ":" do not.
            before = text[head_from:i].strip()
            if before in ("public", "private", "protected") and text[i + 1 : i + 2] != ":":
                head_from = i + 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--max", type=int, default=80)
    parser.add_argument("--summary", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    long_ones = []
    for d in DIRS:
        for path in sorted((ROOT / d).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                for first, lines, name in functions(path):
                    if lines > args.max:
                        long_ones.append((lines, str(path.relative_to(ROOT)), first, name))
    long_ones.sort(key=lambda f: (-f[0], f[1], f[2]))
    if args.summary:
        listed = ", ".join(f"{name} ({lines})" for lines, _, _, name in long_ones)
        print(f"functions over {args.max} lines in {' and '.join(d + '/' for d in DIRS)}: {len(long_ones)}"
              + (f": {listed}" if listed else ""))
    else:
        for lines, path, first, name in long_ones:
            print(f"{path}:{first}: {name}: {lines} lines")
    return 1 if args.check and long_ones else 0


if __name__ == "__main__":
    sys.exit(main())
