"""The Windows build's stand-ins for libstdc++'s throw helpers, terminate and
operator new, on the real runtime: a probe program compiled with setup.exe's
flags either works normally or ends at once with abort's exit code 3."""

import subprocess
from pathlib import Path

from harness import ScenarioCase

REPO = Path(__file__).resolve().parents[2]
ABORT_EXIT_CODE = 3


class RuntimeStandInTests(ScenarioCase):
    needs_setup = False

    def test_library_failures_end_the_process_like_an_uncaught_exception(self):
        p = self.prefix()
        probe = p.root / "runtime_standins.exe"
        subprocess.run(["x86_64-w64-mingw32-g++-win32", "-std=c++20", "-Os", "-fno-exceptions", "-fno-rtti",
                        "-static", "-s", "-o", str(probe),
                        str(REPO / "tests/program/fixtures/runtime_standins.cpp"),
                        str(REPO / "src/platform/windows/cxx_runtime.cpp")], check=True)
        run = p.run(p.to_win(probe), ["ok"])
        self.assertEqual((run.code, run.stderr.strip()), (0, "ok 4"))
        for case in ("at", "length", "new"):
            with self.subTest(case=case):
                run = p.run(p.to_win(probe), [case])
                self.assertEqual(run.code, ABORT_EXIT_CODE, run.stderr)
                self.assertNotIn("still running", run.stderr)
