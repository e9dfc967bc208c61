#!/usr/bin/env python3
"""Writes the command tables of the shell from the declarative data files.

Usage:
  generate_command_tables.py <commands.json> <platform_commands.json> <out_dir>
      writes <out_dir>/src/config/command_table.h, command_args.h and
      platform_commands.h (the routed commands, their access grants, and the
      window shell's plugins as the access table and the manifests see them);
  generate_command_tables.py --platform-args <platform_commands.json> <out_dir>
      writes <out_dir>/window-shell/plugins/platform_command_args.h (the window
      shell's own commands as C++ types).

The platform table (window-shell/plugins/platform_commands.json) is read by one
reader for both. Every structural rule of the data (known kinds, states,
grants, distinct names) is checked here so that a bad edit fails the build
instead of the shell.
"""

import json
import re
import sys
from pathlib import Path

KINDS = {
    "text": "Text",
    "number": "Number",
    "float32": "Float32",
    "u16": "U16",
    "u32": "U32",
    "u64": "U64",
    "bool": "Bool",
    "texts": "TextList",
}
RUNS = {"main": "Main", "async": "Async", "async_blocking": "AsyncBlocking"}
GRANTS = {"none": "None", "standard": "Standard", "game": "Game"}
NEEDS = {"window", "app"}
# The C++ type of a page argument of each kind, as the body gets it.
CPP_TYPES = {
    "text": "std::string",
    "number": "double",
    "float32": "float",
    "u16": "std::uint16_t",
    "u32": "std::uint32_t",
    "u64": "std::uint64_t",
    "bool": "bool",
    "texts": "std::vector<std::string>",
}
# Argument keys become field names; these would not compile as one.
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
    "concept", "const", "consteval", "constexpr", "constinit", "continue", "default", "delete", "do",
    "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "private", "protected", "public", "register", "requires", "return", "short",
    "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try",
    "typedef", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
}
NAME = re.compile(r"^[a-z][a-z0-9]*(_[a-z0-9]+)*$")
ARG = re.compile(r"^([A-Za-z][A-Za-z0-9]*):([a-z0-9]+)(\?)?(?:=(.+))?$")


def fail(message):
    sys.exit(f"generate_command_tables: {message}")


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def cpp_string(text):
    # The data is ASCII by rule; anything else is refused rather than escaped.
    if not text.isascii() or '"' in text or "\\" in text:
        fail(f"unexpected character in {text!r}")
    return f'"{text}"'


def parse_arg(command, spec, kinds=KINDS):
    match = ARG.match(spec)
    if not match:
        fail(f"{command}: bad argument {spec!r}")
    key, kind, optional, default = match.groups()
    if key in CPP_KEYWORDS:
        fail(f"{command}: the key {key!r} cannot be a field name")
    if kind not in kinds:
        fail(f"{command}: unknown kind {kind!r}")
    if default is not None:
        if not optional:
            fail(f"{command}: a default needs an optional argument ({spec})")
        if kind not in ("number", "float32", "u16", "u32", "u64"):
            fail(f"{command}: only numbers take a default ({spec})")
        float(default)
    return key, kind, bool(optional), default


def state_enum(state):
    return camel(state)


def constexpr_array(element, name, rows):
    """The lines of an inline constexpr std::array of aggregates, one row a line."""
    return [
        f"inline constexpr std::array<{element}, {len(rows)}> {name}{{{{",
        *(f"    {{{row}}}," for row in rows),
        "}};",
        "",
    ]


