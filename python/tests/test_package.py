"""The package's version and error codes: the library's own, as C has them."""

import ast
import ctypes
import re
import subprocess

import velmark
from conftest import BUILD, SOURCE


def test_the_version_is_the_one_in_cmake_and_in_c():
    version = re.search(r"^project\(velmark VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text(), re.M).group(1)
    lib = ctypes.CDLL(str(BUILD / "libvelmark.so.1"))
    lib.velmark_version.restype = ctypes.c_char_p
    assert velmark.__version__ == version == lib.velmark_version().decode()


def test_the_error_codes_are_the_c_interfaces():
    lib = ctypes.CDLL(str(BUILD / "libvelmark.so.1"))
    lib.velmark_error_name.restype = ctypes.c_char_p
    lib.velmark_error_name.argtypes = [ctypes.c_int]
    names = {code.name: code.value for code in velmark.ErrorCode}
    assert names == {lib.velmark_error_name(value).decode().upper().replace(" ", "_"): value
                     for value in range(len(names))}
    assert lib.velmark_error_name(len(names)) == b"unknown"
    assert "CANNOT_OPEN" in names and "INVALID_TRACE" in names and names["CANNOT_OPEN"] != names["INVALID_TRACE"]
    # The stub lists them for type checkers: the same names and values.
    stub = ast.parse((SOURCE / "python" / "velmark" / "__init__.pyi").read_text())
    (error_code,) = [node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "ErrorCode"]
    assert {a.targets[0].id: a.value.value for a in error_code.body if isinstance(a, ast.Assign)} == names


def test_the_module_holds_the_library_once():
    # The library linked in, not loaded beside it, and nothing of it exported.
    native = velmark._velmark.__file__
    dynamic = subprocess.run(["readelf", "-d", native], capture_output=True, text=True, check=True).stdout
    assert "libvelmark" not in dynamic
    exported = subprocess.run(["nm", "-D", "--defined-only", native], capture_output=True, text=True,
                              check=True).stdout
    assert [line.split()[-1] for line in exported.splitlines()] == ["PyInit__velmark"]


def test_the_stub_names_what_the_package_has():
    stub = ast.parse((SOURCE / "python" / "velmark" / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert declared == set(velmark.__all__)
