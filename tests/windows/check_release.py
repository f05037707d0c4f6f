"""Checks a Windows release build: both executables as Windows will load them
(machine, subsystem, imports, version information, manifest) and the zip
package beside them with its SHA256SUMS.

usage: /usr/bin/python3 check_release.py BUILD_DIR win64|win32

Run with Debian's /usr/bin/python3, the interpreter python3-pefile serves.
Prints one line per failed check and a count; exits 1 when any check failed.
"""

import hashlib
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

MACHINES = {"win64": 0x8664, "win32": 0x14C}
GUI, CONSOLE = 2, 3
PROGRAMS = {"lichuan.exe": GUI, "lichuan-resolve.exe": CONSOLE}
PRODUCT_NAME = "砾川网盘下载工具"

# Every Windows from 7 SP1 on has these; nothing else may be imported.
# bcrypt.dll (CNG, since Vista) and crypt32.dll verify signed marker tables;
# CryptImportPublicKeyInfoEx2, the newest function taken from them, is Windows 7's.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "comctl32.dll",
               "ole32.dll", "oleaut32.dll", "msvcrt.dll", "bcrypt.dll", "crypt32.dll"}
# Functions newer than Windows 7 that this program, or its runtime, could be
# tempted to import; the program looks the DPI ones up at run time instead.
NEWER_THAN_WINDOWS_7 = {
    "GetDpiForWindow", "GetDpiForSystem", "GetDpiForMonitor", "GetSystemMetricsForDpi",
    "SetProcessDpiAwarenessContext", "SetProcessDpiAwareness", "SetThreadDpiAwarenessContext",
    "AdjustWindowRectExForDpi", "SystemParametersInfoForDpi", "EnableNonClientDpiScaling",
    "GetSystemTimePreciseAsFileTime", "CreateFile2", "SetDefaultDllDirectories", "AddDllDirectory",
}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
RT_MANIFEST = 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, name, expected, actual):
        if expected == actual:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {name}\n  expected: {expected!r}\n  actual:   {actual!r}")


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
    match = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.MULTILINE)
    if not match:
        sys.exit(f"check_release: no project version in {build}/CMakeCache.txt")
    return match.group(1)


def four_part(version):
    parts = [int(part) for part in version.split(".")]
    return parts + [0] * (4 - len(parts))


def version_strings(pe):
    tables = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    return tables


def translations(pe):
    found = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for var in getattr(entry, "Var", []):
                found.append(var.entry.get(b"Translation"))
    return found


def section_name(pe, section):
    """The section's name; a long one ("/4") is looked up in the COFF string table."""
    name = section.Name.rstrip(b"\0").decode()
    if not name.startswith("/"):
        return name
    table = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    start = table + int(name[1:])
    return pe.__data__[start:pe.__data__.find(b"\0", start)].decode()


