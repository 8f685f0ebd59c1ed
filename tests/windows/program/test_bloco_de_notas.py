#!/usr/bin/python3
"""Settings as Notepad saves them, the program started from another working folder and
through cmd, under Wine with a display and the Brazilian locale (tools/wine-run.sh)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import (CA_FILE, LINUX_EXE, WINE, Layout, listing, read,  # noqa: E402
                                  run, today, windows_path)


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

    def test_a_file_of_several_megabytes_updates_when_typed_at_cmd(self):
        """A download of many blocks (written on a thread of their own) through the program
        typed at cmd from another folder, with settings saved by Notepad as UTF-16: signed
        (SHA-256) and unsigned (the store's MD5)."""
        layout = Layout("bloco-de-notas-grande")
        self.addCleanup(layout.remove)
        new = os.urandom((6 << 20) + 4321)
        layout.publish({"20.9/grande.bin": new})
        exe = os.path.join(layout.exe, "atualizador.exe")
        for signed in (True, False):
            with self.subTest(signed=signed):
                old = b"versao anterior %d\r\n" % signed
                with open(os.path.join(layout.exe, "grande.bin"), "wb") as f:
                    f.write(old)
                layout.write_settings(CA_FILE)
                if not signed:
                    # The signed run left the installation at the signed level: only
                    # deleting its sequence file takes it back.
                    os.remove(os.path.join(layout.exe, "atualizador.sequencia"))
                    with open(os.path.join(layout.exe, "atualizador.ini"), encoding="ascii") as f:
                        text = f.read()
                    with open(os.path.join(layout.exe, "atualizador.ini"), "w",
                              encoding="ascii") as f:
                        f.write("".join(line + "\n" for line in text.splitlines()
                                        if not line.startswith("public_key=")))
                as_notepad_saves(layout, "utf-16")
                typed = run([WINE, "cmd", "/c", windows_path(exe), "--executar", "20.9",
                             "grande.bin"], layout.root)
                self.assertEqual(typed.status, 0, typed)
                self.assertIn("Arquivos atualizados com sucesso!", typed.err + typed.out)
                self.assertTrue(read(os.path.join(layout.exe, "grande.bin")) == new)
                backup = os.path.join(layout.exe, today() + "_grande.bin")
                self.assertEqual(read(backup), old)
                os.remove(backup)
                leftovers = [n for n in os.listdir(layout.exe) if n.endswith(".part")]
                self.assertEqual(leftovers, [])

    def test_a_misspelt_key_after_a_signed_update_installs_nothing(self):
        """Once a signed release is in, "publickey" for "public_key" in a file saved by
        Notepad stops the run typed at cmd before any download: status 1, the reason, and
        the misspelt key's line with the right name; the installed file stays."""
        layout = Layout("bloco-de-notas-chave")
        self.addCleanup(layout.remove)
        exe = os.path.join(layout.exe, "atualizador.exe")
        program = os.path.join(layout.exe, "programa.exe")
        command = [WINE, "cmd", "/c", windows_path(exe), "--executar", "20.9", "programa.exe"]
        layout.publish({"20.9/programa.exe": b"assinado"})
        signed = run(command, layout.root)
        self.assertEqual(signed.status, 0, signed)
        self.assertEqual(read(program), b"assinado")
        self.assertTrue(os.path.exists(os.path.join(layout.exe, "atualizador.sequencia")))

        # A newer build, which the unsigned checks would take.
        layout.publish({"20.9/programa.exe": b"mais novo"})
        path = os.path.join(layout.exe, "atualizador.ini")
        with open(path, encoding="ascii") as f:
            lines = f.read().splitlines()
        misspelt = [line.replace("public_key=", "publickey=") for line in lines]
        with open(path, "w", encoding="ascii") as f:
            f.write("\n".join(misspelt) + "\n")
        as_notepad_saves(layout, "utf-16")
        refused = run(command, layout.root)
        self.assertEqual(refused.status, 9, refused)  # a settings error
        self.assertIn("[release] public_key não está configurada", refused.err, refused)
        line = 1 + next(i for i, text in enumerate(misspelt) if text.startswith("publickey="))
        self.assertIn('atualizador.ini, linha %d: a chave "publickey" não existe na seção '
                      '[release] e foi ignorada; quis dizer "public_key"?' % line, refused.out)
        self.assertEqual(read(program), b"assinado")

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
