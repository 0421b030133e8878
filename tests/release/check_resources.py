#!/usr/bin/env python3
"""Checks the resources of the Windows programs, read back from the built executables with windres:

  check_resources.py WINDRES VERSION ZARVIK_EXE ZARVIK_CLI_EXE VERSION_BLOCK_RC

- Zarvik.exe's version block is byte for byte the block of VERSION_BLOCK_RC (the block the dialog
  tool has always carried), so generating it from the project version changed nothing it shows;
- zarvik-cli.exe has a version block of its own with the project version, and the application icon;
- both carry the application manifest: asInvoker, system DPI aware, the supported Windows versions,
  and no dependency on Common Controls 6 (the classic control look).
"""
import os
import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def read_res(path):
    """The entries of a .res file: {(type, name, language): data}."""
    data = open(path, "rb").read()
    entries, pos = {}, 0
    while pos + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, pos)
        cur = pos + 8

        def ident(cur):
            if struct.unpack_from("<H", data, cur)[0] == 0xFFFF:
                return struct.unpack_from("<H", data, cur + 2)[0], cur + 4
            end = cur
            while struct.unpack_from("<H", data, end)[0] != 0:
                end += 2
            return data[cur:end].decode("utf-16-le"), end + 2

        rtype, cur = ident(cur)
        name, cur = ident(cur)
        cur = (cur + 3) & ~3
        _, _, language = struct.unpack_from("<IHH", data, cur)
        body = data[pos + header:pos + header + size]
        if size:
            entries[(rtype, name, language)] = body
        pos = (pos + header + size + 3) & ~3
    return entries


def resources(windres, source, workdir):
    out = os.path.join(workdir, os.path.basename(source) + ".res")
    args = [windres, "-O", "res", "-o", out]
    if source.endswith(".rc"):
        args += ["-c", "65001", "-i", source]
    else:
        args += ["-i", source]
    subprocess.run(args, check=True)
    return read_res(out)


def only(entries, rtype, what):
    found = [(k, v) for k, v in entries.items() if k[0] == rtype]
    if len(found) != 1:
        raise AssertionError(f"{what}: expected one resource of type {rtype}, found {len(found)}")
    return found[0]


def nodes(block, pos=0, end=None):
    """The version block's tree: (key, value bytes, children) of each node from pos to end."""
    end = len(block) if end is None else end
    out = []
    while pos + 6 <= end:
        length, value_len, text = struct.unpack_from("<HHH", block, pos)
        if length == 0:
            break
        key_end = pos + 6
        while struct.unpack_from("<H", block, key_end)[0] != 0:
            key_end += 2
        key = block[pos + 6:key_end].decode("utf-16-le")
        value_pos = (key_end + 2 + 3) & ~3
        value = block[value_pos:value_pos + value_len * (2 if text else 1)]
        children = nodes(block, (value_pos + len(value) + 3) & ~3, pos + length)
        out.append((key, value, children))
        pos = (pos + length + 3) & ~3
    return out


def version_strings(block):
    """The string values of a version block, in order: [(key, value)]."""
    (root,) = nodes(block)[:1]
    out = []
    for key, _, tables in root[2]:
        if key == "StringFileInfo":
            for _, _, strings in tables:
                out += [(k, v.decode("utf-16-le").rstrip("\0")) for k, v, _ in strings]
    return out


def fixed_version(block):
    (root,) = nodes(block)[:1]
    sig, _, ms, ls, pms, pls, mask, flags, os_, typ, sub = struct.unpack_from("<11I", root[1])
    assert sig == 0xFEEF04BD, "no VS_FIXEDFILEINFO"
    ver = lambda hi, lo: f"{hi >> 16}.{hi & 0xFFFF}.{lo >> 16}.{lo & 0xFFFF}"
    return ver(ms, ls), ver(pms, pls), mask, flags, os_, typ, sub


def version_language(windres, exe):
    """(primary, sub) language of the version resource, from windres's script of the executable
    (its .res output drops the languages)."""
    script = subprocess.run([windres, "-i", exe, "-O", "rc"], check=True, capture_output=True,
                            text=True, errors="replace").stdout
    language = None
    for line in script.splitlines():
        if line.startswith("LANGUAGE "):
            language = tuple(int(x) for x in line[len("LANGUAGE "):].split(","))
        elif line.endswith(" VERSIONINFO"):
            return language
    return None


def check_manifest(entries, what, failures):
    key, manifest = only(entries, RT_MANIFEST, what)
    if key[1] != 1:
        failures.append(f"{what}: the manifest is resource {key[1]}, not 1")
    text = manifest.decode("utf-8")
    for needle in ('level="asInvoker"', "<dpiAware", ">true</dpiAware>", ">system</dpiAwareness>",
                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"):
        if needle not in text:
            failures.append(f"{what}: the manifest lacks {needle}")
    if "Microsoft.Windows.Common-Controls" in text:
        failures.append(f"{what}: the manifest asks for Common Controls 6 (visual styles)")


def main():
    windres, version, zarvik_exe, cli_exe, block_rc = sys.argv[1:6]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        app = resources(windres, zarvik_exe, tmp)
        cli = resources(windres, cli_exe, tmp)
        expected = resources(windres, block_rc, tmp)

        _, want = only(expected, RT_VERSION, block_rc)
        key, got = only(app, RT_VERSION, zarvik_exe)
        language = version_language(windres, zarvik_exe)
        if key[1] != 1 or language != (4, 2):
            failures.append(f"Zarvik.exe: version resource {key[1]}, language {language} (not Chinese (PRC))")
        if got != want:
            failures.append("Zarvik.exe: the version block differs from the fixture:\n"
                            f"  fixture {version_strings(want)} {fixed_version(want)}\n"
                            f"  built   {version_strings(got)} {fixed_version(got)}")

        _, cli_block = only(cli, RT_VERSION, cli_exe)
        fixed = fixed_version(cli_block)
        strings = dict(version_strings(cli_block))
        if fixed[0] != version or fixed[1] != version:
            failures.append(f"zarvik-cli.exe: fixed version {fixed[0]}/{fixed[1]}, expected {version}")
        for field, value in (("FileVersion", version), ("ProductVersion", version),
                             ("OriginalFilename", "zarvik-cli.exe"), ("InternalName", "zarvik-cli")):
            if strings.get(field) != value:
                failures.append(f"zarvik-cli.exe: {field} is {strings.get(field)!r}, expected {value!r}")
        if "command line" not in strings.get("FileDescription", ""):
            failures.append(f"zarvik-cli.exe: FileDescription {strings.get('FileDescription')!r}")
        app_icons = sorted(v for k, v in app.items() if k[0] == RT_ICON)
        cli_icons = sorted(v for k, v in cli.items() if k[0] == RT_ICON)
        if not cli_icons or cli_icons != app_icons:
            failures.append("zarvik-cli.exe: does not carry the application icon")
        if not any(k[0] == RT_GROUP_ICON for k in cli):
            failures.append("zarvik-cli.exe: no icon group")

        check_manifest(app, "Zarvik.exe", failures)
        check_manifest(cli, "zarvik-cli.exe", failures)

    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"resources of Zarvik.exe and zarvik-cli.exe as expected (version {version})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
