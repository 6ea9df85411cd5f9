"""velmark.run: an experiment run in process, as velmark-run runs it."""

import json
import os
import shutil

import pytest

import velmark
from conftest import SOURCE, run_tool

CONDITIONS = """label,trace,items,fs,decoded,sent,format
example,trace.txt,undo_concat.txt,16000,concat_dec.raw,,s16le
gap,gap.txt,undo_concat.txt,16000,,,
maponly,trace.txt,undo_concat.txt,16000,,,
"""


@pytest.fixture
def experiment(tmp_path):
    folder = tmp_path / "exp"
    shutil.copytree(SOURCE / "examples", folder)
    lines = (folder / "trace.txt").read_text().splitlines(keepends=True)
    (folder / "gap.txt").write_text("".join(lines[:300] + ["\n"] + lines[300:]))
    (folder / "conditions.csv").write_text(CONDITIONS)
    return folder


def test_the_summary_is_velmark_runs(experiment, tmp_path):
    here = os.getcwd()
    summary = velmark.run(experiment / "conditions.csv", into=tmp_path / "py", jobs=2)
    assert os.getcwd() == here
    status, out, err = run_tool("--into", tmp_path / "cli", experiment / "conditions.csv", program="velmark-run")
    assert status == 1
    assert summary == json.loads((tmp_path / "cli" / "summary.json").read_text())
    assert (tmp_path / "py" / "summary.json").read_bytes() == (tmp_path / "cli" / "summary.json").read_bytes()
    assert (tmp_path / "py" / "index.html").read_bytes() == (tmp_path / "cli" / "index.html").read_bytes()
    assert [(c["label"], c["verdict"]) for c in summary["conditions"]] == [
        ("example", "ok"), ("gap", "failed"), ("maponly", "ok")]
    assert summary["verdict"] == "failed"
    assert "Failed to process undo_concat file!" in summary["conditions"][1]["messages"]


def test_the_checks_options_and_shards(experiment, tmp_path):
    gated = velmark.run(experiment / "conditions.csv", into=tmp_path / "g", limits={"delay-p99-ms": 10},
                        fail_on=["trace-delay"], shard=(1, 2))
    assert [c["label"] for c in gated["conditions"]] == ["example", "maponly"]
    assert all(c["verdict"] == "warnings" for c in gated["conditions"])
    assert not (tmp_path / "g" / "index.html").exists()
    with pytest.raises(ValueError, match="unknown limit"):
        velmark.run(experiment / "conditions.csv", into=tmp_path / "x", limits={"delay": 1})
    with pytest.raises(ValueError):
        velmark.run(experiment / "conditions.csv", into=tmp_path / "x", shard=(3, 2))


def test_a_condition_without_items_warns(experiment, tmp_path):
    (experiment / "empty.txt").write_text("")
    (experiment / "none.csv").write_text("label,trace,items,fs\nempty,trace.txt,empty.txt,16000\n"
                                         "passwd,trace.txt,/etc/passwd,16000\nmaponly,trace.txt,undo_concat.txt,16000\n")
    summary = velmark.run(experiment / "none.csv", into=tmp_path / "none")
    assert summary["verdict"] == "warnings"
    assert [(c["label"], c["verdict"], [f["id"] for f in c["findings"]]) for c in summary["conditions"]] == [
        ("empty", "warnings", ["segmentation-no-items"]), ("passwd", "warnings", ["segmentation-no-items"]),
        ("maponly", "ok", [])]


def test_a_faulty_conditions_file_raises_every_fault(experiment, tmp_path):
    (experiment / "bad.csv").write_text("label,trace,items,fs,decoded,sent\na b,none.txt,undo_concat.txt,16k,,\n")
    with pytest.raises(velmark.RunError) as raised:
        velmark.run(experiment / "bad.csv", into=tmp_path / "bad")
    name = str(experiment / "bad.csv")
    assert raised.value.messages == [
        f"velmark-run: {name}:2: label 'a b' may hold only letters, digits, '-', '_' and '.'",
        f"velmark-run: {name}:2: trace 'none.txt' is not a file that can be read",
        f"velmark-run: {name}:2: fs '16k' is not a rate in Hz from 1 to 4294967295",
        "velmark-run: nothing was run"]
    assert raised.value.code == velmark.ErrorCode.INVALID_ARGUMENT
    assert not (tmp_path / "bad").exists()


