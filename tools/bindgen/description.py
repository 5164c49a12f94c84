"""Reads a binding description (*.bindings) into a model.

The format is line based; '#' starts a comment. Lines at column 0 are
directives of the module; indented lines under a `class` line are its
methods; lines indented deeper under a method line without a signature are
that method's forms, in trial order; indented lines under `entry` name the
classes of the module entry. See README.md for the whole format.

`load` reads a description with everything it imports.
"""

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional


class DescriptionError(Exception):
    """A fault in a description, with the place it was found."""

    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: error: {message}")
        self.path = path
        self.line = line
        self.message = message


@dataclass
class Param:
    type: str                      # as written, e.g. "const std::string&"
    name: Optional[str]
    default: Optional[str]         # C++ expression, or None
    unread: bool = False           # counted, never read: the engine gets T{}
    handler: Optional[str] = None  # a Lua function as a callback: released with the 'owner' or the 'callback'


@dataclass
class Signature:
    line: int
    static: bool
    constructor: bool
    result: str                    # "" for a constructor
    engine_name: str               # the engine function called
    params: List[Param]

    def required_count(self):
        count = 0
        for p in self.params:
            if p.default is not None:
                break
            count += 1
        return count


@dataclass
class Method:
    line: int
    lua_name: str
    name: Optional[str] = None     # engine name for the C and display names
    report: Optional[int] = None   # count the wrong-count message reports
    multi: bool = False            # multi-form even with one signature
    manual: bool = False           # written by hand; only declared and registered here
    void_result: Optional[str] = None  # void-result=: this method's own, else the module's
    failure: Optional[str] = None      # failure=: this method's own, else the class's or the module's
    count_text: Optional[str] = None   # count-text=function-of | plain | "<format>": the wrong-count text
    signatures: List[Signature] = field(default_factory=list)
    filed: Optional["FiledHandler"] = None  # file-handler / remove-handler: no engine call
    typed: bool = False                # typed: the object-binding library's argument checks (filed handlers)
    no_result: Optional[str] = None    # no-result=: a C++ function `f(L, cobj, name)` answering a null result
    header: Optional[str] = None       # header=: where that function is declared


@dataclass
class FiledHandler:
    """A handler filed under the receiver by a handler type (or removed from
    there): the type is a fixed handler_type enumerator, or a handler map
    applied to the integer argument."""
    action: str                    # file | remove
    type: str                      # the enumerator, or the handler map's name
    from_argument: bool            # the type comes from an integer argument through the map
    then: Optional[str] = None     # then=: a C++ function `f(cobj, type)` called after filing or removing
    header: Optional[str] = None   # header=: where that function is declared


@dataclass
class HandlerMap:
    """`handler-map <name> ...`: an integer argument to a handler type."""
    line: int
    name: str
    base: Optional[str] = None     # <ENUMERATOR>+n: that type's number plus the argument
    range: Optional[tuple] = None  # <FIRST>..<LAST>: the type whose number the argument is, within these
    entries: List[tuple] = field(default_factory=list)  # (number, enumerator) of a table
    otherwise: Optional[str] = None  # else=: a table's type for the other numbers; none: nothing filed
    function: Optional[str] = None   # function=: a C++ function `cocos2d::handler_type f(int)`
    header: Optional[str] = None     # header=: where that function is declared


@dataclass
class ClassDecl:
    line: int
    short_name: str
    engine: str                    # qualified engine class
    lua_type: str
    base: str                      # Lua type of the base, "" for none
    refcounted: bool
    header: Optional[str]
    methods: List[Method] = field(default_factory=list)
    method_order: Optional[str] = None   # order=: this class's own, else the module's
    failure: Optional[str] = None        # failure=: this class's own, else the module's
    owned: bool = False                  # Lua deletes the objects registered for collection
    count_first: bool = False            # members check the argument count before the receiver


