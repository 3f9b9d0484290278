"""Fixtures of the end-to-end tests: one X server and one Wine prefix per
run of pytest, and for each test its own copy of the prefix (a session) and
its own program. A failed test leaves its screenshots, the window list and
the program's output under rig.OUT."""
import pytest

import rig

# The sessions a test has opened, for the diagnostics of a failure.
SESSIONS = pytest.StashKey[list]()


@pytest.fixture(scope="session")
def x():
    """The 1920x1080 X server that tests share."""
    rig.require()
    with rig.Xvfb(1920, 1080) as server:
        yield server
        rig.reap()


@pytest.fixture(scope="session")
def template(x):
    """The Wine prefix that every session copies, made once per run (CTest's
    e2e_prefix makes it before the first module)."""
    rig.ensure_template(x.display)
    return rig.TEMPLATE


@pytest.fixture
def new_session(request, x, template):
    """Opens a session (a prefix copy with its own wineserver) on an X
    server, the shared one unless given; each is ended after the test."""
    opened = request.node.stash.setdefault(SESSIONS, [])

    def make(server=None):
        s = rig.Session("%s-%d" % (request.node.nodeid, len(opened)), server or x)
        opened.append(s)
        return s

    yield make
    for s in reversed(opened):
        s.kill()


@pytest.fixture
def new_x(request):
    """Starts an X server of another screen size, stopped after the test."""
    servers = []

    def make(width, height):
        servers.append(rig.Xvfb(width, height))
        return servers[-1]

    yield make
    for server in servers:
        server.stop()


@pytest.fixture
def session(new_session):
    return new_session()


@pytest.fixture
def program(session):
    """The program of the test's session, not started yet."""
    return rig.Orvane(session)


@pytest.fixture
def app(program):
    """The program, started and showing its first face."""
    return program.launch()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    # Before teardown: the programs still run, so the window list is theirs.
    if report.failed and report.when in ("setup", "call"):
        sessions = item.stash.get(SESSIONS, [])
        if sessions:
            out = rig.save_diagnostics(item.nodeid, sessions)
            report.sections.append(("diagnostics", "saved in %s" % out))


def pytest_terminal_summary(terminalreporter):
    # A restart lets the test pass; it must still be seen in a passing run.
    if rig.RESTARTS:
        terminalreporter.write_sep("=", "rig: %d start-up restart(s)" % len(rig.RESTARTS),
                                   yellow=True)
        for name in rig.RESTARTS:
            terminalreporter.write_line("restarted without a display driver: " + name)
    else:
        terminalreporter.write_line("rig: 0 start-up restarts")
