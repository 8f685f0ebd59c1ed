#!/usr/bin/python3
"""Reads a bucket back, or uploads in parts, with botocore, for the release tests.

usage: bucket-release.py --endpoint URL --access-key ID --secret-key KEY --bucket NAME
                         (--out DIR | --multipart KEY FILE)
--out DIR writes DIR/objects.txt, one line a key: size, ETag, 1 when everyone may read it
(else 0), then the key; and DIR/manifest.json, DIR/manifest.json.sig when the bucket holds
them.
--multipart KEY FILE uploads FILE under KEY in parts of 5 MiB, as big releases are sent.
"""
import argparse
import os

import botocore.session
from botocore.config import Config

ALL_USERS = "http://acs.amazonaws.com/groups/global/AllUsers"
PART_SIZE = 5 * 1024 * 1024


def read_back(s3, bucket, out):
    lines = []
    for page in s3.get_paginator("list_objects").paginate(Bucket=bucket):
        for entry in page.get("Contents", []):
            grants = s3.get_object_acl(Bucket=bucket, Key=entry["Key"])["Grants"]
            public = any(g["Grantee"].get("URI") == ALL_USERS and g["Permission"] == "READ"
                         for g in grants)
            lines.append(f'{entry["Size"]} {entry["ETag"]} {int(public)} {entry["Key"]}\n')
            if entry["Key"] in ("manifest.json", "manifest.json.sig"):
                body = s3.get_object(Bucket=bucket, Key=entry["Key"])["Body"].read()
                with open(os.path.join(out, entry["Key"]), "wb") as target:
                    target.write(body)
    with open(os.path.join(out, "objects.txt"), "w", encoding="utf-8") as target:
        target.writelines(lines)


def upload_in_parts(s3, bucket, key, path):
    with open(path, "rb") as source:
        data = source.read()
    upload = s3.create_multipart_upload(Bucket=bucket, Key=key)
    parts = []
    for number, start in enumerate(range(0, len(data), PART_SIZE), start=1):
        answer = s3.upload_part(Bucket=bucket, Key=key, UploadId=upload["UploadId"],
                                PartNumber=number, Body=data[start:start + PART_SIZE])
        parts.append({"PartNumber": number, "ETag": answer["ETag"]})
    s3.complete_multipart_upload(Bucket=bucket, Key=key, UploadId=upload["UploadId"],
                                 MultipartUpload={"Parts": parts})


def main():
    parser = argparse.ArgumentParser()
    for name in ("--endpoint", "--access-key", "--secret-key", "--bucket"):
        parser.add_argument(name, required=True)
    parser.add_argument("--out")
    parser.add_argument("--multipart", nargs=2, metavar=("KEY", "FILE"))
    args = parser.parse_args()
    s3 = botocore.session.get_session().create_client(
        "s3", region_name="sa-east-1", endpoint_url=args.endpoint,
        aws_access_key_id=args.access_key, aws_secret_access_key=args.secret_key,
        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 2}))
    if args.multipart:
        upload_in_parts(s3, args.bucket, *args.multipart)
    elif args.out:
        read_back(s3, args.bucket, args.out)
    else:
        parser.error("give --out or --multipart")


if __name__ == "__main__":
    main()
