#!/usr/bin/env python3
"""The binding generator: what it refuses, and the shape of what it writes."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BINDGEN = os.path.join(HERE, "..", "..", "tools", "bindgen", "bindgen.py")

HEAD = """\
module cc
binding-prefix cocos2dx
registrar-prefix core
namespace cocos2d
"""


class Generator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "out")

    def tearDown(self):
        self.dir.cleanup()

    def generate(self, body, *extra):
        path = os.path.join(self.dir.name, "test.bindings")
        with open(path, "w") as f:
            f.write(HEAD + textwrap.dedent(body))
        return subprocess.run([sys.executable, BINDGEN, path, "--out-dir", self.out, *extra],
                              capture_output=True, text=True)

    def refused(self, body, message, line):
        result = self.generate(body)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"test.bindings:{line}: error: {message}", result.stderr)
        self.assertFalse(os.path.exists(self.out), "a refused description wrote files")

    def generated(self, body):
        result = self.generate(body)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = {}
        for name in os.listdir(self.out):
            with open(os.path.join(self.out, name)) as f:
                texts[name] = f.read()
        return texts

    def unit(self, body):
        return "".join(t for n, t in sorted(self.generated(body).items()) if n.endswith(".cpp"))


class Refusals(Generator):
    def test_class_registered_before_its_base(self):
        self.refused("""
            class Scene  engine=cocos2d::Scene  base=cc.Node  ref  header=a.h
            class Node  engine=cocos2d::Node  ref  header=b.h
            """, "class cc.Scene is registered before its base cc.Node", 6)

    def test_base_that_nothing_declares(self):
        self.refused("""
            class Scene  engine=cocos2d::Scene  base=cc.Nod  ref  header=a.h
            """, "base cc.Nod of cc.Scene is neither a class here nor an object type line", 6)

    def test_duplicate_lua_name_in_a_class(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              setTag  void setTag(int tag)
              getTag  int getTag()
              setTag  void setName(const std::string& name)
            """, "Lua name 'setTag' occurs twice in cc.Node (first on line 7)", 9)

    def test_parameter_type_without_a_reader(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              setThing  void setThing(Thing* thing)
            """, "cannot convert type 'Thing*'", 7)

    def test_result_type_without_a_writer(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              getInts  std::vector<int> getInts()
            """, "type 'std::vector<int>' has no writer to Lua", 7)

    def test_unconvertible_type_in_a_later_form(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              setPosition  report=1
                  void setPosition(float x, float y)
                  void setPosition(const Point3& p)
            """, "cannot convert type 'const Point3&'", 9)

    def test_static_and_member_forms_under_one_name(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              create
                  static Node* create()
                  Node* create(int tag)
            """, "'create' mixes member, static forms", 7)

    def test_method_without_forms(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              addChild
              getTag  int getTag()
            """, "method 'addChild' has no forms", 7)

    def test_default_before_a_required_parameter(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              removeChild  void removeChild(bool cleanup = true, Node* child)
            """, "parameter 'Node*' without a default follows one with a default", 7)

    def test_class_without_ref_or_plain(self):
        self.refused("""
            class Node  engine=cocos2d::Node  header=a.h
            """, "class Node is either 'ref' or 'plain'", 6)

    def test_unknown_directive(self):
        self.refused("""
            modul cc
            """, "unknown directive 'modul'", 6)


