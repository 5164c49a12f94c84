#!/usr/bin/env python3
"""Fails when an engine module includes a module above it, or when code below
the module that holds the Director reaches for Director::getInstance().

usage: check_engine_layers.py <engine-root> [--stamp FILE]

<engine-root> is the folder holding one folder per module (src/engine).
Each problem is printed as "file:line: message"; the exit code is 1 if any.
"""
import argparse
import os
import re
import sys

# Lowest first. Modules on one rank are peers and may not include each other.
LAYERS = [
    ["math"],
    ["base"],
    ["platform"],
    ["text"],
    ["renderer"],
    ["2d"],
    ["ui", "particle", "tilemap", "physics", "3d", "spine", "network", "audio"],
    ["extension", "cocostudio", "cocosbuilder"],
]
DIRECTOR_MODULE = "2d"

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]engine/([A-Za-z0-9_]+)/')
DIRECTOR_RE = re.compile(r"\bDirector\s*::\s*getInstance\b")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")


def rank_of(module):
    for rank, peers in enumerate(LAYERS):
        if module in peers:
            return rank
    return None


def strip_comments(text):
    """Blanks out comments, keeping line breaks; literals are skipped whole so
    that a "//" or "/*" inside one starts no comment."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(root):
    problems = []
    director_rank = rank_of(DIRECTOR_MODULE)
    for module in sorted(os.listdir(root)):
        module_dir = os.path.join(root, module)
        if not os.path.isdir(module_dir):
            continue
        rank = rank_of(module)
        if rank is None:
            problems.append(f"{module_dir}: module '{module}' has no place in the layer order")
            continue
        for folder, _, files in os.walk(module_dir):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    code = strip_comments(f.read())
                for number, line in enumerate(code.split("\n"), 1):
                    m = INCLUDE_RE.match(line)
                    if m:
                        target = m.group(1)
                        target_rank = rank_of(target)
                        if target != module and (target_rank is None or target_rank >= rank):
                            problems.append(f"{path}:{number}: module '{module}' includes '{target}', "
                                            f"which is not below it")
                    if rank < director_rank and DIRECTOR_RE.search(line):
                        problems.append(f"{path}:{number}: Director::getInstance() called in '{module}', "
                                        f"below '{DIRECTOR_MODULE}'; hand the service in instead")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--stamp")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.root):
        print(f"{args.root}: not a folder", file=sys.stderr)
        return 2
    problems = check(args.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"engine layer check: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
