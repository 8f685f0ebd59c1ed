#!/usr/bin/python3
"""dist/atualizador.exe end to end under Wine, against the Linux build's radosgw and nginx.

Run by ctest (label windows) through tools/wine-run.sh, which gives Wine its prefix, a
display (Xvfb) and the Brazilian locale. Only the documented command line is relied on:
log lines on standard output, message boxes on standard error, the exit status.

Environment: ATUALIZADOR_EXE (the Windows program), ATUALIZADOR_LINUX (the Linux build's),
WINDOWS_HELPERS (folder of instalador_substituto.exe, segura_dll.exe, held.dll), REPO_DIR,
RGW_PORT, NGINX_PORT, NGINX_DIR (the nginx fixture's state folder).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ENV = os.environ
REPO = ENV["REPO_DIR"]
EXE = ENV["ATUALIZADOR_EXE"]
LINUX_EXE = ENV["ATUALIZADOR_LINUX"]
HELPERS = ENV["WINDOWS_HELPERS"]
RGW_PORT = ENV["RGW_PORT"]
NGINX_PORT = ENV["NGINX_PORT"]
NGINX_DIR = ENV["NGINX_DIR"]
CA_FILE = os.path.join(NGINX_DIR, "tls", "cert.pem")
UNTRUSTED_CA_FILE = os.path.join(NGINX_DIR, "tls", "untrusted.pem")
WINE = shutil.which("wine64") or ("/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine")
RUN_TIMEOUT = 240


def windows_path(path):
    """The host path as the Windows program sees it (Z: is the host's root under Wine)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def today():
    return time.strftime("%Y%m%d")


def listing(output):
    """The lines of a listing, without the numbered log lines."""
    return [line for line in output.splitlines() if not re.match(r"\d+ - ", line)]


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return "status %s\n--- stdout\n%s\n--- stderr\n%s" % (self.status, self.out, self.err)


def run(command, cwd, env=None):
    """Runs a program with its output in files: Wine's helpers keep pipes open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.call(command, cwd=cwd, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                 env=env, timeout=RUN_TIMEOUT)
        out.seek(0)
        err.seek(0)
        return Run(status, out.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                   err.read().decode("utf-8", "replace").replace("\r\n", "\n"))


def updater(system, *arguments, cwd=None, env=None):
    """dist/atualizador.exe from the system's exe folder (the updater's own folder)."""
    exe_dir = os.path.join(system, "VEK", "exe")
    return run([WINE, os.path.join(exe_dir, "atualizador.exe"), *arguments], cwd or exe_dir,
               dict(ENV, **(env or {})))


class Layout:
    """The demo layout (tools/demo-layout.sh) on a bucket and a web folder of its own, with
    the Windows program and Windows settings in the system folder."""

    counter = 0

    def __init__(self, name):
        Layout.counter += 1
        suffix = "%s-%d-%d" % (name, os.getpid(), Layout.counter)
        self.bucket = "win-" + suffix.lower()
        self.web = "win-" + suffix
        self.www = os.path.join(NGINX_DIR, "www", self.web)
        self.address = "https://localhost:%s/%s" % (NGINX_PORT, self.web)
        # A Brazilian customer's folders carry accents.
        self.root = tempfile.mkdtemp(prefix="atualizador-win-")
        self.system = os.path.join(self.root, "sistema ação")
        subprocess.run(["sh", os.path.join(REPO, "tools", "demo-layout.sh"), RGW_PORT, self.www,
                        self.address, CA_FILE, self.system, LINUX_EXE],
                       check=True, env=dict(ENV, BUCKET=self.bucket), stdout=subprocess.DEVNULL)
        self.exe = os.path.join(self.system, "VEK", "exe")
        self.linux_settings = os.path.join(self.root, "linux.ini")
        shutil.move(os.path.join(self.exe, "atualizador.ini"), self.linux_settings)
        os.remove(os.path.join(self.exe, "atualizador"))
        shutil.copy(EXE, os.path.join(self.exe, "atualizador.exe"))
        self.write_settings(CA_FILE)

    def write_settings(self, ca_file):
        keys = dict(line.split("=", 1) for line in open(self.linux_settings).read().splitlines()
                    if "=" in line)
        with open(os.path.join(self.exe, "atualizador.ini"), "w", newline="\r\n") as f:
            f.write("[storage]\nservice_domain=%s\nbucket=%s\naccess_key_id=%s\n"
                    "secret_access_key=%s\nprotocol=http\n[release]\nweb_address=%s\n"
                    "download_site=%s\npublic_key=%s\n[network]\nca_file=%s\n"
                    % (keys["service_domain"], self.bucket, keys["access_key_id"],
                       keys["secret_access_key"], keys["web_address"], keys["download_site"],
                       keys["public_key"], windows_path(ca_file) if ca_file else ""))

    def publish(self, files):
        """Publishes {bucket key: bytes} as the maker does (the Linux build's --publicar with
        the layout's key): the release web address serves the bucket, checked against the
        signed manifest."""
        folder = tempfile.mkdtemp(prefix="publicar-", dir=self.root)
        for key, content in files.items():
            path = os.path.join(folder, *key.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        result = run([LINUX_EXE, "--config", self.linux_settings, "--publicar", folder,
                      "--chave-privada", os.path.join(self.system, "fabricante", "chave-release.pem")],
                     self.exe)
        if result.status != 0:
            raise AssertionError("publishing failed: %r" % result)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.www, ignore_errors=True)


def desktop():
    """The Wine user's desktop folder on the host."""
    users = os.path.join(ENV["WINEPREFIX"], "drive_c", "users")
    for user in os.listdir(users):
        folder = os.path.join(users, user, "Desktop")
        if user != "Public" and os.path.isdir(folder):
            return os.path.realpath(folder)
    raise AssertionError("no desktop folder in the Wine prefix")


def lnk_fields(path):
    """The shortcut's fields as lnkinfo, a reader independent of Windows, gives them."""
    text = subprocess.run(["lnkinfo", "-c", "windows-1252", path], capture_output=True,
                          text=True, check=True).stdout
    fields = {}
    for line in text.splitlines():
        if ":" in line and line.startswith("\t"):
            name, value = line.strip().split(":", 1)
            fields.setdefault(name.strip(), value.strip())
    return fields


class WindowsProgram(unittest.TestCase):
    def layout(self, name):
        layout = Layout(name)
        self.addCleanup(layout.remove)
        return layout

    def test_listings_are_those_of_the_linux_build(self):
        layout = self.layout("listas")
        outputs = {}
        for arguments in (["--listar-versoes"], ["--listar-opcoes", "20.1"],
                          ["--listar-opcoes", "20.2exe (Última Versão)"]):
            with self.subTest(arguments=arguments):
                windows = updater(layout.system, *arguments)
                linux = run([LINUX_EXE, "--config", layout.linux_settings, *arguments], layout.exe)
                self.assertEqual(windows.status, 0, windows)
                self.assertEqual(linux.status, 0, linux)
                # The numbered log lines name each system's own folders.
                self.assertEqual(listing(windows.out), listing(linux.out))
                self.assertTrue(listing(windows.out), windows)
                outputs[arguments[0]] = windows.out
        # Accents arrive as UTF-8.
        self.assertIn("20.2exe (Última Versão)\n", outputs["--listar-versoes"])

    def test_executar_replaces_the_program_and_moves_to_the_new_executable(self):
        layout = self.layout("executar")
        shortcuts = desktop()
        old_shortcut = os.path.join(shortcuts, "VEK.lnk")
        new_shortcut = os.path.join(shortcuts, "ORVANTA ERP.lnk")
        for stale in (old_shortcut, new_shortcut):
            if os.path.exists(stale):
                os.remove(stale)
        shutil.copy(os.path.join(layout.system, "Desktop", "VEK.lnk"), old_shortcut)

        result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Arquivos atualizados com sucesso!", result.err)
        exe = layout.exe
        new = b'#!/bin/sh\necho "OrvantaERP 20.1"\n'
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.exe")), new)
        self.assertEqual(read(os.path.join(exe, today() + "_OrvantaERP.exe")),
                         b'#!/bin/sh\necho "OrvantaERP instalado"\n')
        self.assertEqual(read(os.path.join(exe, "util", "OrvantaERP.exe")), new)
        self.assertFalse(os.path.exists(os.path.join(exe, "VEK.exe")))
        self.assertTrue(os.path.exists(os.path.join(exe, today() + "_VEK.exe")))
        self.assertEqual(read(os.path.join(exe, "OrvantaERP.ini")), read(os.path.join(exe, "VEK.ini")))
        self.assertTrue(os.path.exists(os.path.join(exe, "script", "schema_001.sql")))
        self.assertFalse(os.path.exists(old_shortcut))
        fields = lnk_fields(new_shortcut)
        self.assertEqual(fields.get("Description"), "ORVANTA ERP", fields)
        self.assertEqual(fields.get("Local path", "").lower(),
                         windows_path(os.path.join(exe, "OrvantaERP.exe")).lower(), fields)
        os.remove(new_shortcut)

    def test_a_certificate_the_ca_file_does_not_trust_is_refused(self):
        # Without a CA file Windows' Schannel checks against the user's certificate store;
        # Wine's Schannel does not check then, so only the CA file is tried here.
        for ca_file in (UNTRUSTED_CA_FILE,):
            with self.subTest(ca_file=ca_file):
                layout = self.layout("certificado")
                layout.write_settings(ca_file)
                result = updater(layout.system, "--executar", "20.1", "OrvantaERP.exe")
                self.assertEqual(result.status, 4, result)  # a refused certificate
                self.assertIn("Erro ao baixar", result.err)
                self.assertEqual(read(os.path.join(layout.exe, "OrvantaERP.exe")),
                                 b'#!/bin/sh\necho "OrvantaERP instalado"\n')

    def test_instalar_firebird_runs_the_installer_through_cmd(self):
        layout = self.layout("firebird")
        installer = read(os.path.join(HELPERS, "instalador_substituto.exe"))
        layout.publish({"instalacao/firebird/firebird-3.0.%s.exe" % bits: installer
                        for bits in ("32", "64")})
        # A failing installer: an outside program failed (status 10).
        cases = [("instalação ç", "0", 0), ("pasta comum", "0", 0), ("instalação ç", "3", 10)]
        for folder_name, status, expected in cases:
            with self.subTest(folder=folder_name, status=status):
                folder = os.path.join(layout.root, folder_name)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                # The installer runs from a work folder of its own, gone once it ends: it
                # records its call where the test says.
                record_file = os.path.join(folder, "instalador-chamado.txt")
                result = updater(layout.system, "--bits", "64", "--instalar-firebird", cwd=folder,
                                 env={"INSTALADOR_STATUS": status,
                                      "INSTALADOR_REGISTRO": windows_path(record_file)})
                self.assertEqual(result.status, expected, result)
                record = read(record_file).decode("utf-8").split("\n")
                self.assertEqual(record[1:5], ["/SP-", "/VERYSILENT", "/COPYFBCLIENT", "/NORESTART"])
                if expected == 0:
                    self.assertIn("Firebird 3.0 baixado e configurado com sucesso!", result.err)
                else:
                    self.assertIn("terminou com o código 3", result.err)

    def test_a_package_dll_in_use_is_replaced_and_swept_once_free(self):
        layout = self.layout("dll-em-uso")
        dll = os.path.join(layout.exe, "fbclient.dll")
        shutil.copy(os.path.join(HELPERS, "held.dll"), dll)
        new = b"fbclient 20.1 " * 64
        package = os.path.join(layout.root, "dll.zip")
        with zipfile.ZipFile(package, "w") as z:
            z.writestr("fbclient.dll", new)
            z.writestr("midas.dll", b"midas 20.1")
        layout.publish({"instalacao/dll.zip": read(package)})
        ready = os.path.join(layout.root, "carregada")
        with tempfile.TemporaryFile() as out:
            holder = subprocess.Popen([WINE, os.path.join(HELPERS, "segura_dll.exe"), windows_path(dll),
                                       windows_path(ready)], stdout=out, stderr=out,
                                      stdin=subprocess.DEVNULL)
            try:
                for _ in range(600):
                    if os.path.exists(ready) or holder.poll() is not None:
                        break
                    time.sleep(0.1)
                self.assertTrue(os.path.exists(ready), "the holder did not load the DLL")
                result = updater(layout.system, "--executar", "20.1", "dll")
                self.assertEqual(result.status, 0, result)
                self.assertEqual(read(dll), new)
                self.assertEqual(read(os.path.join(layout.exe, "midas.dll")), b"midas 20.1")
                aside = glob.glob(os.path.join(layout.exe, "fbclient.dll.*.atualizador-substituido"))
                self.assertEqual(len(aside), 1, os.listdir(layout.exe))
            finally:
                if os.path.exists(ready):
                    os.remove(ready)
                holder.wait(timeout=RUN_TIMEOUT)
        again = updater(layout.system, "--executar", "20.1", "dll")
        self.assertEqual(again.status, 0, again)
        self.assertEqual(glob.glob(os.path.join(layout.exe, "*.atualizador-substituido")), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
