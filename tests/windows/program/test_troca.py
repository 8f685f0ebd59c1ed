#!/usr/bin/python3
"""dist/atualizador.exe under Wine: a whole version is fetched first and swapped as one, the
next start completes or undoes a swap that a killed run left, and --restaurar puts the last
swap back. Same environment as test_atualizador_exe.py, whose helpers it uses."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import Layout, desktop, lnk_fields, read, today, updater  # noqa: E402

FILES = ["Arq%d.exe" % i for i in range(1, 6)]


def old(name):
    return ("antigo " + name).encode() * 50


def new(name):
    return ("novo " + name).encode() * 60


def public_desktop():
    """The desktop every Wine user sees, on the host."""
    folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "Public", "Desktop")
    os.makedirs(folder, exist_ok=True)
    return os.path.realpath(folder)


class Troca(unittest.TestCase):
    def layout(self, name, version):
        layout = Layout(name)
        self.addCleanup(layout.remove)
        for name in FILES:
            with open(os.path.join(layout.exe, name), "wb") as f:
                f.write(old(name))
        layout.publish({version + "/" + name: new(name) for name in FILES})
        return layout

    def assert_old(self, layout):
        for name in FILES:
            self.assertEqual(read(os.path.join(layout.exe, name)), old(name), name)
            self.assertFalse(os.path.exists(os.path.join(layout.exe, today() + "_" + name)), name)
        self.assertFalse(os.path.exists(os.path.join(layout.exe, ".atualizando")))
        self.assertFalse(os.path.exists(os.path.join(layout.exe, "atualizador.transacao")))

    def test_a_version_whose_fourth_file_answers_404_changes_nothing(self):
        layout = self.layout("troca-404", "20.7")
        # The web address becomes a plain web folder holding every file but the fourth; the
        # store still lists all five and the signed manifest names them.
        for name in FILES:
            if name != "Arq4.exe":
                path = os.path.join(layout.www, "20.7", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(new(name))
        settings = os.path.join(layout.exe, "atualizador.ini")
        lines = open(settings, newline="").read().split("\r\n")
        with open(settings, "w", newline="") as f:
            f.write("\r\n".join("web_address=" + layout.address if line.startswith("web_address=")
                                else line for line in lines))

        result = updater(layout.system, "--executar", "20.7", "")
        self.assertEqual(result.status, 4, result)  # the web server answered 404
        self.assertIn("Erro ao baixar Arq4.exe = ", result.err)
        self.assertIn("404", result.err)
        self.assert_old(layout)

    def test_restaurar_brings_back_the_previous_files_and_its_second_run_the_new_ones(self):
        layout = self.layout("restaurar", "20.8")
        result = updater(layout.system, "--executar", "20.8", "")
        self.assertEqual(result.status, 0, result)
        for name in FILES:
            self.assertEqual(read(os.path.join(layout.exe, name)), new(name), name)
            self.assertEqual(read(os.path.join(layout.exe, today() + "_" + name)), old(name))

        for expected, box in ((old, "Versão anterior restaurada com sucesso!"),
                              (new, "Última atualização refeita com sucesso!"),
                              (old, "Versão anterior restaurada com sucesso!")):
            result = updater(layout.system, "--restaurar")
            self.assertEqual(result.status, 0, result)
            self.assertIn(box, result.err)
            for name in FILES:
                self.assertEqual(read(os.path.join(layout.exe, name)), expected(name), name)
                self.assertRegex(result.out, r"RESTAURADO: .*\\%s DE " % name)

    def never_had_orvanta(self, name):
        """An installation that never had OrvantaERP.exe: VEK.exe with its shortcut on the
        user's and on the Public desktop. The layout, VEK.exe's bytes and the shortcut's."""
        layout = Layout(name)
        self.addCleanup(layout.remove)
        for program in ("OrvantaERP.exe", os.path.join("util", "OrvantaERP.exe")):
            os.remove(os.path.join(layout.exe, program))
        shortcut = read(os.path.join(layout.system, "Desktop", "VEK.lnk"))
        for folder in (desktop(), public_desktop()):
            for link in ("VEK.lnk", "ORVANTA ERP.lnk"):
                path = os.path.join(folder, link)
                remove = lambda p=path: shutil.rmtree(p) if os.path.isdir(p) else (  # noqa: E731
                    os.path.exists(p) and os.remove(p))
                remove()
                self.addCleanup(remove)
            with open(os.path.join(folder, "VEK.lnk"), "wb") as f:
                f.write(shortcut)
        return layout, read(os.path.join(layout.exe, "VEK.exe")), shortcut

    def test_restaurar_after_the_first_orvanta_update_gives_back_vek_and_its_shortcuts(self):
        layout, vek, shortcut = self.never_had_orvanta("primeira-orvanta")
        exe = layout.exe
        desktops = (desktop(), public_desktop())

        result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(result.status, 0, result)
        new = read(os.path.join(exe, "OrvantaERP.exe"))
        self.assertFalse(os.path.exists(os.path.join(exe, "VEK.exe")))
        for folder in desktops:
            self.assertFalse(os.path.exists(os.path.join(folder, "VEK.lnk")), folder)
            fields = lnk_fields(os.path.join(folder, "ORVANTA ERP.lnk"))
            self.assertEqual(fields.get("Description"), "ORVANTA ERP", fields)

        result = updater(layout.system, "--restaurar")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Versão anterior restaurada com sucesso!\n\nVoltaram:\nVEK.exe\n"
                      "o atalho VEK.lnk na área de trabalho\n"
                      "o atalho VEK.lnk na área de trabalho pública\n", result.err)
        self.assertIn("Foram removidos (guardados como backup na pasta do programa):\n"
                      "OrvantaERP.exe\n", result.err)
        self.assertEqual(read(os.path.join(exe, "VEK.exe")), vek)
        self.assertFalse(os.path.exists(os.path.join(exe, "OrvantaERP.exe")))
        self.assertFalse(os.path.exists(os.path.join(exe, "OrvantaERP.ini")))
        self.assertEqual(read(os.path.join(exe, today() + "_OrvantaERP.exe")), new)
        for folder in desktops:
            self.assertEqual(read(os.path.join(folder, "VEK.lnk")), shortcut, folder)
            self.assertFalse(os.path.exists(os.path.join(folder, "ORVANTA ERP.lnk")), folder)
        self.assertTrue(os.path.exists(os.path.join(exe, today() + "_ORVANTA ERP.lnk")))
        self.assertTrue(os.path.exists(os.path.join(exe, today() + "_ORVANTA ERP (Público).lnk")))

        result = updater(layout.system, "--restaurar")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Última atualização refeita com sucesso!", result.err)
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.exe")), new)
        self.assertFalse(os.path.exists(os.path.join(exe, "VEK.exe")))
        for folder in desktops:
            self.assertFalse(os.path.exists(os.path.join(folder, "VEK.lnk")), folder)
            self.assertTrue(os.path.exists(os.path.join(folder, "ORVANTA ERP.lnk")), folder)

    def test_a_public_desktop_it_cannot_write_leaves_the_update_done_and_the_move_pending(self):
        """A standard user cannot write the Public desktop: the update of OrvantaERP.exe is
        done and says so, the move to it waits with its reason and how to finish it, the
        next run tries again and says so, and --concluir-mudanca (run as administrator)
        finishes it once the desktop can be written."""
        layout, vek, shortcut = self.never_had_orvanta("mudanca-pendente")
        exe = layout.exe
        public = public_desktop()
        # Tests run as root, whom no permission stops: a folder where the new shortcut goes
        # fails the same step as the missing right does.
        blocked = os.path.join(public, "ORVANTA ERP.lnk")
        os.makedirs(os.path.join(blocked, "preso"))

        result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Arquivos atualizados com sucesso!", result.err)
        self.assertIn("Mudança para o OrvantaERP pendente: ", result.err)
        self.assertIn("execute como administrador: atualizador.com --concluir-mudanca", result.err)
        self.assertIn("MUDANÇA PARA O ORVANTAERP.EXE PENDENTE: ", result.out)
        new = read(os.path.join(exe, "OrvantaERP.exe"))
        self.assertNotEqual(new, vek)
        self.assertEqual(read(os.path.join(exe, "VEK.exe")), vek)
        for folder in (desktop(), public):
            self.assertEqual(read(os.path.join(folder, "VEK.lnk")), shortcut, folder)

        # The same update again: nothing new to fetch is no failure, and the move is retried.
        result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(result.status, 0, result)
        self.assertIn("TENTANDO CONCLUIR A MUDANÇA PENDENTE PARA O ORVANTAERP.EXE", result.out)
        self.assertIn("Mudança para o OrvantaERP pendente: ", result.err)

        shutil.rmtree(blocked)
        result = updater(layout.system, "--concluir-mudanca")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Mudança para o OrvantaERP.exe concluída", result.err)
        self.assertFalse(os.path.exists(os.path.join(exe, "VEK.exe")))
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.exe")), new)
        for folder in (desktop(), public):
            self.assertFalse(os.path.exists(os.path.join(folder, "VEK.lnk")), folder)
            fields = lnk_fields(os.path.join(folder, "ORVANTA ERP.lnk"))
            self.assertEqual(fields.get("Description"), "ORVANTA ERP", fields)
        result = updater(layout.system, "--concluir-mudanca")
        self.assertEqual(result.status, 3, result)  # nothing to do
        self.assertIn("Nenhuma mudança para o OrvantaERP.exe está pendente.", result.err)

    def test_the_next_start_undoes_a_swap_a_killed_run_left(self):
        layout = self.layout("recuperar", "20.9")
        # As a kill after the third file's swap leaves it: three new files in place, their
        # old bytes under the day's backup, the other two new files still staged.
        stage = os.path.join(layout.exe, ".atualizando")
        os.makedirs(stage)
        journal = ["ATUALIZADOR TRANSACAO 1"]
        for index, name in enumerate(FILES):
            backup = today() + "_" + name
            journal.append("TROCA\t%s\t.atualizando\\%s\t%s" % (name, name, backup))
            if index < 3:
                shutil.move(os.path.join(layout.exe, name), os.path.join(layout.exe, backup))
                with open(os.path.join(layout.exe, name), "wb") as f:
                    f.write(new(name))
            else:
                with open(os.path.join(stage, name), "wb") as f:
                    f.write(new(name))
        journal += ["TROCADO\t0", "TROCADO\t1"]
        with open(os.path.join(layout.exe, "atualizador.transacao"), "w", newline="") as f:
            f.write("\n".join(journal) + "\n")

        result = updater(layout.system, "--listar-versoes")
        self.assertEqual(result.status, 0, result)
        self.assertIn("TROCA INTERROMPIDA DESFEITA: ", result.out)
        for name in FILES:
            self.assertEqual(read(os.path.join(layout.exe, name)), old(name), name)
            self.assertFalse(os.path.exists(os.path.join(layout.exe, today() + "_" + name)), name)
        self.assertFalse(os.path.exists(os.path.join(layout.exe, "atualizador.transacao")))
        # Then the update runs whole.
        result = updater(layout.system, "--executar", "20.9", "")
        self.assertEqual(result.status, 0, result)
        for name in FILES:
            self.assertEqual(read(os.path.join(layout.exe, name)), new(name), name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
