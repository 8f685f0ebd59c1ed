#!/usr/bin/python3
"""The peer of the listing benchmark: botocore lists every version of the bucket, page by
page, and prints the catalogue (folder names in order of first appearance), as the
updater's --listar-versoes does.

usage: listar_botocore.py ENDPOINT BUCKET ACCESS_KEY SECRET_KEY
Path-style addressing: Python's resolver, unlike libcurl, does not send the bucket's name
under "localhost" to the loopback address. The signed requests are the same.
"""
import sys

import botocore.session
from botocore.config import Config


def main():
    endpoint, bucket, access_key, secret_key = sys.argv[1:5]
    s3 = botocore.session.get_session().create_client(
        "s3", region_name="sa-east-1", endpoint_url=endpoint, aws_access_key_id=access_key,
        aws_secret_access_key=secret_key,
        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))
    folders = {}
    for page in s3.get_paginator("list_object_versions").paginate(Bucket=bucket):
        for version in page.get("Versions", []):
            key = version["Key"]
            slash = key.find("/")
            if slash > 0:
                folders.setdefault(key[:slash], None)
    print("\n".join(folders))


if __name__ == "__main__":
    main()
