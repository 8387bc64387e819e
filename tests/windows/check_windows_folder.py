#!/usr/bin/python3
"""Checks the Windows folder that scripts/windows makes, and its zip.

    check_windows_folder.py FOLDER ZIP

- Morvanel.exe is a 64-bit GUI program whose version record, read back with
  pefile, says what Windows Explorer is meant to show, whose icon group
  holds the three images of resources/morvanel.ico, and which carries the
  application manifest of resources/morvanel.manifest;
- the folder is self-contained: every DLL that the program, the Qt DLLs and
  the plugins import is in the folder or is part of Windows;
- it carries the licences that the Qt and mingw-w64 DLLs it ships ask for, and
  Morvanel's own copyright;
- the zip holds exactly the folder, under the folder's name.

Needs Debian's python3-pefile (run it with /usr/bin/python3).
"""

import pathlib
import sys
import zipfile

sys.dont_write_bytecode = True
HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "resources"))

from check_version_record import (EXPECTED_FIXED, EXPECTED_STRING_TABLE,  # noqa: E402
                                  EXPECTED_STRINGS, EXPECTED_TRANSLATION, RT_GROUP_ICON,
                                  RT_VERSION, check_icon_group, check_manifest)
from common import REPO, check, run  # noqa: E402

try:
    import pefile
except ImportError:
    print("FAIL: pefile not found: install the Debian package python3-pefile and run this "
          "with /usr/bin/python3", file=sys.stderr)
    sys.exit(1)

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

# DLLs that every Windows 10 and later has in System32; anything else the
# folder's programs import must be in the folder.
WINDOWS_DLLS = {name.lower() for name in """
    advapi32 authz comdlg32 d3d9 d3d11 dwmapi dwrite dxgi gdi32 imm32 kernel32 mpr msvcrt
    netapi32 ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version
    winmm ws2_32 wtsapi32""".split()}


def is_windows_dll(name):
    base = name.lower().removesuffix(".dll")
    return base in WINDOWS_DLLS or base.startswith(("api-ms-win-", "ext-ms-win-"))


def resources_of(pe):
    """The resources of a PE file as (type, name, data), like a .res file's."""
    check(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "Morvanel.exe has no resources")
    found = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            name = entry.id if entry.name is None else str(entry.name)
            for language in entry.directory.entries:
                where = language.data.struct
                found.append((kind.id, name, pe.get_data(where.OffsetToData, where.Size)))
    return found


def check_program(exe):
    pe = pefile.PE(str(exe))
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64,
          f"Morvanel.exe is for machine {pe.FILE_HEADER.Machine:#x}, expected x86-64")
    check(pe.OPTIONAL_HEADER.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
          f"Morvanel.exe has subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected the GUI (2): "
          "a console program opens a console window beside its own")

    resources = resources_of(pe)
    versions = [name for kind, name, _ in resources if kind == RT_VERSION]
    check(versions == [1], f"version records named {versions}, expected one named 1")
    check(getattr(pe, "VS_FIXEDFILEINFO", None), "pefile found no fixed version info")
    fixed = pe.VS_FIXEDFILEINFO[0]

    def version(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    found = {"signature": fixed.Signature,
             "file version": version(fixed.FileVersionMS, fixed.FileVersionLS),
             "product version": version(fixed.ProductVersionMS, fixed.ProductVersionLS),
             "file type": fixed.FileType}
    for field, expected in EXPECTED_FIXED.items():
        check(found[field] == expected, f"{field}: {found[field]!r}, expected {expected!r}")

    tables, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode()] = {key.decode(): value.decode()
                                                 for key, value in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            translations += [var.entry.get(b"Translation") for var in info.Var]
    check(list(tables) == [EXPECTED_STRING_TABLE],
          f"string tables {list(tables)}, expected {EXPECTED_STRING_TABLE} only")
    strings = tables[EXPECTED_STRING_TABLE]
    for name, expected in EXPECTED_STRINGS.items():
        check(strings.get(name) == expected,
              f"{name}: {strings.get(name)!r}, expected {expected!r}")
    language, code_page = EXPECTED_TRANSLATION
    check(translations == [f"{language:#06x} {code_page:#06x}"],
          f"Translation {translations}, expected {language:#06x} {code_page:#06x}")

    # Explorer shows the first icon group; there is one, and it is the program's.
    groups = [name for kind, name, _ in resources if kind == RT_GROUP_ICON]
    check(groups == [1], f"icon groups named {groups}, expected one named 1")
    check_icon_group(resources)
    check_manifest(resources)


def check_self_contained(folder):
    present = {path.name.lower() for path in folder.iterdir() if path.suffix.lower() == ".dll"}
    programs = sorted(p for p in folder.rglob("*") if p.suffix.lower() in (".exe", ".dll"))
    check(folder / "plugins" / "platforms" / "qwindows.dll" in programs,
          "plugins/platforms/qwindows.dll is missing: Qt cannot open a window without it")
    conf = (folder / "qt.conf").read_text()
    check("Plugins = plugins" in conf, f"qt.conf does not point Qt at plugins/: {conf!r}")
    for path in programs:
        pe = pefile.PE(str(path), fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        where = path.relative_to(folder)
        check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64, f"{where} is not x86-64")
        for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
            name = entry.dll.decode()
            check(name.lower() in present or is_windows_dll(name),
                  f"{where} needs {name}, which is neither in the folder nor part of Windows")


def check_licences(folder):
    texts = {path.relative_to(folder).as_posix(): path.read_text(errors="replace")
             for path in (folder / "LICENSES").rglob("*") if path.is_file()}

    def holding(*phrases):
        return [name for name, text in texts.items() if all(p in text for p in phrases)]

    for what, phrases in [
            ("the LGPL 3 that Qt is used under",
             ("GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007")),
            ("the GPL 3 that the LGPL 3 extends",
             ("GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "TERMS AND CONDITIONS")),
            ("Qt's copyright notices", ("The Qt Company Ltd",)),
            ("the GCC runtime's licence exception", ("GCC RUNTIME LIBRARY EXCEPTION",)),
            ("winpthreads' notice", ("winpthreads",))]:
        check(holding(*phrases), f"no file under LICENSES/ holds {what}")
    copyright = (folder / "COPYRIGHT.txt").read_bytes()
    check(copyright == (REPO / "packaging" / "copyright").read_bytes(),
          "COPYRIGHT.txt is not Morvanel's copyright (packaging/copyright)")


def check_zip(zip_path, folder):
    files = {f"{folder.name}/{p.relative_to(folder).as_posix()}": p
             for p in folder.rglob("*") if p.is_file()}
    with zipfile.ZipFile(zip_path) as archive:
        check(archive.testzip() is None, f"{zip_path.name} is damaged")
        entries = {info.filename: info for info in archive.infolist() if not info.is_dir()}
        check(set(entries) == set(files),
              f"{zip_path.name} differs from the folder: only in the zip "
              f"{sorted(set(entries) - set(files))}, only in the folder "
              f"{sorted(set(files) - set(entries))}")
        for name, path in files.items():
            check(archive.read(name) == path.read_bytes(),
                  f"{name} in {zip_path.name} is not the folder's file")


def main():
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
        sys.exit(2)
    folder, zip_path = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    check((folder / "Morvanel.exe").is_file(), f"no Morvanel.exe in {folder}")
    check_program(folder / "Morvanel.exe")
    check_self_contained(folder)
    check_licences(folder)
    check_zip(zip_path, folder)


if __name__ == "__main__":
    run(main)
