#!/usr/bin/env python3
"""The binding generator: what it refuses, and the shape of what it writes."""

import os
import re
import shutil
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

    def generate(self, body, *extra, head=HEAD):
        path = os.path.join(self.dir.name, "test.bindings")
        with open(path, "w") as f:
            f.write(head + textwrap.dedent(body))
        return subprocess.run([sys.executable, BINDGEN, path, "--out-dir", self.out, *extra],
                              capture_output=True, text=True)

    def refused(self, body, message, line):
        result = self.generate(body)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"test.bindings:{line}: error: {message}", result.stderr)
        self.assertFalse(os.path.exists(self.out), "a refused description wrote files")

    def generated(self, body, head=HEAD):
        result = self.generate(body, head=head)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = {}
        for name in os.listdir(self.out):
            with open(os.path.join(self.out, name)) as f:
                texts[name] = f.read()
        return texts

    def unit(self, body):
        """The code of the units, without the #line directives that place it."""
        self.generated_texts = self.generated(body)
        text = "".join(t for n, t in sorted(self.generated_texts.items()) if n.endswith(".cpp"))
        return "".join(line for line in text.splitlines(keepends=True) if not line.startswith("#line "))

    def write(self, name, text):
        """Another description next to test.bindings, for it to import."""
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))
        return path

    def run_on(self, name, *extra):
        return subprocess.run([sys.executable, BINDGEN, os.path.join(self.dir.name, name), *extra],
                              capture_output=True, text=True)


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

    def test_no_result_hook_on_a_method_without_an_object_result(self):
        self.refused("""
            class Node  engine=cocos2d::Node  ref  header=a.h
              getTag  no-result=say::none  int getTag()
            """, "no-result= answers a member's null object result; this method has none", 7)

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

    def test_module_line_that_is_not_a_module_name_or_comes_twice(self):
        self.refused("module ccui\n", "a second 'module' line", 5)
        self.write("comment.bindings", "module cc: a comment that lost its '#'\n")
        result = self.run_on("comment.bindings", "--list-outputs")
        self.assertEqual(result.returncode, 1)
        self.assertIn("comment.bindings:1: error: 'cc: a comment that lost its '#'' is not a Lua module name",
                      result.stderr)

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

    def test_a_null_object_result_answered_by_a_hook(self):
        code = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=engine/2d/Node.h
              getParent  no-result=say::noParent  header=engine/base/Ref.h  Node* getParent()
              getChild  Node* getChild()
            """)
        self.assertIn('if (!ret) return say::noParent(L, cobj, "cc.Node:getParent");', code)
        self.assertEqual(code.count("if (!ret)"), 1)
        self.assertIn('#include "engine/base/Ref.h"', code)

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

    def test_engine_calls_stand_at_their_description_lines(self):
        # The compiler reports an engine call at its signature's line in the
        # description, and the line after it at its own place in the unit.
        texts = self.generated(self.NODE)
        name = "test_bindings_1.cpp"
        lines = texts[name].splitlines()
        description = f'"{os.path.join(self.dir.name, "test.bindings")}"'
        unit = f'"{os.path.abspath(os.path.join(self.out, name))}"'
        cases = [("cobj->retain();", 7), ("cobj->setName(arg0);", 9), ("cobj->removeChild(arg0, true);", 10),
                 ("cobj->removeAllChildrenWithCleanup(arg0);", 12), ("cobj->removeAllChildren();", 13),
                 ("cobj->end();", 15), ("auto&& ret = cocos2d::Node::create();", 16),
                 ("cocos2d::Node::destroyInstance();", 17), ("cocos2d::Node::createWith(arg0);", 19),
                 ("cocos2d::Node::createWith(arg0, arg1);", 20)]
        for call, line in cases:
            at = next(i for i, text in enumerate(lines) if text.endswith(call))
            self.assertEqual(lines[at - 1], f"#line {line} {description}", call)
            self.assertEqual(lines[at + 1], f"#line {at + 3} {unit}", call)
        # Nothing else is moved: every directive is one of such pairs.
        placed = [i for i, text in enumerate(lines) if text.startswith("#line ") and text.endswith(description)]
        returns = [i for i, text in enumerate(lines) if text.startswith("#line ") and text.endswith(unit)]
        self.assertEqual(returns, [i + 2 for i in placed])
        self.assertEqual(len(placed), 13)
        self.assertNotIn("#line", texts["test_bindings.h"] + texts["test_bindings_entry.cpp"])

    def test_module_variants(self):
        code = self.unit("void-result nothing\nfailure silent\n" + textwrap.dedent(self.NODE))
        self.assertNotIn("raise", code)
        self.assertNotIn("returnReceiver", code)
        self.assertIn("cobj->setName(arg0);\n                return 0;", code)
        self.assertIn('quietReceiver<cocos2d::Node>(L, "cc.Node", "lua_cocos2dx_Node_setName");', code)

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

    def test_float_bindings_list_every_form_that_reads_a_float(self):
        body = """\
            import ../values.bindings
            class Node  engine=cocos2d::Node  ref  header=a.h
              setPosition   void setPosition(const Vec2& position)
              setPoint      void setPoint(float x, float y)
              setTag        void setTag(int tag)
              setName       void setName(const std::string& name)
              setZ          void setZ(Node* other, double z = 0)
            """
        path = os.path.join(self.dir.name, "sub", "test.bindings")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(HEAD + textwrap.dedent(body))
        with open(os.path.join(self.dir.name, "values.bindings"), "w") as f:
            f.write("value cocos2d::Vec2  read=luaval_to_vec2  write=vec2_to_luaval  header=engine/math/Vec2.h\n")
        listing = os.path.join(self.dir.name, "floats.lua")
        subprocess.run([sys.executable, BINDGEN, path, "--float-bindings", listing], capture_output=True, text=True,
                       check=True)
        with open(listing) as f:
            forms = [line.strip() for line in f if line.startswith("  {")]
        self.assertEqual(forms, [
            '{class = "cc.Node", method = "setPosition", kind = "member", line = "sub/test.bindings:7", '
            'args = {"Vec2"}},',
            '{class = "cc.Node", method = "setPoint", kind = "member", line = "sub/test.bindings:8", '
            'args = {"float", "float"}},',
            '{class = "cc.Node", method = "setZ", kind = "member", line = "sub/test.bindings:11", '
            'args = {"object cc.Node", "float"}},',
        ])

    def test_unchanged_outputs_keep_their_time(self):
        self.generated(self.NODE)
        unit = os.path.join(self.out, "test_bindings_1.cpp")
        os.utime(unit, (1000, 1000))
        self.generated(self.NODE)
        self.assertEqual(os.stat(unit).st_mtime, 1000)



# A description of types only, as src/bindings/values.bindings is one.
VALUES = """\
    value cocos2d::Vec2  read=luaval_to_vec2  write=vec2_to_luaval  header=engine/math/Vec2.h
    value cocos2d::Vec3  read=luaval_to_vec3  write=vec3_to_luaval  header=engine/math/Vec3.h
    value const cocos2d::PhysicsContactData*  write=physics_contactdata_to_luaval
    alias cocos2d::Point = cocos2d::Vec2
    """

# Two descriptions of one module whose entry is elsewhere: Leaf (in a)
# derives from Mid (in b), which derives from Base (in a).
PART_A = """\
    module cc
    binding-prefix cocos2dx
    registrar-prefix core
    entry none
    object cocos2d::Mid  lua=cc.Mid  ref  header=m.h
    class Base  engine=cocos2d::Base  ref  header=b.h
      getTag  int getTag()
    class Leaf  engine=cocos2d::Leaf  base=cc.Mid  ref  header=l.h
    """
PART_B = """\
    module cc
    binding-prefix cocos2dx
    registrar-prefix core
    entry none
    import a.bindings
    class Mid  engine=cocos2d::Mid  base=cc.Base  ref  header=m.h
    """


class DescriptionFeatures(Generator):
    def test_registrar_prefix_may_start_with_a_digit(self):
        body = "class Sprite3D  engine=cocos2d::Sprite3D  ref  header=s.h\n  getTag  int getTag()\n"
        path = os.path.join(self.dir.name, "test.bindings")
        with open(path, "w") as f:
            f.write(HEAD.replace("registrar-prefix core", "registrar-prefix 3d")
                    .replace("binding-prefix cocos2dx", "binding-prefix cocos2dx_3d") + body)
        result = subprocess.run([sys.executable, BINDGEN, path, "--out-dir", self.out], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.out, "test_bindings_entry.cpp")) as f:
            entry = f.read()
        self.assertIn("int lua_3d_register_all(lua_State* L)", entry)
        self.assertIn("lua_3d_register_Sprite3D(L);", entry)
        with open(os.path.join(self.out, "test_bindings_1.cpp")) as f:
            self.assertIn("int lua_cocos2dx_3d_Sprite3D_getTag(lua_State* L)", f.read())

    def test_quiet_class_and_a_methods_own_void_result(self):
        # Wrong counts raise; a receiver of another class or a failed read gives
        # no value; the receiver comes back unless the method says nothing.
        code = self.unit("""
            value cocos2d::Vec3  read=luaval_to_vec3  write=vec3_to_luaval  header=v.h
            class Box  engine=cocos2d::Box  plain  failure=quiet  header=b.h
              reset                      void reset()
              set  void-result=nothing   void set(const Vec3& low, const Vec3& high)
              contains                   bool contains(const Vec3& point) const
            """)
        reset = code[code.index("int lua_cocos2dx_Box_reset"):code.index("int lua_cocos2dx_Box_set")]
        put = code[code.index("int lua_cocos2dx_Box_set"):code.index("int lua_cocos2dx_Box_contains")]
        contains = code[code.index("int lua_cocos2dx_Box_contains"):code.index("const luaL_Reg")]
        for text in (reset, put, contains):
            self.assertIn('binding_support::quietReceiver<cocos2d::Box>(L, "cc.Box", "lua_cocos2dx_Box_', text)
            self.assertIn("        if (!cobj)\n            return 0;\n", text)
            self.assertIn("binding_support::raiseWrongCount(L, binding_support::CountFormat::Member", text)
            self.assertNotIn("raiseInvalidArguments", text)
        self.assertIn('return binding_support::returnReceiver(L, self, cobj, selfId, "cc.Box");', reset)
        self.assertIn("cobj->set(arg0, arg1);\n                return 0;", put)
        self.assertIn("            }\n        }\n        return 0;\n    }\n", contains)
        self.assertNotIn("s_BoxReceivers", code)

    def test_count_first_class_that_skips_failed_reads(self):
        # A wrong count raises before the receiver is looked at; a receiver of
        # another class raises; a failed read gives no value, unless the
        # method raises for its own.
        code = self.unit("""
            void-result nothing
            value cocos2d::BlendFunc  read=luaval_to_blendfunc  write=blendfunc_to_luaval  header=b.h
            class Label  engine=cocos2d::Label  ref  count-first  failure=skip  header=l.h
              setString                        void setString(const std::string& text)
              disableShadow                    void disableShadow(bool update = true)
              enableShadow                     void enableShadow(float blur, bool update = true)
              setBlendFunc  failure=raise      void setBlendFunc(const BlendFunc& blend)
              create                           static Label* create(int size)
            """)
        def binding(name):
            start = code.index(f"int lua_cocos2dx_Label_{name}(")
            return code[start:code.index("\n}\n", start)]
        refusals = [("setString", "argc != 1", 1), ("disableShadow", "argc > 1", 0),
                    ("enableShadow", "argc < 1 || argc > 2", 1), ("setBlendFunc", "argc != 1", 1)]
        for name, condition, expected in refusals:
            text = binding(name)
            head = ("    const int argc = lua_gettop(L) - 1;\n"
                    f"    if ({condition})\n"
                    f'        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, '
                    f'"cc.Label:{name}", argc, {expected});\n'
                    f'    auto* cobj = binding_support::receiver<cocos2d::Label>(L, "cc.Label", '
                    f'"lua_cocos2dx_Label_{name}", s_LabelReceivers);\n')
            self.assertIn("{\n" + head, text, name)
            self.assertEqual(text.count("lua_gettop"), 1, name)
            self.assertIn("return 0;", text)
        self.assertNotIn("raiseInvalidArguments", binding("setString") + binding("disableShadow") +
                         binding("enableShadow"))
        self.assertIn('raiseInvalidArguments(L, "lua_cocos2dx_Label_setBlendFunc");', binding("setBlendFunc"))
        # A static has no receiver to wait for.
        create = binding("create")
        self.assertIn("{\n    const int argc = lua_gettop(L) - 1;\n    if (argc == 1) {\n", create)
        self.assertNotIn("raiseInvalidArguments", create)
        shutil.rmtree(self.out)
        self.refused("class Box  engine=cocos2d::Box  plain  header=b.h\n  reset  failure=loud  void reset()\n",
                     "failure is 'raise', 'silent', 'quiet' or 'skip'", 6)

    def test_owned_class_without_new_deletes_what_lua_collects(self):
        code = self.unit("""
            class Box  engine=cocos2d::Box  plain  owned  header=b.h
              reset  void reset()
            class Bag  engine=cocos2d::Bag  plain  header=b.h
              reset  void reset()
            """)
        self.assertIn("_Box_methods, tolua_collect_delete<cocos2d::Box>);", code)
        self.assertIn("_Bag_methods, nullptr);", code)

    def test_class_failure_and_method_void_result_faults(self):
        self.refused("class Box  engine=cocos2d::Box  plain  failure=loud  header=b.h\n",
                     "failure is 'raise', 'silent', 'quiet' or 'skip'", 5)
        self.refused("class Box  engine=cocos2d::Box  plain  header=b.h\n  reset  void-result=self  void reset()\n",
                     "void-result is 'receiver' or 'nothing'", 6)
        self.refused("class Box  engine=cocos2d::Box  ref  owned  header=b.h\n",
                     "class Box: only a plain class is 'owned' (the reference count owns the others)", 5)

    def test_prefix_that_cannot_be_part_of_a_c_name(self):
        self.refused("registrar-prefix 3-d\n",
                     "'3-d' cannot be part of a C name (letters, digits and _ only)", 5)

    def test_imported_value_records_are_read_and_written(self):
        self.write("values.bindings", VALUES)
        code = self.unit("""
            import values.bindings
            class Node  engine=cocos2d::Node  ref  header=n.h
              setPosition  void setPosition(const Vec2& position)
              getAnchor    Point getAnchor() const
              getData      const PhysicsContactData* getData()
            """)
        self.assertIn("cocos2d::Vec2 arg0{};", code)
        self.assertIn("ok &= luaval_to_vec2(L, 2, &arg0);", code)
        self.assertIn("vec2_to_luaval(L, ret);", code)
        self.assertIn("physics_contactdata_to_luaval(L, ret);", code)
        self.assertIn('#include "engine/math/Vec2.h"', code)
        # A record must be complete where it is converted.
        self.assertIn("static_assert(binding_support::isComplete<cocos2d::Vec2>,", code)

    def test_value_converted_beside_its_module_brings_its_conversions_header(self):
        # The units that convert the record include the header of its reader
        # and writer after the engine's; the others include neither.
        self.write("values.bindings", VALUES.rstrip(" ") + (
            "    value cocos2d::PhysicsMaterial  read=luaval_to_physics_material  write=physics_material_to_luaval"
            "  header=engine/physics/PhysicsShape.h  conversions=bindings/physics/PhysicsConversions.h\n"))
        code = self.unit("""
            import values.bindings
            class Body  engine=cocos2d::Body  ref  header=b.h
              setMaterial  void setMaterial(const PhysicsMaterial& material)
              getMaterial  const PhysicsMaterial& getMaterial() const
            """)
        self.assertIn('#include "b.h"\n#include "engine/physics/PhysicsShape.h"\n'
                      '#include "bindings/physics/PhysicsConversions.h"\n', code)
        self.assertIn("cocos2d::PhysicsMaterial arg0{};", code)
        self.assertIn("ok &= luaval_to_physics_material(L, 2, &arg0);", code)
        self.assertIn("physics_material_to_luaval(L, ret);", code)
        self.assertEqual(code.count("PhysicsConversions.h"), 1)
        other = self.unit("""
            import values.bindings
            class Node  engine=cocos2d::Node  ref  header=n.h
              setPosition  void setPosition(const Vec2& position)
            """)
        self.assertNotIn("Physics", other)

    def test_value_faults(self):
        self.write("values.bindings", VALUES)
        rows = [
            ("value cocos2d::Size  header=g.h\n", "value cocos2d::Size needs read=<reader>, write=<writer> or both", 5),
            ("value  read=luaval_to_size\n",
             "value reads 'value <C++ type> read=<reader> write=<writer> header=<header>'", 5),
            ("value cocos2d::Size  read=luaval_to_size  size=2\n", "unknown attribute 'size'", 5),
            ("import values.bindings\nclass Node  engine=cocos2d::Node  ref  header=n.h\n"
             "  setData  void setData(const PhysicsContactData* data)\n",
             "type 'const PhysicsContactData*' has no reader from Lua", 7),
            ("value cocos2d::Vec2  read=luaval_to_vec2\nimport values.bindings\n",
             "type 'cocos2d::Vec2' is declared again differently (first at", 5),
            ("value cocos2d::Size  read=luaval_to_size  conversions=\n",
             "value cocos2d::Size: conversions= needs a header", 5),
            ("value cocos2d::Size  write=size_to_luaval  bounded\n",
             "value cocos2d::Size: bounded needs read=<reader>", 5),
            ("import values.bindings\nvalue cocos2d::Vec2  read=luaval_to_vec2  write=vec2_to_luaval"
             "  header=engine/math/Vec2.h  conversions=g.h\n",
             "type 'cocos2d::Vec2' is declared again differently (first at", 6),
        ]
        for body, message, line in rows:
            with self.subTest(body=body):
                self.refused(body, message, line)

    def test_bounded_value_cut_short_is_neither_written_nor_kept(self):
        # The reader tells the cut through a fourth argument; the engine is
        # not called then: a bool answers false, an object nil, anything
        # else refuses the argument as a failed read does.
        self.write("values.bindings", VALUES.rstrip(" ") + (
            "    value cocos2d::ValueMap  read=luaval_to_ccvaluemap  write=ccvaluemap_to_luaval"
            "  header=engine/base/Value.h  bounded\n"))
        code = self.unit("""
            import values.bindings
            class Ref  engine=cocos2d::Ref  ref  header=r.h
            class Store  engine=cocos2d::Store  base=cc.Ref  ref  header=s.h
              write  bool write(const ValueMap& map, const std::string& path)
              keep   void keep(const ValueMap& map)
              onSet  void onSet(const ValueMap& map, handler std::function<void()> done)
              make   static Store* make(const ValueMap& map)
              open  report=1
                  static Store* open(const std::string& name)
                  static Store* open(const ValueMap& map)
            """)
        self.assertIn("bool arg0Cut = false;", code)
        self.assertIn("ok &= luaval_to_ccvaluemap(L, 2, &arg0, &arg0Cut);\n"
                      "            ok &= luaval_to_std_string(L, 3, &arg1);\n"
                      "            if (ok && arg0Cut) {\n"
                      "                tolua_pushboolean(L, 0);\n"
                      "                return 1;\n"
                      "            }\n", code)
        self.assertIn("ok &= luaval_to_ccvaluemap(L, 2, &arg0, &arg0Cut);\n"
                      "            if (arg0Cut)\n"
                      "                ok = false;\n"
                      "            if (ok) {\n", code)
        # The handler is stored only for a value read whole.
        on_set = code.index("int lua_cocos2dx_Store_onSet")
        self.assertLess(code.index("if (arg0Cut)", on_set), code.index("readHandler(L, 3, &arg1)", on_set))
        make = code.index("int lua_cocos2dx_Store_make")
        self.assertIn("if (ok && arg0Cut) {\n                lua_pushnil(L);\n                return 1;",
                      code[make:])
        self.assertIn("if (!luaval_to_ccvaluemap(L, 2, &arg0, &arg0Cut))\n"
                      "            break;\n"
                      "        if (arg0Cut) {\n"
                      "            lua_pushnil(L);\n"
                      "            return 1;\n"
                      "        }\n", code)

    def test_type_named_without_its_namespace_gets_a_hint(self):
        self.write("values.bindings", VALUES)
        path = self.write("plain.bindings", """\
            module ccui
            binding-prefix ui
            registrar-prefix ui
            import values.bindings
            class Widget  engine=ui::Widget  ref  header=w.h
              setSize  void setSize(const Vec2& size)
            """)
        result = subprocess.run([sys.executable, BINDGEN, path, "--out-dir", self.out], capture_output=True,
                                text=True)
        self.assertIn("plain.bindings:6: error: cannot convert type 'const Vec2&' (declared: cocos2d::Vec2; "
                      "add a 'namespace' line or qualify it)", result.stderr)

    def test_global_module_own_names_typed_receiver_and_manual_methods(self):
        texts = self.generated("""
            class-registrar lua_register_
            receiver typed
            class Settings  engine=Settings  plain  header=s.h
              new        Settings()
              setVolume  void setVolume(float volume)
              load       manual
            class Job  engine=Job  lua=Job  plain  header=j.h
              getTimeout  int getTimeout()
            """, head=HEAD.replace("module cc", "module _G"))
        entry = texts["test_bindings_entry.cpp"]
        # The classes lie in the globals, which the entry opens itself.
        self.assertIn("tolua_module(L, nullptr, 0);\n    tolua_beginmodule(L, nullptr);\n"
                      "    lua_register_Settings(L);\n    lua_register_Job(L);\n    tolua_endmodule(L);\n", entry)
        self.assertNotIn('tolua_module(L, "', entry)
        code = texts["test_bindings_1.cpp"]
        self.assertIn('registerClass(L, "Settings", "Settings", "",', code)
        self.assertIn('"Settings:Settings", argc, 0);', code)
        self.assertIn('auto* cobj = binding_support::typedReceiver<Settings>(L, "Settings", '
                      '"lua_cocos2dx_Settings_setVolume");\n    const void* self = lua_topointer(L, 1);', code)
        self.assertNotIn("ReceiverClass", code)
        # A manual method: declared and registered, its body written by hand.
        self.assertIn('{"load", lua_cocos2dx_Settings_load},', code)
        self.assertNotIn("int lua_cocos2dx_Settings_load(lua_State* L)\n", code)
        self.assertIn("int lua_cocos2dx_Settings_load(lua_State* L);", texts["test_bindings.h"])
        self.assertIn('"Job:getTimeout"', code)
        # A named module is opened inside the globals.
        entry = self.generated("class Node  engine=cocos2d::Node  ref  header=a.h\n")["test_bindings_entry.cpp"]
        self.assertIn('tolua_beginmodule(L, nullptr);\n    tolua_module(L, "cc", 0);', entry)

    def test_game_module_form_faults(self):
        for body, message in (
                ("class Node  engine=cocos2d::Node  ref  header=a.h\n  load  manual  void load()\n",
                 "'load' is written by hand (manual): it takes no signature"),
                ("receiver strict\n", "receiver is 'checked' or 'typed'"),
                ("class-registrar lua-register\n", "'lua-register' cannot be part of a C name")):
            with self.subTest(body=body):
                self.refused(body, message, body.count("\n") + 4)

    def test_multi_on_one_signature(self):
        self.write("values.bindings", VALUES)
        code = self.unit("""
            import values.bindings
            class MoveBy  engine=cocos2d::MoveBy  ref  header=m.h
              setReverseDirection  name=setReverseProgress  multi  void setReverseDirection(bool reverse)
              create  multi  static MoveBy* create(float duration, const Vec3& delta)
            """)
        # Stops at the first failed read and raises the wrong-count text, never "invalid arguments".
        self.assertIn("if (argc == 2) do {", code)
        self.assertIn('CountFormat::OverloadedStatic, "cc.MoveBy:create", argc, 2);', code)
        self.assertIn('CountFormat::Member, "cc.MoveBy:setReverseProgress", argc, 1);', code)
        self.assertIn("cobj->setReverseDirection(arg0);", code)
        self.assertIn('{"setReverseDirection", lua_cocos2dx_MoveBy_setReverseProgress},', code)
        self.assertNotIn("raiseInvalidArguments", code)

    def test_unread_parameter_is_counted_and_value_initialised(self):
        code = self.unit("""
            class MaskFilter  engine=cocos2d::MaskFilter  ref  header=m.h
              setParameter  void setParameter(unread const std::string& maskName)
              setAmount     void setAmount(float base, unread float extra = 2)
            """)
        self.assertIn("cobj->setParameter(binding_support::unread<std::string>());", code)
        self.assertNotIn("std::string arg0", code)
        self.assertIn("cobj->setAmount(arg0, binding_support::unread<float>());", code)
        self.assertIn("cobj->setAmount(arg0, 2);", code)
        self.assertIn('"cc.MaskFilter:setAmount", argc, 1);', code)

    def test_handler_parameter_becomes_a_callback_on_the_main_state(self):
        code = self.unit("""
            enum cocos2d::Slider::EventType  header=s.h
            class Ref  engine=cocos2d::Ref  ref  header=r.h
            class Slider  engine=cocos2d::Slider  base=cc.Ref  ref  header=s.h
              onChange  void-result=nothing  count-text=function-of
                  void addEventListener(handler std::function<void(Ref*, Slider::EventType)> callback)
              onDone    void setDoneCallback(handler=callback const std::function<void(const std::string&)>& done)
            """)
        self.assertIn("binding_support::readHandler(L, 2, &arg0);", code)
        self.assertIn("cobj->addEventListener(binding_support::ownedCallback<void(Ref*, Slider::EventType)>(cobj, arg0, "
                      "[](lua_State* L, Ref* a0, Slider::EventType a1) { object_to_luaval(L, \"cc.Ref\", a0); "
                      "tolua_pushnumber(L, static_cast<lua_Number>(static_cast<int>(a1))); return 2; }));", code)
        self.assertIn("'addEventListener' function of Slider has wrong number of arguments: %d, was expecting %d\\n\", "
                      "nullptr, 1);", code)
        self.assertIn("cobj->setDoneCallback(binding_support::heldCallback<void(const std::string&)>(arg0, "
                      "[](lua_State* L, const std::string& a0) { tolua_pushstring(L, a0.c_str()); return 1; }));", code)
        self.assertIn('#include "script/LuaCallback.h"', code)

    def test_handler_is_stored_only_after_the_other_arguments_read(self):
        # A failed read raises or tries the next form: a function stored
        # before it would stay in the registry for good.
        code = self.unit("""
            class Ref  engine=cocos2d::Ref  ref  header=r.h
            class Clip  engine=cocos2d::Clip  base=cc.Ref  ref  header=c.h
              onEnd  static void onEnd(handler=callback std::function<void(int)> done, int id)
              onAny  report=2
                  static void onAny(handler=callback std::function<void()> done, const std::string& name)
                  static void onAny(handler=callback std::function<void()> done, int id)
            """)
        single = code.index("ok &= binding_support::readNumber(L, 3, &arg1")
        self.assertLess(single, code.index("ok = ok && binding_support::readHandler(L, 2, &arg0);"))
        multi = code.index("if (!luaval_to_std_string(L, 3, &arg1))")
        self.assertLess(multi, code.index("if (!binding_support::readHandler(L, 2, &arg0))", multi))

    def test_handler_faults(self):
        self.refused("class Box  engine=cocos2d::Box  ref  header=b.h\n  on  void on(handler int callback)\n",
                     "a handler is a 'std::function<void(...)>', not 'int'", 6)
        self.refused("class Box  engine=cocos2d::Box  ref  header=b.h\n"
                     "  on  static void on(handler std::function<void()> callback)\n",
                     "a handler released with its owner needs a receiver (say handler=callback)", 6)
        self.refused("class Box  engine=cocos2d::Box  ref  header=b.h\n"
                     "  on  void on(handler=never std::function<void()> callback)\n",
                     "handler= is 'owner' or 'callback'", 6)
        self.refused("class Box  engine=cocos2d::Box  ref  header=b.h\n  on  count-text=mine  void on()\n",
                     "count-text is 'function-of', 'plain' or a quoted text", 6)

    def test_handler_filed_by_a_fixed_type(self):
        code = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              registerScriptHandler    count-text=plain  file-handler NODE
              unregisterScriptHandler  count-text=plain  remove-handler NODE
              getTag  int getTag()
            """)
        register = code[code.index("int lua_cocos2dx_Node_registerScriptHandler"):
                        code.index("int lua_cocos2dx_Node_unregisterScriptHandler")]
        # The count first, then the receiver named by its Lua name, then the function filed.
        steps = ["if (argc != 1)",
                 'binding_support::raiseCountMessage(L, "%s has wrong number of arguments: %d, was expecting %d\\n", '
                 '"cc.Node:registerScriptHandler", 1);',
                 'auto* cobj = binding_support::receiverOrRaise<cocos2d::Node>(L, "cc.Node", '
                 '"cc.Node:registerScriptHandler");',
                 "const auto type = cocos2d::handler_type::NODE;",
                 "binding_support::fileHandler(L, 2, cobj, type);",
                 "return 0;"]
        places = [register.index(step) for step in steps]
        self.assertEqual(places, sorted(places))
        self.assertNotIn("cobj->", register)
        self.assertIn("if (argc != 0)", code)
        self.assertIn("binding_support::removeFiledHandler(cobj, type);", code)
        self.assertIn('#include "script/LuaCallback.h"', code)
        self.assertIn('{"registerScriptHandler", lua_cocos2dx_Node_registerScriptHandler},', code)
        # Only the generated members read through the receiver cache.
        self.assertEqual(code.count("s_NodeReceivers"), 2)

    def test_handler_filed_by_a_type_from_an_argument(self):
        self.write("socket.h", "")
        code = self.unit("""
            handler-map viewEvent    SCROLLVIEW_SCROLL+n
            handler-map spineEvent   0=SPINE_EVENT_START 3=SPINE_EVENT_EVENT
            handler-map spineOrFirst 1=SPINE_EVENT_END else=SPINE_EVENT_START
            handler-map socketEvent  function=net::socketEvent  header=socket.h
            class View  engine=cocos2d::View  ref  header=v.h
              onView    failure=quiet  count-text="%s function of View  has wrong number of arguments: %d, was expecting %d\\n"  file-handler viewEvent(int)
              onSpine   file-handler spineEvent(int)
              offSpine  remove-handler spineOrFirst(int)
              offSocket remove-handler socketEvent(int)
            """)
        view = code[code.index("int lua_cocos2dx_View_onView"):code.index("int lua_cocos2dx_View_onSpine")]
        self.assertIn("if (argc != 2)", view)
        self.assertIn('binding_support::raiseCountMessage(L, "%s function of View  has wrong number of arguments: '
                      '%d, was expecting %d\\n", "cc.View:onView", 2);', view)
        self.assertIn('auto* cobj = binding_support::quietReceiver<cocos2d::View>(L, "cc.View", "lua_cocos2dx_View_onView");\n'
                      '    if (!cobj)\n        return 0;', view)
        self.assertIn("const int kind = binding_support::intOrZeroAt(L, 3);", view)
        self.assertIn("const auto type = static_cast<cocos2d::handler_type>("
                      "static_cast<int>(cocos2d::handler_type::SCROLLVIEW_SCROLL) + kind);", view)
        self.assertLess(view.index("intOrZeroAt"), view.index("binding_support::fileHandler(L, 2, cobj, type);"))
        spine = code[code.index("int lua_cocos2dx_View_onSpine"):code.index("int lua_cocos2dx_View_offSpine")]
        self.assertIn("case 0: type = cocos2d::handler_type::SPINE_EVENT_START; break;", spine)
        self.assertIn("case 3: type = cocos2d::handler_type::SPINE_EVENT_EVENT; break;", spine)
        # An unlisted number files nothing: no function is stored.
        self.assertLess(spine.index("default: return 0;"), spine.index("binding_support::fileHandler"))
        off = code[code.index("int lua_cocos2dx_View_offSpine"):code.index("int lua_cocos2dx_View_offSocket")]
        self.assertIn("if (argc != 1)", off)
        self.assertIn("binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, "
                      "\"cc.View:offSpine\", argc, 1);", off)
        self.assertIn("const int kind = binding_support::intOrZeroAt(L, 2);", off)
        self.assertIn("default: type = cocos2d::handler_type::SPINE_EVENT_START; break;", off)
        self.assertIn("binding_support::removeFiledHandler(cobj, type);", off)
        self.assertIn("const cocos2d::handler_type type = net::socketEvent(kind);", code)
        self.assertIn('#include "socket.h"', code)

    def test_filed_handler_hook_range_map_and_typed_checks(self):
        self.write("hooks.h", "")
        code = self.unit("""
            handler-map keyEvent     EVENT_KEYBOARD_PRESSED..EVENT_KEYBOARD_RELEASED
            handler-map spineEvent   0=SPINE_EVENT_START 1=SPINE_EVENT_END
            handler-map spineOrFirst 1=SPINE_EVENT_END else=SPINE_EVENT_START
            class Pad  engine=cocos2d::Pad  ref  header=p.h
              onKey     count-text=plain  file-handler keyEvent(int)  then=pads::listen  header=hooks.h
              offKeypad count-text=plain  remove-handler KEYPAD  then=pads::forget
              onSpine   typed  name=registerSpineEventHandler  file-handler spineEvent(int)  then=pads::listen
              offSpine  typed  name=unregisterSpineEventHandler  remove-handler spineOrFirst(int)
            """)
        def body(name, end):
            return code[code.index(f"int lua_cocos2dx_Pad_{name}"):code.index(end)]
        key = body("onKey", "int lua_cocos2dx_Pad_offKeypad")
        # A type out of the range, or a number no int holds, stores no function
        # and calls no hook; the hook runs after the filing.
        steps = ["const int kind = binding_support::intOrZeroAt(L, 3);",
                 "if (!binding_support::holdsIntAt(L, 3) || kind < static_cast<int>(cocos2d::handler_type::"
                 "EVENT_KEYBOARD_PRESSED) || kind > static_cast<int>(cocos2d::handler_type::EVENT_KEYBOARD_RELEASED))",
                 "return 0;",
                 "const auto type = static_cast<cocos2d::handler_type>(kind);",
                 "binding_support::fileHandler(L, 2, cobj, type);",
                 "pads::listen(cobj, type);"]
        place = 0
        for step in steps:
            place = key.index(step, place)  # each after the one before
        self.assertIn('#include "hooks.h"', code)
        keypad = body("offKeypad", "int lua_cocos2dx_Pad_registerSpineEventHandler")
        self.assertLess(keypad.index("binding_support::removeFiledHandler(cobj, type);"),
                        keypad.index("pads::forget(cobj, type);"))
        # The hook stands at its description line: a misspelt one is reported there.
        placed = "".join(t for n, t in self.generated_texts.items() if n.endswith(".cpp"))
        self.assertRegex(placed, r'#line 11 "[^"]*test.bindings"\n    pads::forget\(cobj, type\);')
        spine = body("registerSpineEventHandler", "int lua_cocos2dx_Pad_unregisterSpineEventHandler")
        steps = ['binding_support::checkArguments(L, "ufn", "registerSpineEventHandler", {"cc.Pad"});',
                 'auto* cobj = binding_support::quietReceiver<cocos2d::Pad>(L, "cc.Pad", '
                 '"lua_cocos2dx_Pad_registerSpineEventHandler");',
                 "if (!binding_support::holdsIntAt(L, 3))", "return 0;", "else switch (kind) {",
                 "case 0: type = cocos2d::handler_type::SPINE_EVENT_START; break;", "default: return 0;",
                 "binding_support::fileHandler(L, 2, cobj, type);", "pads::listen(cobj, type);"]
        place = 0
        for step in steps:
            place = spine.index(step, place)  # each after the one before
        self.assertNotIn("argc", spine)
        off = code[code.index("int lua_cocos2dx_Pad_unregisterSpineEventHandler"):]
        self.assertIn('binding_support::checkArguments(L, "un", "unregisterSpineEventHandler", {"cc.Pad"});', off)
        self.assertRegex(off, r"if \(!binding_support::holdsIntAt\(L, 2\)\)\n(#line .*\n)?\s*type = "
                              r"cocos2d::handler_type::SPINE_EVENT_START;")
        self.assertIn("default: type = cocos2d::handler_type::SPINE_EVENT_START; break;", off)
        self.assertNotIn("pads::", off)

    def test_filed_handler_faults(self):
        cls = "class Box  engine=cocos2d::Box  ref  header=b.h\n"
        rows = [
            (cls + "  on  file-handler\n", "file-handler takes a handler_type enumerator (NODE) or a handler map", 6),
            (cls + "  on  file-handler NODE extra\n", "file-handler takes a handler_type enumerator (NODE) or a handler map applied to "
             "the integer argument (viewEvent(int)), not 'NODE extra'", 6),
            (cls + "  on  remove-handler box(kind)\n", "remove-handler takes a handler_type enumerator", 6),
            (cls + "  on  multi  file-handler NODE\n", "file-handler takes no multi, void-result= or report=", 6),
            (cls + "  on  file-handler box(int)\n", "handler map 'box' is not declared", 6),
            ("handler-map box  NODE+n\n" + cls + "  on  file-handler box\n",
             "'box' is a handler map: it takes the integer argument, write box(int)", 7),
            ("handler-map box  NODE+n\nhandler-map box  0=NODE\n", "handler map 'box' is declared twice", 6),
            ("handler-map box  0=NODE 0=KEYPAD\n", "handler map 'box' maps 0 twice", 5),
            ("handler-map box  one=NODE\n", "handler-map reads", 5),
            ("handler-map box  function=f  0=NODE\n", "handler-map reads", 5),
            ("handler-map box\n", "handler-map reads", 5),
            (cls + '  on  count-text="%d of %s"  file-handler NODE\n', "count-text is 'function-of', 'plain' or", 6),
            (cls + "  on  file-handler NODE  header=h.h\n", "file-handler's hook reads 'then=<C++ function>", 6),
            (cls + "  on  file-handler NODE  then=\n", "after the type file-handler takes 'then=<C++ function> "
             "[header=<header>]', not 'then='", 6),
            (cls + "  on  remove-handler NODE  then=f  then=g\n", "after the type remove-handler takes", 6),
            (cls + "  on  file-handler NODE  when=f\n", "after the type file-handler takes", 6),
            (cls + "  on  file-handler NODE  then=f()\n", "file-handler's hook reads", 6),
            (cls + "  on  typed  void on()\n", "'on': typed is a form of file-handler and remove-handler only", 6),
            (cls + "  on  typed  count-text=plain  file-handler NODE\n",
             "a typed file-handler takes no count-text= or failure=", 6),
            ("handler-map box  NODE..\n", "handler-map reads", 5),
            ("handler-map box  0=NODE 2147483648=KEYPAD\n", "handler map 'box' maps 2147483648, which no int holds",
             5),
        ]
        for body, message, line in rows:
            with self.subTest(body=body):
                self.refused(body, message, line)

    def test_scalar_synonyms_use_their_readers(self):
        rows = [
            ("size_t", "size_t", "toUint32"), ("std::size_t", "size_t", "toUint32"),
            ("ssize_t", "ssize_t", "toInt32"), ("long long", "long long", "binding_support::toInt64"),
            ("int64_t", "long long", "binding_support::toInt64"),
            ("uint64_t", "unsigned long long", "binding_support::toUint64"),
            ("unsigned long", "unsigned long", "toUint32"), ("long", "long", "toInt32"),
            ("char", "int", "toInt32"), ("intptr_t", "long", "toInt32"),
            ("GLenum", "unsigned int", "toUint32"), ("GLuint", "unsigned int", "toUint32"),
            ("GLbitfield", "unsigned int", "toUint32"), ("GLint", "int", "toInt32"),
            ("GLsizei", "int", "toInt32"), ("GLshort", "int", "toInt32"),
            ("GLushort", "unsigned short", "toUshort"), ("GLubyte", "uint16_t", "toByte"),
            ("GLfloat", "float", "toFloat"), ("GLclampf", "float", "toFloat"),
        ]
        # One description holds every row, a setter and a getter each.
        methods = "".join(f"  setValue{i}  void setValue{i}({written} value)\n"
                          f"  getValue{i}  {written} getValue{i}()\n" for i, (written, _, _) in enumerate(rows))
        code = self.unit("class Node  engine=cocos2d::Node  ref  header=n.h\n" + methods)

        def function(name):
            start = code.index(f"int lua_cocos2dx_Node_{name}(lua_State* L)")
            end = code.find("\nint lua_", start + 1)
            return code[start:end if end >= 0 else len(code)]

        for i, (written, storage, rule) in enumerate(rows):
            with self.subTest(type=written):
                setter = function(f"setValue{i}")
                self.assertIn(f"{storage} arg0{{}};", setter)
                self.assertRegex(setter, rf"readNumber\(L, 2, &arg0, (cocos2d::lua_number_rules::)?{rule}\)")
                self.assertIn("tolua_pushnumber(L, static_cast<lua_Number>(ret));", function(f"getValue{i}"))
        code = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              setFlag  void setFlag(GLboolean flag)
              getFlag  GLboolean getFlag()
            """)
        self.assertIn("binding_support::readBoolean(L, 2, &arg0)", code)
        self.assertIn("tolua_pushboolean(L, ret != 0);", code)
        # A GL character pointer is a string, not an object class.
        text = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              setSource  void setSource(const GLchar* source)
            """)
        plain = self.unit("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              setSource  void setSource(const char* source)
            """)
        self.assertEqual(text, plain)

    def test_plain_object_by_value_or_reference(self):
        code = self.unit("""
            object cocos2d::AABB  lua=cc.AABB  plain  header=aabb.h
            class Camera  engine=cocos2d::Camera  ref  header=c.h
              isVisibleInFrustum  bool isVisibleInFrustum(const AABB& box)
              contains  bool contains(AABB box)
            """)
        self.assertIn("cocos2d::AABB* arg0{};", code)
        self.assertIn('ok &= binding_support::readObjectValue(L, 2, "cc.AABB", &arg0);', code)
        self.assertIn("cobj->isVisibleInFrustum(*arg0)", code)
        self.assertIn("cobj->contains(*arg0)", code)
        shutil.rmtree(self.out)
        rows = [
            ("  setNode  void setNode(const Node& node)\n",
             "'const Node&' is a reference-counted class: the engine passes it by pointer", 7),
            ("  getBox  AABB getBox()\n",
             "type 'AABB' has no writer to Lua (an object class by value: return a pointer)", 7),
        ]
        for method, message, line in rows:
            with self.subTest(message=message):
                self.refused("object cocos2d::AABB  lua=cc.AABB  plain  header=aabb.h\n"
                             "class Node  engine=cocos2d::Node  ref  header=n.h\n" + method, message, line)

    def test_method_order_new_members_statics(self):
        rows = [
            ("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              getTag  int getTag()
              create  static Node* create()
              setTag  void setTag(int tag)
            """, "member 'setTag' of cc.Node stands after static 'create' (line 9); the order "
                 "new-members-statics wants new, then the members, then the statics", 9),
            ("""
            class Node  engine=cocos2d::Node  ref  header=n.h
              getTag  int getTag()
              new     Node()
            """, "'new' of cc.Node stands after member 'getTag' (line 8)", 8),
        ]
        for body, message, line in rows:
            with self.subTest(message=message):
                self.refused("method-order new-members-statics\n" + textwrap.dedent(body), message, line + 1)
        # Without the line, any order goes; a class may set its own.
        self.assertIn("lua_cocos2dx_Node_setTag", self.unit(rows[0][0]))
        self.assertIn("lua_cocos2dx_Node_setTag", self.unit("method-order new-members-statics\n" + textwrap.dedent(
            rows[0][0]).replace("header=n.h", "header=n.h  order=any")))
        shutil.rmtree(self.out)
        self.refused(textwrap.dedent(rows[0][0]).replace("header=n.h", "header=n.h  order=new-members-statics"),
                     "member 'setTag' of cc.Node stands after static 'create'", 9)

    def test_class_completeness_is_checked_where_it_compiles(self):
        code = self.unit("""
            class Box  engine=cocos2d::Box  plain  header=box.h
              getSize  int getSize()
            """)
        self.assertIn('static_assert(binding_support::isComplete<cocos2d::Box>,\n              "test.bindings:6: '
                      'class Box names cocos2d::Box, which is not a complete type after its header=box.h");', code)
        self.assertIn("static_assert(binding_support::derivesFromRef<cocos2d::Box>(false),", code)

    def test_header_that_no_root_holds(self):
        self.write("values.bindings", VALUES)
        root = os.path.join(self.dir.name, "src")
        self.write("src/engine/n.h", "")
        body = """
            import values.bindings
            class Node  engine=cocos2d::Node  ref  header=engine/n.h
              setPosition  void setPosition(const Vec2& position)
            """
        result = self.generate(body, "--header-root", root)
        self.assertIn(f"values.bindings:1: error: header=engine/math/Vec2.h is found under none of: {root}",
                      result.stderr)
        result = self.generate(body.replace("engine/n.h", "engine/m.h"), "--header-root", root)
        self.assertIn(f"test.bindings:7: error: header=engine/m.h is found under none of: {root}", result.stderr)
        self.write("src/engine/math/Vec2.h", "")
        self.assertEqual(self.generate(body, "--header-root", root).returncode, 0)
        # So must the header of a record's own conversions.
        self.write("values.bindings", VALUES.replace("vec2_to_luaval  header=engine/math/Vec2.h",
                                                     "vec2_to_luaval  header=engine/math/Vec2.h  conversions=v.h"))
        result = self.generate(body, "--header-root", root)
        self.assertIn(f"values.bindings:1: error: conversions=v.h is found under none of: {root}", result.stderr)

    def test_description_of_types_only_writes_nothing(self):
        path = self.write("values.bindings", VALUES)
        listed = subprocess.run([sys.executable, BINDGEN, path, "--list-outputs"], capture_output=True, text=True,
                                check=True).stdout.split()
        self.assertEqual(listed, [])
        result = subprocess.run([sys.executable, BINDGEN, path, "--out-dir", self.out], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.out) and os.listdir(self.out))


