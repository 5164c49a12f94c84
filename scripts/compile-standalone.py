#!/usr/bin/env python3
"""Compiles every source of a build tree configured with ORVANE_UNITY=OFF on
its own, syntax only, with the flags and include folders the build gives it
(from the tree's compile_commands.json). The default build compiles the files
of a folder together, where a file may lean on an include that an earlier
file of its unit made; this finds such a file before a build without units
does.

    scripts/compile-standalone.py build-standalone [--jobs 4] [--after-others-in build]

With --after-others-in <tree>, a tree the default build compiled, only the
files that come after another in one of its units are checked: the others
(the first of a unit, generated sources, folders compiled file by file) were
compiled on their own by that build already.

Sources outside the project (the chipmunk sources under .deps) are left out.
The sources and headers the build generates (the Lua bindings from their
descriptions) and the test programs' precompiled headers (GoogleTest and
GoogleMock, which every test file is compiled with) are made first, by the
commands ninja would run, without the libraries ninja would build before
them. Prints every file that fails with its first error lines, and exits 1
when any failed.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

ERROR_LINES = 30


def syntax_only(entry):
    """The entry's compile command, made to check syntax only."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # A compiler launcher (ccache) caches nothing for a syntax check.
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out = [args[0]]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-c", "-MD", "-MMD"):
            out.append(arg)
    out.append("-fsyntax-only")
    return out


def run_all(build, commands, jobs):
    """Runs ninja's shell commands in the build tree, `jobs` at once; fails
    when one fails."""
    def run(command):
        return subprocess.run(command, shell=True, cwd=build, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for command, result in zip(commands, pool.map(run, commands)):
            if result.returncode != 0:
                raise SystemExit(f"compile-standalone: failed: {command}\n{result.stdout}")


def last_commands(build, outputs):
    """The command that makes each output, once each, without what ninja
    would build before it (the libraries its target links)."""
    if not outputs:
        return []
    return subprocess.run(["ninja", "-C", build, "-t", "commands", "-s"] + outputs,
                          stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()


def ninja_targets(build, *query):
    listed = subprocess.run(["ninja", "-C", build, "-t", "targets"] + list(query),
                            stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()
    return [line.split(":")[0] for line in listed]


def generate(build, jobs):
    """Makes the generated sources and headers, then the precompiled headers."""
    generated = [path for path in ninja_targets(build, "rule", "CUSTOM_COMMAND")
                 if path.endswith((".cpp", ".c", ".h", ".hpp", ".inc"))]
    run_all(build, last_commands(build, generated), jobs)
    headers = [path for path in ninja_targets(build, "all") if path.endswith("cmake_pch.hxx.gch")]
    for header in headers:
        os.makedirs(os.path.dirname(os.path.join(build, header)), exist_ok=True)
    run_all(build, last_commands(build, headers), jobs)


def after_others(tree):
    """The sources a unit of `tree` includes after another one."""
    found = set()
    for folder, _, names in os.walk(tree):
        if os.path.basename(folder) != "Unity":
            continue
        for name in names:
            if not name.endswith((".cxx", ".c")):
                continue
            with open(os.path.join(folder, name)) as f:
                included = [line.split('"')[1] for line in f if line.startswith('#include "')]
            found.update(os.path.realpath(path) for path in included[1:])
    return found


def check(entry):
    started = time.monotonic()
    result = subprocess.run(syntax_only(entry), cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return entry["file"], result.returncode, result.stdout, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="a build tree configured with -DORVANE_UNITY=OFF")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--after-others-in", metavar="TREE",
                        help="check only the files that come after another in a unit of this build tree")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the project's source folder (this script's parent by default)")
    options = parser.parse_args()

    source = os.path.realpath(options.source)
    build = os.path.realpath(options.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    wanted = after_others(os.path.realpath(options.after_others_in)) if options.after_others_in else None
    own = []
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if wanted is not None and path not in wanted:
            continue
        inside_build = path.startswith(build + os.sep)
        if not inside_build and not path.startswith(source + os.sep):
            continue
        relative = os.path.relpath(path, build if inside_build else source)
        if relative.startswith(".deps" + os.sep):
            continue
        own.append(entry)
    if not own:
        print(f"compile-standalone: {build}/compile_commands.json lists no source of the project to check")
        return 1

    started = time.monotonic()
    generate(build, options.jobs)
    failed = []
    seconds_each = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for path, status, output, seconds in pool.map(check, own):
            seconds_each.append(seconds)
            if status != 0:
                failed.append(path)
                lines = output.splitlines()
                print(f"== {path} does not compile on its own:")
                print("\n".join(lines[:ERROR_LINES]))
                if len(lines) > ERROR_LINES:
                    print(f"   ... {len(lines) - ERROR_LINES} more lines")
    print(f"compile-standalone: {len(own)} sources checked in {time.monotonic() - started:.0f} s "
          f"({sum(seconds_each):.0f} s of compiles, {options.jobs} at once)")
    if failed:
        print(f"compile-standalone: {len(failed)} do not compile on their own:")
        for path in failed:
            print(f"  {path}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
