"""The Win32 behaviours that the native tests' simulated platform models, as
Wine shows them: the same lines as platform_facts.txt, which the simulation
must print too (tests/unit/test_platform_facts.cpp)."""

from pathlib import Path

from harness import ScenarioCase

FACTS = Path(__file__).with_name("platform_facts.txt")


class PlatformFactsTests(ScenarioCase):
    def test_real_platform_shows_the_modelled_behaviours(self):
        p = self.prefix()
        p.mkdir(r"C:\facts")
        # Unix symlinks inside the prefix stand for Windows links.
        p.write_bytes(r"C:\links\target.txt", b"target")
        p.mkdir(r"C:\links\dirtarget")
        links = p.to_unix(r"C:\links")
        (links / "filelink").symlink_to(links / "target.txt")
        (links / "dirlink").symlink_to(links / "dirtarget")
        (links / "dangling").symlink_to(links / "nothing")
        # Resources and version blocks are read from the program itself.
        setup = p.install_setup()
        _, stdout, stderr = p.wine([self.cfg.helper("platform_facts.exe"), r"C:\facts", setup, r"C:\links"])
        # What only Windows shows is proven natively, not here.
        expected = []
        windows_only = False
        for line in FACTS.read_text().splitlines():
            if line.startswith("#"):
                windows_only = line.startswith("# windows only")
            elif line and not windows_only:
                expected.append(line)
        self.assertEqual(stdout.replace("\r\n", "\n").splitlines(), expected, stderr)
