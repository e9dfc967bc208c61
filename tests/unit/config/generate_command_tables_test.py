"""The command table generator's own rules: a bad edit of either table stops
the build with a message that names the fault; the tables of the tree pass."""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.environ.get("YARVO_SOURCE_DIR", "../../..")
TOOL = os.path.join(ROOT, "src", "config", "tools", "generate_command_tables.py")
COMMANDS = json.load(open(os.path.join(ROOT, "src", "config", "data", "commands.json")))
PLATFORM = json.load(open(os.path.join(ROOT, "window-shell", "plugins", "platform_commands.json")))


def command(data, plugin, name):
    return next(c for c in data["plugins"][plugin]["open"] if c["name"] == name)


def generate(commands, platform):
    """Both runs of the generator, as the build makes them; the first failure."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, data in (("commands.json", commands), ("platform_commands.json", platform)):
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "w", encoding="utf-8") as out:
                json.dump(data, out)
        for argv in ([paths[0], paths[1], folder], ["--platform-args", paths[1], folder]):
            run = subprocess.run([sys.executable, TOOL, *argv], capture_output=True, text=True)
            if run.returncode != 0:
                return run.returncode, run.stderr
        return 0, ""


def platform_edit(edit):
    def apply(_, platform):
        edit(platform)
    return apply


def commands_edit(edit):
    def apply(commands, _):
        edit(commands)
    return apply


# (what is wrong, the edit, a part of the message)
BAD_EDITS = [
    ("a kind the readers do not know",
     platform_edit(lambda p: command(p, "menu", "set_text").update(args=["rid:handle", "text:words"])),
     "plugin:menu|set_text: unknown kind 'words'"),
    ("a key that cannot be a field",
     platform_edit(lambda p: command(p, "path", "join").update(args=["new:texts"])),
     "the key 'new' cannot be a field name"),
    ("a repeated key",
     platform_edit(lambda p: command(p, "path", "basename").update(args=["path:text", "path:text?"])),
     "plugin:path|basename: a repeated argument"),
    ("a default on a platform argument",
     platform_edit(lambda p: command(p, "menu", "insert").update(args=["position:u32?=0", "rid:handle"])),
     "platform arguments take no default"),
    ("a late argument before one that is not",
     platform_edit(lambda p: command(p, "menu", "popup").update(late=["x"])),
     "plugin:menu|popup: late arguments are the last ones"),
    ("a late name that is no argument",
     platform_edit(lambda p: command(p, "menu", "set_text").update(late=["label"])),
     "late arguments are the last ones"),
    ("a byte body beside another argument",
     platform_edit(lambda p: command(p, "image", "new").update(args=["bytes:bytes", "rid:handle"])),
     "a byte body is the one argument"),
    ("a byte body without its refusal",
     platform_edit(lambda p: command(p, "image", "from_bytes").pop("bytes_refusal")),
     "a byte body needs a bytes_refusal"),
    ("a refusal without a byte body",
     platform_edit(lambda p: command(p, "image", "size").update(bytes_refusal="no")),
     "a byte body needs a bytes_refusal"),
    ("arguments for a plugin that does not run",
     platform_edit(lambda p: command(p, "tray", "new").update(args=["id:text"])),
     "a plugin that does not run takes no arguments"),
    ("a field the reader does not know",
     platform_edit(lambda p: command(p, "app", "version").update(answers="text")),
     "unknown fields ['answers']"),
    ("a command both open and closed",
     platform_edit(lambda p: p["plugins"]["window"]["closed"].append("title")),
     "window: bad or repeated command names"),
    ("a default set order without a plugin",
     platform_edit(lambda p: p["core_default_order"].remove("tray")),
     "core_default_order must name every plugin once"),
    ("a routed command of an unknown state",
     commands_edit(lambda c: c["commands"][0].update(state="nowhere")),
     "av_scan: unknown state"),
    ("a routed command named twice",
     commands_edit(lambda c: c["commands"].append(copy.deepcopy(c["commands"][0]))),
     "bad or repeated command name 'av_scan'"),
    ("a routed default on a text",
     commands_edit(lambda c: c["commands"][0].update(args=["mode:text?=x"])),
     "only numbers take a default"),
]


class GenerateCommandTables(unittest.TestCase):
    def test_the_tables_of_the_tree_pass(self):
        self.assertEqual(generate(COMMANDS, PLATFORM), (0, ""))

    def test_every_bad_edit_stops_the_build_and_names_its_fault(self):
        for what, edit, message in BAD_EDITS:
            with self.subTest(what):
                commands, platform = copy.deepcopy(COMMANDS), copy.deepcopy(PLATFORM)
                edit(commands, platform)
                status, error = generate(commands, platform)
                self.assertNotEqual(status, 0)
                self.assertIn(message, error)


if __name__ == "__main__":
    unittest.main()
