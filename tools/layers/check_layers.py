#!/usr/bin/env python3
"""Fails when a file of src/ includes a file of a layer that is not below its
own (or, for a program that links only some of the layers below it, of
one it does not link), when engine code below the module that holds the Director reaches for
Director::getInstance(), when a binding reads an object from Lua by itself
instead of through the binding runtime of src/script (one way, which
refuses a freed object), or when OpenGL or EGL is named outside its home: GL
(its functions, constants, types and headers) only in the sources of the
renderer and of the gl Lua module, never in a header, and EGL only in the GL
context's source. Everything else goes through the GL device. Binding
descriptions (*.bindings) write the engine's own types: GL names only in
those of the gl Lua module.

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
    ["files"],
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

# The layers a program's own layer may include, where not every layer below
# it: Wendrel links no engine (no GL, window or image libraries come with it).
PROGRAM_LAYERS = {
    "launcher": ("files", "encoding", "curl", "launcher"),
}

# Where OpenGL is named: the sources of the renderer (its GL device and state
# cache) and of the gl Lua module with GLNode, which speak GL to scripts by
# design. Where EGL is named: the GL context's source. Headers are never a
# home: whatever includes them would see the API too.
GL_HOMES = ("engine/renderer/", "bindings/gl/")
DESCRIPTION_GL_HOMES = ("bindings/gl/",)
DESCRIPTION_SUFFIX = ".bindings"
EGL_HOMES = ("engine/platform/GLContext.cpp",)
HEADER_SUFFIXES = (".h", ".hpp", ".inl")

# The API's own names: functions (gl + capital, epoxy_*), constants and the
# scalar types. Engine classes that merely begin with GL (GLProgram, GLView,
# the GL:: namespace) are the engine's.
GL_NAME_RE = re.compile(r"\b(?:gl[A-Z]\w*|GL_\w+|GL(?:enum|boolean|bitfield|byte|short|int|int64|intptr|sizei|"
                        r"sizeiptr|ubyte|ushort|uint|uint64|float|clampf|double|clampd|char|void|half|fixed|"
                        r"sync|DEBUGPROC\w*)\b)")
EGL_NAME_RE = re.compile(r"\b(?:egl[A-Z]\w*|EGL_\w+|EGL(?:int|enum|Boolean|Attrib\w*|Display|Context|Surface|"
                         r"Config|Device\w*|Image\w*|Sync\w*|ClientBuffer|Native\w*|Time\w*|Output\w*|"
                         r"Stream\w*|Label\w*|DEBUGPROC\w*)\b)")
EPOXY_NAME_RE = re.compile(r"\bepoxy_\w+")
GL_HEADER_RE = re.compile(r"^(?:epoxy/gl\w*\.h|GL/|GLES\d*/)")
EGL_HEADER_RE = re.compile(r"^(?:epoxy/egl\w*\.h|EGL/)")
SHARED_HEADER_RE = re.compile(r"^(?:epoxy/|KHR/)")

# The layers whose Lua functions read objects only through the binding
# runtime (binding_support: receiver, readObject, objectOrNil ...), and the
# direct reads they may not make: each lets a freed object through as null.
# A cast, which takes any class by design, is the one place that may.
OBJECT_READ_LAYERS = ("bindings", "extensions", "gestures")
OBJECT_READ_RE = re.compile(r"\b(?:tolua_tousertype(?:_checked)?|luaval_to_object|receiverOrNull)\b")
OBJECT_READ_HOMES = ("bindings/core/lua_cocos2dx_deprecated_extras.cpp",)

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DIRECTOR_RE = re.compile(r"\bDirector\s*::\s*getInstance\b")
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


def gl_homes_of(rel):
    """Which of "GL" and "EGL" the file may name."""
    homes = set()
    if not rel.endswith(HEADER_SUFFIXES):
        if rel.startswith(GL_HOMES):
            homes.add("GL")
        if rel in EGL_HOMES:
            homes.add("EGL")
    return homes


def description_code(text):
    """A binding description without its comments ('#' outside quotes to the
    end of the line) and with what its quotes hold blanked, line for line."""
    lines = []
    for line in text.split("\n"):
        out, quote = [], None
        for ch in line:
            if quote:
                if ch == quote:
                    quote = None
                    out.append(ch)
                continue
            if ch == "#":
                break
            if ch in "\"'":
                quote = ch
            out.append(ch)
        lines.append("".join(out))
    return "\n".join(lines)


def check_description(path, rel, problems):
    """A description names a method by the engine's signature: GL's names
    belong to the gl Lua module's descriptions alone."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = description_code(f.read())
    homes = {"GL"} if rel.startswith(DESCRIPTION_GL_HOMES) else set()
    for number, line in enumerate(code.split("\n"), 1):
        for api, pattern in (("GL", GL_NAME_RE), ("EGL", EGL_NAME_RE), ("GL or EGL", EPOXY_NAME_RE)):
            if api in homes:
                continue
            for m in pattern.finditer(line):
                problems.append(f"{path}:{number}: '{m.group(0)}' names {api} in a binding description "
                                f"outside bindings/gl; write the engine's own types and names")


