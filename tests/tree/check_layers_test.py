#!/usr/bin/env python3
"""The layer check on a small tree of its own: it passes a tree whose includes
run down the README's table, and fails each include planted up or beside it,
or into the tests, tools or benchmarks."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"

README = """# A tree

## Layers

| layer | folders | what they hold |
|---|---|---|
| 1 | `base/` | the bottom |
| 2 | `left/`, `right/` | two folders of one layer |
| 3 | `top/` | the top |

## Elsewhere

| 9 | `ignored/` | a table of another section |
"""

LEGAL = {
    "base/a.h": "",
    "left/l.h": '#include "base/a.h"\n',
    "left/sub/deep.h": '#include "../l.h"\n',
    "right/r.cpp": '#include "a.h"\n#include "base/a.h"\n',
    "top/t.cpp": '#include "left/l.h"\n#include "right/r.h"\n#include "deep.h"\n#include <vector>\n',
    "right/r.h": "",
    "tests/anything.cpp": '#include "top/t.h"\n#include "support/helper.h"\n#include "../tools/peer/peer.h"\n',
    "tests/support/helper.h": '#include "top/t.h"\n',
    "tools/peer/peer.h": "",
    "bench/case/figures.h": "",
    "ignored/i.h": '#include "top/t.h"\n',
    "top/t.h": "",
}


def run_check(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "README.md").write_text(README)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_includes_down_the_table_pass(self):
        code, out = run_check(LEGAL)
        self.assertEqual(code, 0, out)
        self.assertIn("4 folder(s) in 3 layer(s), 0 offence(s)", out)

    def test_planted_includes_fail(self):
        cases = [
            ("base/a.cpp", '#include "left/l.h"\n', "from left/ (layer 2), above base/ (layer 1)"),
            ("left/x.cpp", '#include "top/t.h"\n', "from top/ (layer 3), above left/ (layer 2)"),
            ("left/sub/y.cpp", '#include "t.h"\n', "from top/ (layer 3), above left/ (layer 2)"),
            ("left/z.cpp", '#include "right/r.h"\n', "from right/, beside left/ in layer 2"),
            ("base/b.cpp", '#include "../top/t.h"\n', "from top/ (layer 3), above base/ (layer 1)"),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                code, out = run_check({**LEGAL, name: text})
                self.assertEqual(code, 1, out)
                self.assertIn("%s:1: includes" % name, out)
                self.assertIn(expected, out)

    def test_an_include_of_the_tests_tools_or_benchmarks_fails(self):
        cases = [
            ("top/p.cpp", '#include "tests/support/helper.h"\n', "tests/support/helper.h", "tests/"),
            ("left/sub/q.cpp", '#include "../../tools/peer/peer.h"\n', "tools/peer/peer.h", "tools/"),
            # Through an include path that only a test target should add.
            ("base/r.cpp", '#include "support/helper.h"\n', "tests/support/helper.h", "tests/"),
            ("right/s.h", '#include "case/figures.h"\n', "bench/case/figures.h", "bench/"),
        ]
        for name, text, resolved, folder in cases:
            with self.subTest(name=name):
                code, out = run_check({**LEGAL, name: text})
                self.assertEqual(code, 1, out)
                self.assertIn('%s:1: includes "%s", which resolves to %s: production code never includes %s' % (
                    name, text.split('"')[1], resolved, folder), out)

    def test_bracketed_includes_of_the_tree_obey_the_same_rules(self):
        # The system's and outside libraries' headers, and the tree's own
        # included down the table, pass.
        legal = {**LEGAL, "top/w.cpp": "#include <vector>\n#include <QtCore/QString>\n#include <sys/socket.h>\n"
                                       "#include <left/l.h>\n#include <base/a.h>\n",
                 "left/sub/e.cpp": "#include <sub/deep.h>\n#include <l.h>\n"}
        code, out = run_check(legal)
        self.assertEqual(code, 0, out)
        cases = [
            ("base/c.cpp", "#include <left/l.h>\n", "includes <left/l.h> from left/ (layer 2), above base/ (layer 1)"),
            ("left/d.cpp", "#include  <right/r.h>\n", "includes <right/r.h> from right/, beside left/ in layer 2"),
            ("base/e.h", "# include <sub/deep.h>\n", "includes <sub/deep.h> from left/ (layer 2), above base/"),
            ("top/p.cpp", "#include <tests/support/helper.h>\n",
             "includes <tests/support/helper.h>, which resolves to tests/support/helper.h: production code never "
             "includes tests/"),
            # Through an include path that only a test target adds.
            ("right/q.cpp", "#include <support/helper.h>\n",
             "includes <support/helper.h>, which resolves to tests/support/helper.h"),
            ("left/f.cpp", "#include <peer/peer.h>\n", "includes <peer/peer.h>, which resolves to tools/peer/peer.h"),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                code, out = run_check({**legal, name: text})
                self.assertEqual(code, 1, out)
                self.assertIn("%s:1: %s" % (name, expected), out)

    def test_a_bare_name_two_folders_hold_must_name_its_folder(self):
        files = {**LEGAL, "left/same.h": "", "right/same.h": "", "top/u.cpp": '#include "same.h"\n'}
        code, out = run_check(files)
        self.assertEqual(code, 1, out)
        self.assertIn('top/u.cpp:1: includes "same.h", which left/, right/ all hold', out)
        # Its own folder's header wins over another's.
        code, out = run_check({**files, "top/u.cpp": "", "left/v.cpp": '#include "same.h"\n'})
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
