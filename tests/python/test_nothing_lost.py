"""Stack and field files the package writes itself: whatever stops the write
(an exception, Ctrl-C, SIGTERM, SIGKILL, a full disk, a planted link), the file
that was there keeps its bytes and no stray file is left beside it (SIGKILL
excepted, which leaves only the recognisable temporary); and ranges of
realisations that would wrap are refused before anything is drawn."""
import errno
import os
import re
import signal
import subprocess
import sys

import numpy as np
import pytest

import zorvel

SHAPE = (16, 12, 6)
OLD = np.arange(24.0).reshape(2, 3, 4)


def generator(**options):
    return zorvel.Generator(shape=SHAPE, structures=zorvel.Structure("gaussian", 3.0), **options)


@pytest.fixture
def old_file(tmp_path):
    """A file under the name about to be written, and its bytes."""
    path = tmp_path / "old.npy"
    np.save(path, OLD)
    return path, path.read_bytes()


def assert_untouched(path, old_bytes):
    assert path.read_bytes() == old_bytes
    assert sorted(os.listdir(path.parent)) == [path.name]


def raise_past(half):
    def progress(fraction):
        if fraction > half:
            raise KeyboardInterrupt
    return progress


def draw_that_fails_at(call, monkeypatch):
    real = zorvel.Generator._draw
    calls = []

    def draw(self, stream, out, reporter):
        calls.append(1)
        if len(calls) == call:
            raise MemoryError("the draw failed")
        real(self, stream, out, reporter)

    monkeypatch.setattr(zorvel.Generator, "_draw", draw)


@pytest.mark.parametrize("write, draws", [(lambda g, path: g.fields(4, 1, out=path), 4),
                                          (lambda g, path: g.field(1, out=path), 1)], ids=["fields", "field"])
@pytest.mark.parametrize("fault, error", [("Ctrl-C from the progress callback", KeyboardInterrupt),
                                          ("the last draw fails", MemoryError)])
def test_a_stopped_write_leaves_the_old_file(old_file, monkeypatch, write, draws, fault, error):
    path, old_bytes = old_file
    if error is KeyboardInterrupt:
        g = generator(progress=raise_past(0.6))
    else:
        g = generator()
        draw_that_fails_at(draws, monkeypatch)
    with pytest.raises(error):
        write(g, path)
    assert_untouched(path, old_bytes)


# Stops in realisation 2 of n (realisation 1 is in the temporary file), says
# so, and waits for the signal.
CHILD = """
import sys, zorvel
n = int(sys.argv[2])
def wait_mid_stack(fraction):
    if fraction > 1.5 / n:
        print("drawing", flush=True)
        sys.stdin.read()
g = zorvel.Generator(shape=(16, 12, 6), structures=zorvel.Structure("gaussian", 3.0), progress=wait_mid_stack)
g.fields(n, 1, out=sys.argv[1])
"""


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL],
                         ids=["SIGINT", "SIGTERM", "SIGKILL"])
def test_a_signal_mid_stack_leaves_the_old_file(old_file, signal_number):
    path, old_bytes = old_file
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(path), "6"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=os.environ)
    temporary = re.compile(r"^\.old\.npy\..+\.part$")
    try:
        assert child.stdout.readline() == b"drawing\n", child.communicate(timeout=60)[1]
        assert [name for name in os.listdir(path.parent) if temporary.match(name)], "no temporary file mid-stack"
        child.send_signal(signal_number)
        child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    # The process ends as the signal ends it (Python ends an uncaught Ctrl-C by SIGINT).
    assert child.returncode == -signal_number
    assert path.read_bytes() == old_bytes
    left = sorted(name for name in os.listdir(path.parent) if name != path.name)
    if signal_number == signal.SIGKILL:
        assert len(left) == 1 and temporary.match(left[0])
    else:
        assert left == []


@pytest.fixture
def small_disk(tmp_path):
    """A 1 MB tmpfs, holding an old file of 100 kB."""
    where = tmp_path / "disk"
    where.mkdir()
    try:
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1M", "tmpfs", str(where)],
                                 capture_output=True, text=True)
    except FileNotFoundError:
        pytest.skip("no mount command: the full-disk case needs a small tmpfs")
    if mounted.returncode != 0:
        pytest.skip(f"a small tmpfs could not be mounted: {mounted.stderr.strip()}")
    try:
        path = where / "old.npy"
        np.save(path, np.ones(12800))
        yield path, path.read_bytes()
    finally:
        subprocess.run(["umount", str(where)], check=True)


def refused_reservation(number):
    def posix_fallocate(descriptor, offset, length):
        raise OSError(number, os.strerror(number))
    return posix_fallocate


