"""Checks a parsed description and turns its methods into bindings: names,
kinds, forms in trial order with their conversions, and error texts."""

from dataclasses import dataclass, field
from typing import List, Optional

from cxxtypes import Conversion, TypeError_, TypeTable
from description import DescriptionError, Signature


@dataclass
class Argument:
    conversion: Conversion
    declared: str                    # the parameter type as written


@dataclass
class Form:
    count: int
    signature: Signature
    arguments: List[Argument]        # the ones read from Lua
    defaults: List[str]              # engine defaults for the rest
    result: Optional[Conversion]     # None for void


@dataclass
class Binding:
    lua_name: str
    c_name: str
    display_name: str
    kind: str                        # member, static, constructor
    multi: bool
    forms: List[Form]
    expected: int
    count_format: str                # member, static, overloaded_static
    line: int


@dataclass
class ClassBindings:
    decl: object
    bindings: List[Binding] = field(default_factory=list)
    headers: List[str] = field(default_factory=list)


def build(module):
    """Checks the description and answers the classes with their bindings."""
    def fail(line, message):
        raise DescriptionError(module.path, line, message)

    try:
        types = TypeTable(module)
    except TypeError_ as e:
        fail(1, str(e))

    seen_classes = {}
    seen_c_names = {}
    own_types = {c.lua_type for c in module.classes}
    external_types = {t.lua_type for t in module.types if t.kind == "object"}
    result = []
    for cls in module.classes:
        if cls.lua_type in seen_classes:
            fail(cls.line, f"class {cls.lua_type} is registered twice (first on line {seen_classes[cls.lua_type]})")
        if cls.base:
            if cls.base in own_types and cls.base not in seen_classes:
                fail(cls.line, f"class {cls.lua_type} is registered before its base {cls.base}")
            if cls.base not in own_types and cls.base not in external_types:
                fail(cls.line, f"base {cls.base} of {cls.lua_type} is neither a class here nor an object type line")
        if not cls.header:
            fail(cls.line, f"class {cls.lua_type} needs header=<engine header>")
        seen_classes[cls.lua_type] = cls.line

        entry = ClassBindings(cls)
        headers = [cls.header]
        lua_names = {}
        for method in cls.methods:
            if method.lua_name in lua_names:
                fail(method.line, f"Lua name '{method.lua_name}' occurs twice in {cls.lua_type} "
                                  f"(first on line {lua_names[method.lua_name]})")
            lua_names[method.lua_name] = method.line
            binding = build_binding(module, cls, method, types, fail)
            if binding.c_name in seen_c_names:
                fail(method.line, f"binding {binding.c_name} is defined twice (first on line "
                                  f"{seen_c_names[binding.c_name]}); give one of them name=<engine name>")
            seen_c_names[binding.c_name] = method.line
            for form in binding.forms:
                for conversion in [a.conversion for a in form.arguments] + ([form.result] if form.result else []):
                    if conversion.header and conversion.header not in headers:
                        headers.append(conversion.header)
            entry.bindings.append(binding)
        entry.headers = headers
        result.append(entry)
    return result


def build_binding(module, cls, method, types, fail):
    signatures = method.signatures
    kinds = {("constructor" if s.constructor else "static" if s.static else "member") for s in signatures}
    if len(kinds) > 1:
        fail(method.line, f"'{method.lua_name}' mixes {', '.join(sorted(kinds))} forms")
    kind = kinds.pop()
    for s in signatures:
        if s.constructor and s.engine_name != cls.short_name:
            fail(s.line, f"'{s.engine_name}(...)' without a result type is a constructor of "
                         f"{cls.short_name} only")
    if kind == "constructor" and method.lua_name != "new":
        fail(method.line, "a constructor is registered as 'new'")

    engine_names = {s.engine_name for s in signatures}
    if method.name:
        name = method.name
    elif len(engine_names) == 1:
        name = signatures[0].engine_name
    else:
        name = method.lua_name
    prefix = f"lua_{module.binding_prefix}_{cls.short_name}"
    if kind == "constructor":
        c_name, display = f"{prefix}_constructor", f"{cls.lua_type}:{cls.short_name}"
    else:
        c_name, display = f"{prefix}_{name}", f"{cls.lua_type}:{name}"

    forms = []
    for s in signatures:
        try:
            result = None
            if kind != "constructor" and canonical_void(s.result):
                result = None
            elif kind != "constructor":
                result = types.resolve(s.result, "result")
            arguments = [Argument(types.resolve(p.type, "param"), p.type) for p in s.params]
        except TypeError_ as e:
            fail(s.line, str(e))
        for count in range(s.required_count(), len(s.params) + 1):
            forms.append(Form(count, s, arguments[:count], [p.default for p in s.params[count:]], result))

    multi = len(signatures) > 1
    last = signatures[-1]
    expected = method.report if method.report is not None else last.required_count()
    if kind == "static":
        count_format = "overloaded_static" if multi else "static"
    else:
        count_format = "member"
    return Binding(method.lua_name, c_name, display, kind, multi, forms, expected, count_format, method.line)


def canonical_void(result):
    return result.strip() == "void"
