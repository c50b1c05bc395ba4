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
