#!/usr/bin/env python3
"""Runs the layer check over small source trees made in a temp folder."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "..", "tools", "layers", "check_layers.py")

# Headers every planted tree has, so that includes of them resolve.
BASE_TREE = {
    "engine/math/Vec2.h": "#pragma once\n",
    "engine/base/Ref.h": '#include "engine/math/Vec2.h"\n',
    "engine/2d/Node.h": '#include "engine/base/Ref.h"\n',
    "engine/3d/AABB.h": "\n",
    "engine/ui/Widget.h": '#include "engine/2d/Node.h"\n',
    "engine/particle/P.h": "\n",
    "engine/cocostudio/R.h": "\n",
    "engine/cocos2d.h": '#include "engine/2d/Node.h"\n#include "engine/ui/Widget.h"\n',
    "encoding/Hex.h": "\n",
    "platform/window/Window.h": "\n",
    "script/LuaStack.h": "\n",
    "game/Net.h": "\n",
    "gestures/Layer.h": "\n",
    "shell/AppDelegate.h": "\n",
    "files/AtomicFileWrite.h": "\n",
    "curl/Curl.h": "\n",
}


def run_checker(root, *extra):
    result = subprocess.run([sys.executable, CHECKER, root, *extra],
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stderr


class CheckLayersTest(unittest.TestCase):
    def make_tree(self, files):
        root = tempfile.mkdtemp(prefix="layers_")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", root]))
        for rel, text in {**BASE_TREE, **files}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    def test_clean_tree_passes_and_writes_the_stamp(self):
        root = self.make_tree({
            "engine/2d/Node.cpp": '#include "Node.h"\n#include <vector>\n#include "generated/x_auto.h"\n'
                                  "void f() { Director::getInstance(); }\n",
            "engine/ui/Widget.cpp": '#include "../2d/Node.h"\n#include "engine/ui/Widget.h"\n',
            "engine/cocostudio/Reader.cpp": '#include "engine/ui/Widget.h"\n',
            "platform/window/Window.cpp": '#include "Window.h"\n#include "engine/2d/Node.h"\n',
            "game/Net.cpp": '#include "engine/cocos2d.h"\n#include "../script/LuaStack.h"\n',
            "shell/main.cpp": '#include "gestures/Layer.h"\n#include "platform/window/Window.h"\n',
            "engine/base/Data.cpp": '#include "files/AtomicFileWrite.h"\n',
            "launcher/Inet.cpp": '#include "files/AtomicFileWrite.h"\n#include "curl/Curl.h"\n'
                                 '#include "encoding/Hex.h"\n',
        })
        stamp = os.path.join(root, "ok.stamp")
        code, err = run_checker(root, "--stamp", stamp)
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(stamp))

    def test_crossings_fail_naming_file_and_line(self):
        cases = [
            # (file, text, expected message part)
            ("engine/base/Ref.cpp", '// x\n#include "engine/2d/Node.h"\n',
             "engine/base/Ref.cpp:2: 'engine/base' includes 'engine/2d/Node.h' of 'engine/2d'"),
            ("engine/2d/Camera.cpp", '#include "engine/3d/AABB.h"\n', "'engine/2d' includes 'engine/3d/AABB.h'"),
            ("engine/ui/Layout.cpp", '#include "engine/particle/P.h"\n', "'engine/ui' includes 'engine/particle/P.h'"),
            ("engine/extension/A.cpp", '#include "engine/cocostudio/R.h"\n',
             "'engine/extension' includes 'engine/cocostudio/R.h'"),
            ("engine/network/Http.h", "#  include <engine/ui/Widget.h>\n", "'engine/network' includes 'engine/ui/Widget.h'"),
            # The umbrella header is above every module.
            ("engine/ui/Button.cpp", '#include "engine/cocos2d.h"\n',
             "'engine/ui' includes 'engine/cocos2d.h' of 'engine/cocos2d.h'"),
            # A relative include is resolved as the compiler resolves it.
            ("engine/base/Event.cpp", '#include "../2d/Node.h"\n', "'engine/base' includes 'engine/2d/Node.h'"),
            ("engine/2d/Scene.cpp", '#include "../../shell/AppDelegate.h"\n', "'engine/2d' includes 'shell/AppDelegate.h'"),
            # Layers above the engine, named from inside it.
            ("engine/2d/Sprite.cpp", '#include "shell/AppDelegate.h"\n', "'engine/2d' includes 'shell/AppDelegate.h'"),
            ("engine/audio/Sound.cpp", '#include "game/Net.h"\n', "'engine/audio' includes 'game/Net.h'"),
            ("engine/renderer/GL.cpp", '#include "platform/window/Window.h"\n',
             "'engine/renderer' includes 'platform/window/Window.h' of 'platform'"),
            # Layers above the engine, among themselves.
            ("script/LuaEngine.cpp", '#include "game/Net.h"\n', "'script' includes 'game/Net.h'"),
            ("gestures/Layer.cpp", '#include "shell/AppDelegate.h"\n', "'gestures' includes 'shell/AppDelegate.h'"),
            ("encoding/Hex.cpp", '#include "engine/base/Ref.h"\n', "'encoding' includes 'engine/base/Ref.h'"),
            ("files/Atomic.cpp", '#include "encoding/Hex.h"\n', "'files' includes 'encoding/Hex.h'"),
            ("files/Atomic.cpp", '#include "engine/base/Ref.h"\n', "'files' includes 'engine/base/Ref.h'"),
            # Wendrel links no engine: below its layer, only what it links.
            ("launcher/Inet.cpp", '#include "engine/base/Ref.h"\n',
             "launcher/Inet.cpp:1: 'launcher' includes 'engine/base/Ref.h' of 'engine/base', which its program"),
            ("launcher/Inet.h", '#include "engine/cocos2d.h"\n', "'launcher' includes 'engine/cocos2d.h'"),
            ("launcher/Inet.cpp", '#include "../platform/window/Window.h"\n',
             "'launcher' includes 'platform/window/Window.h' of 'platform', which its program"),
            ("engine/renderer/T.cpp", "\n\nint s = Director :: getInstance()->x;\n",
             "engine/renderer/T.cpp:3: Director::getInstance() called in 'engine/renderer'"),
            # GL is called by name only in the renderer and the gl Lua module.
            ("engine/platform/GLView.cpp", "void f()\n{\n    glViewport(0, 0, 1, 1);\n}\n",
             "engine/platform/GLView.cpp:3: 'glViewport' calls GL outside the renderer"),
            ("platform/window/Sdl.cpp", 'const char* s = "x"; glFlush ();\n',
             "platform/window/Sdl.cpp:1: 'glFlush' calls GL outside the renderer"),
            ("engine/2d/Grid.cpp", '/* glClear(0) */\nint e =\n  glGetError();\n',
             "engine/2d/Grid.cpp:3: 'glGetError' calls GL outside the renderer"),
            ("bindings/core/Extras.cpp", 'auto s = R"(\n)"; int x = glIsEnabled(1);\n',
             "bindings/core/Extras.cpp:2: 'glIsEnabled' calls GL outside the renderer"),
            # Any use of a GL or EGL name counts, not only a call written plainly.
            ("engine/2d/Planted.cpp", "void f() { epoxy_glClear(0); }\n",
             "engine/2d/Planted.cpp:1: 'epoxy_glClear' calls GL or EGL outside"),
            ("engine/2d/Planted.cpp", "void f()\n{\n    (glClear)(0);\n}\n",
             "engine/2d/Planted.cpp:3: 'glClear' calls GL outside the renderer"),
            ("engine/2d/Planted.cpp", "auto clear = &glClear;\n", "Planted.cpp:1: 'glClear' calls GL outside"),
            ("engine/2d/Planted.cpp", "auto clear = &epoxy_glClear;\n", "Planted.cpp:1: 'epoxy_glClear' calls GL"),
            ("engine/2d/Planted.cpp", "int m = GL_TRIANGLES;\n", "Planted.cpp:1: 'GL_TRIANGLES' names GL outside"),
            ("engine/3d/Planted.h", "struct S { GLenum mode; };\n", "Planted.h:1: 'GLenum' names GL outside"),
            ("engine/2d/Planted.cpp", "unsigned f(GLuint name);\n", "Planted.cpp:1: 'GLuint' names GL outside"),
            ("engine/2d/Planted.cpp", "GLfloat x; GLsizei n; GLbitfield b;\n", "'GLsizei' names GL outside"),
            ("engine/platform/Planted.cpp", "EGLDisplay d;\n", "Planted.cpp:1: 'EGLDisplay' names EGL outside"),
            ("engine/platform/Planted.cpp", "auto d = eglGetDisplay(0);\n", "'eglGetDisplay' calls EGL outside"),
            ("engine/platform/Planted.cpp", "int a[] = {EGL_NONE};\n", "'EGL_NONE' names EGL outside"),
            ("engine/platform/Planted.cpp", "auto f = &eglGetDisplay;\n", "'eglGetDisplay' calls EGL outside"),
            ("engine/2d/Planted.cpp", "#include <epoxy/gl.h>\n", "Planted.cpp:1: includes <epoxy/gl.h>, GL outside"),
            ("engine/2d/Planted.cpp", '#include "epoxy/gl.h"\n', "includes <epoxy/gl.h>, GL outside"),
            ("engine/2d/Planted.cpp", "#include <GL/gl.h>\n", "includes <GL/gl.h>, GL outside"),
            ("engine/2d/Planted.cpp", "#include <GLES2/gl2.h>\n", "includes <GLES2/gl2.h>, GL outside"),
            ("engine/2d/Planted.cpp", "#include <GLES3/gl3.h>\n", "includes <GLES3/gl3.h>, GL outside"),
            ("engine/2d/Planted.cpp", "#include <EGL/egl.h>\n", "includes <EGL/egl.h>, EGL outside"),
            ("engine/2d/Planted.cpp", "#include <epoxy/egl.h>\n", "includes <epoxy/egl.h>, EGL outside"),
            ("engine/2d/Planted.cpp", "#include <KHR/khrplatform.h>\n", "includes <KHR/khrplatform.h>, GL or EGL"),
            # A header is never a home: what includes it would see the API.
            ("engine/renderer/Planted.h", "#include <epoxy/gl.h>\n", "Planted.h:1: includes <epoxy/gl.h>, GL"),
            ("engine/renderer/Planted.h", "void bind(GLuint name);\n", "Planted.h:1: 'GLuint' names GL"),
            ("bindings/gl/Planted.h", "inline void f() { glFlush(); }\n", "Planted.h:1: 'glFlush' calls GL"),
            ("engine/platform/GLContext.h", "EGLContext c;\n", "GLContext.h:1: 'EGLContext' names EGL"),
            # Each API has its own home.
            ("engine/platform/GLContext.cpp", "#include <epoxy/gl.h>\n", "includes <epoxy/gl.h>, GL outside"),
            ("engine/platform/GLContext.cpp", "void f() { glFinish(); }\n", "'glFinish' calls GL outside"),
            ("engine/renderer/Planted.cpp", "#include <EGL/egl.h>\n", "includes <EGL/egl.h>, EGL outside"),
            ("engine/renderer/Planted.cpp", "auto c = eglGetCurrentContext();\n", "'eglGetCurrentContext' calls EGL"),
            # Binding descriptions write the engine's types; GL's belong to the gl module's.
            ("bindings/core/textures.bindings", "class T\n  getName  GLuint getName() const\n",
             "textures.bindings:2: 'GLuint' names GL in a binding description outside bindings/gl"),
            ("bindings/core/programs.bindings", "  m  void m(int a, GLenum b = GL_ONE)  # GLint\n",
             "programs.bindings:1: 'GLenum' names GL in a binding description"),
            ("bindings/core/programs.bindings", "  m  void m(int a, GLenum b = GL_ONE)\n",
             "programs.bindings:1: 'GL_ONE' names GL in a binding description"),
            ("bindings/core/nodes.bindings", "  set  void set(GLProgram* glProgram)\n",
             "nodes.bindings:1: 'glProgram' names GL in a binding description"),
            ("extensions/nanovg/nanovg.bindings", "  f  void f(EGLint a)\n",
             "nanovg.bindings:1: 'EGLint' names EGL in a binding description"),
            ("bindings/game/game.bindings", "  f  void f(int glue = epoxy_x)\n",
             "game.bindings:1: 'epoxy_x' names GL or EGL in a binding description"),
            ("engine/gadgets/G.cpp", "\n", "'engine/gadgets/G.cpp' has no place"),
            ("tools/T.cpp", "\n", "'tools/T.cpp' has no place"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel=rel):
                root = self.make_tree({rel: text})
                stamp = os.path.join(root, "ok.stamp")
                code, err = run_checker(root, "--stamp", stamp)
                self.assertEqual(code, 1, err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(stamp))

    def test_comments_and_strings_hide_nothing_and_report_nothing(self):
        root = self.make_tree({
            "engine/base/A.cpp": '/* #include "engine/2d/Node.h" */\n'
                                 '// Director::getInstance()\n'
                                 'const char* p = "a/*b";\n'
                                 '#include "engine/2d/Node.h"\n',
        })
        code, err = run_checker(root)
        self.assertEqual(code, 1, err)
        self.assertEqual(err.count("includes 'engine/2d/Node.h'"), 1, err)
        self.assertIn("engine/base/A.cpp:4:", err)
        self.assertNotIn("getInstance", err)


    def test_gl_by_name_passes_in_its_homes_and_outside_code(self):
        root = self.make_tree({
            "engine/renderer/GLDevice.cpp": "void f() { glClear(0); glFinish(); }\n",
            "bindings/gl/GLNode.cpp": "void g() { glDrawArrays(0, 0, 3); }\n",
            "bindings/gl/lua_opengl.cpp": "int h() { return glGetError(); }\n",
            "engine/platform/GLContext.cpp":
                "// glFlush() is the renderer's\n"
                "/* glFinish(); */\n"
                'const char* a = "glClear(0)";\n'
                "const char b = '(';\n"
                'const char* c = R"lua(\nglClear(0)\n)lua";\n'
                "bool d = eglMakeCurrent(0) && getGLContext() && myglFoo(1) && glx(2) && gl.clear(3);\n"
                "int gl_count = 1'000;\n",
        })
        code, err = run_checker(root)
        self.assertEqual(code, 0, err)

    def test_every_form_passes_in_its_home_and_engine_names_pass_anywhere(self):
        root = self.make_tree({
            "engine/renderer/GLDevice.cpp": "#include <epoxy/gl.h>\n#include <KHR/khrplatform.h>\n"
                                            "GLenum m = GL_TRIANGLES; GLuint n; auto c = &glClear;\n"
                                            "void f() { (glClear)(0); epoxy_glFinish(); }\n",
            "bindings/gl/lua_opengl.cpp": "#include <GLES2/gl2.h>\nGLfloat x = GL_ONE; auto p = &glFlush;\n",
            "engine/platform/GLContext.cpp": "#include <epoxy/egl.h>\nEGLDisplay d = eglGetDisplay(0);\n"
                                             "EGLint a[] = {EGL_NONE}; EGLContext c; bool e = epoxy_has_egl();\n",
            "engine/2d/Node.cpp": "GLProgram* p; GLView* v; GLViewImpl* i; GLProgramState* s; GLNode* g;\n"
                                  "GLContextAttrs attrs; void f() { GL::device().flush(); GL::bindTexture2D(0); }\n"
                                  "HeadlessGLContext* h; int GLX = 0; int glx = 0; int gl_name = 0;\n",
            "engine/renderer/Renderer.h": "struct R { GLProgram* program; unsigned int name; };\n",
        })
        code, err = run_checker(root)
        self.assertEqual(code, 0, err)

    def test_descriptions_name_gl_only_in_the_gl_module_comments_and_quotes_aside(self):
        root = self.make_tree({
            "bindings/gl/gl.bindings": "class GLNode\n  f  void f(GLenum mode, GLuint name = GL_ZERO)\n"
                                       "  g  manual  # glClear is written by hand\n",
            "bindings/core/programs.bindings": "# GLint locations are ints here\n"
                                               "class GLProgram  engine=cocos2d::GLProgram\n"
                                               "  getName  unsigned int getName() const  # was GLuint\n"
                                               "  use  void use()  error=\"'glUseProgram' # GLint\"\n"
                                               "  set  void set(GLProgramState* state, GLContextAttrs& attrs)\n",
            # Not a description: its names are its own business.
            "bindings/core/notes.txt": "GLuint glClear\n",
        })
        code, err = run_checker(root)
        self.assertEqual(code, 0, err)

    def test_bindings_read_objects_only_through_the_binding_runtime(self):
        cases = [
            ("bindings/ui/Manual.cpp", "int f(lua_State* L)\n{\n    auto* o = tolua_tousertype(L, 1, nullptr);\n}\n",
             "bindings/ui/Manual.cpp:3: 'tolua_tousertype' reads an object from Lua by itself"),
            ("extensions/x/X.cpp", "void* o; tolua_tousertype_checked(L, 2, \"cc.Node\", &o, &e);\n",
             "extensions/x/X.cpp:1: 'tolua_tousertype_checked' reads an object"),
            ("gestures/G.h", "\n#define READ luaval_to_object(L, 2, t, &o)\n", "gestures/G.h:2: 'luaval_to_object' reads"),
            ("bindings/core/Touch.cpp", "auto* n = binding_support::receiverOrNull<Node>(L, \"cc.Node\");\n",
             "bindings/core/Touch.cpp:1: 'receiverOrNull' reads"),
        ]
        for rel, text, expected in cases:
            code, err = run_checker(self.make_tree({rel: text}))
            self.assertEqual(code, 1, rel)
            self.assertIn(expected, err)
        # The runtime itself, the cast, comments and texts may name them.
        root = self.make_tree({
            "script/BindingSupport.h": "inline void* r(lua_State* L) { return tolua_tousertype(L, 1, nullptr); }\n",
            "bindings/core/lua_cocos2dx_deprecated_extras.cpp": "void* o = tolua_tousertype(L, 1, nullptr);\n",
            "bindings/ui/Manual.cpp": "// not tolua_tousertype: readObject\nconst char* s = \"luaval_to_object\";\n",
        })
        code, err = run_checker(root)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
