#!/usr/bin/python3
"""The Windows program as a technician meets it, under Wine with a display: the console twin
atualizador.com typed at cmd, the signed programs, one window per updater, one run at a time
on an installation, and a system folder whose paths pass 260 characters.

Run by ctest (label windows) through tools/wine-run.sh, like test_atualizador_exe.py, whose
layout and helpers it uses. ATUALIZADOR_ZIP is dist/atualizador-win64.zip.
"""
import contextlib
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import (ENV, HELPERS, REPO, RUN_TIMEOUT, WINE, Layout, listing, read,  # noqa: E402
                                  run, updater, windows_path)

from test_bloco_de_notas import as_notepad_saves  # noqa: E402

sys.path.insert(0, os.path.join(REPO, "tests", "windows", "signing"))
import test_windows_sign as signing  # noqa: E402

ZIP = ENV.get("ATUALIZADOR_ZIP") or os.path.join(os.path.dirname(ENV["ATUALIZADOR_EXE"]), "atualizador-win64.zip")
INSTALLED = b'#!/bin/sh\necho "OrvantaERP instalado"\n'
NEW = b'#!/bin/sh\necho "OrvantaERP 20.1"\n'


def unpack(layout):
    """The zip's programs and text into the layout's exe folder, its settings kept."""
    with zipfile.ZipFile(ZIP) as z:
        for name in z.namelist():
            if name != "atualizador.ini":
                z.extract(name, layout.exe)


def cmd(layout, line):
    """`line` typed at cmd in the exe folder; the output lines, without the numbered log."""
    result = run([WINE, "cmd", "/c", line], layout.exe)
    return result, [l.strip() for l in listing(result.out) if l.strip()]


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def windows(title, close=False):
    """The visible top-level windows titled `title` (tests/windows/program/helpers/janelas.cpp)."""
    result = run([WINE, os.path.join(HELPERS, "janelas.exe"), title] + (["fechar"] if close else []), HELPERS)
    return int(result.out.strip() or "-1")


@contextlib.contextmanager
def lock_held(layout):
    """The installation's lock held by another process (segura_trava.exe, "processo 4242")
    until the block ends; yields the lock's path."""
    lock = os.path.join(layout.exe, "atualizador.trava")
    ready = os.path.join(layout.root, "reservada")
    with tempfile.TemporaryFile() as out:
        holder = subprocess.Popen([WINE, os.path.join(HELPERS, "segura_trava.exe"), windows_path(lock),
                                   windows_path(ready)], stdout=out, stderr=out, stdin=subprocess.DEVNULL)
        try:
            if not wait_for(lambda: os.path.exists(ready), 120):
                raise AssertionError("the holder did not take the lock")
            yield lock
        finally:
            if os.path.exists(ready):
                os.remove(ready)
            holder.wait(timeout=RUN_TIMEOUT)