def manifest_of(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None, b""
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                return name.id, pe.get_data(data.OffsetToData, data.Size)
    return None, b""


def check_program(checks, build, bits, exe, subsystem, version):
    label = f"{bits} {exe}"
    pe = pefile.PE(str(build / exe))
    checks.expect(f"{label}: machine", hex(MACHINES[bits]), hex(pe.FILE_HEADER.Machine))
    checks.expect(f"{label}: subsystem", subsystem, pe.OPTIONAL_HEADER.Subsystem)
    # Windows 7 is 6.1: a higher subsystem version would not load there.
    subsystem_version = (pe.OPTIONAL_HEADER.MajorSubsystemVersion, pe.OPTIONAL_HEADER.MinorSubsystemVersion)
    checks.expect(f"{label}: subsystem version loads on Windows 7", True, subsystem_version <= (6, 1))

    # Reproducible, and ready for a signature that can be taken off again:
    # no time stamp, the real checksum, a length a signer need not pad.
    checks.expect(f"{label}: PE time stamp 0", 0, pe.FILE_HEADER.TimeDateStamp)
    checks.expect(f"{label}: PE checksum is the file's", hex(pe.generate_checksum()),
                  hex(pe.OPTIONAL_HEADER.CheckSum))
    checks.expect(f"{label}: length a multiple of 8", 0, len(pe.__data__) % 8)

    dlls = {entry.dll.decode().lower(): entry for entry in pe.DIRECTORY_ENTRY_IMPORT}
    checks.expect(f"{label}: only system DLLs imported", [], sorted(set(dlls) - SYSTEM_DLLS))
    names = {imp.name.decode() for entry in dlls.values() for imp in entry.imports if imp.name}
    checks.expect(f"{label}: nothing newer than Windows 7 imported", [], sorted(names & NEWER_THAN_WINDOWS_7))

    # Release executables carry no debug sections, only the link to them.
    sections = {section_name(pe, section): section for section in pe.sections}
    checks.expect(f"{label}: no debug sections", [], sorted(s for s in sections if s.startswith(".debug")))
    debuglink = sections.get(".gnu_debuglink")
    linked = debuglink.get_data().split(b"\0")[0].decode() if debuglink else None
    checks.expect(f"{label}: debug information linked", f"{exe}.debug", linked)
    checks.expect(f"{label}: debug information beside it", True, (build / f"{exe}.debug").is_file())

    quad = four_part(version)
    dotted = ".".join(map(str, quad))
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    checks.expect(f"{label}: fixed file version", quad,
                  [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF] if fixed else None)
    checks.expect(f"{label}: fixed product version", quad,
                  [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                   fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF] if fixed else None)
    tables = version_strings(pe)
    checks.expect(f"{label}: string table Chinese (Simplified), Unicode", ["080404b0"], sorted(tables))
    strings = tables.get("080404b0", {})
    stem = exe.removesuffix(".exe")
    for key, expected in [("FileVersion", dotted), ("ProductVersion", dotted), ("ProductName", PRODUCT_NAME),
                          ("InternalName", stem), ("OriginalFilename", exe)]:
        checks.expect(f"{label}: {key}", expected, strings.get(key))
    checks.expect(f"{label}: FileDescription names the product", True,
                  strings.get("FileDescription", "").startswith(PRODUCT_NAME))
    checks.expect(f"{label}: translation", ["0x0804 0x04b0"], translations(pe))

    manifest_id, manifest = manifest_of(pe)
    checks.expect(f"{label}: manifest resource id", 1, manifest_id)
    check_manifest(checks, label, manifest, dotted)


def check_manifest(checks, label, manifest, dotted):
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        checks.expect(f"{label}: manifest parses", "well-formed XML", str(error))
        return
    identity = root.find(f"{ASM_V1}assemblyIdentity")
    checks.expect(f"{label}: manifest version", dotted, identity.get("version") if identity is not None else None)
    dependencies = [(a.get("name"), a.get("version"))
                    for a in root.iter(f"{ASM_V1}assemblyIdentity") if a is not identity]
    checks.expect(f"{label}: common controls 6", [("Microsoft.Windows.Common-Controls", "6.0.0.0")], dependencies)
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    checks.expect(f"{label}: runs as invoker", ["asInvoker"], levels)
    supported = sorted(SUPPORTED_OS.get(e.get("Id"), e.get("Id")) for e in root.iter() if e.tag.endswith("}supportedOS"))
    checks.expect(f"{label}: supported systems", sorted(SUPPORTED_OS.values()), supported)
    settings = {e.tag.split("}")[1]: (e.text or "").strip() for e in root.iter()
                if e.tag.endswith(("}dpiAware", "}dpiAwareness", "}activeCodePage"))}
    checks.expect(f"{label}: DPI awareness, no code page of its own",
                  {"dpiAware": "True/PM", "dpiAwareness": "PerMonitorV2, PerMonitor"}, settings)


def check_package(checks, build, bits, version):
    name = f"lichuan-{version}-{bits}.zip"
    package = build / name
    checks.expect(f"{bits}: package {name} made", True, package.is_file())
    if not package.is_file():
        return
    with zipfile.ZipFile(package) as archive:
        names = sorted(archive.namelist())
        checks.expect(f"{bits}: package contents", sorted(["lichuan.exe", "lichuan-resolve.exe", "说明.txt",
                                                             "LICENSE.txt"]), names)
        for exe in PROGRAMS:
            if exe in names:
                checks.expect(f"{bits}: packaged {exe} is the built one", (build / exe).read_bytes(),
                              archive.read(exe))
        readme = archive.read("说明.txt") if "说明.txt" in names else b""
        licence = archive.read("LICENSE.txt") if "LICENSE.txt" in names else b""
    checks.expect(f"{bits}: 说明.txt starts with the UTF-8 byte-order mark", b"\xef\xbb\xbf", readme[:3])
    checks.expect(f"{bits}: 说明.txt has CRLF line ends only", readme.count(b"\n"), readme.count(b"\r\n"))
    text = readme[3:].decode("utf-8", errors="replace")
    for needle in [f"v{version}", "lichuan.exe", "lichuan-resolve.exe", "Windows 7"]:
        checks.expect(f"{bits}: 说明.txt mentions {needle}", True, needle in text)
    checks.expect(f"{bits}: LICENSE.txt is the MIT licence", True,
                  licence.startswith(b"MIT License\r\n") and b"Copyright (c) 2026 the lichuan authors" in licence)
    checks.expect(f"{bits}: LICENSE.txt has CRLF line ends only", licence.count(b"\n"), licence.count(b"\r\n"))

    sums = build / "SHA256SUMS"
    listed = sums.read_text(encoding="utf-8") if sums.is_file() else ""
    checks.expect(f"{bits}: SHA256SUMS names the package",
                  f"{hashlib.sha256(package.read_bytes()).hexdigest()}  {name}\n", listed)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in MACHINES:
        sys.exit("usage: check_release.py BUILD_DIR win64|win32")
    build, bits = pathlib.Path(sys.argv[1]), sys.argv[2]
    version = project_version(build)
    checks = Checks()
    for exe, subsystem in PROGRAMS.items():
        check_program(checks, build, bits, exe, subsystem, version)
    check_package(checks, build, bits, version)
    print(f"{bits} release: {checks.passed} passed, {checks.failed} failed")
    if checks.failed:
        print(f"check_release: {checks.failed} checks failed for {build}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
