#!/usr/bin/env python3
"""Installs the build into a temporary prefix: the three programs, the menu
entry, its icon at each size and the package's documents, and nothing else.
The installed Dovel, started from there in a fresh home, writes an autostart
entry that starts that same installed program."""
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = pathlib.Path(sys.argv.pop(1)).resolve()
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
EXPECTED = {
    "bin/Dovel",
    "bin/dovel-cli",
    "bin/dovel-mcp",
    "share/applications/dovel.desktop",
    "share/icons/hicolor/scalable/apps/dovel.svg",
    "share/doc/dovel/copyright",
    "share/doc/dovel/changelog.gz",
} | {f"share/icons/hicolor/{size}x{size}/apps/dovel.png" for size in ICON_SIZES}


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR", path
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    keys = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = pathlib.Path(cls.folder.name) / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_installs_the_programs_menu_entry_and_icons_only(self):
        installed = {str(path.relative_to(self.prefix)) for path in self.prefix.rglob("*") if not path.is_dir()}
        self.assertEqual(installed, EXPECTED)
        for program in ["Dovel", "dovel-cli", "dovel-mcp"]:
            self.assertTrue(os.access(self.prefix / "bin" / program, os.X_OK), program)
        for size in ICON_SIZES:
            self.assertEqual(png_size(self.prefix / f"share/icons/hicolor/{size}x{size}/apps/dovel.png"), (size, size))
        entry = desktop_entry(self.prefix / "share/applications/dovel.desktop")
        self.assertEqual((entry["Exec"], entry["Icon"], entry["Type"]), ("Dovel", "dovel", "Application"))

    def test_the_installed_dovel_starts_itself_at_login(self):
        home = pathlib.Path(self.folder.name) / "home"
        runtime = home / "runtime"
        runtime.mkdir(parents=True)
        runtime.chmod(0o700)
        # Not onboarded: the window waits on its welcome page and the hub stays off.
        environment = {
            "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_DATA_HOME": str(home / "data"), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "offscreen",
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/dovel-install-test-bus",
        }
        program = self.prefix / "bin" / "Dovel"
        app = subprocess.Popen([str(program)], env=environment, cwd=home, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        autostart = home / "config" / "autostart" / "dovel.desktop"
        try:
            deadline = time.monotonic() + 60
            while not autostart.exists() and app.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(autostart.exists(), "no autostart entry")
            self.assertEqual(desktop_entry(autostart)["Exec"], f'"{program}"')
        finally:
            app.send_signal(signal.SIGTERM)
            _, errors = app.communicate(timeout=30)
        self.assertEqual(app.returncode, 0, errors)


if __name__ == "__main__":
    unittest.main()