def test_other_threads_keep_their_working_folder(experiment, tmp_path, monkeypatch):
    # A run takes the conditions' paths from their file's folder without moving the
    # working folder: a thread beside it opens its own relative paths where it always did.
    import threading

    monkeypatch.chdir(tmp_path)
    (tmp_path / "mine.txt").write_text("here")
    seen, looked, done = [], threading.Event(), threading.Event()

    def look():
        while True:
            seen.append(os.path.exists("mine.txt") and not os.path.exists("undo_concat.txt"))
            looked.set()
            if done.is_set():
                break

    watcher = threading.Thread(target=look)
    watcher.start()
    # Its first look made, the watcher goes on looking while the runs work (the runs
    # let go of the lock), and once more after them: it never saw nothing.
    looked.wait()
    try:
        for _ in range(3):
            velmark.run(experiment / "conditions.csv", into=tmp_path / "out", force=True)
    finally:
        done.set()
        watcher.join()
    assert seen and all(seen)


def _tree(folder):
    """Every file under `folder` with its bytes, and every folder."""
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None) for p in sorted(folder.rglob("*"))}


def test_the_labs_own_folders_are_never_replaced(experiment, monkeypatch):
    # One input folder per condition, named like its label; run with the default
    # into=".", from the lab's folder.
    lab = experiment / "example"
    lab.mkdir()
    for name in ("trace.txt", "undo_concat.txt", "concat_dec.raw", "concat.raw"):
        (experiment / name).rename(lab / name)
    (lab / "notes.txt").write_text("what this condition is\n")
    (experiment / "conditions.csv").write_text(
        "label,trace,items,fs,decoded,sent,format\n"
        "example,example/trace.txt,example/undo_concat.txt,16000,example/concat_dec.raw,,s16le\n")
    before = _tree(experiment)
    monkeypatch.chdir(experiment)
    with pytest.raises(velmark.RunError) as raised:
        velmark.run("conditions.csv")
    assert raised.value.messages == [
        "velmark-run: conditions.csv:2: example exists and is not a result of velmark-run",
        "velmark-run: nothing was run"]
    assert _tree(experiment) == before


def test_ctrl_c_stops_the_run_and_raises_keyboard_interrupt(tmp_path):
    # Conditions that take a while (a 10 MB trace read three times, 10 MB of items
    # cut), none to make; interrupted once the first is being written.
    import _thread
    import threading

    folder = tmp_path / "exp"
    folder.mkdir()
    frames = "".join(f"{k};{20 * k};{20 * k};{20 * k + 60}.0;0\n" for k in range(300000))
    (folder / "trace.txt").write_text(frames)
    (folder / "items.txt").write_text("".join(
        f"astrip -sample -start {k * 1600000} -n 1600000 dec.raw {k}.raw\n" for k in range(3)))
    with open(folder / "dec.raw", "wb") as f:
        f.truncate(310 * 16000 * 2)
    (folder / "conditions.csv").write_text("label,trace,items,fs,decoded,sent,format\n" + "".join(
        f"c{k},trace.txt,items.txt,16000,dec.raw,,s16le\n" for k in range(16)))
    into = tmp_path / "out"
    done = threading.Event()

    def interrupt_once_a_condition_is_being_written():
        while not done.is_set():
            if into.is_dir() and any(p.name.startswith(".velmark-run-new") for p in into.iterdir()):
                _thread.interrupt_main()
                return
            done.wait(0.001)

    # Ctrl-C as an interactive interpreter takes it, whatever this one inherited: a
    # suite started in the background (`scripts/test &`) has SIGINT ignored, and the
    # interrupt below would then do nothing.
    import signal
    inherited = signal.signal(signal.SIGINT, signal.default_int_handler)
    watcher = threading.Thread(target=interrupt_once_a_condition_is_being_written)
    watcher.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            velmark.run(folder / "conditions.csv", into=into, jobs=1)
    finally:
        done.set()
        watcher.join()
        signal.signal(signal.SIGINT, inherited)
    names = sorted(p.name for p in into.iterdir())
    assert len(names) < 16 and all(name.startswith("c") for name in names)
    for name in names:
        assert len(list((into / name / "items").iterdir())) == 3
    # The next run is not taken for interrupted, and completes the rest.
    summary = velmark.run(folder / "conditions.csv", into=into, jobs=2)
    fresh = velmark.run(folder / "conditions.csv", into=tmp_path / "fresh", jobs=2)
    assert summary == fresh and len(summary["conditions"]) == 16
    assert all(c["verdict"] != "failed" for c in summary["conditions"])
