"""The desktop's sessions: each scenario in a real window of its own X
server (harness.Session), with the screens read from the datafile under
test."""
import os

import pytest

import harness
from rig import entered, scenario_name


@pytest.fixture(scope="session")
def paths(request):
    o = request.config.option
    return harness.Paths(o.build_dir, o.data_dir, o.artifacts or os.path.join(o.build_dir, "e2e-artifacts"), o.game,
                         o.game_helpers)


@pytest.fixture
def s(request, paths):
    """The scenario's own X server, HOME and game."""
    yield from entered(request, harness.Session(paths, scenario_name(request.node)))
