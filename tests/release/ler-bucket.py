#!/usr/bin/python3
"""Reads a bucket back with botocore, for the publishing tests.

usage: ler-bucket.py --endpoint URL --access-key ID --secret-key KEY --bucket NAME
                     --out DIR
Writes DIR/objects.txt, one line a key: size, ETag, 1 when everyone may read it (else 0),
then the key; and DIR/manifest.json, DIR/manifest.json.sig when the bucket holds them.
"""
import argparse
import os

import botocore.session
from botocore.config import Config

ALL_USERS = "http://acs.amazonaws.com/groups/global/AllUsers"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--endpoint", "--access-key", "--secret-key", "--bucket", "--out"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    s3 = botocore.session.get_session().create_client(
        "s3", region_name="sa-east-1", endpoint_url=args.endpoint,
        aws_access_key_id=args.access_key, aws_secret_access_key=args.secret_key,
        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 2}))
    lines = []
    for page in s3.get_paginator("list_objects").paginate(Bucket=args.bucket):
        for entry in page.get("Contents", []):
            grants = s3.get_object_acl(Bucket=args.bucket, Key=entry["Key"])["Grants"]
            public = any(g["Grantee"].get("URI") == ALL_USERS and g["Permission"] == "READ"
                         for g in grants)
            lines.append(f'{entry["Size"]} {entry["ETag"]} {int(public)} {entry["Key"]}\n')
            if entry["Key"] in ("manifest.json", "manifest.json.sig"):
                body = s3.get_object(Bucket=args.bucket, Key=entry["Key"])["Body"].read()
                with open(os.path.join(args.out, entry["Key"]), "wb") as target:
                    target.write(body)
    with open(os.path.join(args.out, "objects.txt"), "w", encoding="utf-8") as target:
        target.writelines(lines)


if __name__ == "__main__":
    main()
