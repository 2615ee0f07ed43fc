"""The manual and its front page hold: the README's examples run as written,
its links lead to pages that exist, every public Python name is on the API
page, and the C reference, read from the headers, lists every public
function (a declaration the reader misses would vanish from the site)."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import zorvel

REPO = Path(__file__).resolve().parents[2]
README = (REPO / "README.md").read_text()
HEADERS = ["include/zorvel/zorvel.h", "include/zorvel/zorvel_mpi.h"]


def fenced(language):
    return re.findall(rf"^```{language}\n(.*?)^```", README, re.S | re.M)


def reference_module():
    spec = importlib.util.spec_from_file_location("zorvel_reference", REPO / "docs" / "_ext" / "zorvel_reference.py")
    module = importlib.util.module_from_spec(spec)
    pytest.importorskip("docutils")
    spec.loader.exec_module(module)
    return module


def test_readme_python_example_runs_as_written(tmp_path):
    (example,) = fenced("python")
    script = tmp_path / "example.py"
    script.write_text(example)
    result = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "k.vti").stat().st_size > 0


def test_readme_c_example_compiles_and_runs(tmp_path):
    build = Path(os.environ.get("ZORVEL_BUILD", Path(zorvel.__file__).resolve().parents[2]))
    compiler = shutil.which("cc")
    if compiler is None or not (build / "libzorvel.so").exists():
        pytest.skip(f"no C compiler or no libzorvel.so in {build}")
    (example,) = fenced("c")
    source = tmp_path / "app.c"
    source.write_text(example)
    program = tmp_path / "app"
    compiled = subprocess.run([compiler, "-std=c99", "-Wall", "-Werror", str(source), f"-I{REPO / 'include'}",
                               f"-L{build}", "-lzorvel", f"-Wl,-rpath,{build}", "-o", str(program)],
                              capture_output=True, text=True)
    assert compiled.returncode == 0, compiled.stderr
    ran = subprocess.run([str(program)], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr


def test_readme_links_lead_to_files():
    targets = [t for t in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", README) if "://" not in t]
    assert targets, "the front page links into the manual"
    missing = [t for t in targets if not (REPO / t).exists()]
    assert missing == []


def test_every_public_python_name_is_on_the_api_page():
    api = (REPO / "docs" / "api.rst").read_text()
    missing = [name for name in zorvel.__all__ if not re.search(rf"\b{re.escape(name)}\b", api)]
    assert missing == []


@pytest.mark.parametrize("header", HEADERS)
def test_c_reference_lists_every_public_function(header):
    text = (REPO / header).read_text()
    without_comments = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    declared = set(re.findall(r"^[A-Za-z][\w \t\*]*?\b(zorvel_\w+)\s*\(", without_comments, re.M))
    listed = {name for _, declarations in reference_module().parse_header(text)
              for declaration in declarations for name in declaration.functions}
    assert declared and declared == listed
