#!/usr/bin/env python3
"""Lua binding generator: turns a binding description into C++.

    bindgen.py DESCRIPTION --out-dir DIR [--include-prefix PREFIX]
        checks the description and writes the header, the units and the
        module entry into DIR (files whose text is unchanged are not touched).
    bindgen.py DESCRIPTION --list-outputs
        prints the names of the files it would write, one per line.
    bindgen.py DESCRIPTION --list-imports
        prints the paths of the descriptions it imports, transitively.
    bindgen.py DESCRIPTION... --list
        both lists for every description given, in one run (the build's
        configure step): "output <n> <name>" and "import <n> <path>" lines,
        <n> counting the descriptions from 0.
    bindgen.py DESCRIPTION... --float-bindings FILE
        writes into FILE, as a Lua table, every binding form of the
        descriptions that takes a floating-point number (floats.py).

A faulty description is refused with "<file>:<line>: error: <what>" on
standard error and exit status 1; nothing is written then.
"""

import argparse
import os
import sys
from types import SimpleNamespace

# The build runs this from the source tree: leave no byte code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emit  # noqa: E402
import floats  # noqa: E402
import model  # noqa: E402
from description import DescriptionError, load  # noqa: E402


def output_names(module):
    # Names only: they depend on the classes and their method counts.
    sized = [SimpleNamespace(decl=c, bindings=c.methods) for c in module.classes]
    return emit.output_names(module, sized)


def list_all(descriptions):
    lines = []
    for index, path in enumerate(descriptions):
        try:
            module = load(path)
        except DescriptionError as e:
            print(e, file=sys.stderr)
            return 1
        except OSError as e:
            print(f"{path}: error: {e}", file=sys.stderr)
            return 1
        lines += [f"output {index} {name}" for name in output_names(module)]
        lines += [f"import {index} {os.path.abspath(m.path)}" for m in module.imported]
    if lines:
        print("\n".join(lines))
    return 0


def write_float_bindings(descriptions, path, header_roots):
    described = []
    for description in descriptions:
        module = load(description)
        if module.classes:
            described.append((module, model.build(module, header_roots)))
    root = os.path.commonpath([os.path.dirname(os.path.abspath(d)) for d in descriptions])
    emit.write_if_changed(path, floats.float_bindings(described, os.path.dirname(root)))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Lua binding generator")
    parser.add_argument("description", nargs="+")
    parser.add_argument("--out-dir")
    parser.add_argument("--include-prefix", default="")
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--list-imports", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--float-bindings", metavar="FILE")
    parser.add_argument("--header-root", action="append", default=[],
                        help="a folder the engine headers are included from (repeatable); "
                             "given, every header= must exist under one")
    args = parser.parse_args(argv)
    if args.list:
        return list_all(args.description)
    if args.float_bindings:
        try:
            write_float_bindings(args.description, args.float_bindings, args.header_root)
        except DescriptionError as e:
            print(e, file=sys.stderr)
            return 1
        return 0
    if len(args.description) != 1:
        parser.error("one description at a time, except with --list")
    args.description = args.description[0]

    try:
        module = load(args.description)
        if args.list_imports:
            print("\n".join(os.path.abspath(m.path) for m in module.imported))
            return 0
        if args.list_outputs:
            print("\n".join(output_names(module)))
            return 0
        if not args.out_dir:
            parser.error("--out-dir is required")
        classes = model.build(module, args.header_root)
        emit.write_all(module, classes, args.out_dir, args.include_prefix)
    except DescriptionError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{args.description}: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
