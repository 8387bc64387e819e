#!/usr/bin/env python3
"""Checks the Windows resources that resources/morvanel.rc compiles to.

Compiles the script with windres into a .res file, reads it back and checks
the version record (fixed part, string table, translation) and the icon
group against what Windows Explorer is meant to show, and the application
manifest Windows starts the program with (DPI awareness, Common Controls 6,
Windows 10 and 11, the UTF-8 code page).

Usage: check_version_record.py [--windres PATH] [--cpp PATH]
"""

import argparse
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
from common import ICON_IMAGES, RESOURCES, check, parse_ico, require_tool, run  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# The manifest Windows reads when it starts a program.
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                   "version": "6.0.0.0", "publicKeyToken": "6595b64144ccf1df"}

EXPECTED_FIXED = {
    "signature": 0xFEEF04BD,
    "file version": (1, 0, 0, 0),
    "product version": (1, 0, 0, 0),
    "file type": 1,  # VFT_APP
}
EXPECTED_STRING_TABLE = "040904B0"
EXPECTED_STRINGS = {
    "CompanyName": "Morvanel Project",
    "FileDescription": "Morvanel",
    "FileVersion": "1.00",
    "InternalName": "Morvanel",
    "OriginalFilename": "Morvanel.exe",
    "ProductName": "Morvanel",
    "ProductVersion": "1.00",
}
EXPECTED_TRANSLATION = (0x0409, 1200)  # US English, UTF-16


def align4(offset):
    return (offset + 3) & ~3