class Output(Generator):
    NODE = """
        class Ref  engine=cocos2d::Ref  ref  header=engine/base/Ref.h
          retain  void retain()
        class Node  engine=cocos2d::Node  base=cc.Ref  ref  header=engine/2d/Node.h
          setName  void setName(const std::string& name)
          removeChild  void removeChild(Node* child, bool cleanup = true)
          removeAllChildren  report=0
              void removeAllChildrenWithCleanup(bool cleanup)
              void removeAllChildren()
          setCallback  void setCallback(const std::function<void()>& callback)
          endToLua  name=end  void end()
          create  static Node* create()
          destroyInstance  static void destroyInstance()
          createWith
              static Node* createWith(int tag)
              static Node* createWith(const std::string& name, int tag = 0)
        """

    def test_names_counts_and_formats(self):
        code = self.unit(self.NODE)
        self.assertIn("int lua_cocos2dx_Node_end(lua_State* L)", code)
        self.assertIn('"cc.Node:end", argc, 0);', code)
        self.assertIn('{"endToLua", lua_cocos2dx_Node_end},', code)
        # One signature with a default: a form per count, the smallest reported.
        self.assertIn('CountFormat::Member, "cc.Node:removeChild", argc, 1);', code)
        self.assertIn("cobj->removeChild(arg0, true);", code)
        # Several engine methods under one name: named after the Lua name.
        self.assertIn('CountFormat::Member, "cc.Node:removeAllChildren", argc, 0);', code)
        self.assertIn('CountFormat::Static, "cc.Node:create", argc, 0);', code)
        # Several static forms: the last signature's smallest count, no newline format.
        self.assertIn('CountFormat::OverloadedStatic, "cc.Node:createWith", argc, 1);', code)
        self.assertIn('cocos2d::Node::createWith(arg0, 0);', code)

    def test_results_and_arguments(self):
        code = self.unit(self.NODE)
        self.assertIn('return binding_support::returnClassTable(L, argc + 1, self, "cc.Node");', code)
        self.assertIn('return binding_support::returnReceiver(L, self, cobj, selfId, "cc.Node");', code)
        self.assertIn('object_to_luaval(L, "cc.Node", ret);', code)
        self.assertIn("cobj->setCallback(std::function<void()>());", code)
        self.assertIn('binding_support::raiseInvalidArguments(L, "lua_cocos2dx_Node_setName");', code)
        # Only a binding that hands back its receiver keeps the receiver's identity.
        self.assertIn('binding_support::receiver<cocos2d::Node>(L, "cc.Node", "lua_cocos2dx_Node_setName", '
                      's_NodeReceivers, &self);', code)
        code = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              getTag  int getTag()
            """)
        self.assertIn('binding_support::receiver<cocos2d::Node>(L, "cc.Node", "lua_cocos2dx_Node_getTag", '
                      's_NodeReceivers);', code)

    def test_registrars_in_order_and_module_entry(self):
        texts = self.generated(self.NODE)
        entry = texts["test_bindings_entry.cpp"]
        self.assertLess(entry.index("lua_core_register_Ref(L);"), entry.index("lua_core_register_Node(L);"))
        self.assertIn('tolua_module(L, "cc", 0);', entry)
        code = texts["test_bindings_1.cpp"]
        self.assertIn('registerClass(L, "Node", "cc.Node", "cc.Ref",', code)
        self.assertIn('register_lua_type_names<cocos2d::Node>("Node", "cc.Node");', code)
        self.assertIn("int lua_cocos2dx_Node_setName(lua_State* L);", texts["test_bindings.h"])
        self.assertIn("extern const luaL_Reg lua_core_Node_methods[];", texts["test_bindings.h"])

    def test_module_variants(self):
        code = self.unit("void-result nothing\nfailure silent\n" + textwrap.dedent(self.NODE))
        self.assertNotIn("raise", code)
        self.assertNotIn("returnReceiver", code)
        self.assertIn("cobj->setName(arg0);\n                return 0;", code)
        self.assertIn('receiverOrNull<cocos2d::Node>(L, "cc.Node");', code)

    def test_plain_class_with_a_constructor_gets_a_deleting_collector(self):
        code = self.unit("""
            class Box  engine=cocos2d::Box  plain  header=box.h
              new  Box(int size = 1)
            """)
        self.assertIn("int lua_cocos2dx_Box_constructor(lua_State* L)", code)
        self.assertIn('"cc.Box:Box", argc, 0);', code)
        self.assertIn("tolua_collect_delete<cocos2d::Box>", code)
        self.assertIn("new cocos2d::Box(1);", code)

    def test_big_classes_are_split_and_listed(self):
        methods = "".join(f"  get{i}  int get{i}()\n" for i in range(150))
        body = "chunk 64\nclass Node  engine=cocos2d::Node  ref  header=a.h\n" + methods
        path = os.path.join(self.dir.name, "test.bindings")
        with open(path, "w") as f:
            f.write(HEAD + body)
        listed = subprocess.run([sys.executable, BINDGEN, path, "--list-outputs"], capture_output=True,
                                text=True, check=True).stdout.split()
        texts = self.generated(body)
        self.assertEqual(sorted(listed), sorted(texts))
        self.assertEqual(len([n for n in texts if n[-5].isdigit()]), 3)

    def test_unchanged_outputs_keep_their_time(self):
        self.generated(self.NODE)
        unit = os.path.join(self.out, "test_bindings_1.cpp")
        os.utime(unit, (1000, 1000))
        self.generated(self.NODE)
        self.assertEqual(os.stat(unit).st_mtime, 1000)


if __name__ == "__main__":
    unittest.main()
