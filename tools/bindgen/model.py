"""Checks a parsed description and turns its methods into bindings: names,
kinds, forms in trial order with their conversions, and error texts."""

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional

from cxxtypes import Conversion, TypeError_, TypeTable, value_type
from description import DescriptionError, Signature, split_top_level


@dataclass
class Argument:
    conversion: Conversion
    declared: str                    # the parameter type as written
    unread: bool = False             # counted, not read: the engine gets T{}
    handler: Optional[str] = None    # a Lua function made a callback, released with 'owner' or 'callback'

    @property
    def read(self):
        return not self.unread and self.conversion.kind != "callback"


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
    void_result: str = "receiver"    # what a void form returns: receiver | nothing
    failure: str = "raise"           # raise | silent | quiet | skip: the method's, the class's or the module's
    filed: Optional[object] = None   # a FiledHandler: files or removes a handler, calls no engine method
    handler_map: Optional[object] = None  # the HandlerMap that gives its type from the argument
    typed_name: Optional[str] = None  # typed: the name its argument checks' type error names
    no_result: Optional[str] = None   # no-result=: the function that answers a null object result


@dataclass
class ClassBindings:
    decl: object
    bindings: List[Binding] = field(default_factory=list)
    headers: List[str] = field(default_factory=list)
    records: List[str] = field(default_factory=list)   # value records it converts


KIND_RANK = {"constructor": 0, "member": 1, "static": 2}


def described(binding):
    return "'new'" if binding.kind == "constructor" else f"{binding.kind} '{binding.lua_name}'"


def build(module, header_roots=()):
    """Checks the description and answers the classes with their bindings.
    With `header_roots`, every header the units include must exist under
    one of them."""
    def fail(line, message):
        raise DescriptionError(module.path, line, message)

    try:
        types = TypeTable(module)
    except TypeError_ as e:
        raise DescriptionError(e.path or module.path, e.line or 1, str(e))

    own_types = {c.lua_type for c in module.classes}
    external_types = {t.lua_type for m in module.imported + [module] for t in m.types if t.kind == "object"}
    external_types |= {c.lua_type for m in module.imported for c in m.classes}
    # Bases must come first in file order only where the file order is the
    # registration order: no entry list, and the entry not elsewhere.
    file_order = module.has_entry and module.entry is None
    seen_classes = {}
    seen_c_names = {}
    result = []
    for cls in module.classes:
        if cls.lua_type in seen_classes:
            fail(cls.line, f"class {cls.lua_type} is registered twice (first on line {seen_classes[cls.lua_type]})")
        if cls.base:
            if file_order and cls.base in own_types and cls.base not in seen_classes:
                fail(cls.line, f"class {cls.lua_type} is registered before its base {cls.base}")
            if cls.base not in own_types and cls.base not in external_types:
                fail(cls.line, f"base {cls.base} of {cls.lua_type} is neither a class here nor an object type line "
                               f"(nor a class of an imported description)")
        if not cls.header:
            fail(cls.line, f"class {cls.lua_type} needs header=<engine header>")
        seen_classes[cls.lua_type] = cls.line

        entry = ClassBindings(cls)
        headers = [cls.header]
        check_header(header_roots, cls.header, module.path, cls.line)
        lua_names = {}
        previous = None
        for method in cls.methods:
            if method.lua_name in lua_names:
                fail(method.line, f"Lua name '{method.lua_name}' occurs twice in {cls.lua_type} "
                                  f"(first on line {lua_names[method.lua_name]})")
            lua_names[method.lua_name] = method.line
            binding = build_binding(module, cls, method, types, fail)
            if (cls.method_order or module.method_order) != "any" and binding.kind != "manual":
                if previous and KIND_RANK[binding.kind] < KIND_RANK[previous.kind]:
                    fail(method.line, f"{described(binding)} of {cls.lua_type} stands after {described(previous)} "
                                      f"(line {previous.line}); the order new-members-statics wants new, then "
                                      f"the members, then the statics")
                previous = binding
            if binding.c_name in seen_c_names:
                fail(method.line, f"binding {binding.c_name} is defined twice (first on line "
                                  f"{seen_c_names[binding.c_name]}); give one of them name=<engine name>")
            seen_c_names[binding.c_name] = method.line
            for form in binding.forms:
                for conversion in [a.conversion for a in form.arguments] + ([form.result] if form.result else []):
                    for attribute, header in (("header", conversion.header),
                                              ("conversions", conversion.conversions)):
                        if header and header not in headers:
                            headers.append(header)
                            where = conversion.origin or (module.path, method.line)
                            check_header(header_roots, header, *where, attribute)
                    if conversion.record and conversion.cpp not in entry.records:
                        entry.records.append(conversion.cpp)
            if method.header and method.header not in headers:
                headers.append(method.header)
                check_header(header_roots, method.header, module.path, method.line)
            if binding.filed:
                if "script/LuaCallback.h" not in headers:
                    headers.append("script/LuaCallback.h")
                mapped = binding.handler_map
                if mapped and mapped.header and mapped.header not in headers:
                    headers.append(mapped.header)
                    check_header(header_roots, mapped.header, module.path, mapped.line)
                hook_header = binding.filed.header
                if hook_header and hook_header not in headers:
                    headers.append(hook_header)
                    check_header(header_roots, hook_header, module.path, method.line)
            entry.bindings.append(binding)
        entry.headers = headers
        result.append(entry)
    return result


