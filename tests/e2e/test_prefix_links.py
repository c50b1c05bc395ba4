"""Test prefixes hold no link to the host: wineboot links the user's Desktop,
Documents, Downloads ... to the host's home, where a deletion bug in a test
would land."""

from harness import ScenarioCase
from host_links import host_links

USER_FOLDERS = ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos")


class PrefixLinkTests(ScenarioCase):
    needs_setup = False

    def test_template_has_no_link_out_of_the_prefix(self):
        template = self.cfg.template
        self.assertEqual(host_links(template), [])
        users = [u for u in (template / "drive_c/users").iterdir() if u.name != "Public"]
        self.assertEqual(len(users), 1, users)
        for name in USER_FOLDERS:
            folder = users[0] / name
            self.assertFalse(folder.is_symlink(), folder)
            self.assertTrue(folder.is_dir(), folder)


class HostMenuTests(ScenarioCase):

    def test_shortcuts_of_an_install_reach_no_menu_of_the_host(self):
        """Wine's menu builder would copy the package's Start menu shortcuts into
        the host user's menus; every prefix of the tests runs without it."""
        p = self.prefix()
        home = p.root / "home"
        home.mkdir()
        env = {"HOME": str(home), "XDG_DATA_HOME": str(home / ".local/share"),
               "XDG_CONFIG_HOME": str(home / ".config")}
        self.assertEqual(p.run_setup("-s1 -PX:COM3", env=env).code, 0)
        shortcuts = list((p.path / "drive_c").rglob("*.lnk"))
        self.assertTrue(shortcuts, "the install made no shortcut, so this run shows nothing")
        self.assertEqual(sorted(str(f.relative_to(home)) for f in home.rglob("*")), [])