@dataclass
class TypeDecl:
    line: int
    kind: str                      # object, enum, callback, opaque, alias, value
    cpp: str                       # the C++ type as declared
    lua_type: Optional[str] = None # object types
    refcounted: bool = False       # object types
    header: Optional[str] = None
    target: Optional[str] = None   # alias: the type it stands for
    reader: Optional[str] = None   # value: bool reader(lua_State*, int, T*)
    writer: Optional[str] = None   # value: void writer(lua_State*, const T&)
    conversions: Optional[str] = None  # value: the header declaring reader and writer, if not the Lua host's
    bounded: bool = False          # value: the reader tells through a bool* whether a bound cut the value
    named: bool = False            # value: the reader takes the binding's C name last, for its errors
    path: str = ""                 # the description that declares it


@dataclass
class EntryName:
    line: int
    name: str                      # short class name


@dataclass
class Module:
    path: str
    lua_module: str = ""
    binding_prefix: str = ""
    registrar_prefix: str = ""
    namespaces: List[str] = field(default_factory=list)
    void_result: str = "receiver"  # receiver | nothing
    failure: str = "raise"         # raise | silent
    receiver: str = "checked"      # checked | typed (another type: the tolua type error)
    class_registrar: str = ""      # a class's registrar is <this><Class>; else lua_<registrar-prefix>_register_
    chunk: int = 64                # bindings per translation unit
    includes: List[str] = field(default_factory=list)
    types: List[TypeDecl] = field(default_factory=list)
    classes: List[ClassDecl] = field(default_factory=list)
    handler_maps: dict = field(default_factory=dict)    # name -> HandlerMap, of this description only
    method_order: str = "any"      # any | new-members-statics
    imports: List[tuple] = field(default_factory=list)   # (line, path as written)
    entry: Optional[List[EntryName]] = None  # explicit registration order
    entry_line: int = 0
    has_entry: bool = True         # false after 'entry none'
    imported: List["Module"] = field(default_factory=list)  # every import, transitively, deepest first
    direct: List[tuple] = field(default_factory=list)    # (line, path as written, Module) of each import line

    def import_leading_to(self, other):
        """The import line (line, path as written) through which `other` came in."""
        for line, written, child in self.direct:
            if child is other or any(m is other for m in child.imported):
                return line, written
        return 1, other.path

    def entry_classes(self):
        """The classes of this module's entry that this description and the
        descriptions it imports define: (class, its module)."""
        found = [(c, self) for c in self.classes]
        for other in self.imported:
            if other.registrar_prefix == self.registrar_prefix and other.lua_module == self.lua_module:
                found += [(c, other) for c in other.classes]
        return found


GLOBALS = "_G"                 # `module _G`: the classes lie in the global table
IDENT = re.compile(r"[A-Za-z_]\w*$")
QUALIFIED = re.compile(r"[A-Za-z_][\w:]*$")
BUILTIN_WORDS = {"int", "short", "long", "char", "float", "double", "bool", "unsigned", "signed", "void", "const"}


def strip_comment(text):
    quote = None
    for i, ch in enumerate(text):
        if quote:
            if ch == "\\":
                continue
            if ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
        elif ch == "#":
            return text[:i]
    return text


