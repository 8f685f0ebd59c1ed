#!/usr/bin/python3
"""dist/atualizador.exe started as a technician starts it on a customer's Windows: from another
working folder (System32, as "Executar como administrador" does), with the old shortcut on the
Public desktop, an ini that cannot be written, the Firebird installer replacing 2.5.

Run by ctest (label windows) through tools/wine-run.sh, with the environment of
test_atualizador_exe.py, whose helpers it uses.
"""
import os
import shutil
import unittest

from test_atualizador_exe import (ENV, HELPERS, Layout, desktop, lnk_fields, read, today,
                                  updater, windows_path)

OLD_PROGRAM = b'#!/bin/sh\necho "OrvantaERP instalado"\n'
NEW_PROGRAM = b'#!/bin/sh\necho "OrvantaERP 20.1"\n'


def drive_c(*parts):
    return os.path.join(ENV["WINEPREFIX"], "drive_c", *parts)


def system32():
    return drive_c("windows", "system32")


def public_desktop():
    folder = drive_c("users", "Public", "Desktop")
    os.makedirs(folder, exist_ok=True)
    return os.path.realpath(folder)


def host_path(windows):
    """A C: path of the Wine prefix on the host."""
    assert windows[:3].upper() == "C:\\", windows
    return drive_c(*windows[3:].split("\\"))


def calls(record):
    """The helper's record, one dictionary a call: its folder, arguments, path and batch."""
    result = []
    for block in read(record).decode("utf-8", "replace").split("pasta=")[1:]:
        head, _, batch = block.partition("lote=")
        lines = head.split("\n")
        program = [line for line in lines if line.startswith("programa=")][0][len("programa="):]
        arguments = [line for line in lines[1:] if line and not line.startswith("programa=")]
        result.append({"pasta": lines[0], "argumentos": arguments, "programa": program,
                       "lote": batch.replace("\r\n", "\n").splitlines()})
    return result


class StartedElsewhere(unittest.TestCase):
    def layout(self, name):
        layout = Layout(name)
        self.addCleanup(layout.remove)
        return layout

    def shortcut_on(self, folder, layout):
        """VEK.lnk of the layout on a desktop; both shortcuts go when the test ends."""
        old = os.path.join(folder, "VEK.lnk")
        new = os.path.join(folder, "ORVANTA ERP.lnk")
        for path in (old, new):
            if os.path.exists(path):
                os.remove(path)
            self.addCleanup(lambda p=path: os.path.exists(p) and os.remove(p))
        shutil.copy(os.path.join(layout.system, "Desktop", "VEK.lnk"), old)
        return old, new

    def assert_moved(self, layout, old, new):
        exe = layout.exe
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.exe")), NEW_PROGRAM)
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.ini")), read(os.path.join(exe, "VEK.ini")))
        self.assertFalse(os.path.exists(os.path.join(exe, "VEK.exe")))
        self.assertTrue(os.path.exists(os.path.join(exe, today() + "_VEK.exe")))
        self.assertFalse(os.path.exists(old))
        fields = lnk_fields(new)
        self.assertEqual(fields.get("Description"), "ORVANTA ERP", fields)
        self.assertEqual(fields.get("Local path", "").lower(),
                         windows_path(os.path.join(exe, "OrvantaERP.exe")).lower(), fields)

    def test_from_system32_the_move_reaches_the_public_desktop(self):
        layout = self.layout("system32")
        old, new = self.shortcut_on(public_desktop(), layout)
        before = set(os.listdir(system32()))

        result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe", cwd=system32())

        self.assertEqual(result.status, 0, result)
        # The installation folder is the updater's own, not the working folder.
        line = [l for l in result.out.splitlines() if "PASTA DE INSTALAÇÃO: " in l]
        self.assertTrue(line and line[0].endswith("\\VEK\\exe\\"), result)
        self.assert_moved(layout, old, new)
        self.assertEqual(set(os.listdir(system32())) - before, set())

    def test_an_ini_that_cannot_be_written_keeps_vek_until_a_later_run(self):
        layout = self.layout("ini-bloqueado")
        old, new = self.shortcut_on(desktop(), layout)
        blocked = os.path.join(layout.exe, "OrvantaERP.ini")
        os.makedirs(blocked)

        first = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")

        # The update is done; the move waits, saying why.
        self.assertEqual(first.status, 0, first)
        self.assertIn("Mudança para o OrvantaERP pendente: ", first.err)
        self.assertIn("OrvantaERP.ini", first.err)
        self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), NEW_PROGRAM)
        self.assertTrue(os.path.exists(os.path.join(layout.exe, "VEK.exe")))
        self.assertTrue(os.path.exists(old))

        os.rmdir(blocked)
        second = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(second.status, 0, second)
        self.assert_moved(layout, old, new)

    def test_a_missing_installation_folder_changes_nothing(self):
        layout = self.layout("sem-pasta")
        result = updater(layout.system, "--instalacao", "C:\\nao existe\\VEK",
                         "--executar", "20.1", "OrvantaERP.exe", cwd=system32())
        self.assertEqual(result.status, 1, result)
        self.assertIn("Pasta de instalação não encontrada: C:\\nao existe\\VEK", result.err)
        self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), OLD_PROGRAM)
        self.assertTrue(os.path.exists(os.path.join(layout.exe, "VEK.exe")))

    def test_firebird_uninstalls_and_installs_from_a_work_folder_of_its_own(self):
        layout = self.layout("firebird-trabalho")
        helper = read(os.path.join(HELPERS, "instalador_substituto.exe"))
        layout.publish({"instalacao/firebird/firebird-3.0.64.exe": helper})
        uninstaller = drive_c("Program Files", "Firebird", "Firebird_2_5", "unins000.exe")
        os.makedirs(os.path.dirname(uninstaller), exist_ok=True)
        shutil.copy(os.path.join(HELPERS, "instalador_substituto.exe"), uninstaller)
        self.addCleanup(shutil.rmtree, drive_c("Program Files", "Firebird"), True)
        record = os.path.join(layout.root, "registro.txt")
        before = set(os.listdir(system32()))

        result = updater(layout.system, "--bits", "64", "--instalar-firebird", cwd=system32(),
                         env={"INSTALADOR_REGISTRO": windows_path(record)})

        self.assertEqual(result.status, 0, result)
        self.assertIn("Firebird 3.0 baixado e configurado com sucesso!", result.err)
        uninstall, install = calls(record)
        self.assertEqual(uninstall["argumentos"], ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"])
        self.assertEqual(install["argumentos"], ["/SP-", "/VERYSILENT", "/COPYFBCLIENT", "/NORESTART"])
        work = install["pasta"].rstrip("\\") + "\\"
        self.assertIn("\\temp\\atualizador-", work.lower())
        self.assertEqual(install["programa"].lower(), (work + "firebird-3.0.64.exe").lower())
        self.assertEqual(install["lote"][0],
                         '"C:\\Program Files\\Firebird\\Firebird_2_5\\unins000.exe" '
                         "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART")
        self.assertIn('"%sfirebird-3.0.64.exe"  /SP- /VERYSILENT /COPYFBCLIENT /NORESTART' % work,
                      install["lote"])
        self.assertFalse(os.path.exists(host_path(work)), work)
        self.assertEqual(set(os.listdir(system32())) - before, set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
