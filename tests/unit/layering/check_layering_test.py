"""scripts/check-layering on small trees: what it lets through and what it stops."""

import os
import subprocess
import tempfile
import unittest

CHECK = os.path.join(os.environ.get("YARVO_SOURCE_DIR", "../../.."), "scripts", "check-layering")

TABLE = """\
# room    | holds                        | may include
support   | support                      | -
core      | lib/core lib/gen.h           | support
family_a  | src/a                        | core
family_b  | src/b                        | support
wiring    | src/wiring                   | family_a
          |                              | family_b
"""


class Tree:
    """A git work tree of the given files (untracked, as a planted file would be)."""

    def __init__(self, files, table=TABLE):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        subprocess.run(["git", "init", "-q", self.root], check=True)
        for path, text in {"scripts/layering.txt": table, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            with open(os.path.join(self.root, path), "w", encoding="utf-8") as out:
                out.write(text)

    def check(self):
        run = subprocess.run([CHECK, self.root], capture_output=True, text=True)
        self.dir.cleanup()
        return run.returncode, run.stdout + run.stderr


BASE = {
    "support/json.h": "#pragma once\n",
    "lib/core/flags.h": '#pragma once\n#include "support/json.h"\n',
    "src/a/a.h": '#pragma once\n#include "lib/core/flags.h"\n',
    "src/b/b.h": "#pragma once\n#include <string>\n",
    "src/wiring/bind.cpp": '#include "src/a/a.h"\n#include "src/b/b.h"\n',
}


class CheckLayering(unittest.TestCase):
    def test_allowed_includes_pass(self):
        cases = {
            # Through a room it may include: what that one may include comes with it.
            "a lower room's own lower room": {"src/a/a.cpp": '#include "support/json.h"\n'},
            "a header the build writes": {"src/a/a.cpp": '#include "lib/gen.h"\n'},
            "a sibling by its own name": {"src/b/b.cpp": '#include "b.h"\n'},
            "tests are free": {"tests/t.cpp": '#include "src/a/a.h"\n#include "src/b/b.h"\n'},
        }
        for name, files in cases.items():
            with self.subTest(name):
                status, output = Tree({**BASE, **files}).check()
                self.assertEqual(status, 0, output)
                self.assertIn("each one allowed", output)

    def test_forbidden_includes_fail_where_they_are(self):
        cases = {
            "one family's header in another": (
                {"src/b/b.cpp": '#include <vector>\n#include "src/a/a.h"\n'},
                'src/b/b.cpp:2: room family_b includes "src/a/a.h" of room family_a, which it may not'),
            "a family's header in the wiring's lower room": (
                {"lib/core/flags.cpp": '#include "src/wiring/bind.h"\n', "src/wiring/bind.h": ""},
                'lib/core/flags.cpp:1: room core includes "src/wiring/bind.h" of room wiring'),
            "a header of ours that no room holds": (
                {"src/a/a.cpp": '#include "lib/other/x.h"\n'},
                'src/a/a.cpp:1: includes "lib/other/x.h", which no room of'),
            "a file in no room": (
                {"src/c/c.cpp": '#include "support/json.h"\n'},
                "src/c/c.cpp: belongs to no room"),
        }
        for name, (files, message) in cases.items():
            with self.subTest(name):
                status, output = Tree({**BASE, **files}).check()
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_faults_of_the_table_stop_the_check(self):
        cases = {
            "a row that holds nothing": (TABLE + "gone | src/gone | support\n", "holds src/gone, which holds no file"),
            "an unknown room": (TABLE + "c | src/c | nowhere\n", "may include nowhere, which has no row"),
            "a ring": (TABLE.replace("support   | support                      | -",
                                     "support   | support                      | family_b"), "in a ring"),
        }
        for name, (table, message) in cases.items():
            with self.subTest(name):
                status, output = Tree({**BASE, "src/c/c.cpp": ""}, table).check()
                self.assertEqual(status, 2, output)
                self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main()