def write_command_table(data, out):
    states = data["states"]
    panels = data["panels"]
    commands = data["commands"]
    for name, panel in panels.items():
        if not NAME.match(name) or name == "any":
            fail(f"bad panel name {name!r}")
        if not panel["address_part"] or not panel["refusal"]:
            fail(f"{name}: a panel needs an address part and a refusal")
    seen = set()
    for command in commands:
        name = command["name"]
        if not NAME.match(name) or name in seen:
            fail(f"bad or repeated command name {name!r}")
        seen.add(name)
        if command["runs"] not in RUNS:
            fail(f"{name}: unknown run mode")
        if command["state"] not in states:
            fail(f"{name}: unknown state")
        if command["grant"] not in GRANTS:
            fail(f"{name}: unknown grant")
        if not set(command.get("needs", [])) <= NEEDS:
            fail(f"{name}: unknown need")
        if command.get("panel", "any") != "any" and command["panel"] not in panels:
            fail(f"{name}: unknown panel")

    lines = [
        "// Generated from src/config/data/commands.json; edit the data, not this file.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <span>",
        "#include <string_view>",
        "",
        "namespace yarvo::config {",
        "",
        "// How a page's JSON value is taken for an argument.",
        "enum class ArgKind : std::uint8_t {",
        "  Text,      // string",
        "  Number,    // any JSON number as a 64-bit float",
        "  Float32,   // any JSON number as a 32-bit float",
        "  U16,       // JSON integer 0..65535",
        "  U32,       // JSON integer 0..4294967295",
        "  U64,       // JSON integer 0..2^64-1",
        "  Bool,      // boolean",
        "  TextList,  // array of strings",
        "};",
        "",
        "enum class RunMode : std::uint8_t { Main, Async, AsyncBlocking };",
        "",
        "// The shared state a command takes; None when it takes none.",
        "enum class StateId : std::uint8_t {",
    ]
    lines += [f"  {state_enum(s)}," for s in states]
    lines += [
        "};",
        "",
        "// The panel whose address a command's body needs; Any: every panel.",
        "enum class PanelId : std::uint8_t {",
        "  Any,",
    ]
    lines += [f"  {camel(p)}," for p in panels]
    lines += [
        "};",
        "",
        "// Which grant the access table gives the command's key.",
        "enum class Grant : std::uint8_t { None, Standard, Game };",
        "",
        "struct ArgSpec {",
        "  std::string_view key;",
        "  ArgKind kind;",
        "  bool optional;                        // a missing key or null leaves it absent",
        "  std::optional<double> default_value;  // what the body sees when absent",
        "};",
        "",
        "struct StateSpec {",
        "  StateId id;",
        "  std::string_view name;",
        "  std::string_view field;  // the field named by the unregistered-state refusal",
        "};",
        "",
        "struct PanelSpec {",
        "  PanelId id;",
        "  std::string_view name;",
        "  std::string_view address_part;  // found anywhere in the panel address",
        "  std::string_view refusal;       // the answer in any other panel",
        "};",
        "",
        "struct CommandSpec {",
        "  std::string_view name;",
        "  std::string_view family;",
        "  RunMode runs;",
        "  StateId state;",
        "  bool needs_window;  // the calling window",
        "  bool needs_app;     // the application handle",
        "  std::span<const ArgSpec> args;",
        "  Grant grant;",
        "  bool routed;  // false: granted, but the router answers it as unknown",
        "  PanelId panel;",
        "};",
        "",
        "namespace command_args {",
    ]
    for command in commands:
        args = [parse_arg(command["name"], a) for a in command["args"]]
        if not args:
            continue
        lines.append(f"inline constexpr ArgSpec {command['name']}[] = {{")
        for key, kind, optional, default in args:
            default_text = f"{float(default)!r}" if default is not None else "std::nullopt"
            lines.append(
                f"    {{{cpp_string(key)}, ArgKind::{KINDS[kind]}, {'true' if optional else 'false'}, "
                f"{default_text}}},"
            )
        lines.append("};")
    lines += ["}  // namespace command_args", ""]

    lines += constexpr_array(
        "StateSpec",
        "kStates",
        [
            f"StateId::{state_enum(name)}, {cpp_string(name)}, {cpp_string(spec['field'] or '')}"
            for name, spec in states.items()
        ],
    )
    lines += constexpr_array(
        "PanelSpec",
        "kPanels",
        [
            f"PanelId::{camel(name)}, {cpp_string(name)}, {cpp_string(panel['address_part'])}, "
            f"{cpp_string(panel['refusal'])}"
            for name, panel in panels.items()
        ],
    )

    lines.append("// Every name a page may call on the shell: the router's names and the granted extras.")
    rows = []
    for command in commands:
        name = command["name"]
        needs = set(command.get("needs", []))
        args = f"command_args::{name}" if command["args"] else "{}"
        rows.append(
            f"{cpp_string(name)}, {cpp_string(command['family'])}, RunMode::{RUNS[command['runs']]}, "
            f"StateId::{state_enum(command['state'])}, {'true' if 'window' in needs else 'false'}, "
            f"{'true' if 'app' in needs else 'false'}, {args}, Grant::{GRANTS[command['grant']]}, "
            f"{'true' if command.get('routed', True) else 'false'}, "
            f"PanelId::{camel(command.get('panel', 'any'))}"
        )
    lines += constexpr_array("CommandSpec", "kCommands", rows)

    routed = sum(1 for c in commands if c.get("routed", True))
    lines += [
        f"inline constexpr std::size_t kRoutedCommandCount = {routed};",
        "",
        "// The routed command of that exact name (bytes, case-sensitive), or nullptr.",
        "// Compares lengths first so that a miss costs little.",
        "const CommandSpec* find_routed_command(std::string_view name);",
        "",
        "// Any command of the table, routed or not, or nullptr.",
        "const CommandSpec* find_command(std::string_view name);",
        "",
        "const StateSpec& state_spec(StateId id);",
        "",
        "// The panel of that id; nullptr for PanelId::Any.",
        "const PanelSpec* panel_spec(PanelId id);",
        "",
        "}  // namespace yarvo::config",
        "",
    ]
    (out / "command_table.h").write_text("\n".join(lines))


