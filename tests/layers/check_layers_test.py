#!/usr/bin/env python3
"""scripts/check-layers on small trees: what it must find, and what it must let pass."""

import contextlib
import importlib.machinery
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"
# The script has no .py suffix; it is loaded as a module and run in this process.
_loader = importlib.machinery.SourceFileLoader("check_layers", str(SCRIPT))
check_layers = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_layers", _loader))
_loader.exec_module(check_layers)

# A small sound tree: every case below adds or replaces files in it.
BASE_TREE = {
    "src/base/CMakeLists.txt": "quillmar_library(quillmar_base DEPS Qt6::Core)\n",
    "src/base/errors.h": "#pragma once\n#include <QString>\n",
    "src/core/CMakeLists.txt": "quillmar_library(quillmar_core DEPS quillmar_base Qt6::Core)\n",
    "src/core/secrets.h": '#pragma once\n#include "base/errors.h"\n',
    "src/core/secrets.cpp": '#include "core/secrets.h"\n#include "secrets.h"\n#include "secrets.moc"\n',
    "src/tds/CMakeLists.txt": "quillmar_library(quillmar_tds DEPS quillmar_base)\n",
    "src/tds/wire.h": '#pragma once\n#include "base/errors.h"\n',
    "src/sql/CMakeLists.txt": "quillmar_library(quillmar_sql DEPS quillmar_core quillmar_tds quillmar_base)\n",
    "src/sql/session.h": '#pragma once\n#include "core/secrets.h"\n#include "tds/wire.h"\n#include "base/errors.h"\n',
    "src/monitor/health/CMakeLists.txt": "quillmar_library(quillmar_health DEPS quillmar_sql)\n",
    "src/monitor/health/report.h": '#pragma once\n#include "sql/session.h"\n',
    "src/monitor/store/CMakeLists.txt": "quillmar_library(quillmar_store DEPS quillmar_health)\n",
    "src/monitor/store/store.h": '#pragma once\n#include "monitor/health/report.h"\n',
    "src/desktop/CMakeLists.txt": "quillmar_library(quillmar_desktop DEPS quillmar_core quillmar_base)\n",
    "src/desktop/ViewModels/shell.h": '#pragma once\n#include "core/secrets.h"\n',
    "tests/core/CMakeLists.txt": "quillmar_test(core_tests DEPS quillmar_core)\n",
    "tests/core/signin/signin_test.cpp": '#include "../core_helper.h"\n#include "monitor/store/store.h"\n',
    "tests/core/core_helper.h": "#pragma once\n",
}

CASES = [
    # (name, files added to the tree, text the output must hold; None: passes)
    ("a sound tree passes", {}, None),
    ("a lower library includes a higher one",
     {"src/core/photo.cpp": '#include "monitor/health/report.h"\n'},
     'src/core/photo.cpp:1 includes "monitor/health/report.h": core (layer 1) may not include monitor/health'),
    ("libraries of one layer do not include each other",
     {"src/tds/login.cpp": '\n#include <core/secrets.h>\n'},
     'src/tds/login.cpp:2 includes "core/secrets.h": tds (layer 1) may not include core (layer 1)'),
    ("desktop stays off the monitor engine",
     {"src/desktop/ViewModels/rows.h": '#include "monitor/store/store.h"\n'},
     'src/desktop/ViewModels/rows.h:1 includes "monitor/store/store.h": desktop (layer 3) may not include monitor/store'),
    ("a header reached only through another library's DEPS",
     {"src/monitor/health/texts.h": '#include "base/errors.h"\n'},
     'src/monitor/health/texts.h:1 includes "base/errors.h": src/monitor/health/CMakeLists.txt must name quillmar_base'),
    ("a lower library links a higher one",
     {"src/tds/CMakeLists.txt": "quillmar_library(quillmar_tds DEPS quillmar_base quillmar_sql)\n"},
     "src/tds/CMakeLists.txt links quillmar_sql: tds (layer 1) may not use sql (layer 2)"),
    ("a library missing from the layers",
     {"src/monitor/extra/CMakeLists.txt": "quillmar_library(quillmar_extra DEPS quillmar_health)\n"},
     "src/monitor/extra/CMakeLists.txt: the library src/monitor/extra has no place in the layers"),
    ("an include of a monitor folder that is no library",
     {"src/monitor/store/reads.cpp": '#include "monitor/extra/thing.h"\n'},
     'src/monitor/store/reads.cpp:1 includes "monitor/extra/thing.h": no library src/monitor/extra is in the layers'),
    ("a library reaching another by a relative path",
     {"src/sql/row.cpp": '#include "../core/secrets.h"\n'},
     'src/sql/row.cpp:1 includes "../core/secrets.h": include another library\'s header by its path under src/'),
    ("the program includes nothing of the simulator",
     {"src/sql/row.cpp": '#include "sqlsim/simulator.h"\n'},
     'src/sql/row.cpp:1 includes "sqlsim/simulator.h": the program\'s libraries include nothing from tools/'),
    ("a test program reaching into another test folder",
     {"tests/assistant/CMakeLists.txt": "quillmar_test(assistant_tests DEPS quillmar_core)\n",
      "tests/assistant/service_test.cpp": '#include "../core/core_helper.h"\n'},
     'tests/assistant/service_test.cpp:1 includes "../core/core_helper.h" from outside tests/assistant/'),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for relative, text in {**BASE_TREE, **files}.items():
            path = pathlib.Path(root) / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        output = io.StringIO()
        argv = sys.argv
        sys.argv = [str(SCRIPT), "--root", root]
        try:
            with contextlib.redirect_stdout(output):
                status = check_layers.main()
        finally:
            sys.argv = argv
        return status, output.getvalue()


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                status, output = run(files)
                if expected is None:
                    self.assertEqual(status, 0, output)
                else:
                    self.assertEqual(status, 1, output)
                    self.assertIn(expected, output)
                    # Only the planted fault is reported.
                    self.assertEqual(len([line for line in output.splitlines() if not line.startswith("check-layers:")]),
                                     1, output)


if __name__ == "__main__":
    unittest.main()
