#!/usr/bin/env python3
"""Builds the client libraries' packages, byte for byte the same from the same
input: every member dated SOURCE_DATE_EPOCH, owned by root, with a fixed mode,
in sorted order.

  client_packages.py wheel SOURCE_DIR VERSION OUT_DIR [TAG=PROGRAM]
      lazarix-VERSION-py3-none-any.whl from clients/python: the package
      lazarix (the module and py.typed); with a platform tag and the program
      for it (manylinux2014_x86_64, win_amd64, win32), a platform wheel
      lazarix-VERSION-py3-none-TAG.whl that also carries the program as
      lazarix/bin/<its file name>
  client_packages.py npm SOURCE_DIR VERSION OUT_DIR [PLATFORM=PROGRAM...]
      lazarix-SEMVER.tgz from clients/node, as npm pack lays it out and
      names it (members under package/), with each program given as
      programs/PLATFORM/<its file name>. A fourth part of VERSION, the build
      number, becomes semver's build metadata: 6.1.4.6491 is 6.1.4+6491.

Prints the path of what it wrote."""

import base64
import gzip
import hashlib
import io
import json
import os
import sys
import tarfile
import time
import zipfile

SUMMARY = "Restart this application in one call through the Lazarix program"


def epoch():
    return int(os.environ.get("SOURCE_DATE_EPOCH", "0"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wheel(source, version, out, programs=()):
    tag, _, program = (programs[0] if programs else "any=").partition("=")
    name = f"lazarix-{version}"
    info = f"{name}.dist-info"
    metadata = (
        "Metadata-Version: 2.1\n"
        "Name: lazarix\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        "License: MIT\n"
        "Requires-Python: >=3.10\n"
        "Classifier: License :: OSI Approved :: MIT License\n"
        "Classifier: Operating System :: POSIX :: Linux\n"
        "Classifier: Operating System :: Microsoft :: Windows\n"
        "Classifier: Programming Language :: Python :: 3\n")
    members = {
        "lazarix/__init__.py": read(os.path.join(source,
                                                 "clients/python/lazarix.py")),
        "lazarix/py.typed": b"",
        f"{info}/METADATA": metadata.encode(),
        f"{info}/WHEEL": (
            "Wheel-Version: 1.0\n"
            "Generator: lazarix packaging/client_packages.py\n"
            f"Root-Is-Purelib: {'true' if tag == 'any' else 'false'}\n"
            f"Tag: py3-none-{tag}\n").encode(),
        f"{info}/LICENSE": read(os.path.join(source, "LICENSE")),
    }
    executable = set()
    if program:
        executable.add(f"lazarix/bin/{os.path.basename(program)}")
        members.update({path: read(program) for path in executable})
    record = []
    for path in sorted(members):
        digest = base64.urlsafe_b64encode(
            hashlib.sha256(members[path]).digest()).rstrip(b"=").decode()
        record.append(f"{path},sha256={digest},{len(members[path])}\n")
    record.append(f"{info}/RECORD,,\n")
    members[f"{info}/RECORD"] = "".join(record).encode()

    # Zip dates are local times from 1980 on; TZ is UTC here.
    stamp = time.gmtime(max(epoch(), 315532800))[:6]
    target = os.path.join(out, f"{name}-py3-none-{tag}.whl")
    with zipfile.ZipFile(target, "w") as archive:
        # The dist-info folder last, as installers expect.
        for path in sorted(members, key=lambda p: (p.startswith(info), p)):
            entry = zipfile.ZipInfo(path, date_time=stamp)
            mode = 0o100755 if path in executable else 0o100644
            entry.external_attr = mode << 16
            entry.create_system = 3
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, members[path], compresslevel=9)
    return target


def semver(version):
    parts = version.split(".")
    if len(parts) == 4:
        return ".".join(parts[:3]) + "+" + parts[3]
    return version


def npm(source, version, out, programs):
    version = semver(version)
    node = os.path.join(source, "clients/node")
    manifest = json.loads(read(os.path.join(node, "package.json")))
    manifest = {"name": manifest.pop("name"), "version": version, **manifest}
    members = {
        "package.json": ((json.dumps(manifest, indent=2) + "\n").encode(),
                         0o644),
        "LICENSE": (read(os.path.join(source, "LICENSE")), 0o644),
        "bin/lazarix.js": (read(os.path.join(node, "bin/lazarix.js")), 0o755),
    }
    for name in ("index.js", "index.mjs", "index.d.ts"):
        members[name] = (read(os.path.join(node, name)), 0o644)
    for given in programs:
        platform, _, program = given.partition("=")
        members[f"programs/{platform}/{os.path.basename(program)}"] = (
            read(program), 0o755)

    target = os.path.join(out, f"lazarix-{version}.tgz")
    with open(target, "wb") as f, gzip.GzipFile(
            filename="", mode="wb", fileobj=f, mtime=0,
            compresslevel=9) as packed, tarfile.open(
                fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(members):
            data, mode = members[path]
            entry = tarfile.TarInfo(f"package/{path}")
            entry.size = len(data)
            entry.mode = mode
            entry.mtime = epoch()
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            tar.addfile(entry, io.BytesIO(data))
    return target


def main(argv):
    if len(argv) < 5 or argv[1] not in ("wheel", "npm") or (
            argv[1] == "wheel" and len(argv) > 6):
        sys.exit(__doc__)
    kind, source, version, out = argv[1:5]
    os.makedirs(out, exist_ok=True)
    if kind == "wheel":
        print(wheel(source, version, out, argv[5:]))
    else:
        print(npm(source, version, out, argv[5:]))


if __name__ == "__main__":
    main(sys.argv)