def read_id(data, offset):
    """A resource type or name: an ordinal (0xFFFF, n) or a UTF-16 string."""
    if data[offset:offset + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def parse_res(data):
    """Resources of a .res file as a list of (type, name, data)."""
    resources, offset = [], 0
    while offset < len(data):
        check(offset + 8 <= len(data), "truncated resource header")
        size, header_size = struct.unpack_from("<II", data, offset)
        kind, at = read_id(data, offset + 8)
        name, at = read_id(data, at)
        body = data[offset + header_size:offset + header_size + size]
        check(len(body) == size, f"resource {kind}/{name} runs past the end of the file")
        if header_size != 32 or size != 0 or kind != 0:  # skip the leading empty entry
            resources.append((kind, name, body))
        offset = align4(offset + header_size + size)
    return resources


def parse_block(data, offset=0):
    """One version-record block: (key, value, children); text values decoded."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    check(6 < length and end <= len(data), f"version block at {offset} has bad length {length}")
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    at = align4(key_end + 2)
    if value_type == 1:  # text: the length counts UTF-16 units, NUL included
        value = data[at:at + 2 * value_length].decode("utf-16-le").split("\0")[0]
        at = align4(at + 2 * value_length)
    else:
        value = data[at:at + value_length]
        at = align4(at + value_length)
    check(at <= align4(end), f"value of version block {key!r} runs past the block")
    children = []
    while at < end:
        child, at = parse_block(data, at)
        children.append(child)
        at = align4(at)
    return (key, value, children), end


def only_child(children, key):
    found = [child for child in children if child[0] == key]
    check(len(found) == 1, f"expected one {key!r} block, found {len(found)}")
    return found[0]


def check_version(data):
    (key, fixed, children), _ = parse_block(data)
    check(key == "VS_VERSION_INFO", f"version record key is {key!r}")
    check(len(fixed) == 52, f"fixed version info is {len(fixed)} bytes, expected 52")
    words = struct.unpack("<13I", fixed)

    def version(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    found = {
        "signature": words[0],
        "file version": version(words[2], words[3]),
        "product version": version(words[4], words[5]),
        "file type": words[9],
    }
    for field, expected in EXPECTED_FIXED.items():
        check(found[field] == expected, f"{field}: {found[field]!r}, expected {expected!r}")

    _, _, tables = only_child(children, "StringFileInfo")
    _, _, strings = only_child(tables, EXPECTED_STRING_TABLE)
    values = {name: value for name, value, _ in strings}
    for name, expected in EXPECTED_STRINGS.items():
        check(name in values, f"string {name!r} is missing from table {EXPECTED_STRING_TABLE}")
        check(values[name] == expected, f"{name}: {values[name]!r}, expected {expected!r}")

    _, _, variables = only_child(children, "VarFileInfo")
    _, translation, _ = only_child(variables, "Translation")
    check(translation == struct.pack("<HH", *EXPECTED_TRANSLATION),
          f"Translation is {translation.hex()}, expected 0x0409, 1200")


def check_icon_group(resources):
    groups = [body for kind, _, body in resources if kind == RT_GROUP_ICON]
    check(len(groups) == 1, f"expected one icon group, found {len(groups)}")
    group = groups[0]
    reserved, kind, count = struct.unpack_from("<HHH", group)
    check((reserved, kind) == (0, 1), "icon group header is not that of an icon")
    check(count == len(ICON_IMAGES), f"icon group has {count} entries, expected {len(ICON_IMAGES)}")
    check(len(group) == 6 + 14 * count, f"icon group is {len(group)} bytes for {count} entries")

    ico = (RESOURCES / "morvanel.ico").read_bytes()
    icons = {name: body for kind, name, body in resources if kind == RT_ICON}
    for index, (entry, (size, colours, bits)) in enumerate(zip(parse_ico(ico), ICON_IMAGES)):
        found = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        expected = (size, size, colours, 0, 1, bits)
        check(found[:6] == expected,
              f"icon group entry {index} is {found[:6]}, expected {expected}")
        image_id, length = found[7], found[6]
        check(image_id in icons, f"icon group entry {index} names missing icon {image_id}")
        image = ico[entry["offset"]:entry["offset"] + entry["length"]]
        check(length == len(icons[image_id]) and icons[image_id] == image,
              f"icon {image_id} does not hold image {index} of morvanel.ico")


def check_manifest(resources):
    """The one application manifest and what Windows is to read from it."""
    manifests = [(name, body) for kind, name, body in resources if kind == RT_MANIFEST]
    check([name for name, _ in manifests] == [CREATEPROCESS_MANIFEST_RESOURCE_ID],
          f"manifests named {[name for name, _ in manifests]}, expected one named "
          f"{CREATEPROCESS_MANIFEST_RESOURCE_ID}")
    try:
        root = ElementTree.fromstring(manifests[0][1])
    except ElementTree.ParseError as error:
        raise SystemExit(f"FAIL: the manifest is not well-formed XML: {error}")
    check(root.tag == "{urn:schemas-microsoft-com:asm.v1}assembly",
          f"the manifest's root is {root.tag}, expected asm.v1's assembly")

    def local(element):
        return element.tag.rsplit("}", 1)[-1]

    def texts(name):
        return [(element.text or "").strip() for element in root.iter() if local(element) == name]

    dpi = texts("dpiAwareness")
    check(len(dpi) == 1 and dpi[0].split(",")[0].strip() == "PerMonitorV2",
          f"dpiAwareness is {dpi}, expected PerMonitorV2 first")
    check(texts("activeCodePage") == ["UTF-8"],
          f"activeCodePage is {texts('activeCodePage')}, expected UTF-8")
    systems = [element.get("Id") for element in root.iter() if local(element) == "supportedOS"]
    check(WINDOWS_10_AND_11 in systems,
          f"supportedOS {systems} does not name Windows 10 and 11 ({WINDOWS_10_AND_11})")
    dependencies = [element.attrib for element in root.iter()
                    if local(element) == "assemblyIdentity"
                    and element.get("name") == COMMON_CONTROLS["name"]]
    check(len(dependencies) == 1 and all(dependencies[0].get(key) == value
                                         for key, value in COMMON_CONTROLS.items()),
          f"Common Controls dependency is {dependencies}, expected {COMMON_CONTROLS}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windres")
    parser.add_argument("--cpp")
    args = parser.parse_args()
    windres = require_tool(args.windres, "i686-w64-mingw32-windres", "binutils-mingw-w64-i686")
    cpp = require_tool(args.cpp, "cpp", "cpp")

    script = (RESOURCES / "morvanel.rc").read_bytes()
    check(script.isascii(), "morvanel.rc is not plain ASCII")

    with tempfile.TemporaryDirectory() as scratch:
        output = f"{scratch}/morvanel.res"
        compiled = subprocess.run(
            [windres, f"--preprocessor={cpp}", "-I", str(RESOURCES), "-O", "res",
             str(RESOURCES / "morvanel.rc"), output],
            capture_output=True, text=True)
        check(compiled.returncode == 0, f"windres failed:\n{compiled.stderr}")
        with open(output, "rb") as res:
            resources = parse_res(res.read())

    versions = [(name, body) for kind, name, body in resources if kind == RT_VERSION]
    check(len(versions) == 1, f"expected one version record, found {len(versions)}")
    check(versions[0][0] == 1, f"version record is named {versions[0][0]!r}, Windows looks for 1")
    check_version(versions[0][1])
    check_icon_group(resources)
    check_manifest(resources)


if __name__ == "__main__":
    run(main)
