#!/usr/bin/env python3
"""Runs scripts/setup against stand-ins for dpkg, apt-get and systemctl over a
temporary root: packages install with no service started, and services that
the script's installs enabled end stopped and disabled, while a user's own
service and policy-rc.d are left alone."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SETUP = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "setup"
UNITS = ["nginx.service", "avahi-daemon.service", "avahi-daemon.socket"]

STUBS = {
    "id": 'echo 0\n',
    "npm": 'exit 0\n',
    "dpkg-query": textwrap.dedent('''\
        status=0
        for package; do
          case "$package" in -*) continue ;; esac
          if grep -qx -- "$package" "$STATE/installed"; then echo "$package install ok installed"; else status=1; fi
        done
        exit $status
        '''),
    # Installing records whether starts were refused meanwhile, then, as the
    # packages' own scripts do, enables and (unless refused) starts services.
    "apt-get": textwrap.dedent('''\
        echo "apt-get $*" >>"$STATE/calls"
        [ "$1" = install ] || exit 0
        shift 4
        policy="$DOVEL_SETUP_ROOT/usr/sbin/policy-rc.d"
        if [ -x "$policy" ]; then "$policy" nginx start; echo "policy answer $?" >>"$STATE/calls"; else echo "no policy" >>"$STATE/calls"; fi
        printf '%s\\n' "$@" >>"$STATE/installed"
        mkdir -p "$DOVEL_SETUP_ROOT/var/log/apt"
        echo "Commandline: apt-get install -y -qq --no-install-recommends $*" >>"$DOVEL_SETUP_ROOT/var/log/apt/history.log"
        units=()
        case " $* " in *" nginx-light "*) units+=(nginx.service) ;; esac
        case " $* " in *" avahi-daemon "*) units+=(avahi-daemon.service avahi-daemon.socket) ;; esac
        for unit in "${units[@]}"; do
          echo "$unit" >>"$STATE/enabled"
          [ -x "$policy" ] || echo "$unit" >>"$STATE/active"
        done
        '''),
    "systemctl": textwrap.dedent('''\
        echo "systemctl $*" >>"$STATE/calls"
        case "$1" in
          is-enabled) grep -qx "${@: -1}" "$STATE/enabled" ;;
          is-active) grep -qx "${@: -1}" "$STATE/active" ;;
          disable) for f in enabled active; do grep -vx "${@: -1}" "$STATE/$f" >"$STATE/$f.new"; mv "$STATE/$f.new" "$STATE/$f"; done ;;
        esac
        '''),
}

PACKAGE_LINES = subprocess.run(
    ["bash", "-c", f'source <(sed -n "/^packages=(/,/^)/p" {SETUP}); printf "%s\\n" "${{packages[@]}}"'],
    capture_output=True, text=True, check=True).stdout.split()


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        base = pathlib.Path(self.folder.name)
        self.root, self.state, bin_dir = base / "root", base / "state", base / "bin"
        for folder in (self.root / "usr/sbin", self.root / "run/systemd/system", self.state, bin_dir):
            folder.mkdir(parents=True)
        for name in ("installed", "enabled", "active", "calls"):
            (self.state / name).touch()
        for name, body in STUBS.items():
            stub = bin_dir / name
            stub.write_text(body if body.startswith("#!") else "#!/bin/bash\n" + body)
            stub.chmod(0o755)
        self.env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "STATE": str(self.state), "DOVEL_SETUP_ROOT": str(self.root)}

    def tearDown(self):
        self.folder.cleanup()

    def run_setup(self):
        result = subprocess.run(["bash", str(SETUP)], env=self.env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def lines(self, name):
        return (self.state / name).read_text().split()

    def calls(self):
        return (self.state / "calls").read_text().splitlines()

    def test_installs_with_starts_refused_then_leaves_no_service_enabled(self):
        self.run_setup()
        self.assertIn("policy answer 101", self.calls())
        self.assertFalse((self.root / "usr/sbin/policy-rc.d").exists(), "the temporary policy is removed")
        self.assertEqual(self.lines("active"), [])
        self.assertEqual(self.lines("enabled"), [])
        # A second run finds everything installed and quiet, and changes nothing.
        (self.state / "calls").write_text("")
        self.run_setup()
        self.assertEqual([c for c in self.calls() if c.startswith(("apt-get", "systemctl disable"))], [])

    def test_quiets_services_an_earlier_run_enabled(self):
        (self.state / "installed").write_text("\n".join(PACKAGE_LINES) + "\n")
        (self.state / "enabled").write_text("\n".join(UNITS) + "\n")
        (self.state / "active").write_text("\n".join(UNITS) + "\n")
        history = self.root / "var/log/apt/history.log"
        history.parent.mkdir(parents=True)
        history.write_text("Commandline: apt-get install -y -qq --no-install-recommends " + " ".join(PACKAGE_LINES) + "\n")
        self.run_setup()
        self.assertEqual(self.lines("enabled"), [])
        self.assertEqual(self.lines("active"), [])

    def test_keeps_a_users_own_services_and_policy(self):
        (self.state / "installed").write_text("\n".join(p for p in PACKAGE_LINES if p != "hyperfine") + "\n")
        (self.state / "enabled").write_text("avahi-daemon.service\n")
        history = self.root / "var/log/apt/history.log"
        history.parent.mkdir(parents=True)
        history.write_text("Commandline: apt-get install task-desktop avahi-daemon\n")
        policy = self.root / "usr/sbin/policy-rc.d"
        policy.write_text("#!/bin/sh\nexit 101\n")
        policy.chmod(0o755)
        self.run_setup()
        self.assertIn("policy answer 101", self.calls())
        self.assertEqual(policy.read_text(), "#!/bin/sh\nexit 101\n")
        self.assertEqual(self.lines("enabled"), ["avahi-daemon.service"])
        self.assertNotIn("systemctl disable --now --quiet avahi-daemon.service", self.calls())


if __name__ == "__main__":
    sys.exit(unittest.main())
