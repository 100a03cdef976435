#!/usr/bin/env python3
# The include check run against a scratch copy of src/ with one include planted in a new file: each
# planted fault must fail the check and be named by file, line and include; a planted include that
# goes through an api.hpp must pass.
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(REPO, "scripts", "check-layers")

# (what the case shows, the new file, the include it holds, whether the check passes, texts the report names)
CASES = [
    ("an area's inner header", "panes/planted.cpp", "settings/settings_state.hpp", False,
     ["src/panes/planted.cpp:1: #include \"settings/settings_state.hpp\"", "include settings/api.hpp"]),
    ("a sibling subfolder's inner header", "connection_backend/terminal/planted.cpp",
     "connection_backend/builtin/known_hosts.hpp", False,
     ["src/connection_backend/terminal/planted.cpp:1: #include \"connection_backend/builtin/known_hosts.hpp\"",
      "include connection_backend/builtin/api.hpp"]),
    ("a circle between two subfolders", "connection_backend/ssh_config/planted.cpp",
     "connection_backend/builtin/api.hpp", False,
     ["a cycle between subfolders connection_backend/builtin/, connection_backend/ssh_config/",
      "connection_backend/ssh_config/ -> connection_backend/builtin/: "
      "src/connection_backend/ssh_config/planted.cpp:1: #include \"connection_backend/builtin/api.hpp\""]),
    ("a circle between a folder and its subfolder", "panes/log_export/planted.cpp", "panes/api.hpp", False,
     ["a cycle between subfolders panes/, panes/log_export/",
      "panes/log_export/ -> panes/: src/panes/log_export/planted.cpp:1: #include \"panes/api.hpp\""]),
    ("a circle between two folders", "settings/planted.cpp", "panes/api.hpp", False,
     ["a cycle between folders panes/, settings/",
      "settings/ -> panes/: src/settings/planted.cpp:1: #include \"panes/api.hpp\""]),
    ("an include through the api.hpp", "panes/planted.cpp", "settings/api.hpp", True, []),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)


class PlantedIncludes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="check-layers-")
        cls.root = os.path.join(cls.scratch, "src")
        shutil.copytree(os.path.join(REPO, "src"), cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_the_copy_passes_before_anything_is_planted(self):
        result = run_check(self.root)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_include(self):
        for name, planted, include, passes, named in CASES:
            with self.subTest(name):
                path = os.path.join(self.root, planted)
                self.assertTrue(os.path.exists(os.path.join(self.root, include)), include)
                self.assertFalse(os.path.exists(path), planted)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(f"#include \"{include}\"\n")
                try:
                    result = run_check(self.root)
                finally:
                    os.remove(path)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout)
                for text in named:
                    self.assertIn(text, result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
