"""C++ types of a description and how each crosses the Lua boundary.

A parameter type needs a reader (Lua value -> C++ value), a result type a
writer (C++ value -> one pushed Lua value). The readers and writers are the
Lua host's conversions; a type with neither is refused.
"""

import re
from dataclasses import dataclass
from typing import Optional

NUMBER_PUSH = "tolua_pushnumber(L, static_cast<lua_Number>({r}))"


@dataclass
class Conversion:
    kind: str                        # value, object, vector, map, callback, enum, opaque
    storage: str = ""                # C++ type a parameter is read into
    read: Optional[str] = None       # bool expression; {i} stack index, {v} variable
    push: Optional[str] = None       # statement pushing {r}
    arg: str = "{v}"                 # what the engine receives
    header: Optional[str] = None
    lua_type: Optional[str] = None   # object types
    refcounted: bool = False
    cpp: str = ""                    # the qualified C++ type it stands for


def _value(storage, reader, writer, arg="{v}", header=None):
    read = f"{reader}(L, {{i}}, &{{v}})" if reader else None
    push = f"{writer}(L, {{r}})" if writer else None
    return Conversion("value", storage, read, push, arg, header, cpp=storage)


def _number(storage, rule=None, arg="{v}"):
    """A number read inline (binding_support::readNumber), narrowed by a rule
    of cocos2d::lua_number_rules."""
    rule_arg = f", cocos2d::lua_number_rules::{rule}" if rule else ""
    return Conversion("value", storage, f"binding_support::readNumber(L, {{i}}, &{{v}}{rule_arg})", NUMBER_PUSH,
                      arg, cpp=storage)