def check_gl_names(path, rel, code, problems):
    homes = gl_homes_of(rel)
    if homes == {"GL", "EGL"}:
        return
    lines = code.split("\n")
    for number, line in enumerate(lines, 1):
        m = INCLUDE_RE.match(line)
        if m:
            header = m.group(2).strip()
            api = ("GL" if GL_HEADER_RE.match(header) else "EGL" if EGL_HEADER_RE.match(header)
                   else "GL or EGL" if SHARED_HEADER_RE.match(header) else None)
            if api and not (homes and (api == "GL or EGL" or api in homes)):
                problems.append(f"{path}:{number}: includes <{header}>, {api} {outside(api)}")
    for number, line in enumerate(blank_literals(code).split("\n"), 1):
        if INCLUDE_RE.match(line):
            continue
        for api, pattern in (("GL", GL_NAME_RE), ("EGL", EGL_NAME_RE), ("GL or EGL", EPOXY_NAME_RE)):
            if homes and (api == "GL or EGL" or api in homes):
                continue
            for m in pattern.finditer(line):
                name = m.group(0)
                verb = "calls" if name[0].islower() else "names"
                problems.append(f"{path}:{number}: '{name}' {verb} {api} {outside(api)}")


def outside(api):
    where = {"GL": "outside the renderer's sources; go through the GL device",
             "EGL": "outside the GL context's source",
             "GL or EGL": "outside the renderer's and the GL context's sources"}
    return where[api]


def check_file(root, path, rel, layer, problems):
    rank = RANKS[layer]
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_comments(f.read())
    below_director = layer.startswith("engine/") and rank < RANKS[DIRECTOR_LAYER]
    check_gl_names(path, rel, code, problems)
    if layer in OBJECT_READ_LAYERS and rel not in OBJECT_READ_HOMES:
        for number, line in enumerate(blank_literals(code).split("\n"), 1):
            for m in OBJECT_READ_RE.finditer(line):
                problems.append(f"{path}:{number}: '{m.group(0)}' reads an object from Lua by itself; "
                                f"use the binding runtime's readers (binding_support::receiverOrRaise, "
                                f"readObject, objectOrNil), which refuse a freed object")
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
                elif layer in PROGRAM_LAYERS and target_layer not in PROGRAM_LAYERS[layer]:
                    problems.append(f"{path}:{number}: '{layer}' includes '{target}' of '{target_layer}', "
                                    f"which its program does not link (only "
                                    f"{', '.join(PROGRAM_LAYERS[layer])})")
        if below_director and DIRECTOR_RE.search(line):
            problems.append(f"{path}:{number}: Director::getInstance() called in '{layer}', "
                            f"below '{DIRECTOR_LAYER}'; hand the service in instead")


def check(root):
    root = os.path.normpath(root)
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if name.endswith(DESCRIPTION_SUFFIX):
                check_description(path, rel, problems)
                continue
            if not name.endswith(SOURCE_SUFFIXES):
                continue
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
