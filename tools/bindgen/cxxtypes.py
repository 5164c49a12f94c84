"""C++ types of a description and how each crosses the Lua boundary.

A parameter type needs a reader (Lua value -> C++ value), a result type a
writer (C++ value -> one pushed Lua value). The readers and writers are the
Lua host's conversions; a type with neither is refused.
"""

import re
from dataclasses import dataclass, field
from typing import Optional

NUMBER_PUSH = "tolua_pushnumber(L, static_cast<lua_Number>({r}))"


@dataclass
class Conversion:
    kind: str                        # value, object, vector, map, callback, enum, opaque
    storage: str = ""                # C++ type a parameter is read into
    read: Optional[str] = None       # bool expression; {i} stack index, {v} variable, {f} the binding's C name
    push: Optional[str] = None       # statement pushing {r}
    arg: str = "{v}"                 # what the engine receives
    header: Optional[str] = None
    lua_type: Optional[str] = None   # object types
    refcounted: bool = False
    cpp: str = ""                    # the qualified C++ type it stands for
    record: bool = False             # a value line's record: must be a complete type
    conversions: Optional[str] = None  # the header declaring a value line's reader and writer
    bounded: bool = False            # the read also sets {v}Cut: whether a bound cut the value short
    origin: Optional[tuple] = field(default=None, compare=False)  # (path, line) of the line declaring it


def _value(storage, reader, writer, arg="{v}", header=None):
    read = f"{reader}(L, {{i}}, &{{v}})" if reader else None
    push = f"{writer}(L, {{r}})" if writer else None
    return Conversion("value", storage, read, push, arg, header, cpp=storage)


def _number(storage, rule=None, arg="{v}"):
    """A number read inline (binding_support::readNumber), narrowed by a rule
    of cocos2d::lua_number_rules (or a qualified one)."""
    if rule and "::" not in rule:
        rule = f"cocos2d::lua_number_rules::{rule}"
    rule_arg = f", {rule}" if rule else ""
    return Conversion("value", storage, f"binding_support::readNumber(L, {{i}}, &{{v}}{rule_arg})", NUMBER_PUSH,
                      arg, cpp=storage)


def _boolean(storage="bool", arg="{v}", push="tolua_pushboolean(L, {r})"):
    return Conversion("value", storage, "binding_support::readBoolean(L, {i}, &{v})", push, arg, cpp=storage)


