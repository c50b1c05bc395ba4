"""script/run as a newcomer meets it: no display, a Japanese user, a run that
waits on a window. Each case runs the script on a scenario prefix of its own."""

import fcntl
import os
import subprocess

from harness import REPO, ScenarioCase
from texts import CAPTION, ENGLISH, JAPANESE

FONTS_KEY = r"HKCU\Software\Wine\Fonts\Replacements"

# Each run takes about 4 s on a quiet machine (Xvfb, a cold wineserver, the build
# check) and 9 s on a loaded one: twenty stay well inside a scenario's 600 s.
RUNS = 20


class RunScriptTests(ScenarioCase):

    def script(self, p, *args, times=1):
        """Runs script/run TIMES times in a row; the last run's outcome, or with
        TIMES > 1 the list of all."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX")}
        env["SCRIPT_RUN_PREFIX"] = str(p.path)
        done = []
        for _ in range(times):
            # The script builds first; two builds of one tree at once would trip over each
            # other. Taken for each run, so other scenarios wait for one run, not for all.
            with open(self.cfg.work / "script-run.lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                done.append(subprocess.run([str(REPO / "script/run"), *args], env=env, stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True, timeout=300))
        return done if times > 1 else done[0]

    def test_without_a_display_a_run_gets_its_own(self):
        p = self.prefix()
        done = self.script(p, "-s1", "-PX:COM3", "-VK:COM3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("No display", done.stderr)
        self.assertEqual(done.stdout.splitlines()[:2], ["exit code: 106", ENGLISH[106]])

    def test_many_runs_all_end_with_the_programs_code(self):
        """Nothing in the script between the program and its last line (the
        reading of runexit's output, its virtual display, the clean-up) may end
        a run by chance: a refusal that touches nothing, many times over."""
        p = self.prefix()
        runs = self.script(p, "-s1", "-PX:COM3", "-VK:COM3", times=RUNS)
        odd = [(n, done.returncode, done.stdout, done.stderr[-500:]) for n, done in enumerate(runs, 1)
               if done.returncode != 0 or done.stdout.splitlines()[:2] != ["exit code: 106", ENGLISH[106]]]
        self.assertEqual(odd, [], f"{len(odd)} of {RUNS} runs ended otherwise")

    def boxes_then_code(self, done):
        """What was printed of message boxes (without its heading), and the lines from "exit code:" on."""
        head, found, tail = done.stdout.partition("exit code: ")
        self.assertTrue(found, done.stdout + done.stderr)
        heading = "message boxes shown (caption in brackets, then the text):\n"
        self.assertTrue(head == "" or head.startswith(heading), head)
        return head[len(heading):], ("exit code: " + tail).splitlines()

    def test_japanese_user_leaves_no_fonts_behind(self):
        """The Japanese font mapping lives for the run only; one set by hand stays."""
        p = self.prefix()
        done = self.script(p, "--lang", "ja", "-s1", "-VK:COM2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines()[:3], ["exit code: 107", *JAPANESE[107].split("\r\n")])
        for font in ("MS UI Gothic", "MS Gothic", "MS PGothic"):
            self.assertIsNone(p.reg_query(FONTS_KEY, font), f"{font} is still mapped")

        p.reg_add(FONTS_KEY, "MS UI Gothic", "Own Font")
        done = self.script(p, "--lang", "ja", "-s1", "-VK:COM2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Own Font", p.reg_query(FONTS_KEY, "MS UI Gothic") or "")

    def test_help_is_printed_without_a_display(self):
        p = self.prefix()
        done = self.script(p, "/?")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        boxes, end = self.boxes_then_code(done)
        text = ENGLISH[12000] + "\r\n\r\n" + ENGLISH[12001]
        self.assertEqual(boxes, f"[{CAPTION}]\n{text}\n\n".replace("\r\n", "\n"))
        self.assertEqual(end, ["exit code: 0"])

    def test_a_failing_double_click_is_printed_with_its_code(self):
        """No options on an unsupported Windows: the box a person would see, then 102."""
        p = self.prefix()
        p.set_windows_version("nt40")
        for lang, texts in [("en", ENGLISH), ("ja", JAPANESE)]:
            with self.subTest(lang=lang):
                done = self.script(p, "--lang", lang)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                boxes, end = self.boxes_then_code(done)
                self.assertEqual(boxes, f"[{CAPTION}]\n{texts[102]}\n\n")
                self.assertEqual(end[:2], ["exit code: 102", texts[102]])

    def test_a_run_waiting_on_a_window_is_stopped_with_a_picture(self):
        p = self.prefix()
        # The wizard waits for a click. Long enough for it to be painted and
        # pictured on a loaded machine; on two busy cores 8 s was not enough for a box.
        done = self.script(p, "--wait", "40")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("still waited after 40 s", done.stdout)
        picture = p.root / "run" / "screen.png"
        self.assertIn(str(picture), done.stdout)
        # Not a blank screen: the box is there.
        out = subprocess.run(["convert", str(picture), "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertGreater(int(out.stdout), 2, "the picture holds one or two colours only")

    def test_reset_starts_from_a_clean_prefix(self):
        p = self.prefix()
        p.write_bytes(r"C:\start\setup.log", b"from an earlier run")
        done = self.script(p, "--reset", "-s1", "-VK:COM2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Deleting the Wine prefix", done.stderr)
        log = p.read_bytes(r"C:\start\setup.log")
        self.assertNotIn(b"from an earlier run", log)
        self.assertIn(b"ResultCode = 107 ", log)