@pytest.mark.parametrize("reservation", ["reserved", "not supported by the file system"])
def test_a_full_disk_is_an_os_error_naming_the_file(small_disk, monkeypatch, reservation):
    path, old_bytes = small_disk
    if reservation != "reserved":
        monkeypatch.setattr(os, "posix_fallocate", refused_reservation(errno.EOPNOTSUPP))
    drawn = []
    g = generator(progress=drawn.append)
    with pytest.raises(OSError) as raised:
        g.fields(200, 1, out=path)                   # 200 x 9 kB, beyond the 1 MB
    assert raised.value.errno == errno.ENOSPC and raised.value.filename == str(path)
    assert str(path) in str(raised.value)
    assert (drawn == []) == (reservation == "reserved")  # reserved: refused before any draw
    assert_untouched(path, old_bytes)


def test_a_refused_reservation_is_an_os_error_naming_the_file(old_file, monkeypatch):
    path, old_bytes = old_file
    monkeypatch.setattr(os, "posix_fallocate", refused_reservation(errno.ENOSPC))
    with pytest.raises(OSError, match=re.escape(str(path))) as raised:
        generator().fields(2, 1, out=path)
    assert raised.value.errno == errno.ENOSPC
    assert_untouched(path, old_bytes)


WRITERS = {
    "fields": lambda path: generator().fields(2, 1, out=path),
    "field": lambda path: generator().field(1, out=path),
    "write_npy": lambda path: zorvel.write_npy(path, OLD),
}


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("target, words", [("elsewhere.npy", "outside its own directory: it is not replaced"),
                                           ("missing.npy", "nothing: it is not written through it")])
def test_a_link_out_of_its_directory_is_refused(tmp_path, writer, target, words):
    here, elsewhere = tmp_path / "here", tmp_path / "elsewhere"
    here.mkdir()
    elsewhere.mkdir()
    np.save(elsewhere / "elsewhere.npy", OLD)
    old_bytes = (elsewhere / "elsewhere.npy").read_bytes()
    link = here / "k.npy"
    link.symlink_to(elsewhere / target)
    with pytest.raises(ValueError, match=f"the output file '{re.escape(str(link))}' is a symbolic link to .*{words}"):
        WRITERS[writer](link)
    assert (elsewhere / "elsewhere.npy").read_bytes() == old_bytes
    assert sorted(os.listdir(elsewhere)) == ["elsewhere.npy"] and os.listdir(here) == ["k.npy"]


def test_a_link_in_its_own_directory_replaces_its_target(tmp_path):
    np.save(tmp_path / "k.npy", OLD)
    (tmp_path / "latest.npy").symlink_to("k.npy")
    stack = generator().fields(2, 1, out=tmp_path / "latest.npy")
    assert (tmp_path / "latest.npy").is_symlink()
    assert np.array_equal(np.load(tmp_path / "k.npy"), generator().fields(2, 1))
    assert isinstance(stack, np.memmap) and sorted(os.listdir(tmp_path)) == ["k.npy", "latest.npy"]


def documented_stack_past_the_period(path):
    g = generator(noise="documented")
    last_reachable = zorvel._core.noise_skip_max // g.noise_count
    return g.fields(2, 1, start=last_reachable, out=path)


@pytest.mark.parametrize("call, words", [
    (lambda path: generator().fields(2, 1, start=2**64 - 1, out=path), "the last realisation, 18446744073709551616"),
    (lambda path: generator().conditioned([[1.0, 1.0, 1.0]], [0.5], 1, index=2**64 - 1, n=2),
     "index is 18446744073709551615 and n is 2"),
    (documented_stack_past_the_period, "beyond its reach"),
    (lambda path: zorvel.deform(np.ones(4), np.ones(4), float("nan")), "theta must be finite"),
    (lambda path: zorvel.deform(np.ones(4), np.array([0.0, 1.0, np.inf, 0.0]), 0.3),
     "w2: the white noise at position 2 is inf"),
], ids=["stack past 2**64 - 1", "conditioned stack past 2**64 - 1", "documented stack past its period",
        "deform by nan", "deform infinite noise"])
def test_refused_before_anything_is_drawn(old_file, monkeypatch, call, words):
    path, old_bytes = old_file

    def drawn(*arguments):
        raise AssertionError("a draw began (or the stream moved) before the range was refused")

    for owner, name in ((zorvel._core, "noise_skip"), (zorvel._core, "conditioning_draw"),
                        (zorvel.Generator, "_draw")):
        monkeypatch.setattr(owner, name, drawn)
    with pytest.raises(ValueError, match=re.escape(words)):
        call(path)
    assert_untouched(path, old_bytes)