class Imports(Generator):
    def test_entry_spans_imported_descriptions_in_its_own_order(self):
        self.write("a.bindings", PART_A)
        self.write("b.bindings", PART_B)
        texts = self.generated("""
            import a.bindings
            import b.bindings
            class Solo  engine=cocos2d::Solo  ref  header=s.h
            entry
              Base Solo
              Mid      # from b.bindings
              Leaf
            """)
        entry = texts["test_bindings_entry.cpp"]
        calls = [line.strip() for line in entry.splitlines() if line.startswith("    lua_core_register_")]
        self.assertEqual(calls, ["lua_core_register_Base(L);", "lua_core_register_Solo(L);",
                                 "lua_core_register_Mid(L);", "lua_core_register_Leaf(L);"])
        self.assertIn("int lua_core_register_Mid(lua_State* L); // cc.Mid", entry)
        self.assertNotIn("int lua_core_register_Solo(lua_State* L); //", entry)
        # The parts write their registrars and no entry.
        listed = self.run_on("b.bindings", "--list-outputs").stdout.split()
        self.assertEqual(listed, ["b_bindings.h", "b_bindings_1.cpp"])
        imports = self.run_on("test.bindings", "--list-imports").stdout.split()
        self.assertEqual([os.path.basename(p) for p in imports], ["a.bindings", "b.bindings"])

    def test_imported_classes_are_known_types_and_bases(self):
        self.write("a.bindings", PART_A)
        self.write("b.bindings", PART_B)
        b = self.run_on("b.bindings", "--out-dir", self.out)
        self.assertEqual(b.returncode, 0, b.stderr)
        code = self.unit("""
            import a.bindings
            class Holder  engine=cocos2d::Holder  base=cc.Base  ref  header=h.h
              getLeaf  Leaf* getLeaf()
            entry
              Base Holder Mid Leaf
            """.replace("import a.bindings", "import b.bindings"))
        self.assertIn('object_to_luaval(L, "cc.Leaf", ret);', code)
        self.assertIn('"Holder", "cc.Holder", "cc.Base",', code)

    def test_another_modules_description_lends_its_classes(self):
        # A ccui description imports the core one: its classes are bases and
        # parameter types there, neither generated nor registered again.
        self.write("core/nodes.bindings", """\
            module cc
            binding-prefix cocos2dx
            registrar-prefix core
            namespace cocos2d
            class Node  engine=cocos2d::Node  ref  header=n.h
              getTag  int getTag()
            """)
        self.write("ui/ui.bindings", """\
            module ccui
            binding-prefix cocos2dx_ui
            registrar-prefix ui
            namespace cocos2d
            import ../core/nodes.bindings
            object cocos2d::Renderer  plain  header=r.h
            object cocos2d::Camera  lua=cc.Camera  ref  header=c.h
            class Widget  engine=cocos2d::Widget  base=cc.Node  ref  header=w.h
              addTo        void addTo(Node* parent)
              getRenderer  Renderer* getRenderer()
              getCamera    Camera* getCamera()
            """)
        result = self.run_on("ui/ui.bindings", "--out-dir", self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        code = ""
        for name in sorted(os.listdir(self.out)):
            with open(os.path.join(self.out, name)) as f:
                code += f.read()
        # An object argument names its binding: a freed object raises with it.
        self.assertIn('readObject(L, 2, "cc.Node", &arg0, "lua_cocos2dx_ui_Widget_addTo")', code)
        self.assertIn('"Widget", "ccui.Widget", "cc.Node",', code)
        # Object lines: the Lua name is the module's table and the C++ name unless lua= says otherwise.
        self.assertIn('object_to_luaval(L, "ccui.Renderer", ret);', code)
        self.assertIn('object_to_luaval(L, "cc.Camera", ret);', code)
        self.assertNotIn("lua_cocos2dx_Node_getTag", code)
        self.assertNotIn("lua_core_register_Node", code)

    def test_object_line_faults(self):
        self.refused("""
            object cocos2d::Sprite  ref  header=s.h
            class Sprite  engine=cocos2d::Sprite  ref  header=s.h
            """, "object cocos2d::Sprite: the class line on line 7 declares it already", 6)
        self.write("types.bindings", "object cocos2d::Loose  ref  header=l.h\n")
        result = self.run_on("types.bindings", "--list-outputs")
        self.assertEqual(result.returncode, 1)
        self.assertIn("types.bindings:1: error: an object type needs lua=<Lua class> (or a 'module' line before it)",
                      result.stderr)

    def test_entry_faults(self):
        self.write("a.bindings", PART_A)
        self.write("b.bindings", PART_B)
        rows = [
            ("entry\n  Base Mid Leaf Nobody\n",
             "the entry names Nobody, which neither this description nor an imported one of module cc "
             "(registrar-prefix core) defines", 8),
            ("entry\n  Base Leaf Mid\n", "the entry registers cc.Leaf before its base cc.Mid", 8),
            ("entry\n  Base Mid\n", "the entry leaves out cc.Leaf (", 7),
            ("entry\n  Base Mid\n  Leaf Base\n", "Base stands twice in the entry (first on line 8)", 9),
            ("entry\n", "the entry names no class (write 'entry none' for a description whose entry is "
                        "elsewhere)", 7),
            ("entry all\n", "'entry' stands alone (its classes follow, indented) or reads 'entry none', "
                            "not 'entry all'", 7),
            ("class Solo  engine=cocos2d::Solo  ref  header=s.h\n",
             "a.bindings brings classes that also register into lua_core_register_all (cc.Base ...): list the "
             "module's classes in order under an 'entry' line", 5),
        ]
        for body, message, line in rows:
            with self.subTest(message=message):
                self.refused("import a.bindings\nimport b.bindings\n" + body, message, line)

    def test_import_faults(self):
        self.write("loop/x.bindings", "import y.bindings\n")
        self.write("loop/y.bindings", "import x.bindings\n")
        self.refused("import missing.bindings\n", "cannot import '", 5)
        result = self.generate("import loop/x.bindings\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("y.bindings:1: error: import cycle: x.bindings -> y.bindings -> x.bindings", result.stderr)
        self.refused("class Node  engine=cocos2d::Node  ref  header=n.h\nimport a.bindings\n",
                     "imports come before the first class", 6)


@unittest.skipUnless(os.environ.get("BINDGEN_CXX"), "needs BINDGEN_CXX and BINDGEN_CXX_FLAGS (set by ctest)")
class CompileTimeRefusals(Generator):
    """What only the compiler can tell, refused with the description's place."""

    def compiled(self, body):
        self.write("box.h", """\
            #include "engine/base/Ref.h"
            namespace cocos2d {
            class Box;                         // declared, never defined
            class Crate { public: int getSize() { return 1; } };
            }
            """)
        units = sorted(os.path.join(self.out, n) for n in self.generated(body) if n[-5].isdigit())
        command = [os.environ["BINDGEN_CXX"], *os.environ.get("BINDGEN_CXX_FLAGS", "").split(), "-fsyntax-only",
                   "-I", self.dir.name, "-I", self.out, *units]
        return subprocess.run(command, capture_output=True, text=True)

    def test_engine_class_that_is_not_a_complete_type(self):
        result = self.compiled("""
            class Box  engine=cocos2d::Box  plain  header=box.h
              getSize  int getSize()
            """)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("static assertion failed: test.bindings:6: class Box names cocos2d::Box, which is not a "
                      "complete type after its header=box.h", result.stderr)

    def test_ref_or_plain_word_that_is_wrong(self):
        result = self.compiled("""
            class Crate  engine=cocos2d::Crate  ref  header=box.h
              getSize  int getSize()
            """)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("static assertion failed: test.bindings:6: the description says cocos2d::Crate derives "
                      "from cocos2d::Ref", result.stderr)
        self.assertNotIn("not a complete type", result.stderr)

    def test_every_record_of_the_shared_description_converts_both_ways(self):
        """Each value line of src/bindings/values.bindings names a reader and
        a writer that the Lua host or its conversions= header declares, for a
        complete record type."""
        sys.path.insert(0, os.path.dirname(BINDGEN))
        from description import parse
        values = os.path.join(HERE, "..", "..", "src", "bindings", "values.bindings")
        records = [t for t in parse(values).types if t.kind == "value"]
        self.assertGreater(len(records), 20)
        declarations, methods = [], []
        for n, record in enumerate(records):
            if record.reader:
                declarations.append(f"void set{n}(const {record.cpp}& value);")
                methods.append(f"  set{n}  void set{n}(const {record.cpp}& value)")
            if record.writer:
                declarations.append(f"{record.cpp} get{n}();")
                methods.append(f"  get{n}  {record.cpp} get{n}()")
        # The holder names the records, so it includes their engine headers.
        headers = sorted({record.header for record in records if record.header})
        self.write("holder.h", "".join(f"#include \"{h}\"\n" for h in ["engine/base/Ref.h"] + headers)
                   + "struct Holder : cocos2d::Ref {\n" + "\n".join(declarations) + "\n};\n")
        shutil.copy(values, os.path.join(self.dir.name, "values.bindings"))
        result = self.compiled("import values.bindings\nclass Holder  engine=Holder  ref  header=holder.h\n"
                               + "\n".join(methods) + "\n")
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])

    def test_compiler_errors_name_the_description_line_of_the_engine_call(self):
        self.write("crate.h", """\
            struct lua_State;
            namespace cocos2d {
            struct Weight {};
            bool read_weight(lua_State* L, int index, Weight* out);
            class Crate {
            public:
                explicit Crate(int size) {}
                void setSize(int size) {}
                void fill(int count) {}
                void fill(const char* name, int count) {}
                Weight getWeight() { return {}; }
                static Crate* make() { return nullptr; }
            };
            }
            """)
        result = self.compiled("""
            value cocos2d::Weight  read=read_weight  write=write_weihgt  header=crate.h
            class Crate  engine=cocos2d::Crate  plain  header=crate.h
              new        Crate(int size, int depth)
              setSize    void setSzie(int size)
              fill
                  void fill(int count)
                  void fil(const char* name, int count)
              getWeight  Weight getWeight()
              make       static Crate* mkae()
            """)
        self.assertNotEqual(result.returncode, 0)
        description = re.escape(os.path.join(self.dir.name, "test.bindings"))
        faults = [(8, "no matching function"), (9, "setSzie"), (12, "fil"), (14, "mkae")]
        for line, name in faults:
            self.assertRegex(result.stderr, f"(?m)^{description}:{line}:\\d+: error: .*{name}", name)
        self.assertEqual(len(re.findall(f"(?m)^{description}:\\d+:\\d+: error:", result.stderr)), len(faults),
                         result.stderr)
        # A fault after an engine call is reported at its own line of the unit.
        unit = os.path.join(self.out, "test_bindings_1.cpp")
        with open(unit) as f:
            writer_line = next(n for n, text in enumerate(f, start=1) if "write_weihgt(" in text)
        self.assertRegex(result.stderr, f"(?m)^{re.escape(unit)}:{writer_line}:\\d+: error: .*write_weihgt")

    def test_filed_handler_types_compile_and_a_misspelt_one_names_its_description_line(self):
        self.write("owner.h", """\
            #include "engine/base/Ref.h"
            #include "script/ScriptHandlerMgr.h"
            namespace cocos2d {
            class Owner : public Ref {};
            inline handler_type ownerEvent(int n) { return n == 0 ? handler_type::NODE : handler_type::KEYPAD; }
            }
            """)
        body = """
            handler-map good     SCROLLVIEW_SCROLL+n
            handler-map table    0=NODE 1=KEYPAD else=NODE
            handler-map called   function=cocos2d::ownerEvent  header=owner.h
            handler-map bad      SCROLLVIEW_SCROL+n
            class Owner  engine=cocos2d::Owner  ref  header=owner.h
              a  file-handler NODE
              b  remove-handler MENU_CLICKED
              c  file-handler good(int)
              d  remove-handler table(int)
              e  file-handler called(int)
              f  file-handler NOD
              g  file-handler bad(int)
            """
        result = self.compiled(body)
        self.assertNotEqual(result.returncode, 0)
        description = re.escape(os.path.join(self.dir.name, "test.bindings"))
        faults = [(9, "SCROLLVIEW_SCROL"), (16, "NOD")]
        for line, name in faults:
            self.assertRegex(result.stderr, f"(?m)^{description}:{line}:\\d+: error: .*{name}", name)
        self.assertEqual(len(re.findall(f"(?m)^{description}:\\d+:\\d+: error:", result.stderr)), len(faults),
                         result.stderr)
        self.assertEqual(len(re.findall("(?m)error:", result.stderr)), len(faults), result.stderr)

    def test_complete_plain_class_compiles(self):
        result = self.compiled("""
            class Crate  engine=cocos2d::Crate  plain  header=box.h
              getSize  int getSize()
            """)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