def _builtin_values():
    """Scalars, strings and the standard containers. Engine records (Vec2,
    Size, Color3B ...) are `value` lines of src/bindings/values.bindings."""
    table = {
        "bool": _boolean(),
        "float": _number("float", "toFloat"),
        "double": _number("double"),
        # luaval_to_int32 for int, short and the enumerations.
        "int": _number("int", "toInt32"),
        "short": _number("int", "toInt32", "static_cast<short>({v})"),
        "char": _number("int", "toInt32", "static_cast<char>({v})"),
        "signed char": _number("int", "toInt32", "static_cast<signed char>({v})"),
        # luaval_to_long (also a pointer-sized offset given as a number).
        "long": _number("long", "toInt32"),
        "intptr_t": _number("long", "toInt32", "static_cast<intptr_t>({v})"),
        # luaval_to_uint32 for unsigned int, GL enumerations, names and masks.
        "unsigned int": _number("unsigned int", "toUint32"),
        "unsigned long": _number("unsigned long", "toUint32"),
        "size_t": _number("size_t", "toUint32"),
        # luaval_to_ushort.
        "unsigned short": _number("unsigned short", "toUshort"),
        # luaval_to_uint16: opacity and colour bytes, the low 8 bits.
        "unsigned char": _number("uint16_t", "toByte", "static_cast<unsigned char>({v})"),
        # luaval_to_ssize: counts and indices, the signed 32-bit rule.
        "ssize_t": _number("ssize_t", "toInt32"),
        # 64-bit integers (ids, sizes of files and transfers): truncated
        # toward zero, without the 32-bit limit of the rules above.
        "long long": _number("long long", "binding_support::toInt64"),
        "unsigned long long": _number("unsigned long long", "binding_support::toUint64"),
        "std::string": Conversion("value", "std::string", "luaval_to_std_string(L, {i}, &{v})",
                                  "tolua_pushstring(L, {r}.c_str())", cpp="std::string"),
        "char*": Conversion("value", "std::string", "luaval_to_std_string(L, {i}, &{v})",
                            "binding_support::pushCString(L, {r})", "{v}.c_str()", cpp="const char*"),
        "std::vector<std::string>": _value("std::vector<std::string>", "luaval_to_std_vector_string",
                                           "std_vector_string_to_luaval"),
        "std::vector<int>": _value("std::vector<int>", "luaval_to_std_vector_int", None),
        "std::vector<float>": _value("std::vector<float>", "luaval_to_std_vector_float", None),
        # GLboolean: read as a boolean (nil is false), handed over as 0 or 1.
        "GLboolean": _boolean("bool", "static_cast<unsigned char>({v})", "tolua_pushboolean(L, {r} != 0)"),
    }
    synonyms = {
        "int32_t": "int", "int16_t": "short", "int8_t": "signed char",
        "unsigned": "unsigned int", "uint32_t": "unsigned int", "uint16_t": "unsigned short",
        "uint8_t": "unsigned char", "int64_t": "long long", "uint64_t": "unsigned long long",
        "long int": "long", "unsigned long int": "unsigned long", "long long int": "long long",
        "unsigned long long int": "unsigned long long", "short int": "short",
        "std::size_t": "size_t", "std::int64_t": "long long", "std::uint64_t": "unsigned long long",
        "std::int32_t": "int", "std::uint32_t": "unsigned int", "std::intptr_t": "intptr_t",
        "GLenum": "unsigned int", "GLuint": "unsigned int", "GLbitfield": "unsigned int",
        "GLint": "int", "GLsizei": "int", "GLshort": "short", "GLbyte": "signed char", "GLchar": "char",
        "GLushort": "unsigned short", "GLubyte": "unsigned char",
        "GLfloat": "float", "GLclampf": "float", "GLdouble": "double", "GLclampd": "double",
        "GLintptr": "intptr_t", "GLsizeiptr": "intptr_t", "GLchar*": "char*",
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
    """A type that cannot cross the boundary; `path` and `line` when the
    fault lies in a declaration rather than where the type is used."""

    def __init__(self, message, path=None, line=None):
        super().__init__(message)
        self.path = path
        self.line = line


class TypeTable:
    """The types one description can use: built-in values, the classes it
    registers, and what its type lines declare."""

    def __init__(self, module):
        self.namespaces = sorted(module.namespaces, key=len, reverse=True)
        self.objects = {}      # short or qualified name -> Conversion
        self.short_names = {}  # short name -> set of qualified names
        self.declared = {}     # canonical name -> Conversion (enum, callback, opaque, value)
        self.aliases = {}
        self.origins = {}      # canonical name -> (path, line) of its declaration
        for source in module.imported + [module]:
            for decl in source.types:
                self._declare(decl)
        for source in module.imported + [module]:
            for cls in source.classes:
                self._add_object(cls.engine, cls.lua_type, cls.refcounted, cls.header, (source.path, cls.line))

    def _declare(self, decl):
        if decl.kind == "object":
            self._add_object(decl.cpp, decl.lua_type, decl.refcounted, decl.header, (decl.path, decl.line))
            return
        if decl.kind == "alias":
            self._enter(self.aliases, decl, decl.target)
        elif decl.kind == "enum":
            self._enter(self.declared, decl, Conversion(
                "enum", "int", "binding_support::readNumber(L, {i}, &{v}, cocos2d::lua_number_rules::toInt32)",
                "tolua_pushnumber(L, static_cast<lua_Number>(static_cast<int>({r})))",
                f"static_cast<{decl.cpp}>({{v}})", decl.header, cpp=decl.cpp))
        elif decl.kind == "callback":
            self._enter(self.declared, decl, self._callback(value_type(decl.cpp)))
        elif decl.kind == "opaque":
            # The engine is called all the same; its result has no Lua form.
            self._enter(self.declared, decl, Conversion(
                "opaque", value_type(decl.cpp), "false", "static_cast<void>({r}), lua_pushnil(L)", cpp=decl.cpp))
        elif decl.kind == "value":
            storage = value_type(decl.cpp)
            cut = ", &{v}Cut" if decl.bounded else ""
            name = ', "{f}"' if decl.named else ""
            read = f"{decl.reader}(L, {{i}}, &{{v}}{cut}{name})" if decl.reader else None
            push = f"{decl.writer}(L, {{r}})" if decl.writer else None
            self._enter(self.declared, decl, Conversion("value", storage, read, push, "{v}", decl.header,
                                                        cpp=storage, record=not storage.endswith("*"),
                                                        conversions=decl.conversions, bounded=decl.bounded))

    def _enter(self, table, decl, meaning):
        """Enters a declaration under its written and its namespace-free
        name. The same declaration twice (a repeated line) is fine; two
        different ones are refused."""
        if isinstance(meaning, Conversion):
            meaning.origin = (decl.path, decl.line)
        for key in {canonical(decl.cpp), self.strip_namespaces(canonical(decl.cpp))}:
            if key in table and table[key] != meaning:
                path, line = self.origins[key]
                raise TypeError_(f"type '{decl.cpp}' is declared again differently (first at {path}:{line})",
                                 decl.path, decl.line)
            table[key] = meaning
            self.origins.setdefault(key, (decl.path, decl.line))

    def _add_object(self, cpp, lua_type, refcounted, header, origin):
        conversion = Conversion("object", cpp + "*", f'binding_support::readObject(L, {{i}}, "{lua_type}", &{{v}}, "{{f}}")',
                                f'object_to_luaval(L, "{lua_type}", {{r}})', "{v}", header, lua_type, refcounted,
                                cpp=cpp, origin=origin)
        qualified = canonical(cpp)
        self.objects[qualified] = conversion
        self.objects[self.strip_namespaces(qualified)] = conversion
        short = qualified.split("::")[-1]
        self.short_names.setdefault(short, set()).add(qualified)

    @staticmethod
    def _object_value(element, written):
        """A plain object class taken by value or reference: read as its
        object, never nil; the engine gets the object itself."""
        if element.refcounted:
            raise TypeError_(f"'{written}' is a reference-counted class: the engine passes it by pointer")
        return Conversion("object", element.storage,
                          f'binding_support::readObjectValue(L, {{i}}, "{element.lua_type}", &{{v}})', None,
                          "*{v}", element.header, element.lua_type, False, cpp=element.cpp, origin=element.origin)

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
            raise TypeError_(f"cannot convert type '{written}'{self._hint(text)}")
        if role == "param" and conversion.kind != "callback" and conversion.read is None:
            raise TypeError_(f"type '{written}' has no reader from Lua")
        if role == "result" and conversion.push is None:
            hint = " (an object class by value: return a pointer)" if conversion.kind == "object" else ""
            raise TypeError_(f"type '{written}' has no writer to Lua{hint}")
        return conversion

    def _hint(self, text):
        """Names the declared types that `text` may mean, e.g. a qualified
        value line seen from a description without that namespace."""
        bare = text.rstrip("*")
        known = list(self.declared) + list(self.objects) + list(self.aliases)
        close = sorted({k for k in known if k.endswith("::" + bare)})
        if close:
            return f" (declared: {', '.join(close)}; add a 'namespace' line or qualify it)"
        return " (declare it with an object, value, enum, callback, opaque or alias line)"

    def _lookup(self, text, written):
        if text in self.declared:
            return self.declared[text]
        if text.startswith("std::function<"):
            return self._callback(value_type(written))
        if text.endswith("*") and text not in BUILTIN:
            return self.object_named(text[:-1])
        by_value = self.object_named(text)
        if by_value is not None:
            return self._object_value(by_value, written)
        vector = re.fullmatch(r"Vector<(.+)\*>", text)
        if vector:
            element = self.object_named(vector.group(1))
            if element is None:
                return None
            storage = f"cocos2d::Vector<{element.cpp}*>"
            return Conversion("vector", storage, "luaval_to_ccvector(L, {i}, &{v}, \"{f}\")", "ccvector_to_luaval(L, {r})",
                              header=element.header, cpp=storage)
        map_type = re.fullmatch(r"Map<std::string,(.+)\*>", text)
        if map_type:
            element = self.object_named(map_type.group(1))
            if element is None:
                return None
            return Conversion("map", "", None, "ccmap_string_key_to_luaval(L, {r})", header=element.header,
                              cpp=f"cocos2d::Map<std::string, {element.cpp}*>")
        return BUILTIN.get(text)
