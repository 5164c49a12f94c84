#!/usr/bin/env python3
"""Fails when a file of src/ includes a file of a layer that is not below its
own, when engine code below the module that holds the Director reaches for
Director::getInstance(), or when code outside the renderer and the gl Lua
module calls GL itself (a gl* function: it goes through the GL device).

usage: check_layers.py <src-root> [--stamp FILE]

Every include is resolved as the compiler resolves it: a quoted name first
beside the including file (so "../2d/Node.h" counts as the 2d module), then
from <src-root>. Includes that resolve to nothing under <src-root> (system and
generated headers) are not ours to order. Each problem is printed as
"file:line: message"; the exit code is 1 if any.
"""
import argparse
import os
import re
import sys

# Lowest first. Names on one rank are peers and may not include each other.
# "engine/<m>" is an engine module; "engine/cocos2d.h", the umbrella header,
# sits above every module, so only the layers above the engine may use it.
LAYERS = [
    ["encoding"],
    ["curl"],
    ["engine/math"],
    ["engine/base"],
    ["engine/platform"],
    ["engine/text"],
    ["engine/renderer"],
    ["engine/2d"],
    ["engine/ui", "engine/particle", "engine/tilemap", "engine/physics", "engine/3d", "engine/spine",
     "engine/network", "engine/audio"],
    ["engine/extension", "engine/cocostudio", "engine/cocosbuilder"],
    ["engine/cocos2d.h"],
    ["platform"],
    ["toluapp"],
    ["script"],
    ["game"],
    ["extensions"],
    ["gestures"],
    ["bindings"],
    ["shell"],
    ["launcher"],
]
DIRECTOR_LAYER = "engine/2d"
# Where GL is called by name: the renderer (its GL device and state cache) and
# the gl Lua module with GLNode, which speak GL to scripts by design.
GL_HOMES = ("engine/renderer/", "bindings/gl/")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DIRECTOR_RE = re.compile(r"\bDirector\s*::\s*getInstance\b")
GL_CALL_RE = re.compile(r"\bgl[A-Z]\w*\s*\(")
RAW_STRING_RE = re.compile(r'R"([^()\\\s]{0,16})\(')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
RANKS = {name: rank for rank, peers in enumerate(LAYERS) for name in peers}


def layer_of(relpath):
    """The layer a path relative to src/ belongs to, or None."""
    parts = relpath.split("/")
    if parts[0] == "engine":
        if len(parts) == 2:
            return relpath if relpath in RANKS else None
        return "engine/" + parts[1] if "engine/" + parts[1] in RANKS else None
    return parts[0] if parts[0] in RANKS else None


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


def blank_literals(code):
    """Blanks what string and character literals hold (raw strings included),
    keeping line breaks; `code` has no comments left."""
    out = []
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        raw = RAW_STRING_RE.match(code, i) if c == "R" and (i == 0 or not (code[i - 1].isalnum()
                                                                              or code[i - 1] == "_")) else None
        if raw:
            end = code.find(")" + raw.group(1) + '"', raw.end())
            end = n if end < 0 else end + len(raw.group(1)) + 2
            out.append('""' + "\n" * code.count("\n", i, end))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and code[i - 1].isalnum()):
            j = i + 1
            while j < n and code[j] != c and code[j] != "\n":
                j += 2 if code[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def resolve(root, including_dir, quote, name):
    """The included file's path relative to root, or None when it is not ours."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(including_dir, name))
    candidates.append(os.path.join(root, name))
    for candidate in candidates:
        path = os.path.normpath(candidate)
        if os.path.isfile(path):
            rel = os.path.relpath(path, root)
            return None if rel.startswith("..") else rel.replace(os.sep, "/")
    return None


def check_file(root, path, rel, layer, problems):
    rank = RANKS[layer]
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_comments(f.read())
    below_director = layer.startswith("engine/") and rank < RANKS[DIRECTOR_LAYER]
    if not rel.startswith(GL_HOMES):
        for number, line in enumerate(blank_literals(code).split("\n"), 1):
            m = GL_CALL_RE.search(line)
            if m:
                problems.append(f"{path}:{number}: '{m.group(0).rstrip('( ')}' calls GL outside the renderer; "
                                f"go through the GL device")
    for number, line in enumerate(code.split("\n"), 1):
        m = INCLUDE_RE.match(line)
        if m:
            target = resolve(root, os.path.dirname(path), m.group(1), m.group(2))
            if target is not None:
                target_layer = layer_of(target)
                if target_layer is None:
                    problems.append(f"{path}:{number}: '{layer}' includes '{target}', which has no place "
                                    f"in the layer order")
                elif target_layer != layer and RANKS[target_layer] >= rank:
                    problems.append(f"{path}:{number}: '{layer}' includes '{target}' of '{target_layer}', "
                                    f"which is not below it")
        if below_director and DIRECTOR_RE.search(line):
            problems.append(f"{path}:{number}: Director::getInstance() called in '{layer}', "
                            f"below '{DIRECTOR_LAYER}'; hand the service in instead")


def check(root):
    root = os.path.normpath(root)
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            layer = layer_of(rel)
            if layer is None:
                problems.append(f"{path}: '{rel}' has no place in the layer order")
                continue
            check_file(root, path, rel, layer, problems)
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
        print(f"layer check: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
