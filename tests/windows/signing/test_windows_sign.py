#!/usr/bin/python3
"""tools/windows-sign.sh with a throwaway code-signing certificate, checked by osslsigncode.

Everything lives in a temporary folder: a test CA, a code-signing certificate in a PFX with a
password, a timestamp authority served on 127.0.0.1 (TSA_PORT) by `openssl ts`, and two
small Windows programs (a window program and a console .com) cross-built with mingw-w64.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

REPO = os.environ.get("REPO_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SIGN = os.path.join(REPO, "tools", "windows-sign.sh")
TSA_PORT = int(os.environ.get("TSA_PORT", "18230"))
PASSWORD = 'senha com espaço "aspas" $HOME e \\'

TSA_CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {folder}/tsa.serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
            name + ".pem", "-days", "2", "-subj", "/CN=" + name, "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=folder)


def issue(folder, ca, name, usage):
    """A certificate for `name` issued by `ca`, with the extended key usage `usage`."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=Orvanta " + name, cwd=folder)
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=%s\n" % usage)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext", cwd=folder)


def build_program(folder, name, console):
    source = os.path.join(folder, "programa.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    path = os.path.join(folder, name)
    subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O1", "-s", "-m" + ("console" if console else "windows"),
                    "-o", path, source], check=True)
    return path


class TimestampAuthority(http.server.BaseHTTPRequestHandler):
    """Answers RFC 3161 queries with `openssl ts -reply`."""
    folder = None
    queries = 0

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            with open(os.path.join(work, "q.tsq"), "wb") as f:
                f.write(query)
            result = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(self.folder, "tsa.cnf"),
                                     "-queryfile", "q.tsq", "-chain", os.path.join(self.folder, "ca.pem"),
                                     "-out", "r.tsr"], cwd=work, capture_output=True)
            if result.returncode != 0:
                self.send_error(500)
                return
            reply = read(os.path.join(work, "r.tsr"))
        TimestampAuthority.queries += 1
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *arguments):
        pass


class WindowsSigning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="assinatura-")
        folder = cls.folder
        make_ca(folder, "ca")
        make_ca(folder, "outra-ca")
        issue(folder, "ca", "codigo", "codeSigning")
        issue(folder, "ca", "tsa", "critical,timeStamping")
        openssl("pkcs12", "-export", "-inkey", "codigo.key", "-in", "codigo.pem", "-certfile", "ca.pem",
                "-out", "codigo.pfx", "-passout", "pass:" + PASSWORD, cwd=folder)
        with open(os.path.join(folder, "tsa.serial"), "w") as f:
            f.write("01\n")
        with open(os.path.join(folder, "tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG.format(folder=folder))
        cls.programs = {name: build_program(folder, name, name.endswith(".com"))
                        for name in ("atualizador.exe", "atualizador.com")}
        TimestampAuthority.folder = folder
        cls.tsa = http.server.ThreadingHTTPServer(("127.0.0.1", TSA_PORT), TimestampAuthority)
        threading.Thread(target=cls.tsa.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.tsa.shutdown()
        cls.tsa.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def copies(self):
        """Fresh copies of the two programs, in a folder of this test."""
        work = tempfile.mkdtemp(dir=self.folder)
        return [shutil.copy(path, work) for path in self.programs.values()]

    def sign(self, files, **variables):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ATUALIZADOR_SIGN_")}
        env.update(variables)
        return subprocess.run(["sh", SIGN, *files], env=env, capture_output=True, text=True)

    def verify(self, path, ca="ca.pem", *extra):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(self.folder, ca), *extra,
                               "-in", path], capture_output=True, text=True)

    def pfx(self):
        return {"ATUALIZADOR_SIGN_PFX": os.path.join(self.folder, "codigo.pfx"),
                "ATUALIZADOR_SIGN_PASSWORD": PASSWORD}

    def test_both_programs_are_signed_and_verify_against_the_certificate(self):
        files = self.copies()
        result = self.sign(files, **self.pfx())
        self.assertEqual(result.returncode, 0, result)
        self.assertNotIn(PASSWORD, result.stdout + result.stderr)
        for path in files:
            with self.subTest(program=os.path.basename(path)):
                checked = self.verify(path)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn("Signature verification: ok", checked.stdout)
                self.assertIn("Subject: /CN=Orvanta codigo", checked.stdout)
                # A signature is only worth something against the maker's own authority...
                self.assertNotEqual(self.verify(path, "outra-ca.pem").returncode, 0)
        # ...and over the exact bytes it signed.
        with open(files[0], "r+b") as f:
            f.seek(0x200)
            byte = f.read(1)
            f.seek(0x200)
            f.write(bytes([byte[0] ^ 0xFF]))
        self.assertNotEqual(self.verify(files[0]).returncode, 0)

    def test_a_named_timestamp_server_stamps_each_signature(self):
        files = self.copies()
        before = TimestampAuthority.queries
        result = self.sign(files, ATUALIZADOR_SIGN_TIMESTAMP="http://127.0.0.1:%d/" % TSA_PORT, **self.pfx())
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(TimestampAuthority.queries - before, len(files))
        for path in files:
            checked = self.verify(path, "ca.pem", "-TSA-CAfile", os.path.join(self.folder, "ca.pem"))
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)

    def test_a_failed_signing_leaves_every_file_as_it_was(self):
        cases = [
            ("wrong password", dict(self.pfx(), ATUALIZADOR_SIGN_PASSWORD="errada")),
            ("no password", {"ATUALIZADOR_SIGN_PFX": self.pfx()["ATUALIZADOR_SIGN_PFX"]}),
            ("missing certificate", dict(self.pfx(), ATUALIZADOR_SIGN_PFX=os.path.join(self.folder, "nao.pfx"))),
            ("timestamp server down",
             dict(self.pfx(), ATUALIZADOR_SIGN_TIMESTAMP="http://127.0.0.1:%d/" % (TSA_PORT + 1))),
        ]
        for name, variables in cases:
            with self.subTest(case=name):
                files = self.copies()
                originals = [read(path) for path in files]
                result = self.sign(files, **variables)
                self.assertNotEqual(result.returncode, 0, result)
                self.assertIn("windows-sign: error:", result.stderr)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)
                self.assertEqual([read(path) for path in files], originals)
                self.assertEqual(sorted(os.listdir(os.path.dirname(files[0]))),
                                 sorted(os.path.basename(path) for path in files))

    def test_without_a_certificate_nothing_is_signed(self):
        files = self.copies()
        result = self.sign(files)
        self.assertEqual(result.returncode, 0, result)
        self.assertIn("not signed", result.stderr)
        self.assertEqual(read(files[0]), read(self.programs["atualizador.exe"]))

    def test_a_certificate_inside_the_clone_is_refused(self):
        inside = os.path.join(REPO, "build-assinatura-teste.pfx")
        shutil.copy(os.path.join(self.folder, "codigo.pfx"), inside)
        try:
            result = self.sign(self.copies(), **dict(self.pfx(), ATUALIZADOR_SIGN_PFX=inside))
        finally:
            os.remove(inside)
        self.assertNotEqual(result.returncode, 0, result)
        self.assertIn("outside the clone", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
