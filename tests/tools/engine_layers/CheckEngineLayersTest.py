#!/usr/bin/env python3
"""Runs the engine layer check over small trees made in a temp folder."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "..", "tools", "engine_layers", "check_engine_layers.py")


def run_checker(root, *extra):
    result = subprocess.run([sys.executable, CHECKER, root, *extra],
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stderr


class CheckEngineLayersTest(unittest.TestCase):
    def make_tree(self, files):
        root = tempfile.mkdtemp(prefix="engine_layers_")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root]))
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    def test_clean_tree_passes_and_writes_the_stamp(self):
        root = self.make_tree({
            "math/Vec2.h": "#pragma once\n",
            "base/Ref.h": '#include "engine/math/Vec2.h"\n',
            "2d/Node.cpp": '#include "engine/base/Ref.h"\n'
                           "void f() { Director::getInstance(); }\n",
            "ui/Widget.cpp": '#include "engine/2d/Node.h"\n#include "engine/ui/Widget.h"\n',
            "cocostudio/Reader.cpp": '#include "engine/ui/Widget.h"\n',
        })
        stamp = os.path.join(root, "ok.stamp")
        code, err = run_checker(root, "--stamp", stamp)
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(stamp))

    def test_crossings_fail_naming_file_and_line(self):
        cases = [
            # (file, text, expected message part)
            ("base/Ref.cpp", '// x\n#include "engine/2d/Node.h"\n', "base/Ref.cpp:2: module 'base' includes '2d'"),
            ("2d/Camera.cpp", '#include "engine/3d/AABB.h"\n', "2d/Camera.cpp:1: module '2d' includes '3d'"),
            ("ui/Layout.cpp", '#include "engine/particle/P.h"\n', "module 'ui' includes 'particle'"),
            ("extension/A.cpp", '#include "engine/cocostudio/R.h"\n', "module 'extension' includes 'cocostudio'"),
            ("renderer/T.cpp", "\n\nint s = Director :: getInstance()->x;\n",
             "renderer/T.cpp:3: Director::getInstance() called in 'renderer'"),
            ("network/Http.h", "#  include <engine/ui/Widget.h>\n", "module 'network' includes 'ui'"),
            ("gadgets/G.cpp", "\n", "module 'gadgets' has no place"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel=rel):
                root = self.make_tree({rel: text, "math/M.h": "\n"})
                stamp = os.path.join(root, "ok.stamp")
                code, err = run_checker(root, "--stamp", stamp)
                self.assertEqual(code, 1, err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(stamp))

    def test_comments_and_strings_hide_nothing_and_report_nothing(self):
        root = self.make_tree({
            "base/A.cpp": '/* #include "engine/2d/Node.h" */\n'
                          '// Director::getInstance()\n'
                          'const char* p = "a/*b";\n'
                          '#include "engine/2d/Node.h"\n',
        })
        code, err = run_checker(root)
        self.assertEqual(code, 1, err)
        self.assertEqual(err.count("includes '2d'"), 1, err)
        self.assertIn("base/A.cpp:4:", err)
        self.assertNotIn("getInstance", err)


if __name__ == "__main__":
    unittest.main()
