#!/usr/bin/python3
"""dist/atualizador.exe under Wine, updates without internet: a version exported by the
program itself onto a drive of its own (a USB stick as drive M:, mapped in the prefix's
dosdevices) installs with the store and the web address unreachable, from the bundle left
read-only, every file checked against the maker's signature; one changed byte is refused by
--conferir. Same environment as test_atualizador_exe.py, whose helpers it uses."""
import os
import re
import shutil
import socket
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import ENV, Layout, read, updater  # noqa: E402

VERSION = "20.7"
NAME = "Sistema.exe"
DRIVE = "m:"


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_only(folder, only):
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            os.chmod(path, (0o555 if os.path.isdir(path) else 0o444) if only else 0o755)
    os.chmod(folder, 0o555 if only else 0o755)


class Origem(unittest.TestCase):
    def setUp(self):
        self.layout = Layout("origem")
        self.addCleanup(self.layout.remove)
        self.program = os.path.join(self.layout.exe, NAME)
        self.stick = tempfile.mkdtemp(prefix="pendrive-", dir=self.layout.root)
        self.drive = os.path.join(ENV["WINEPREFIX"], "dosdevices", DRIVE)
        if os.path.lexists(self.drive):
            os.remove(self.drive)
        os.symlink(self.stick, self.drive)
        self.addCleanup(os.remove, self.drive)
        self.addCleanup(read_only, self.stick, False)

    def offline(self):
        """The settings of a computer that reaches neither the store nor the web address."""
        path = os.path.join(self.layout.exe, "atualizador.ini")
        text = open(path, newline="").read()
        port = closed_port()
        text = re.sub(r"service_domain=[^\r\n]*", "service_domain=.localhost:%d" % port, text)
        text = re.sub(r"web_address=[^\r\n]*", "web_address=https://127.0.0.1:%d" % port, text)
        with open(path, "w", newline="") as f:
            f.write(text)

    def test_a_bundle_on_another_drive_updates_with_the_store_unreachable(self):
        self.layout.publish({VERSION + "/" + NAME: b"sistema novo " * 1000,
                             VERSION + "/Outro.exe": b"outro novo"})
        exported = updater(self.layout.system, "--exportar", VERSION, DRIVE.upper() + "\\")
        self.assertEqual(exported.status, 0, exported)
        self.assertTrue(os.path.exists(os.path.join(self.stick, "manifest.json.sig")))
        self.assertEqual(read(os.path.join(self.stick, "atualizador", "atualizador.exe")),
                         read(os.path.join(self.layout.exe, "atualizador.exe")))

        with open(self.program, "wb") as f:
            f.write(b"sistema velho")
        self.offline()
        read_only(self.stick, True)
        checked = updater(self.layout.system, "--conferir", DRIVE.upper() + "\\")
        self.assertEqual(checked.status, 0, checked)
        listed = updater(self.layout.system, "--origem", DRIVE.upper() + "\\", "--listar-versoes")
        self.assertEqual(listed.status, 0, listed)
        self.assertIn(VERSION, listed.out)
        result = updater(self.layout.system, "--origem", DRIVE.upper() + "\\", "--executar",
                         VERSION, NAME)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(read(self.program), b"sistema novo " * 1000)
        self.assertIn("VEIO DO ESPELHO M:\\", result.out)

        read_only(self.stick, False)
        bundled = os.path.join(self.stick, VERSION, NAME)
        data = bytearray(read(bundled))
        data[5] ^= 1
        with open(bundled, "wb") as f:
            f.write(data)
        refused = updater(self.layout.system, "--conferir", DRIVE.upper() + "\\")
        self.assertEqual(refused.status, 6, refused)
        self.assertIn("DIFERENTE: Arquivo %s/%s" % (VERSION, NAME), refused.out)


if __name__ == "__main__":
    unittest.main()
