"""The Windows build's sessions: the zip unpacked and the Wine prefix
prepared once for the run, each scenario a WineSession of its own."""
import os
import subprocess

import pytest

from rig import entered, release_file, scenario_name
import wine_session


@pytest.fixture(scope="session")
def zip_path(request):
    return os.path.abspath(request.config.option.zip or release_file("windows.zip"))


@pytest.fixture(scope="session")
def unpacked_zip(zip_path):
    """The zip's top folder: the program and the data under test."""
    with wine_session.unpacked(zip_path) as folder:
        yield folder


@pytest.fixture(scope="session")
def setup_exe(request, zip_path):
    return os.path.abspath(request.config.option.setup or wine_session.setup_beside(zip_path))


@pytest.fixture(scope="session")
def prefix(request):
    """The private Wine prefix, made when missing, its crash dialog off."""
    path = os.path.abspath(request.config.option.prefix or wine_session.DEFAULT_PREFIX)
    wine_session.prepare_prefix(path)
    return path


@pytest.fixture(scope="session")
def paths(request, unpacked_zip, setup_exe):
    o = request.config.option
    return wine_session.WinePaths(unpacked_zip, o.build_dir, o.artifacts or os.path.join(o.build_dir, "e2e-artifacts"),
                                  setup_exe)


@pytest.fixture
def s(request, paths, prefix):
    """The scenario's own X server, HOME and game, in the shared prefix."""
    yield from entered(request, wine_session.WineSession(paths, scenario_name(request.node), prefix))


@pytest.fixture(scope="session")
def high_address_exe(paths):
    """A test program of the library's own (high_address.c: drawing on
    bitmaps above 4 GiB), cross-built against the Windows build's static
    Allegro when the program is older than either."""
    allegro = os.path.join(paths.windows_build, "allegro")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "high_address.c")
    program = os.path.join(paths.windows_build, "tests", "high_address.exe")
    library = os.path.join(allegro, "lib", "liballeg.a")
    if os.path.exists(program) and os.path.getmtime(program) >= max(map(os.path.getmtime, (source, library))):
        return program
    os.makedirs(os.path.dirname(program), exist_ok=True)
    subprocess.run(["x86_64-w64-mingw32-gcc-win32", "-O2", "-Wall", "-DALLEGRO_STATICLINK",
                    "-I" + os.path.join(allegro, "include"), source, library,
                    "-ldinput", "-lddraw", "-ldxguid", "-ldsound", "-lwinmm", "-lole32", "-lgdi32", "-lcomdlg32",
                    "-luser32", "-lkernel32", "-static", "-o", program], check=True, timeout=300)
    return program
