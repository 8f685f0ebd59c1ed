#!/usr/bin/python3
"""Settings as Notepad saves them, the program started from another working folder and
through cmd, under Wine with a display and the Brazilian locale (tools/wine-run.sh)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import (CA_FILE, LINUX_EXE, WINE, Layout, listing, run,  # noqa: E402
                                  windows_path)


def as_notepad_saves(layout, encoding):
    """The layout's settings with spaces around "=" and at the line ends, CR LF, in the
    encoding Notepad's "Salvar como" offers."""
    path = os.path.join(layout.exe, "atualizador.ini")
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    spaced = [line.replace("=", " = ", 1) + " \t" if "=" in line else line for line in lines]
    with open(path, "w", encoding=encoding, newline="\r\n") as f:
        f.write("\n".join(spaced) + "\n")


class SettingsAsNotepadSaves(unittest.TestCase):
    def test_every_encoding_lists_as_the_clean_file_from_any_folder(self):
        layout = Layout("bloco-de-notas")
        self.addCleanup(layout.remove)
        linux = run([LINUX_EXE, "--config", layout.linux_settings, "--listar-versoes"], layout.exe)
        self.assertEqual(linux.status, 0, linux)
        exe = os.path.join(layout.exe, "atualizador.exe")
        for encoding in ("utf-16", "utf-8-sig", "utf-8", "cp1252"):
            with self.subTest(encoding=encoding):
                layout.write_settings(CA_FILE)
                as_notepad_saves(layout, encoding)
                # Started elsewhere (a scheduled task, "Executar como administrador").
                direct = run([WINE, exe, "--listar-versoes"], layout.root)
                self.assertEqual(direct.status, 0, direct)
                self.assertEqual(listing(direct.out), listing(linux.out))
                # Typed at cmd by its full path, from another folder.
                typed = run([WINE, "cmd", "/c", windows_path(exe), "--listar-versoes"],
                            layout.root)
                self.assertEqual(typed.status, 0, typed)
                self.assertEqual(listing(typed.out), listing(linux.out))

    def test_a_settings_error_names_the_file_and_line_and_shows_no_box(self):
        layout = Layout("bloco-de-notas-erro")
        self.addCleanup(layout.remove)
        path = os.path.join(layout.exe, "atualizador.ini")
        with open(path, encoding="ascii") as f:
            wrong = len(f.read().splitlines()) + 1
        with open(path, "a", encoding="ascii", newline="\r\n") as f:
            f.write("linha sem sinal de igual\n")
        result = run([WINE, os.path.join(layout.exe, "atualizador.exe"), "--listar-versoes"],
                     layout.root)
        self.assertNotEqual(result.status, 0, result)
        self.assertIn("atualizador.ini, linha %d" % wrong, result.err + result.out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
