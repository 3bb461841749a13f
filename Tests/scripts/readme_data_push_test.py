#!/usr/bin/env python3
"""Runs the README's own command for posting data to the device listener, as
written, against a hub whose folder is where Dovel keeps it under a set
XDG_DATA_HOME: the post lands, and a refused token fails the command with the
hub's answer instead of passing silently."""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

BUILD = pathlib.Path(sys.argv.pop(1)).resolve()
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def readme_push_command():
    """The shell block of the README's step 6, unindented."""
    text = README.read_text()
    step = text[text.index("\n6. Keep the data live"):]
    return textwrap.dedent(re.search(r"```sh\n(.*?)```", step, re.S).group(1))


class ReadmeDataPush(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        (root / "home").mkdir()
        (root / "bin").mkdir()
        (root / "bin" / "dovel").symlink_to(BUILD / "bin" / "dovel-cli")
        self.hub_folder = root / "data" / "Dovel"
        self.env = dict(os.environ, HOME=str(root / "home"), XDG_DATA_HOME=str(root / "data"),
                        PATH=f"{root / 'bin'}:{os.environ['PATH']}")
        self.env.pop("DOVEL_TOKEN", None)
        hub = subprocess.Popen([BUILD / "bin" / "dovel-hub-fixture", "--dir", self.hub_folder], env=self.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(hub.wait)
        self.addCleanup(hub.terminate)
        ports = json.loads(hub.stdout.readline())
        self.device_port = ports["devicePort"]
        self.write_token = ports["writeToken"]
        self.env["DOVEL_URL"] = f"http://127.0.0.1:{ports['adminPort']}"
        (root / "clock.html").write_text("<p>clock</p>")
        subprocess.run(["dovel", "publish", root / "clock.html", "--name", "Clock"], env=self.env, check=True,
                       capture_output=True)

    def run_command(self):
        # The hub listens on a free port rather than on the README's fixed one.
        command = readme_push_command().replace("127.0.0.1:8443", f"127.0.0.1:{self.device_port}")
        return subprocess.run(["bash", "-c", command], env=self.env, capture_output=True, text=True, timeout=60)

    def stored(self, text):
        return any(text in path.read_text(errors="replace") for path in self.hub_folder.rglob("*") if path.is_file())

    def test_the_post_reads_the_token_where_dovel_keeps_it(self):
        ran = self.run_command()
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertTrue(self.stored('"value":"12:30"'), "the widget has the posted value")

    def test_a_refused_token_fails_the_command_visibly(self):
        (self.hub_folder / "write-token").write_text("not-the-token")
        self.env["DOVEL_TOKEN"] = self.write_token  # the URL is still found
        ran = self.run_command()
        self.assertNotEqual(ran.returncode, 0)
        self.assertIn("401", ran.stderr)
        self.assertFalse(self.stored('"value":"12:30"'))


if __name__ == "__main__":
    unittest.main()
