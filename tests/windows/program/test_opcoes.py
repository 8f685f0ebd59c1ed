#!/usr/bin/python3
"""--listar-opcoes of dist/atualizador.exe under Wine: one option per key however many
versions the bucket keeps, and a key's control characters shown escaped, never sent raw to
the console. Same environment as test_atualizador_exe.py."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import REPO, RGW_PORT, Layout, listing, updater  # noqa: E402


def put_text(layout, key, text):
    """Stores one more version of `key` in the layout's bucket, as a careless maker would."""
    keys = dict(line.split("=", 1) for line in open(layout.linux_settings).read().splitlines()
                if "=" in line)
    subprocess.run(["/usr/bin/python3", os.path.join(REPO, "tools", "s3-layout.py"),
                    "--endpoint", "http://127.0.0.1:%s" % RGW_PORT,
                    "--access-key", keys["access_key_id"], "--secret-key",
                    keys["secret_access_key"], "--bucket", layout.bucket, "--put-text", key, text],
                   check=True, stdout=subprocess.DEVNULL)


class Opcoes(unittest.TestCase):
    def test_one_option_per_key_and_control_characters_escaped(self):
        layout = Layout("opcoes")
        self.addCleanup(layout.remove)
        for _ in range(3):
            put_text(layout, "20.1/tres.exe", "versao")
        put_text(layout, "20.1/cor\x1b[31mvermelha\x07.exe", "x")

        result = updater(layout.system, "--listar-opcoes", "20.1")
        self.assertEqual(result.status, 0, result)
        lines = listing(result.out)
        self.assertEqual(lines.count("tres.exe"), 1, result)
        self.assertEqual(lines.count("VEK.exe"), 1, result)
        self.assertIn("cor\\x1b[31mvermelha\\x07.exe", lines, result)
        self.assertNotIn("\x1b", result.out)
        self.assertNotIn("\x07", result.out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