def field_type(kind, optional, default):
    """The field of an argument: optional ones without a default may be absent."""
    if optional and default is None:
        return f"std::optional<{CPP_TYPES[kind]}>"
    return CPP_TYPES[kind]


def write_command_args(data, out):
    commands = data["commands"]
    lines = [
        "// Generated from src/config/data/commands.json; edit the data, not this file.",
        "#pragma once",
        "",
        "// Every routed row of the command table as C++ types: a struct of its page",
        "// arguments, one typed field per argument in table order, and a tag that",
        "// names the row to the router. A body gets the struct, so asking for an",
        "// argument its row does not have does not compile:",
        "//",
        "//   b.bind<cmd::FmSearch>([](const cmd::FmSearchArgs& args) {",
        "//     return fm_search(args.root, args.query, args.limit);",
        "//   });",
        "//",
        "// An optional argument is a std::optional, absent when the key was missing",
        "// or null; one with a default is a plain value that holds the default then.",
        "// A tag's `fields` are the struct's members in the order of spec.args, the",
        "// order in which the router takes them.",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <tuple>",
        "#include <vector>",
        "",
        '#include "src/config/command_table.h"',
        "",
        "namespace yarvo::cmd {",
        "",
    ]
    tags = []
    for index, command in enumerate(commands):
        if not command.get("routed", True):
            continue
        name = command["name"]
        tag = camel(name)
        if tag in tags:
            fail(f"{name}: its tag {tag} is another command's too")
        args_struct = f"{tag}Args"
        args = [parse_arg(name, a) for a in command["args"]]
        lines.append(f"// {name}")
        if args:
            lines.append(f"struct {args_struct} {{")
            for key, kind, optional, default in args:
                note = f"  // {default} when missing or null" if default is not None else ""
                lines.append(f"  {field_type(kind, optional, default)} {key}{{}};{note}")
            lines.append("};")
        else:
            lines.append(f"struct {args_struct} {{}};")
        fields = ", ".join(f"&{args_struct}::{key}" for key, _, _, _ in args)
        lines += [
            f"struct {tag} {{",
            f"  using Args = {args_struct};",
            f"  static constexpr std::size_t index = {index};  // in config::kCommands",
            f"  static constexpr std::string_view name = {cpp_string(name)};",
            "  static constexpr const config::CommandSpec& spec = config::kCommands[index];",
            f"  static constexpr auto fields = std::tuple{{{fields}}};",
            "};",
            "",
        ]
        tags.append(tag)
    lines += [
        "// Every routed row, in table order.",
        "using RoutedRows = std::tuple<",
        *(f"    {tag}{',' if i + 1 < len(tags) else '>;'}" for i, tag in enumerate(tags)),
        "",
        "}  // namespace yarvo::cmd",
        "",
    ]
    (out / "command_args.h").write_text("\n".join(lines))


# The platform commands' kinds: the C++ type of each as its body gets it.
PLATFORM_TYPES = {
    "text": "std::string",
    "texts": "std::vector<std::string>",
    "number": "double",
    "u32": "std::uint32_t",
    "u64": "std::uint64_t",
    "bool": "bool",
    "handle": "ResourceId",
    "json": "Json",
    "bytes": "std::vector<std::uint8_t>",
}


# The kinds whose values are worth moving (the others are numbers and flags).
MOVED_KINDS = {"text", "texts", "json", "bytes"}


