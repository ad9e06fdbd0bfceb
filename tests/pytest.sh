#!/usr/bin/env bash
# The rig's runner: Debian's pytest (python3-pytest, for /usr/bin/python3)
# with the rig's settings, from any folder. Arguments go to pytest, e.g.
#   bash tests/pytest.sh tests/e2e --scenario bot-stage-1 --build-dir build
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
PYTHONDONTWRITEBYTECODE=1 exec "$python" -m pytest -c "$here/pytest.ini" --rootdir "$here" "$@"