class ConsoleAndInstance(unittest.TestCase):
    def layout(self, name, unpacked=True):
        layout = Layout(name)
        self.addCleanup(layout.remove)
        if unpacked:
            unpack(layout)
        return layout

    def test_the_zip_ships_the_console_twin_beside_the_exe(self):
        with zipfile.ZipFile(ZIP) as z:
            names = set(z.namelist())
        self.assertLessEqual({"atualizador.exe", "atualizador.com", "atualizador.ini", "LEIA-ME.txt"}, names)

    def test_cmd_waits_for_atualizador_and_sets_errorlevel(self):
        layout = self.layout("console")
        linha = "atualizador --listar-versoes & echo %ERRORLEVEL%"
        result, lines = cmd(layout, linha)
        self.assertEqual(result.status, 0, result)
        # The versions come before the status: cmd waited for the program.
        self.assertGreater(len(lines), 1, result)
        self.assertIn("20.2exe (Última Versão)", lines, result)
        self.assertEqual(lines[-1], "0", result)

        # Each kind of failure with its documented status (README, LEIA-ME.txt).
        settings = os.path.join(layout.exe, "atualizador.ini")
        cases = [("wrong key", lambda text: text.replace("secret_access_key=", "secret_access_key=x"), "5",
                  "403 Forbidden"),
                 ("closed port", lambda text: text.replace("service_domain=", "service_domain=.localhost:9#"), "4",
                  "Erro ao Carregar Lista!"),
                 ("settings error", lambda text: text + "linha sem sinal de igual\r\n", "9",
                  "Erro no arquivo de configura")]
        original = read(settings).decode()
        for name, change, status, text in cases:
            with self.subTest(case=name):
                with open(settings, "w", newline="") as f:
                    f.write(change(original))
                result, lines = cmd(layout, linha)
                self.assertEqual(lines[-1:], [status], result)
                self.assertIn(text, result.err, result)
        with open(settings, "w", newline="") as f:
            f.write(original)

    def test_errorlevel_of_a_busy_installation_and_the_json_outcome(self):
        layout = self.layout("console-ocupada")
        with lock_held(layout):
            result, lines = cmd(layout, "atualizador --aguardar 0 --executar 20.1 OrvantaERP.exe & echo %ERRORLEVEL%")
            self.assertEqual(lines[-1:], ["8"], result)
            self.assertIn("Outra execução do atualizador está usando a instalação", result.err, result)
            result = run([WINE, "cmd", "/c", "atualizador --json --aguardar 0 --executar 20.1 OrvantaERP.exe"],
                         layout.exe)
            self.assertEqual(result.status, 8, result)
            outcome = json.loads(result.out)
            self.assertEqual((outcome["codigo"], outcome["nome"]), (50, "instalacao-ocupada"), result)
            self.assertIn("Outra execução do atualizador", outcome["mensagem"], result)
        self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), INSTALLED)

    def test_a_console_gets_utf8_right_whatever_its_code_page(self):
        layout = self.layout("utf8")
        master, slave = pty.openpty()
        process = subprocess.Popen([WINE, os.path.join(layout.exe, "atualizador.com"), "--listar-versoes"],
                                   cwd=layout.exe, stdin=slave, stdout=slave, stderr=slave, env=ENV)
        os.close(slave)
        output = b""
        end = time.time() + RUN_TIMEOUT
        while time.time() < end:
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                output += chunk
            elif process.poll() is not None:
                break
        os.close(master)
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0, output)
        # Wine's console draws through terminal sequences; the text itself must be whole. UTF-8
        # bytes written as they are would arrive decoded in code page 850 ("Ãšltima").
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", output.decode("utf-8", "replace"))
        self.assertIn("20.2exe (Última Versão)", text, output)

    def test_the_signed_programs_verify_and_run(self):
        layout = self.layout("assinado")
        folder = tempfile.mkdtemp(prefix="certificado-")
        self.addCleanup(shutil.rmtree, folder, True)
        signing.make_ca(folder, "ca")
        signing.issue(folder, "ca", "codigo", "codeSigning")
        password = "senha de teste"
        signing.openssl("pkcs12", "-export", "-inkey", "codigo.key", "-in", "codigo.pem", "-certfile", "ca.pem",
                        "-out", "codigo.pfx", "-passout", "pass:" + password, cwd=folder)
        programs = [os.path.join(layout.exe, name) for name in ("atualizador.exe", "atualizador.com")]
        env = dict(ENV, ATUALIZADOR_SIGN_PFX=os.path.join(folder, "codigo.pfx"), ATUALIZADOR_SIGN_PASSWORD=password)
        signed = subprocess.run(["sh", os.path.join(REPO, "tools", "windows-sign.sh"), *programs], env=env,
                                capture_output=True, text=True)
        self.assertEqual(signed.returncode, 0, signed)
        for path in programs:
            checked = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(folder, "ca.pem"), "-in", path],
                                     capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        result, lines = cmd(layout, "atualizador --listar-versoes & echo %ERRORLEVEL%")
        self.assertEqual(lines[-1:], ["0"], result)
        self.assertEqual(updater(layout.system, "--listar-opcoes", "20.1").status, 0)

    def test_a_second_window_start_leaves_one_window(self):
        layout = self.layout("janela")
        exe = os.path.join(layout.exe, "atualizador.exe")
        self.assertEqual(windows("Atualizador"), 0)
        with tempfile.TemporaryFile() as out:
            first = subprocess.Popen([WINE, exe], cwd=layout.exe, stdout=out, stderr=out, stdin=subprocess.DEVNULL)
            try:
                self.assertTrue(wait_for(lambda: windows("Atualizador") == 1, 120), "the first window never showed")
                started = time.time()
                second = run([WINE, exe], layout.exe)
                self.assertEqual(second.status, 0, second)
                self.assertLess(time.time() - started, 60)
                self.assertIsNone(first.poll(), "the first window closed")
                self.assertEqual(windows("Atualizador"), 1)
                # Typed at cmd, the console twin does the same.
                result, _ = cmd(layout, "atualizador")
                self.assertEqual(result.status, 0, result)
                self.assertIsNone(first.poll(), "the first window closed")
                self.assertEqual(windows("Atualizador"), 1)
            finally:
                windows("Atualizador", close=True)
                try:
                    first.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    first.kill()
                    first.wait()

    def test_two_runs_on_one_installation_do_not_interleave(self):
        layout = self.layout("duas-execucoes", unpacked=False)
        with lock_held(layout) as lock:
            # A bound that passes: the run fails and changes nothing.
            bounded = updater(layout.system, "--aguardar", "2", "--executar", "20.1", "OrvantaERP.exe")
            self.assertEqual(bounded.status, 8, bounded)
            self.assertIn("AGUARDANDO O FIM DE OUTRA EXECUÇÃO DO ATUALIZADOR NESTA INSTALAÇÃO", bounded.out)
            self.assertIn("Outra execução do atualizador está usando a instalação", bounded.err)
            self.assertIn("(processo 4242 de segura_trava)", bounded.err)
            self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), INSTALLED)
            # The undo waits for the installation like every change.
            undo = updater(layout.system, "--aguardar", "1", "--restaurar")
            self.assertEqual(undo.status, 8, undo)
            self.assertIn("Outra execução do atualizador está usando a instalação", undo.err)
            # A listing goes on, and leaves the other run's swap alone.
            listing = updater(layout.system, "--listar-versoes")
            self.assertEqual(listing.status, 0, listing)
            self.assertIn("INSTALAÇÃO NÃO VERIFICADA: Outra execução", listing.out)

            runs = []
            for number in (1, 2):
                files = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
                process = subprocess.Popen([WINE, os.path.join(layout.exe, "atualizador.exe"), "--executar", "20.1",
                                            "OrvantaERP.exe"], cwd=layout.exe, stdout=files[0], stderr=files[1],
                                           stdin=subprocess.DEVNULL)
                runs.append((process, files))
            # Both runs must be waiting before the holder lets go, besides the bounded
            # run's and the undo's waiting lines.
            support = os.path.join(layout.exe, "atualizador.log")
            self.assertTrue(wait_for(lambda: os.path.exists(support) and read(support).count(
                "AGUARDANDO O FIM DE OUTRA EXECUÇÃO".encode()) >= 4, 120), read(support))
        statuses = []
        for process, files in runs:
            statuses.append(process.wait(timeout=RUN_TIMEOUT))
            for f in files:
                f.close()
        # One after the other: the first update made the backup, the second found the file
        # already new and replaced it again under a minute-stamped backup.
        self.assertEqual(statuses, [0, 0], read(support).decode("utf-8", "replace"))
        self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), NEW)
        self.assertFalse(os.path.exists(lock))
        # In the support log, once a run went on, no line of the other comes until it ends.
        lines = [l.split(" ", 1)[1] for l in read(support).decode("utf-8").splitlines() if " " in l]
        went_on = [i for i, l in enumerate(lines) if "A OUTRA EXECUÇÃO TERMINOU; SEGUINDO" in l]
        self.assertEqual(len(went_on), 2, lines)
        # The other run lists before it waits: its waiting line may come, nothing else.
        first_block = [l for l in lines[went_on[0]:went_on[1]] if "AGUARDANDO O FIM DE OUTRA EXECUÇÃO" not in l]
        numbers = [int(l.split(" - ", 1)[0]) for l in first_block if " - " in l and l.split(" - ", 1)[0].isdigit()]
        self.assertEqual(numbers, sorted(numbers), first_block)
        self.assertTrue(any("ARQUIVO SUBSTITUÍDO" in l for l in first_block), first_block)

    def test_a_lock_that_is_a_folder_changes_nothing(self):
        """A folder where the lock file goes (a careless copy, a hostile user) is no lock: the
        runs that change the installation refuse with the path, a listing still works."""
        layout = self.layout("trava-pasta", unpacked=False)
        os.makedirs(os.path.join(layout.exe, "atualizador.trava"))
        run_ = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(run_.status, 1, run_)
        self.assertIn("Não foi possível reservar a instalação em", run_.err)
        self.assertIn("atualizador.trava", run_.err)
        self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")), INSTALLED)
        listing = updater(layout.system, "--listar-versoes")
        self.assertEqual(listing.status, 0, listing)
        self.assertIn("INSTALAÇÃO NÃO VERIFICADA: Não foi possível reservar", listing.out)
        self.assertIn("20.1", listing.out)

    def test_the_window_lists_while_another_run_holds_the_installation(self):
        """A scheduled update holds the installation when the operator opens the window, typed
        at cmd from another folder, with settings saved by Notepad: the versions are listed and
        no box comes up (a box is a second window of the same title)."""
        layout = self.layout("janela-reservada")
        as_notepad_saves(layout, "utf-16")
        lock = os.path.join(layout.exe, "atualizador.trava")
        ready = os.path.join(layout.root, "reservada")
        support = os.path.join(layout.exe, "atualizador.log")
        listed = re.compile(rb"REQUISICAO: GET \S+ status=200")
        published = 0

        def window_lines():
            """The support log's lines since the window started (publishing wrote it before)."""
            return read(support)[published:] if os.path.exists(support) else b""

        with tempfile.TemporaryFile() as out:
            holder = subprocess.Popen([WINE, os.path.join(HELPERS, "segura_trava.exe"), windows_path(lock),
                                       windows_path(ready)], stdout=out, stderr=out, stdin=subprocess.DEVNULL)
            window = None
            try:
                self.assertTrue(wait_for(lambda: os.path.exists(ready), 120), "the holder did not take the lock")
                published = len(read(support)) if os.path.exists(support) else 0
                window = subprocess.Popen([WINE, "cmd", "/c", windows_path(os.path.join(layout.exe, "atualizador.exe"))],
                                          cwd=layout.root, stdout=out, stderr=out, stdin=subprocess.DEVNULL)
                self.assertTrue(wait_for(lambda: listed.search(window_lines()), 120), window_lines())
                # The options of the newest version are listed next; a refusal would come as a box.
                time.sleep(3)
                self.assertEqual(windows("Atualizador"), 1, window_lines().decode("utf-8", "replace"))
                self.assertIsNone(window.poll(), "the window closed")
            finally:
                windows("Atualizador", close=True)
                if window:
                    try:
                        window.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        window.kill()
                        window.wait()
                if os.path.exists(ready):
                    os.remove(ready)
                holder.wait(timeout=RUN_TIMEOUT)

    def test_a_system_folder_past_260_characters_updates(self):
        layout = self.layout("caminho-longo", unpacked=False)
        deep = os.path.join(layout.root, *["pasta-do-sistema-com-um-nome-bem-comprido-%02d" % i for i in range(6)])
        os.makedirs(os.path.dirname(deep))
        shutil.move(layout.system, deep)
        exe = os.path.join(deep, "VEK", "exe")
        self.assertGreater(len(windows_path(os.path.join(exe, "20991231_OrvantaERP.exe"))), 270)
        result = run([WINE, os.path.join(exe, "atualizador.exe"), "--executar", "20.1", "OrvantaERP.exe"], exe)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.exe")), NEW)
        self.assertEqual(read(os.path.join(exe, time.strftime("%Y%m%d") + "_OrvantaERP.exe")), INSTALLED)
        self.assertEqual(read(os.path.join(exe, "util", "OrvantaERP.exe")), NEW)


if __name__ == "__main__":
    unittest.main(verbosity=2)