def read_platform_table(path):
    """The platform table with every rule checked; each command's args parsed."""
    data = json.loads(Path(path).read_text())
    plugins = data["plugins"]
    order = data["core_default_order"]
    if sorted(order) != sorted(plugins):
        fail("core_default_order must name every plugin once")
    tags = set()
    for name, plugin in plugins.items():
        if not NAME.match(name):
            fail(f"bad plugin name {name!r}")
        running = plugin.get("running", True)
        names = [c["name"] for c in plugin["open"]] + plugin["closed"]
        if len(set(names)) != len(names) or not all(NAME.match(n) for n in names):
            fail(f"{name}: bad or repeated command names")
        for command in plugin["open"]:
            full = f"plugin:{name}|{command['name']}"
            unknown = set(command) - {"name", "args", "late", "bytes_refusal"}
            if unknown:
                fail(f"{full}: unknown fields {sorted(unknown)}")
            args = [parse_arg(full, a, PLATFORM_TYPES) for a in command.get("args", [])]
            if args and not running:
                fail(f"{full}: a plugin that does not run takes no arguments")
            keys = [key for key, _, _, _ in args]
            if len(set(keys)) != len(keys):
                fail(f"{full}: a repeated argument")
            for key, kind, optional, default in args:
                if default is not None:
                    fail(f"{full}: platform arguments take no default ({key})")
                if kind == "bytes" and (optional or len(args) != 1):
                    fail(f"{full}: a byte body is the one argument, and not optional")
            takes_bytes = any(kind == "bytes" for _, kind, _, _ in args)
            if takes_bytes != ("bytes_refusal" in command):
                fail(f"{full}: a byte body needs a bytes_refusal, and only a byte body has one")
            late = command.get("late", [])
            if late != keys[len(keys) - len(late):] or len(set(late)) != len(late):
                fail(f"{full}: late arguments are the last ones, in their order")
            tag = camel(name) + camel(command["name"])
            if tag in tags:
                fail(f"{full}: its tag {tag} is another command's too")
            tags.add(tag)
            command["parsed"] = args
            command["tag"] = tag
            command["full"] = full
            command["body"] = f"{name}_{command['name']}"
    return data


def write_platform_commands(data, out):
    plugins = data["plugins"]
    order = data["core_default_order"]
    lines = [
        "// Generated from window-shell/plugins/platform_commands.json; edit the data, not this file.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <span>",
        "#include <string_view>",
        "",
        "namespace yarvo::config {",
        "",
        "struct PlatformPlugin {",
        "  std::string_view name;",
        "  bool running;  // false: the window shell has no such plugin",
        "  std::span<const std::string_view> open;    // its default set, in order",
        "  std::span<const std::string_view> closed;  // a permission pair, no key",
        "};",
        "",
        "namespace platform_commands {",
    ]
    for name, plugin in plugins.items():
        open_names = [c["name"] for c in plugin["open"]]
        for part, names in (("open", open_names), ("closed", plugin["closed"])):
            if names:
                items = ", ".join(cpp_string(c) for c in names)
                lines.append(f"inline constexpr std::string_view {name}_{part}[] = {{{items}}};")
    lines += ["}  // namespace platform_commands", ""]
    lines.append("// In byte order of their names, the order of the manifest table.")
    lines.append(f"inline constexpr std::array<PlatformPlugin, {len(plugins)}> kPlatformPlugins{{{{")
    for name in sorted(plugins):
        plugin = plugins[name]
        open_ref = f"platform_commands::{name}_open" if plugin["open"] else "{}"
        closed_ref = f"platform_commands::{name}_closed" if plugin["closed"] else "{}"
        running = "true" if plugin.get("running", True) else "false"
        lines.append(f"    {{{cpp_string(name)}, {running}, {open_ref}, {closed_ref}}},")
    lines += ["}};", ""]
    items = ", ".join(cpp_string(n) for n in order)
    lines += [
        "// The plugins in the order the \"core\" default set lists them.",
        f"inline constexpr std::array<std::string_view, {len(order)}> kCoreDefaultOrder{{{{{items}}}}};",
        "",
        "}  // namespace yarvo::config",
        "",
    ]
    (out / "platform_commands.h").write_text("\n".join(lines))


def platform_field(kind, optional, late):
    """The field of a platform argument: std::optional when it may be absent,
    inside a Result when it is late."""
    cpp = PLATFORM_TYPES[kind]
    if optional:
        cpp = f"std::optional<{cpp}>"
    return f"Result<{cpp}>" if late else cpp


def platform_take(command, key, kind, optional):
    """The expression that takes one argument out of `call_args`."""
    if kind == "bytes":
        return f"take_byte_body(call_args, {cpp_string(command['bytes_refusal'])})"
    reader = "take_optional_arg" if optional else "take_arg"
    return f"{reader}<{PLATFORM_TYPES[kind]}>(call_args, name, {cpp_string(key)})"


