#!/usr/bin/python3
"""dist/atualizador.exe under Wine, delta updates: an 8 MiB program whose new build changes 1%
of its bytes arrives as the signed patch (the web server's access log shows at most 5% of the
file), also when the whole file in the bucket is broken after publishing; a program changed by
hand gets the whole file. Same environment as test_atualizador_exe.py, whose helpers it uses."""
import os
import random
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_atualizador_exe import NGINX_DIR, REPO, RGW_PORT, Layout, read, updater  # noqa: E402

SIZE = 8 << 20
VERSION = "20.9"
NAME = "Sistema.exe"
KEY = VERSION + "/" + NAME


def new_build(previous, seed):
    """1% of the bytes changed, in 64 runs spread over the file."""
    rng = random.Random(seed)
    data = bytearray(previous)
    blocks = 64
    block = len(data) // 100 // blocks
    for i in range(blocks):
        at = len(data) // blocks * i + 4096
        data[at:at + block] = rng.randbytes(block)
    return bytes(data)


class Delta(unittest.TestCase):
    def setUp(self):
        self.layout = Layout("delta")
        self.addCleanup(self.layout.remove)
        self.program = os.path.join(self.layout.exe, NAME)
        self.access_log = os.path.join(NGINX_DIR, "log", "access.log")
        self.read_up_to = os.path.getsize(self.access_log)

    def served(self):
        """Bytes nginx sent from this layout's bucket since the last call."""
        with open(self.access_log, "rb") as f:
            f.seek(self.read_up_to)
            text = f.read()
        self.read_up_to += len(text)
        pattern = re.compile(rb'"[A-Z]+ /balde/' + re.escape(self.layout.bucket.encode()) +
                             rb'/\S* HTTP/[0-9.]+" \d+ (\d+)')
        return sum(int(m.group(1)) for m in pattern.finditer(text))

    def update(self):
        result = updater(self.layout.system, "--executar", VERSION, NAME)
        self.assertEqual(result.status, 0, result)
        return result

    def put_in_bucket(self, key, data):
        """Other bytes under the key, as a hostile bucket or a broken upload leaves them."""
        keys = dict(line.split("=", 1) for line in open(self.layout.linux_settings).read().splitlines()
                    if "=" in line)
        path = os.path.join(self.layout.root, "outros.bin")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["/usr/bin/python3", os.path.join(REPO, "tools", "s3-layout.py"),
                        "--endpoint", "http://127.0.0.1:%s" % RGW_PORT,
                        "--access-key", keys["access_key_id"], "--secret-key", keys["secret_access_key"],
                        "--bucket", self.layout.bucket, "--put", key, path],
                       check=True, stdout=subprocess.DEVNULL)

    def test_a_one_percent_change_arrives_as_a_patch_and_anything_wrong_brings_the_whole_file(self):
        v1 = random.Random(1).randbytes(SIZE)
        self.layout.publish({KEY: v1})
        self.update()
        self.assertTrue(read(self.program) == v1)
        self.served()

        v2 = new_build(v1, 2)
        self.layout.publish({KEY: v2})
        result = self.update()
        self.assertTrue(read(self.program) == v2)
        served = self.served()
        self.assertGreater(served, 0)
        self.assertLessEqual(served, SIZE // 20, result)
        self.assertNotIn("NÃO USADO", result.out)
        support = open(os.path.join(self.layout.exe, "atualizador.log"), encoding="utf-8").read()
        self.assertIn("ARQUIVO " + KEY + " POR PATCH: ", support)

        # The whole file broken after publishing: only the patch can pass.
        v3 = new_build(v2, 3)
        self.layout.publish({KEY: v3})
        self.put_in_bucket(KEY, new_build(v3, 4))
        self.update()
        self.assertTrue(read(self.program) == v3)
        self.assertLessEqual(self.served(), SIZE // 20)

        # Changed by hand, the installed program is no base for the patch.
        v4 = new_build(v3, 5)
        self.layout.publish({KEY: v4})
        with open(self.program, "r+b") as f:
            f.seek(100)
            f.write(b"\0mexido")
        result = self.update()
        self.assertTrue(read(self.program) == v4)
        self.assertGreaterEqual(self.served(), SIZE)
        self.assertIn("PATCH DE " + KEY + " NÃO USADO (o arquivo instalado não é a base do patch)",
                      result.out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