def check_header(roots, header, path, line, attribute="header"):
    if roots and not any(os.path.isfile(os.path.join(root, header)) for root in roots):
        raise DescriptionError(path, line, f"{attribute}={header} is found under none of: {', '.join(roots)}")


def entry_order(module):
    """The registrars of the module entry in order, as (short name, Lua type,
    defined here): the entry list when there is one, checked against the
    classes of this description and of the imported ones of the same module;
    else this description's classes in file order. None for 'entry none'."""
    def fail(line, message):
        raise DescriptionError(module.path, line, message)

    if not module.has_entry:
        return None
    available = module.entry_classes()
    if module.entry is None:
        for cls, owner in available:
            if owner is not module:
                line, written = module.import_leading_to(owner)
                fail(line, f"{written} brings classes that also register into lua_{module.registrar_prefix}"
                           f"_register_all ({cls.lua_type} ...): list the module's classes in order under an "
                           f"'entry' line")
        return [(cls.short_name, cls.lua_type, True) for cls in module.classes]

    by_name = {}
    for cls, owner in available:
        if cls.short_name in by_name:
            first, first_owner = by_name[cls.short_name]
            raise DescriptionError(owner.path, cls.line, f"class {cls.short_name} is also defined in "
                                                         f"{first_owner.path}:{first.line}")
        by_name[cls.short_name] = (cls, owner)
    placed = {}
    order = []
    for item in module.entry:
        if item.name not in by_name:
            fail(item.line, f"the entry names {item.name}, which neither this description nor an imported one "
                            f"of module {module.lua_module} (registrar-prefix {module.registrar_prefix}) defines")
        if item.name in placed:
            fail(item.line, f"{item.name} stands twice in the entry (first on line {placed[item.name]})")
        cls, owner = by_name[item.name]
        base = next((c for c, _ in by_name.values() if c.lua_type == cls.base), None)
        if base is not None and base.short_name not in placed:
            fail(item.line, f"the entry registers {cls.lua_type} before its base {cls.base}")
        placed[item.name] = item.line
        order.append((cls.short_name, cls.lua_type, owner is module))
    missing = [(c, o) for c, o in available if c.short_name not in placed]
    if missing:
        cls, owner = missing[0]
        fail(module.entry_line, f"the entry leaves out {cls.lua_type} ({owner.path}:{cls.line})"
                                + (f" and {len(missing) - 1} more" if len(missing) > 1 else ""))
    return order


def count_format_of(method, name, cls, default):
    if method.count_text == "function-of":
        return f"'{name}' function of {cls.short_name} has wrong number of arguments: %d, was expecting %d\\n"
    if method.count_text == "plain":
        return "%s has wrong number of arguments: %d, was expecting %d\\n"
    if method.count_text:
        return method.count_text[1:-1]
    return default