def write_platform_command_args(data, out):
    served = [name for name, plugin in data["plugins"].items() if plugin.get("running", True)]
    lines = [
        "// Generated from window-shell/plugins/platform_commands.json; edit the data, not this file.",
        "#pragma once",
        "",
        "// The window shell's own commands, \"plugin:<plugin>|<command>\", as C++",
        "// types. For each: a struct of its page arguments, one typed field per",
        "// argument in table order; a tag that names it and reads its arguments,",
        "// each by its kind, the first that fails giving the error; and its body,",
        "// declared here and defined with its plugin, so that a command without a",
        "// body, or a body of another shape, does not link:",
        "//",
        "//   PlatformAnswer menu_set_text(PlatformCall& call, MenuSetTextArgs& args);",
        "//",
        "// An optional argument is a std::optional, absent when the key was missing",
        "// or null. A late one is a Result: read with the others, but its error is",
        "// the body's to answer where it takes it, after the checks it makes first.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <tuple>",
        "#include <utility>",
        "#include <vector>",
        "",
        '#include "support/json.h"',
        '#include "support/result.h"',
        '#include "window-shell/core/arguments.h"',
        '#include "window-shell/core/call_args.h"',
        '#include "window-shell/core/page/handle_table.h"',
        "",
        "namespace yarvo::shell {",
        "// window-shell/plugins/platform_commands.h",
        "struct PlatformCall;",
        "class PlatformAnswer;",
        "}  // namespace yarvo::shell",
        "",
        "namespace yarvo::shell::platform {",
        "",
        "// The plugins the window shell runs; a call of any other is answered",
        "// \"plugin <name> not found\".",
        f"inline constexpr std::array<std::string_view, {len(served)}> kServedPlugins{{{{"
        + ", ".join(cpp_string(n) for n in served)
        + "}};",
        "",
        "// The arguments of a command that takes none.",
        "struct NoArgs {};",
        "",
    ]
    tags = []
    for name, plugin in data["plugins"].items():
        if not plugin.get("running", True):
            continue
        for command in plugin["open"]:
            tag, args, full, body = command["tag"], command["parsed"], command["full"], command["body"]
            late = set(command.get("late", []))
            args_type = f"{tag}Args" if args else "NoArgs"
            lines.append(f"// {full}")
            if args:
                lines.append(f"struct {args_type} {{")
                for key, kind, optional, _ in args:
                    note = "  // late" if key in late else ""
                    lines.append(f"  {platform_field(kind, optional, key in late)} {key};{note}")
                lines.append("};")
            lines += [
                f"PlatformAnswer {body}(PlatformCall& call, {args_type}& args);",
                f"struct {tag} {{",
                f"  using Args = {args_type};",
                f"  static constexpr std::string_view name = {cpp_string(full)};",
                f"  static constexpr auto body = &{body};",
            ]
            if not args:
                lines.append("  static Result<Args> read(CallArgs&) { return Args{}; }")
            else:
                # Keys have no "_", so "<key>_arg" names no key, and no member of the tag.
                lines.append("  static Result<Args> read(CallArgs& call_args) {")
                for key, kind, optional, _ in args:
                    take = platform_take(command, key, kind, optional)
                    lines.append(f"    auto {key}_arg = {take if key in late else f'YARVO_TRY({take})'};")
                fields = ", ".join(
                    f".{key} = std::move({key}_arg)" if key in late or kind in MOVED_KINDS else f".{key} = {key}_arg"
                    for key, kind, _, _ in args
                )
                lines.append(f"    return Args{{{fields}}};")
                lines.append("  }")
            lines += ["};", ""]
            tags.append(tag)
    lines += [
        "// Every command the window shell serves, in table order.",
        "using Commands = std::tuple<",
        *(f"    {tag}{',' if i + 1 < len(tags) else '>;'}" for i, tag in enumerate(tags)),
        "",
        "}  // namespace yarvo::shell::platform",
        "",
    ]
    (out / "platform_command_args.h").write_text("\n".join(lines))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--platform-args":
        out = Path(sys.argv[3]) / "window-shell" / "plugins"
        out.mkdir(parents=True, exist_ok=True)
        write_platform_command_args(read_platform_table(sys.argv[2]), out)
        return
    if len(sys.argv) != 4:
        fail(
            "usage: generate_command_tables.py <commands.json> <platform_commands.json> <out_dir>\n"
            "       generate_command_tables.py --platform-args <platform_commands.json> <out_dir>"
        )
    out = Path(sys.argv[3]) / "src" / "config"
    out.mkdir(parents=True, exist_ok=True)
    commands = json.loads(Path(sys.argv[1]).read_text())
    write_command_table(commands, out)
    write_command_args(commands, out)
    write_platform_commands(read_platform_table(sys.argv[2]), out)


if __name__ == "__main__":
    main()