def split_top_level(text, separator):
    """Splits at `separator` outside <>, (), {}, [] and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for i, ch in enumerate(text):
        if quote:
            if ch == quote and text[i - 1] != "\\":
                quote = None
            continue
        if ch in "\"'":
            quote = ch
        elif ch in "<({[":
            depth += 1
        elif ch in ">)}]":
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


def parse_param(text, err):
    text = text.strip()
    unread = False
    if re.match(r"unread\s", text):
        unread, text = True, text[len("unread"):].strip()
    handler = None
    marked = re.match(r"handler(?:=(\S+))?\s", text)
    if marked:
        handler = marked.group(1) or "owner"
        if handler not in ("owner", "callback"):
            err("handler= is 'owner' or 'callback'")
        text = text[marked.end():].strip()
    default = None
    pieces = split_top_level(text, "=")
    if len(pieces) > 2:
        err(f"cannot read parameter '{text}'")
    if len(pieces) == 2:
        text, default = pieces[0].strip(), pieces[1].strip()
        if not default:
            err(f"parameter '{text}' has an empty default")
    tokens = re.findall(r"[A-Za-z_][\w:]*|<.*>|[*&]|\S", text)
    name = None
    if len(tokens) > 1 and IDENT.match(tokens[-1]) and tokens[-1] not in BUILTIN_WORDS \
            and tokens[-2] not in ("unsigned", "signed", "const"):
        name = tokens[-1]
        text = text[: text.rfind(name)].strip()
    if not text:
        err("a parameter has no type")
    return Param(text, name, default, unread, handler)


def parse_signature(text, line, err):
    """Reads `[static] <result> <name>(<params>) [const]`, or `<Class>(<params>)`."""
    static = False
    body = text.strip()
    if body.startswith("static "):
        static, body = True, body[len("static "):].strip()
    depth, open_at = 0, -1
    for i, ch in enumerate(body):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            open_at = i
            break
    if open_at < 0 or not body.rstrip().endswith((")", "const")):
        err(f"cannot read signature '{text.strip()}'")
    close_at = body.rfind(")")
    head, params_text = body[:open_at].rstrip(), body[open_at + 1:close_at]
    tail = body[close_at + 1:].strip()
    if tail not in ("", "const"):
        err(f"unexpected '{tail}' after signature")
    match = re.search(r"([A-Za-z_]\w*)$", head)
    if not match:
        err(f"signature '{text.strip()}' names no function")
    engine_name = match.group(1)
    result = head[: match.start()].strip()
    params = []
    if params_text.strip() and params_text.strip() != "void":
        params = [parse_param(p, err) for p in split_top_level(params_text, ",")]
    seen_default = False
    for p in params:
        if p.default is not None:
            seen_default = True
        elif seen_default:
            err(f"parameter '{p.type}' without a default follows one with a default")
    return Signature(line, static, result == "", result, engine_name, params)


def parse_attributes(tokens, allowed, err):
    attrs, flags, rest = {}, set(), []
    for token in tokens:
        if "=" in token and not rest:
            key, _, value = token.partition("=")
            if key not in allowed:
                err(f"unknown attribute '{key}'")
            attrs[key] = value
        elif token in allowed and allowed[token] == "flag" and not rest:
            flags.add(token)
        else:
            rest.append(token)
    return attrs, flags, rest


MODULE_DIRECTIVES = {"module", "binding-prefix", "registrar-prefix", "namespace", "void-result",
                     "failure", "receiver", "class-registrar", "chunk", "include", "method-order", "import"}
TYPE_DIRECTIVES = {"object", "enum", "callback", "opaque", "alias", "value"}
METHOD_ORDERS = ("any", "new-members-statics")
C_NAME_PART = re.compile(r"\w+$")
METHOD_LINE = re.compile(r'^(\S+)((?:\s+(?:count-text="[^"]*"|(?:name|report|void-result|failure|count-text|no-result|header)=\S+|'
                         r'(?:multi|manual|typed)(?=\s|$)))*)\s*(.*)$')
METHOD_ATTRIBUTE = re.compile(r'([\w-]+)=("[^"]*"|\S+)|(\S+)')
FILED_LINE = re.compile(r"(file|remove)-handler(?:\s+(.*))?$")
FILED_TYPE = re.compile(r"([A-Za-z_]\w*)(\(int\))?((?:\s+\S+)*)$")
# A quoted count text: an optional %s (the Lua name) before two %d (the
# count and the expected count); \n the only escape.
COUNT_TEXT = re.compile(r'"(?:[^%\\"]|\\n)*(?:%s(?:[^%\\"]|\\n)*)?%d(?:[^%\\"]|\\n)*%d(?:[^%\\"]|\\n)*"$')
CLASS_FAILURES = ("raise", "silent", "quiet", "skip")


def parse(path, text=None):
    """Reads one description, without its imports."""
    if text is None:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    module = Module(path)
    current_class = None
    current_method = None      # a method waiting for its forms
    method_indent = None
    in_entry = False           # indented lines name the entry's classes

    def check_forms(method):
        if method is not None and not method.signatures and not method.manual:
            raise DescriptionError(path, method.line, f"method '{method.lua_name}' has no forms")

    for number, raw in enumerate(text.splitlines(), start=1):
        def err(message, number=number):
            raise DescriptionError(path, number, message)

        stripped = strip_comment(raw).rstrip()
        if not stripped.strip():
            continue
        if "\t" in stripped[: len(stripped) - len(stripped.lstrip())]:
            err("indent with spaces, not tabs")
        indent = len(stripped) - len(stripped.lstrip())
        content = stripped.strip()

        if indent == 0:
            check_forms(current_method)
            current_method = None
            current_class = None
            in_entry = False
            word, _, rest = content.partition(" ")
            rest = rest.strip()
            if word == "class":
                current_class = parse_class(rest, number, module, err)
            elif word == "entry":
                in_entry = parse_entry_line(rest, number, module, err)
            elif word == "handler-map":
                parse_handler_map(rest, number, module, err)
            elif word in MODULE_DIRECTIVES:
                parse_module_directive(word, rest, number, module, err)
            elif word in TYPE_DIRECTIVES:
                decl = parse_type_decl(word, rest, number, err, module.lua_module)
                decl.path = path
                module.types.append(decl)
            else:
                err(f"unknown directive '{word}'")
            continue

        if in_entry:
            for name in content.split():
                if not IDENT.match(name):
                    err(f"'{name}' is not a class name (the entry lists short class names)")
                module.entry.append(EntryName(number, name))
            continue
        if current_class is None:
            err("an indented line outside a class or an entry")
        if current_method is not None and indent > method_indent:
            current_method.signatures.append(parse_signature(content, number, err))
            continue
        check_forms(current_method)
        current_method = None

        match = METHOD_LINE.match(content)
        lua_name, attr_text, signature_text = match.group(1), match.group(2), match.group(3)
        if not IDENT.match(lua_name):
            err(f"'{lua_name}' is not a Lua method name")
        attrs, words = {}, []
        for key, value, word in METHOD_ATTRIBUTE.findall(attr_text):
            if key:
                attrs[key] = value
            else:
                words.append(word)
        method = Method(number, lua_name, attrs.get("name"), multi="multi" in words, manual="manual" in words,
                        void_result=attrs.get("void-result"), failure=attrs.get("failure"),
                        count_text=attrs.get("count-text"), typed="typed" in words,
                        no_result=attrs.get("no-result"), header=attrs.get("header"))
        if method.no_result is not None and not QUALIFIED.match(method.no_result):
            err("no-result reads 'no-result=<C++ function> [header=<header>]'")
        if method.header is not None and method.no_result is None:
            err("header= before the signature belongs to no-result=")
        if method.count_text not in (None, "function-of", "plain") and not COUNT_TEXT.match(method.count_text):
            err("count-text is 'function-of', 'plain' or a quoted text with an optional %s (the Lua name) "
                "before two %d (the count and the expected count)")
        if method.void_result not in (None, "receiver", "nothing"):
            err("void-result is 'receiver' or 'nothing'")
        if method.failure not in (None,) + CLASS_FAILURES:
            err("failure is 'raise', 'silent', 'quiet' or 'skip'")
        if "report" in attrs:
            if not re.match(r"^-?\d+$", attrs["report"]):
                err(f"report={attrs['report']} is not a number")
            method.report = int(attrs["report"])
        filed = FILED_LINE.match(signature_text)
        if method.manual:
            if signature_text:
                err(f"'{lua_name}' is written by hand (manual): it takes no signature")
        elif filed:
            method.filed = parse_filed(filed, method, err)
        elif method.typed:
            err(f"'{lua_name}': typed is a form of file-handler and remove-handler only")
        elif signature_text:
            method.signatures.append(parse_signature(signature_text, number, err))
        else:
            current_method, method_indent = method, indent
        current_class.methods.append(method)

    check_forms(current_method)
    defined = {c.engine: c for c in module.classes}
    for decl in module.types:
        if decl.kind == "object" and decl.cpp in defined:
            raise DescriptionError(path, decl.line, f"object {decl.cpp}: the class line on line "
                                                    f"{defined[decl.cpp].line} declares it already")
    if module.classes or module.entry is not None:
        # A description of types only (imported by others) needs none of these.
        for directive, value in (("module", module.lua_module), ("binding-prefix", module.binding_prefix),
                                 ("registrar-prefix", module.registrar_prefix)):
            if not value:
                raise DescriptionError(path, 1, f"the description has no '{directive}' line")
    if module.entry is not None and not module.entry:
        raise DescriptionError(path, module.entry_line, "the entry names no class (write 'entry none' "
                                                        "for a description whose entry is elsewhere)")
    return module


def parse_filed(match, method, err):
    """`file-handler <TYPE>` / `file-handler <map>(int)`, and the same with
    remove-handler."""
    action, text = match.group(1), (match.group(2) or "").strip()
    written = FILED_TYPE.match(text)
    if not written or any("=" not in token for token in written.group(3).split()):
        err(f"{action}-handler takes a handler_type enumerator (NODE) or a handler map applied to the integer "
            f"argument (viewEvent(int)), not '{text}'")
    if method.multi or method.void_result or method.report is not None:
        err(f"{action}-handler takes no multi, void-result= or report=: its counts are fixed and it returns "
            f"no value")
    if method.typed and (method.count_text or method.failure):
        err(f"a typed {action}-handler takes no count-text= or failure=: the argument checks raise its errors")
    filed = FiledHandler(action, written.group(1), written.group(2) is not None)
    attrs = {}
    for token in written.group(3).split():
        key, equals, value = token.partition("=")
        if key not in ("then", "header") or not equals or not value or key in attrs:
            err(f"after the type {action}-handler takes 'then=<C++ function> [header=<header>]', not '{token}'")
        attrs[key] = value
    if attrs and ("then" not in attrs or not QUALIFIED.match(attrs["then"])):
        err(f"{action}-handler's hook reads 'then=<C++ function> [header=<header>]'")
    filed.then, filed.header = attrs.get("then"), attrs.get("header")
    return filed


def parse_handler_map(rest, number, module, err):
    """`handler-map <name> <ENUMERATOR>+n`, `handler-map <name> 0=<A> 1=<B>
    [else=<C>]` or `handler-map <name> function=<f> [header=<header>]`."""
    name, _, body = rest.partition(" ")
    body = body.strip()
    form = "handler-map reads 'handler-map <name> <TYPE>+n', '... <FIRST>..<LAST>', " \
           "'... 0=<TYPE> 1=<TYPE> [else=<TYPE>]' or '... function=<C++ function> header=<header>'"
    if not IDENT.match(name) or not body:
        err(form)
    if name in module.handler_maps:
        err(f"handler map '{name}' is declared twice (first on line {module.handler_maps[name].line})")
    found = HandlerMap(number, name)
    offset = re.fullmatch(r"([A-Za-z_]\w*)\s*\+\s*n", body)
    span = re.fullmatch(r"([A-Za-z_]\w*)\.\.([A-Za-z_]\w*)", body)
    if offset:
        found.base = offset.group(1)
    elif span:
        found.range = (span.group(1), span.group(2))
    else:
        attrs, numbers = {}, {}
        for token in body.split():
            key, equals, value = token.partition("=")
            if not equals or not value:
                err(form)
            if re.fullmatch(r"-?\d+", key):
                if not -2**31 <= int(key) < 2**31:
                    err(f"handler map '{name}' maps {key}, which no int holds")
                if int(key) in numbers:
                    err(f"handler map '{name}' maps {key} twice")
                if not IDENT.match(value):
                    err(f"'{value}' is not a handler_type enumerator")
                numbers[int(key)] = value
            elif key in ("else", "function", "header") and key not in attrs:
                attrs[key] = value
            else:
                err(form)
        if "function" in attrs:
            if numbers or "else" in attrs or not QUALIFIED.match(attrs["function"]):
                err(form)
            found.function, found.header = attrs["function"], attrs.get("header")
        else:
            if not numbers or "header" in attrs or ("else" in attrs and not IDENT.match(attrs["else"])):
                err(form)
            found.entries, found.otherwise = sorted(numbers.items()), attrs.get("else")
    module.handler_maps[name] = found


def parse_entry_line(rest, number, module, err):
    """`entry` opens the ordered list of the module entry's classes; `entry
    none` says another description holds the entry. Answers whether indented
    lines follow."""
    if module.entry is not None or not module.has_entry:
        err("a second 'entry' line")
    module.entry_line = number
    if rest == "none":
        module.has_entry = False
        return False
    if rest:
        err(f"'entry' stands alone (its classes follow, indented) or reads 'entry none', not 'entry {rest}'")
    module.entry = []
    return True


def load(path):
    """Reads a description and, transitively, every description it imports.
    Each file is read once; `imported` lists them with every file after the
    ones it imports."""
    cache = {}

    def visit(file, chain, importer=None):
        real = os.path.realpath(file)
        if real in chain:
            line, shown = importer
            cycle = " -> ".join(os.path.basename(p) for p in chain[chain.index(real):] + [real])
            raise DescriptionError(shown, line, f"import cycle: {cycle}")
        if real in cache:
            return cache[real]
        try:
            module = parse(file)
        except OSError as e:
            if importer is None:
                raise
            line, shown = importer
            raise DescriptionError(shown, line, f"cannot import '{file}': {e.strerror}")
        order = []
        for line, written in module.imports:
            target = os.path.normpath(os.path.join(os.path.dirname(file), written))
            child = visit(target, chain + [real], (line, file))
            module.direct.append((line, written, child))
            for m in child.imported + [child]:
                if not any(m is known for known in order):
                    order.append(m)
        module.imported = order
        cache[real] = module
        return module

    return visit(path, [])


def parse_module_directive(word, rest, number, module, err):
    if not rest:
        err(f"'{word}' needs a value")
    if word == "module":
        if module.lua_module:
            err("a second 'module' line")
        if not IDENT.match(rest):
            err(f"'{rest}' is not a Lua module name")
        module.lua_module = rest
    elif word == "binding-prefix":
        module.binding_prefix = rest
    elif word == "registrar-prefix":
        module.registrar_prefix = rest
    elif word == "namespace":
        module.namespaces.append(rest)
    elif word == "void-result":
        if rest not in ("receiver", "nothing"):
            err("void-result is 'receiver' or 'nothing'")
        module.void_result = rest
    elif word == "failure":
        if rest not in ("raise", "silent"):
            err("failure is 'raise' or 'silent'")
        module.failure = rest
    elif word == "class-registrar":
        module.class_registrar = rest
    elif word == "receiver":
        if rest not in ("checked", "typed"):
            err("receiver is 'checked' or 'typed'")
        module.receiver = rest
    elif word == "chunk":
        if not rest.isdigit() or int(rest) < 1:
            err("chunk is a positive number")
        module.chunk = int(rest)
    elif word == "include":
        module.includes.append(rest)
    elif word == "method-order":
        if rest not in METHOD_ORDERS:
            err("method-order is 'any' or 'new-members-statics'")
        module.method_order = rest
    elif word == "import":
        if module.classes:
            err("imports come before the first class")
        module.imports.append((number, rest))
    for existing in ("binding-prefix", "registrar-prefix", "class-registrar"):
        # It stands inside lua_<prefix>_..., so a leading digit ("3d") is fine.
        if word == existing and not C_NAME_PART.match(rest):
            err(f"'{rest}' cannot be part of a C name (letters, digits and _ only)")


def parse_value_decl(rest, number, err):
    """`value <C++ type> [read=<reader>] [write=<writer>] [header=<header>]
    [conversions=<header>] [bounded] [named]`; the type may hold blanks
    (`const cocos2d::PhysicsContactData*`)."""
    tokens = rest.split()
    split = next((i for i, t in enumerate(tokens) if "=" in t), len(tokens))
    cpp = " ".join(tokens[:split])
    if not cpp:
        err("value reads 'value <C++ type> read=<reader> write=<writer> header=<header>'")
    attrs, flags, extra = parse_attributes(tokens[split:], {"read": "value", "write": "value", "header": "value",
                                                            "conversions": "value", "bounded": "flag",
                                                            "named": "flag"}, err)
    if extra:
        err(f"unexpected '{' '.join(extra)}'")
    if "read" not in attrs and "write" not in attrs:
        err(f"value {cpp} needs read=<reader>, write=<writer> or both")
    for key in ("read", "write"):
        if key in attrs and not QUALIFIED.match(attrs[key]):
            err(f"{key}={attrs[key]} is not a function name")
    if "conversions" in attrs and not attrs["conversions"]:
        err(f"value {cpp}: conversions= needs a header")
    for flag in ("bounded", "named"):
        if flag in flags and "read" not in attrs:
            err(f"value {cpp}: {flag} needs read=<reader>")
    return TypeDecl(number, "value", cpp, header=attrs.get("header"), reader=attrs.get("read"),
                    writer=attrs.get("write"), conversions=attrs.get("conversions"), bounded="bounded" in flags,
                    named="named" in flags)


def parse_type_decl(kind, rest, number, err, lua_module=""):
    if kind == "value":
        return parse_value_decl(rest, number, err)
    if kind == "alias":
        name, _, target = rest.partition("=")
        if not name.strip() or not target.strip():
            err("alias reads 'alias <name> = <C++ type>'")
        return TypeDecl(number, kind, name.strip(), target=target.strip())
    if kind in ("callback", "opaque"):
        if not rest:
            err(f"'{kind}' needs a C++ type")
        return TypeDecl(number, kind, rest)
    tokens = rest.split()
    if not tokens or not QUALIFIED.match(tokens[0]):
        err(f"'{kind}' needs a qualified C++ name first")
    attrs, flags, extra = parse_attributes(tokens[1:], {"lua": "value", "header": "value", "ref": "flag",
                                                        "plain": "flag"}, err)
    if extra:
        err(f"unexpected '{' '.join(extra)}'")
    decl = TypeDecl(number, kind, tokens[0], header=attrs.get("header"))
    if kind == "object":
        if "lua" not in attrs and not lua_module:
            err("an object type needs lua=<Lua class> (or a 'module' line before it)")
        if len(flags) != 1:
            err("an object type is either 'ref' or 'plain'")
        # Like a class line: the module's table and the C++ name, unless said.
        decl.lua_type = attrs.get("lua", f"{lua_module}.{tokens[0].split('::')[-1]}")
        decl.refcounted = "ref" in flags
    elif "lua" in attrs or flags:
        err("only object types take lua=, ref and plain")
    return decl


def parse_class(rest, number, module, err):
    tokens = rest.split()
    if not tokens or not IDENT.match(tokens[0]):
        err("class reads 'class <Name> engine=<C++ class> [base=<Lua class>] ref|plain header=<header>'")
    attrs, flags, extra = parse_attributes(tokens[1:], {"engine": "value", "base": "value", "header": "value",
                                                        "order": "value", "lua": "value", "failure": "value",
                                                        "ref": "flag", "plain": "flag", "owned": "flag",
                                                        "count-first": "flag"}, err)
    if extra:
        err(f"unexpected '{' '.join(extra)}'")
    if "engine" not in attrs:
        err(f"class {tokens[0]} needs engine=<C++ class>")
    if len(flags - {"owned", "count-first"}) != 1:
        err(f"class {tokens[0]} is either 'ref' or 'plain'")
    if "owned" in flags and "ref" in flags:
        err(f"class {tokens[0]}: only a plain class is 'owned' (the reference count owns the others)")
    if not module.lua_module:
        err("'module' must come before the first class")
    if attrs.get("order", "any") not in METHOD_ORDERS:
        err("order is 'any' or 'new-members-statics'")
    if attrs.get("failure", "raise") not in CLASS_FAILURES:
        err("failure is 'raise', 'silent', 'quiet' or 'skip'")
    default_type = tokens[0] if module.lua_module == GLOBALS else f"{module.lua_module}.{tokens[0]}"
    decl = ClassDecl(number, tokens[0], attrs["engine"], attrs.get("lua", default_type),
                     attrs.get("base", ""), "ref" in flags, attrs.get("header"), method_order=attrs.get("order"),
                     failure=attrs.get("failure"), owned="owned" in flags, count_first="count-first" in flags)
    module.classes.append(decl)
    return decl