def _builtin_values():
    table = {
        "bool": Conversion("value", "bool", "binding_support::readBoolean(L, {i}, &{v})",
                           "tolua_pushboolean(L, {r})", cpp="bool"),
        "float": _number("float", "toFloat"),
        "double": _number("double"),
        "int": _number("int", "toInt32"),
        "short": _number("int", "toInt32", "static_cast<short>({v})"),
        "long": _number("long", "toInt32"),
        "unsigned int": _number("unsigned int", "toUint32"),
        "unsigned short": _number("unsigned short", "toUshort"),
        # Opacity and colour bytes: the low 8 bits of the number.
        "unsigned char": _number("uint16_t", "toByte", "static_cast<unsigned char>({v})"),
        "ssize_t": _number("ssize_t", "toInt32"),
        "std::string": Conversion("value", "std::string", "luaval_to_std_string(L, {i}, &{v})",
                                  "tolua_pushstring(L, {r}.c_str())", cpp="std::string"),
        "char*": Conversion("value", "std::string", "luaval_to_std_string(L, {i}, &{v})",
                            "binding_support::pushCString(L, {r})", "{v}.c_str()", cpp="const char*"),
        "Vec2": _value("cocos2d::Vec2", "luaval_to_vec2", "vec2_to_luaval"),
        "Vec3": _value("cocos2d::Vec3", "luaval_to_vec3", "vec3_to_luaval"),
        "Vec4": _value("cocos2d::Vec4", "luaval_to_vec4", "vec4_to_luaval"),
        "Quaternion": _value("cocos2d::Quaternion", "luaval_to_quaternion", "quaternion_to_luaval"),
        "Size": _value("cocos2d::Size", "luaval_to_size", "size_to_luaval"),
        "Rect": _value("cocos2d::Rect", "luaval_to_rect", "rect_to_luaval"),
        "Color3B": _value("cocos2d::Color3B", "luaval_to_color3b", "color3b_to_luaval"),
        "Color4B": _value("cocos2d::Color4B", "luaval_to_color4b", "color4b_to_luaval"),
        "Color4F": _value("cocos2d::Color4F", "luaval_to_color4f", "color4f_to_luaval"),
        "BlendFunc": _value("cocos2d::BlendFunc", "luaval_to_blendfunc", "blendfunc_to_luaval"),
        "Mat4": _value("cocos2d::Mat4", "luaval_to_mat4", "mat4_to_luaval"),
        "AffineTransform": _value("cocos2d::AffineTransform", "luaval_to_affinetransform",
                                  "affinetransform_to_luaval"),
        "FontDefinition": _value("cocos2d::FontDefinition", "luaval_to_fontdefinition", "fontdefinition_to_luaval"),
        "TTFConfig": _value("cocos2d::TTFConfig", "luaval_to_ttfconfig", "ttfconfig_to_luaval",
                            header="engine/2d/TTFConfig.h"),
        "PhysicsMaterial": _value("cocos2d::PhysicsMaterial", "luaval_to_physics_material",
                                  "physics_material_to_luaval", header="engine/physics/PhysicsShape.h"),
        "Value": _value("cocos2d::Value", "luaval_to_ccvalue", "ccvalue_to_luaval"),
        "ValueMap": _value("cocos2d::ValueMap", "luaval_to_ccvaluemap", "ccvaluemap_to_luaval"),
        "ValueMapIntKey": _value("cocos2d::ValueMapIntKey", "luaval_to_ccvaluemapintkey",
                                 "ccvaluemapintkey_to_luaval"),
        "ValueVector": _value("cocos2d::ValueVector", "luaval_to_ccvaluevector", "ccvaluevector_to_luaval"),
        "std::vector<std::string>": _value("std::vector<std::string>", "luaval_to_std_vector_string",
                                           "std_vector_string_to_luaval"),
        "std::vector<int>": _value("std::vector<int>", "luaval_to_std_vector_int", None),
        "std::vector<float>": _value("std::vector<float>", "luaval_to_std_vector_float", None),
    }
    synonyms = {
        "int32_t": "int", "GLint": "int", "GLsizei": "int",
        "unsigned": "unsigned int", "uint32_t": "unsigned int", "GLenum": "unsigned int",
        "GLuint": "unsigned int", "GLbitfield": "unsigned int",
        "uint16_t": "unsigned short", "GLushort": "unsigned short",
        "uint8_t": "unsigned char", "GLubyte": "unsigned char",
        "GLfloat": "float", "_ttfConfig": "TTFConfig",
    }
    for name, target in synonyms.items():
        table[name] = table[target]
    return table


BUILTIN = _builtin_values()


def value_type(text):
    """The type without its outer const and reference: what a variable or an
    empty argument of it is declared as. Inner ones stay, so that
    `const std::function<void(const Foo&)>&` keeps its own signature."""
    text = text.strip()
    if text.startswith("const "):
        text = text[len("const "):].strip()
    if text.endswith("&"):
        text = text[:-1].strip()
    if text.endswith(" const"):
        text = text[:-len(" const")].strip()
    return text


def canonical(text):
    """The type without const, references and redundant blanks."""
    text = re.sub(r"\bconst\b", " ", text)
    text = text.replace("&", " ")
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s*([*<>,():])\s*", r"\1", text)
    return text


class TypeError_(Exception):
    pass


