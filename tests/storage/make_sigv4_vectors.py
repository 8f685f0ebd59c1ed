#!/usr/bin/python3
"""Writes data/sigv4_vectors.txt: reference Authorization values made by botocore's
S3SigV4Auth for requests of the storage client. Run with /usr/bin/python3 (python3-botocore).

Each block: name, method, url (key unencoded, as the client builds it), time, body_hex,
header lines ("header=name: value", besides host/x-amz-date/x-amz-content-sha256),
authorization; blocks end with a blank line.
"""
import hashlib
import os
from urllib.parse import quote

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

ACCESS_KEY = "AKIAIOSFODNN7EXAMPLE"
SECRET_KEY = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
TIME = "20241017T143005Z"
HOST = "nortavia-release.s3-sa-east-1.amazonaws.com"

CASES = [
    ("version_listing", "GET", "/", "versions=", b"", []),
    ("version_listing_page", "GET", "/",
     "versions=&key-marker=20.1%2FVEK.exe&version-id-marker=3HL4kqtJlcpXroDTDmJ.rmSpXd3dIbrHY",
     b"", []),
    ("object_key_spaces_non_ascii", "GET", "/pasta nova/relatório çã+~&=.txt", "", b"", []),
    ("upload_acl_metadata", "PUT", "/20.1/VEK.exe", "", b"hello world\n",
     [("x-amz-acl", "public-read"), ("x-amz-meta-Content-type", "text/xml")]),
]


def sign(method, path, query, body, headers):
    encoded_path = quote(path, safe="/~")
    url = "http://" + HOST + encoded_path + ("?" + query if query else "")
    request = AWSRequest(method=method, url=url, data=body, headers=dict(headers))
    signer = S3SigV4Auth(Credentials(ACCESS_KEY, SECRET_KEY), "s3", "sa-east-1")
    # add_auth would take the current time; these are its steps with the fixed one.
    request.context["timestamp"] = TIME
    signer._modify_request_before_signing(request)
    canonical_request = signer.canonical_request(request)
    string_to_sign = signer.string_to_sign(request, canonical_request)
    signer._inject_signature_to_request(request, signer.signature(string_to_sign, request))
    assert request.headers["X-Amz-Content-SHA256"] == hashlib.sha256(body).hexdigest()
    return request.headers["Authorization"]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "sigv4_vectors.txt")
    with open(out, "w", encoding="utf-8") as target:
        for name, method, path, query, body, headers in CASES:
            target.write(f"name={name}\nmethod={method}\n")
            target.write(f"url=http://{HOST}{path}{'?' + query if query else ''}\n")
            target.write(f"time={TIME}\nbody_hex={body.hex()}\n")
            for header, value in headers:
                target.write(f"header={header}: {value}\n")
            target.write(f"authorization={sign(method, path, query, body, headers)}\n\n")


if __name__ == "__main__":
    main()