def build_filed(module, cls, method, fail):
    """A handler filed under the receiver by a handler type, or removed from
    there: Lua passes the function (file) and then the type's integer when
    a handler map gives the type."""
    filed = method.filed
    mapped = None
    if filed.from_argument:
        mapped = module.handler_maps.get(filed.type)
        if mapped is None:
            fail(method.line, f"handler map '{filed.type}' is not declared (a 'handler-map {filed.type} ...' line "
                              f"of this description)")
    elif filed.type in module.handler_maps:
        fail(method.line, f"'{filed.type}' is a handler map: it takes the integer argument, "
                          f"write {filed.type}(int)")
    name = method.name or method.lua_name
    count = (1 if filed.action == "file" else 0) + (1 if filed.from_argument else 0)
    return Binding(method.lua_name, f"lua_{module.binding_prefix}_{cls.short_name}_{name}",
                   f"{cls.lua_type}:{name}", "member", False, [], count,
                   count_format_of(method, name, cls, "member"), method.line, "nothing",
                   method.failure or cls.failure or module.failure, filed, mapped,
                   name if method.typed else None)


def build_binding(module, cls, method, types, fail):
    if method.filed:
        return build_filed(module, cls, method, fail)
    if method.manual:
        # Declared and registered here; the body is hand-written.
        c_name = f"lua_{module.binding_prefix}_{cls.short_name}_{method.name or method.lua_name}"
        return Binding(method.lua_name, c_name, "", "manual", False, [], 0, "", method.line)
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
            arguments = [Argument(argument_conversion(types, p, kind), p.type, p.unread, p.handler)
                         for p in s.params]
        except TypeError_ as e:
            fail(s.line, str(e))
        for count in range(s.required_count(), len(s.params) + 1):
            forms.append(Form(count, s, arguments[:count], [p.default for p in s.params[count:]], result))

    multi = len(signatures) > 1 or method.multi
    last = signatures[-1]
    expected = method.report if method.report is not None else last.required_count()
    if kind == "static":
        count_format = "overloaded_static" if multi else "static"
    else:
        count_format = "member"
    count_format = count_format_of(method, name, cls, count_format)
    if method.no_result and (kind != "member" or any(f.result is None or f.result.kind != "object" for f in forms)):
        fail(method.line, "no-result= answers a member's null object result; this method has none")
    return Binding(method.lua_name, c_name, display, kind, multi, forms, expected, count_format, method.line,
                   method.void_result or module.void_result, method.failure or cls.failure or module.failure,
                   no_result=method.no_result)


def argument_conversion(types, param, kind):
    if param.unread:
        return unread_conversion(param.type)
    if param.handler:
        return handler_conversion(types, param.type, param.handler, kind)
    return types.resolve(param.type, "param")


def handler_conversion(types, written, release, kind):
    """A Lua function handed to the engine as a std::function: stored once,
    called on the main state with the callback's arguments pushed by their
    writers, released with the receiver ('owner') or with the callback's
    last copy ('callback'). Any other value gives a callback that calls
    nothing, as the registry's id 0 does."""
    signature = re.fullmatch(r"std::function<\s*void\s*\((.*)\)\s*>", value_type(written).strip())
    if signature is None:
        raise TypeError_(f"a handler is a 'std::function<void(...)>', not '{written}'")
    if release == "owner" and kind != "member":
        raise TypeError_("a handler released with its owner needs a receiver (say handler=callback)")
    params = [p.strip() for p in split_top_level(signature.group(1), ",") if p.strip()]
    pushes = []
    for index, param in enumerate(params):
        pushes.append(types.resolve(param, "result").push.format(r=f"a{index}") + ";")
    declared = ", ".join(["lua_State* L"] + [f"{p} a{i}" for i, p in enumerate(params)])
    push = f"[]({declared}) {{ {' '.join(pushes)} return {len(params)}; }}"
    sig = f"void({', '.join(params)})"
    if release == "owner":
        call = f"binding_support::ownedCallback<{sig}>(cobj, @V@, {push})"
    else:
        call = f"binding_support::heldCallback<{sig}>(@V@, {push})"
    # arg is a format string: its own braces are doubled.
    call = call.replace("{", "{{").replace("}", "}}").replace("@V@", "{v}")
    return Conversion("handler", "int", "binding_support::readHandler(L, {i}, &{v})", None, call,
                      "script/LuaCallback.h", cpp=value_type(written))


def unread_conversion(written):
    """A parameter counted but never read: the engine gets a value-initialised
    one (0, an empty string, a null pointer)."""
    cpp = value_type(written)
    return Conversion("unread", "", None, None, f"binding_support::unread<{cpp}>()", cpp=cpp)


def canonical_void(result):
    return result.strip() == "void"