class TypeTable:
    """The types one description can use: built-in values, the classes it
    registers, and what its type lines declare."""

    def __init__(self, module):
        self.namespaces = sorted(module.namespaces, key=len, reverse=True)
        self.objects = {}      # short or qualified name -> Conversion
        self.short_names = {}  # short name -> set of qualified names
        self.declared = {}     # canonical name -> Conversion (enum, callback, opaque)
        self.aliases = {}
        for decl in module.types:
            if decl.kind == "object":
                self._add_object(decl.cpp, decl.lua_type, decl.refcounted, decl.header)
            elif decl.kind == "enum":
                self.declared[self.strip_namespaces(canonical(decl.cpp))] = Conversion(
                    "enum", "int", "binding_support::readNumber(L, {i}, &{v}, cocos2d::lua_number_rules::toInt32)",
                    f"tolua_pushnumber(L, static_cast<lua_Number>(static_cast<int>({{r}})))",
                    f"static_cast<{decl.cpp}>({{v}})", decl.header, cpp=decl.cpp)
            elif decl.kind == "callback":
                self.declared[self.strip_namespaces(canonical(decl.cpp))] = self._callback(value_type(decl.cpp))
            elif decl.kind == "opaque":
                # The engine is called all the same; its result has no Lua form.
                self.declared[self.strip_namespaces(canonical(decl.cpp))] = Conversion(
                    "opaque", value_type(decl.cpp), "false",
                    "static_cast<void>({r}), lua_pushnil(L)", cpp=decl.cpp)
            elif decl.kind == "alias":
                self.aliases[self.strip_namespaces(canonical(decl.cpp))] = decl.target
        for cls in module.classes:
            self._add_object(cls.engine, cls.lua_type, cls.refcounted, cls.header)

    def _add_object(self, cpp, lua_type, refcounted, header):
        conversion = Conversion("object", cpp + "*", f'binding_support::readObject(L, {{i}}, "{lua_type}", &{{v}})',
                                f'object_to_luaval(L, "{lua_type}", {{r}})', "{v}", header, lua_type, refcounted,
                                cpp=cpp)
        qualified = canonical(cpp)
        self.objects[qualified] = conversion
        self.objects[self.strip_namespaces(qualified)] = conversion
        short = qualified.split("::")[-1]
        self.short_names.setdefault(short, set()).add(qualified)

    @staticmethod
    def _callback(cpp):
        return Conversion("callback", "", None, None, f"{cpp}()", cpp=cpp)

    def strip_namespaces(self, text):
        for ns in self.namespaces:
            text = re.sub(r"(?<![\w:])" + re.escape(ns) + "::", "", text)
        return text

    def object_named(self, name):
        if name in self.objects:
            found = self.objects[name]
            short = name.split("::")[-1]
            if "::" not in name and len(self.short_names.get(short, ())) > 1:
                raise TypeError_(f"'{name}' is ambiguous; qualify it")
            return found
        return None

    def resolve(self, written, role, depth=0):
        """The conversion of a parameter ('param') or result ('result') type."""
        if depth > 8:
            raise TypeError_(f"alias loop at '{written}'")
        text = self.strip_namespaces(canonical(written))
        if text in self.aliases:
            return self.resolve(self.aliases[text], role, depth + 1)
        conversion = self._lookup(text, written)
        if conversion is None:
            raise TypeError_(f"cannot convert type '{written}'")
        if role == "param" and conversion.kind != "callback" and conversion.read is None:
            raise TypeError_(f"type '{written}' has no reader from Lua")
        if role == "result" and conversion.push is None:
            raise TypeError_(f"type '{written}' has no writer to Lua")
        return conversion

    def _lookup(self, text, written):
        if text in self.declared:
            return self.declared[text]
        if text.startswith("std::function<"):
            return self._callback(value_type(written))
        if text.endswith("*") and text != "char*":
            return self.object_named(text[:-1])
        vector = re.fullmatch(r"Vector<(.+)\*>", text)
        if vector:
            element = self.object_named(vector.group(1))
            if element is None:
                return None
            storage = f"cocos2d::Vector<{element.cpp}*>"
            return Conversion("vector", storage, "luaval_to_ccvector(L, {i}, &{v})", "ccvector_to_luaval(L, {r})",
                              header=element.header, cpp=storage)
        map_type = re.fullmatch(r"Map<std::string,(.+)\*>", text)
        if map_type:
            element = self.object_named(map_type.group(1))
            if element is None:
                return None
            return Conversion("map", "", None, "ccmap_string_key_to_luaval(L, {r})", header=element.header,
                              cpp=f"cocos2d::Map<std::string, {element.cpp}*>")
        return BUILTIN.get(text)
