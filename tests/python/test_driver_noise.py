"""The zorvel driver's white noise (--noise documented|counter or ZORVEL_NOISE): the
documented noise unless asked, the counter noise in both paddings, a counter noise file
that reproduces its field, and refusals."""
import shutil

import pytest

from test_driver import cov_items, flow_items, run_driver, run_items, setup_run


@pytest.fixture(autouse=True)
def no_settings(monkeypatch):
    monkeypatch.delenv("ZORVEL_PADDING", raising=False)
    monkeypatch.delenv("ZORVEL_NOISE", raising=False)


def run(directory, options=(), run=None, cov=None, data=None):
    args = setup_run(directory, run or run_items(gwnwrite=0), cov or cov_items(), flow_items())
    if data is not None:
        shutil.copy(data, directory / "noise.txt")
        args.append("noise.txt")
    return run_driver([*options, *args], directory)


def outputs(directory):
    return {name: (directory / name).read_bytes() for name in ("noise.txt", "k.bin", "p.bin")}


@pytest.mark.parametrize("padding", ["compact", "exact"])
def test_documented_unless_asked_and_the_command_line_overrides_the_environment(tmp_path, monkeypatch, padding):
    pad = ("--padding", padding)
    default = run(tmp_path / "default", pad)
    documented = run(tmp_path / "documented", (*pad, "--noise", "documented"))
    counter = run(tmp_path / "counter", (*pad, "--noise=counter"))
    monkeypatch.setenv("ZORVEL_NOISE", "counter")
    from_environment = run(tmp_path / "env", pad)
    overridden = run(tmp_path / "override", (*pad, "--noise", "documented"))
    for result in (default, documented, counter, from_environment, overridden):
        assert result.returncode == 0, result.stderr
    assert outputs(tmp_path / "default") == outputs(tmp_path / "documented") == outputs(tmp_path / "override")
    assert outputs(tmp_path / "env") == outputs(tmp_path / "counter")
    assert (tmp_path / "counter" / "noise.txt").read_bytes() != (tmp_path / "default" / "noise.txt").read_bytes()


@pytest.mark.parametrize("padding", ["compact", "exact"])
def test_counter_noise_file_reproduces_its_field(tmp_path, padding):
    drawn = tmp_path / "drawn"
    assert run(drawn, ("--padding", padding, "--noise", "counter")).returncode == 0
    given = tmp_path / "given"
    result = run(given, ("--padding", padding), run=run_items(genere=1), data=drawn / "noise.txt")
    assert result.returncode == 0, result.stderr
    assert (given / "k.bin").read_bytes() == (drawn / "k.bin").read_bytes()


@pytest.mark.parametrize("options, env, cov, status, message", [
    (("--noise", "philox"), {}, cov_items(), 2, "--noise takes documented, counter or spectral"),
    ((), {"ZORVEL_NOISE": "philox"}, cov_items(), 2, "ZORVEL_NOISE=philox"),
    (("--noise", "counter"), {}, cov_items(seed=-5), 1, "the counter noise takes seeds from 0 up"),
], ids=["unknown option value", "unknown setting", "negative seed"])
def test_refusals_name_the_cause_and_write_nothing(tmp_path, monkeypatch, options, env, cov, status, message):
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    result = run(tmp_path, options, cov=cov)
    assert result.returncode == status
    assert message in result.stderr
    assert not list(tmp_path.glob("*.bin")) and not (tmp_path / "noise.txt").exists()
