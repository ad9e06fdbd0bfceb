"""What the scenarios of every target share besides their steps: a
scenario's name and time limit, and the body of a session's fixture. The
registry itself is pytest's collection (tests/conftest.py); the checkout
and the release files the targets play by default."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def version():
    """The game's version, as every release file's name has it."""
    return subprocess.run(["bash", os.path.join(ROOT, "tools", "release", "version.sh")], capture_output=True,
                          text=True, check=True, timeout=30).stdout.strip()


def release_file(kind):
    """out/silo-buster-VERSION-KIND, as tools/release/ writes it."""
    return os.path.join(ROOT, "out", "silo-buster-%s-%s" % (version(), kind))


def time_limit(seconds):
    """The most a scenario expected to take `seconds` may run, on a busy
    machine too. CTest allows 90 s more for the clean-up, which the alarm
    does not cut short."""
    return seconds * 3 + 60


def scenario_name(item):
    """A table's row is named by its id; any other scenario by its function,
    test_bot_stage_1 being "bot-stage-1"."""
    callspec = getattr(item, "callspec", None)
    if callspec is not None:
        return callspec.id
    return item.originalname[len("test_"):].replace("_", "-")


def seconds_of(item):
    mark = item.get_closest_marker("seconds")
    return mark.args[0] if mark else None


def entered(request, session):
    """A fixture's body for a session: entered for the scenario, and left as
    its with-block would be, told of what the scenario raised."""
    session.__enter__()
    try:
        yield session
    finally:
        failed = getattr(request.node, "failed_with", None)
        if failed is not None:
            session.__exit__(failed.type, failed.value, failed.tb)
        else:
            session.__exit__(None, None, None)


def rows(table, seconds_at=None):
    """A table of scenarios (name -> row) as one test's parameters, each
    row named by its key. `seconds_at`: the row's item there is its seconds
    mark, not a parameter."""
    import pytest
    params = []
    for name, row in table.items():
        row = tuple(row) if isinstance(row, tuple) else (row,)
        marks = []
        if seconds_at is not None:
            marks.append(pytest.mark.seconds(row[seconds_at]))
            row = row[:seconds_at] + row[seconds_at + 1:]
        params.append(pytest.param(*row, id=name, marks=marks))
    return params
