#!/usr/bin/env python3
"""The control port's web page in a real headless browser.

`quorvane --session --control 127.0.0.1:0` runs in a temporary directory, a
stock FIX engine (qf_initiator, scenario pagefill) logs on and sends one order
that rests until the control port acts, and Chromium (through Selenium and
chromedriver) opens the page the port serves. The page must show the order as
it comes; its fill quantity and fill button fill 30 of it, which the engine
must receive (qf_initiator exits 0 only then); the row then shows CumQty 30.
A disruptive session action (drop) must ask before anything is sent, send
nothing when the question is answered no, and show the server's refusal in
the status area when it is sent while nobody is logged on. Last, against a
second server started with --control-token, the page must ask for the token
on the first 401 and work once it is given.

  control_page_test.py --quorvane BIN --qf-initiator BIN --out-dir DIR

A screenshot (1280x800) goes to DIR/control-page.png, and to the path in the
environment variable QUORVANE_SCREENSHOT when that is set; for that picture
the session is made busier first (qf_initiator venue-lifecycles: an order per
built-in scenario) and shown logged on (qf_initiator heartbeats) at the end.
Every process the test starts is ended by its pid at the end.
"""

import argparse
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SERVER_ID, CLIENT_ID = "Q-EXCHANGE", "QUARN_CLIENT"


class Failure(Exception):
    pass


def say(text):
    print(text, flush=True)


def require_browser():
    """Selenium's classes; a failure naming the Debian package that is missing."""
    missing = []
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        missing.append(
            "python3-selenium (Selenium for " + sys.executable + ": Debian's package is "
            "seen by /usr/bin/python3)"
        )
    if not os.access(shutil.which("chromium") or CHROMIUM, os.X_OK):
        missing.append("chromium (the browser, " + CHROMIUM + ")")
    if not os.access(shutil.which("chromedriver") or CHROMEDRIVER, os.X_OK):
        missing.append("chromium-driver (chromedriver, " + CHROMEDRIVER + ")")
    if missing:
        raise Failure(
            "the browser test needs these Debian packages: "
            + "; ".join(missing)
            + " -- apt-get install chromium chromium-driver python3-selenium"
        )


# ---- ports, as tests/support/process.cpp picks them --------------------------
# Below the kernel's ephemeral range (so no client socket is ever given the
# port), reserved by a lock on /tmp/quorvane-test-ports/PORT held while this
# process lives, so that tests running side by side never pick the same one.
_held_locks = []


def _ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            lo, hi = (int(x) for x in f.read().split())
            return lo, hi
    except (OSError, ValueError):
        return 32768, 60999


def _bindable(port):
    try:
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        addr = ("::", port)
    except OSError:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        addr = ("0.0.0.0", port)
    try:
        s.bind(addr)
        return True
    except OSError:
        return False
    finally:
        s.close()


def _reserve(port):
    d = "/tmp/quorvane-test-ports"
    try:
        os.mkdir(d, 0o1777)
        os.chmod(d, 0o1777)
    except FileExistsError:
        pass
    try:
        fd = os.open(os.path.join(d, str(port)), os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    except OSError:
        return True  # no lock to be had: the bind check and the retries remain
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _held_locks.append(fd)
    return True


def free_port():
    lo, hi = _ephemeral_range()
    first, last = 10000, lo - 1
    if last - first < 1000:
        first, last = hi + 1, 65535
    if last - first < 100:
        first, last = 1024, 65535
    span = last - first + 1
    start = int.from_bytes(os.urandom(4), "little") % span
    for i in range(span):
        port = first + (start + i) % span
        if _reserve(port) and _bindable(port):
            return port
    raise Failure("no free test port")


# ---- processes -----------------------------------------------------------------
class Proc:
    """A program started in `cwd` with its output going to the file `out`."""

    def __init__(self, args, cwd, out, env=None):
        self.out = out
        self.args = args
        with open(out, "wb") as f:
            self.p = subprocess.Popen(
                args, cwd=cwd, stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                env=env, start_new_session=False,
            )

    @property
    def pid(self):
        return self.p.pid

    def output(self):
        try:
            with open(self.out, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_output(self, pattern, seconds):
        """The first match of regex `pattern` in the output, or None (on timeout or exit)."""
        deadline = time.monotonic() + seconds
        while True:
            m = re.search(pattern, self.output())
            if m or time.monotonic() >= deadline or self.p.poll() is not None:
                return m or re.search(pattern, self.output())
            time.sleep(0.02)

    def wait_exit(self, seconds):
        try:
            return self.p.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def end(self):
        """SIGTERM, then SIGKILL if it is still there after 5 s; reaped."""
        if self.p.poll() is not None:
            return
        try:
            os.kill(self.p.pid, signal.SIGTERM)
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.kill(self.p.pid, signal.SIGKILL)
            self.p.wait(timeout=5)
        except ProcessLookupError:
            pass


def tail(text, lines=40):
    return "\n".join(text.rstrip("\n").split("\n")[-lines:])


def start_server(quorvane, d, procs, extra=()):
    """The server in `d` on a free FIX port, its control port on 127.0.0.1:0
    (and `extra` arguments), put into `procs`: (process, FIX port, control URL)."""
    for _ in range(5):
        port = free_port()
        with open(os.path.join(d, "quorvane-tasks.txt"), "w") as f:
            f.write("127.0.0.1:%d | %s | %s\n" % (port, SERVER_ID, CLIENT_ID))
        server = Proc([quorvane, "--session", "--control", "127.0.0.1:0"] + list(extra), d,
                      os.path.join(d, "stdout.txt"))
        procs.append(server)
        if server.wait_output(r"\(Audit: ON\)\n", 15):
            m = server.wait_output(r"Control: (http://127\.0\.0\.1:\d+/)", 10)
            if not m:
                server.end()
                raise Failure("the server printed no line \"Control: http://127.0.0.1:PORT/\":\n"
                              + tail(server.output()))
            return server, port, m.group(1)
        out = server.output()
        server.end()
        if "address already in use" not in out:
            raise Failure("the server did not start:\n" + tail(out))
    raise Failure("no free FIX port for the server after 5 tries")


# ---- the browser -------------------------------------------------------------
def open_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which("chromium") or CHROMIUM
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + profile, "--window-size=1280,800"):
        opts.add_argument(a)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or CHROMEDRIVER)
    driver = webdriver.Chrome(service=service, options=opts)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    driver.set_page_load_timeout(30)
    return driver, service


def children(pid):
    """The pids of `pid`'s children (from /proc)."""
    out = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(x) for x in f.read().split()]
    except OSError:
        pass
    return out


def end_pid(pid):
    """SIGKILL to `pid` if it is still there (a browser that outlived quit())."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# Records the URL of every POST the page makes (the page calls the global fetch).
FETCH_SPY = """
window.__posts = [];
const realFetch = window.fetch;
window.fetch = function (url, init) {
  if (init && init.method === 'POST') window.__posts.push(String(url));
  return realFetch.apply(this, arguments);
};
"""


def manual_row(driver):
    """The row of the QV-MANUAL order that allows fill or ack now, else None."""
    from selenium.webdriver.common.by import By

    for tr in driver.find_elements(By.CSS_SELECTOR, "#order-rows tr[data-order-id]"):
        if tr.find_element(By.CSS_SELECTOR, "td.c-symbol").text != "QV-MANUAL":
            continue
        if tr.find_elements(By.CSS_SELECTOR, "button[data-action=fill], button[data-action=ack]"):
            return tr
    return None


def row_of(driver, order_id):
    from selenium.webdriver.common.by import By

    rows = driver.find_elements(By.CSS_SELECTOR, '#order-rows tr[data-order-id="%s"]' % order_id)
    return rows[0] if rows else None


def session_state(driver):
    from selenium.webdriver.common.by import By

    cards = driver.find_elements(By.CSS_SELECTOR, '#sessions .sess[data-session="%s"] .st' % CLIENT_ID)
    return cards[0].text if cards else ""


def check_drop_asks_first(driver, wait):
    """Drop asks before anything is sent; answered no, nothing is."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC

    driver.execute_script("window.__posts = [];")
    driver.find_element(By.ID, "act-drop").click()
    box = wait.until(EC.visibility_of_element_located((By.ID, "confirm")))
    question = driver.find_element(By.ID, "confirm-text").text
    if "Drop" not in question or CLIENT_ID not in question:
        raise Failure("the confirmation of drop says %r" % question)
    if box.get_attribute("data-action") != "drop":
        raise Failure("the confirmation is for %r, not drop" % box.get_attribute("data-action"))
    posts = driver.execute_script("return window.__posts;")
    if posts:
        raise Failure("drop sent %s before it was confirmed" % posts)
    driver.find_element(By.ID, "confirm-no").click()
    wait.until(EC.invisibility_of_element_located((By.ID, "confirm")))
    time.sleep(0.3)  # a request sent anyway would show by now
    posts = driver.execute_script("return window.__posts;")
    if posts:
        raise Failure("drop answered no still sent %s" % posts)
    say("ok: drop asked %r and sent nothing when answered no" % question)


def check_confirmed_drop_refused(driver, wait):
    """Confirmed while nobody is logged on: sent, and the server's 409 shown."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC

    driver.execute_script("window.__posts = [];")
    driver.find_element(By.ID, "act-drop").click()
    wait.until(EC.visibility_of_element_located((By.ID, "confirm")))
    driver.find_element(By.ID, "confirm-yes").click()
    wait.until(lambda d: d.find_element(By.ID, "status").get_attribute("data-kind") == "error"
               and "409" in d.find_element(By.ID, "status").text)
    posts = driver.execute_script("return window.__posts;")
    if not any(p.endswith("/api/sessions/%s/drop" % CLIENT_ID) for p in posts):
        raise Failure("the confirmed drop was not sent (POSTs: %s)" % posts)
    say("ok: the confirmed drop was sent; the status shows %r"
        % driver.find_element(By.ID, "status").text)


def check_token(driver, quorvane, work, procs):
    """A control port that wants a token: the page asks for it on the first
    401, keeps it for the tab and sends it on every request, the event stream's
    too."""
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait

    d = os.path.join(work, "with-token")
    os.mkdir(d)
    server, _, url = start_server(quorvane, d, procs, ["--control-token"])
    driver.get(url)
    wait = WebDriverWait(driver, 20)
    field = wait.until(EC.visibility_of_element_located((By.ID, "token")))
    if driver.find_element(By.ID, "stream").get_attribute("data-state") != "token":
        raise Failure("the page asks for a token but its stream is %r"
                      % driver.find_element(By.ID, "stream").get_attribute("data-state"))
    with open(os.path.join(d, "quorvane-control.token")) as f:
        token = f.read().strip()
    field.send_keys(token)
    driver.find_element(By.ID, "token-save").click()
    try:
        wait.until(lambda dr: dr.find_element(By.ID, "stream").get_attribute("data-state") == "live"
                   and dr.find_elements(By.CSS_SELECTOR, '#sessions .sess[data-session="%s"]' % CLIENT_ID))
    except TimeoutException:
        raise Failure("with the token given the page is not live: stream %r, status %r" % (
            driver.find_element(By.ID, "stream").get_attribute("data-state"),
            driver.find_element(By.ID, "status").text))
    if driver.find_element(By.ID, "token-form").get_attribute("hidden") is None:
        raise Failure("the token field is still shown once the token works")
    kept = driver.execute_script("return sessionStorage.getItem('quorvane-control-token');")
    if kept != token:
        raise Failure("the page did not keep the token in sessionStorage")
    server.end()
    say("ok: a port that wants a token: the page asked for it, then read and streamed with it")


def run(args):
    require_browser()
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    shot_path = os.environ.get("QUORVANE_SCREENSHOT", "")
    work = tempfile.mkdtemp(prefix="quorvane-browser-")
    procs, driver, service, browser_pids = [], None, None, []
    ok = False
    try:
        server, fix_port, url = start_server(args.quorvane, work, procs)
        say("server: FIX on 127.0.0.1:%d, control at %s" % (fix_port, url))

        def initiator(scenario):
            p = Proc([args.qf_initiator, scenario, str(fix_port), os.path.join(work, "engine")],
                     work, os.path.join(work, "run-%s.txt" % scenario))
            procs.append(p)
            return p

        def finish(p, name, seconds):
            rc = p.wait_exit(seconds)
            if rc != 0:
                raise Failure("qf_initiator %s %s:\n%s\n--- server:\n%s" % (
                    name, "did not end within %d s" % seconds if rc is None else "exited %d" % rc,
                    tail(p.output(), 60), tail(server.output())))
            say("ok: qf_initiator %s passed" % name)

        if shot_path:  # orders of every built-in scenario, for the picture
            finish(initiator("venue-lifecycles"), "venue-lifecycles", 60)

        driver, service = open_browser(os.path.join(work, "browser"))
        browser_pids = children(service.process.pid)  # the browser chromedriver started
        driver.get(url)
        wait = WebDriverWait(driver, 20)
        wait.until(lambda d: d.find_element(By.ID, "stream").get_attribute("data-state") == "live")
        driver.execute_script(FETCH_SPY)
        say("ok: the page is open and its event stream live")

        engine = initiator("pagefill")
        if not engine.wait_output(r"\nlogon\n", 20):
            raise Failure("qf_initiator pagefill did not log on:\n" + tail(engine.output()))
        try:
            row = WebDriverWait(driver, 30).until(manual_row)
        except TimeoutException:
            raise Failure("no row of the QV-MANUAL order with fill or ack within 30 s; the table:\n"
                          + driver.find_element(By.ID, "orders").text)
        order_id = row.get_attribute("data-order-id")
        say("ok: the order %s is in the table (%s)" % (order_id, row.text))

        check_drop_asks_first(driver, wait)

        if not row.find_elements(By.CSS_SELECTOR, "button[data-action=fill]"):
            row.find_element(By.CSS_SELECTOR, "button[data-action=ack]").click()
            wait.until(lambda d: row_of(d, order_id) is not None and row_of(d, order_id)
                       .find_elements(By.CSS_SELECTOR, "button[data-action=fill]"))
            say("ok: acknowledged first")
        row = row_of(driver, order_id)
        qty = row.find_element(By.CSS_SELECTOR, "input.fill-qty")
        qty.clear()
        qty.send_keys("30")
        row.find_element(By.CSS_SELECTOR, "button[data-action=fill]").click()

        finish(engine, "pagefill", 60)
        if "\nfill 30\n" not in engine.output():
            raise Failure("qf_initiator pagefill passed without its line \"fill 30\"")

        def cum_30(d):
            r = row_of(d, order_id)
            return r is not None and r.find_element(By.CSS_SELECTOR, "td.c-cumQty").text == "30"

        try:
            WebDriverWait(driver, 15).until(cum_30)
        except TimeoutException:
            r = row_of(driver, order_id)
            raise Failure("the row of %s does not show CumQty 30: %s" % (
                order_id, r.text if r is not None else "(no row)"))
        say("ok: the row shows CumQty 30 (%s)" % row_of(driver, order_id).text)
        status = driver.find_element(By.ID, "status")
        if status.get_attribute("data-kind") != "ok" or "fill" not in status.text:
            say("note: the status area now says %r" % status.text)

        wait.until(lambda d: session_state(d) == "not logged on")
        if shot_path:  # the session logged on again, for the picture
            idle = initiator("heartbeats")
            wait.until(lambda d: session_state(d) == "logged on")
            time.sleep(2)  # a few messages after the Logon
        # The fill as the engine got it, in the detail pane.
        reports = driver.find_elements(By.CSS_SELECTOR, '#messages .ln[data-msg-type="8"]')
        if reports:
            reports[-1].click()
        driver.execute_script("document.activeElement && document.activeElement.blur();")
        time.sleep(0.3)
        png = driver.get_screenshot_as_png()
        for path in [os.path.join(args.out_dir, "control-page.png")] + ([shot_path] if shot_path else []):
            with open(path, "wb") as f:
                f.write(png)
            say("screenshot: " + path)
        if shot_path:
            finish(idle, "heartbeats", 40)
            wait.until(lambda d: session_state(d) == "not logged on")

        check_confirmed_drop_refused(driver, wait)

        severe = [e["message"] for e in driver.get_log("browser") if e.get("level") == "SEVERE"
                  and "/api/sessions/%s/drop" % CLIENT_ID not in e.get("message", "")]
        if severe:
            raise Failure("the page logged errors:\n" + "\n".join(severe))

        check_token(driver, args.quorvane, work, procs)
        ok = True
    except WebDriverException as e:
        raise Failure("the browser: %s" % e) from e
    finally:
        if not ok and driver is not None:
            try:
                for e in driver.get_log("browser"):
                    say("browser: %s %s" % (e.get("level"), e.get("message")))
                driver.save_screenshot(os.path.join(args.out_dir, "control-page-failed.png"))
                say("the page at the failure: " + os.path.join(args.out_dir, "control-page-failed.png"))
            except Exception:  # the browser may be gone already
                pass
        if driver is not None:
            try:
                driver.quit()
            except Exception:
                pass
        for pid in browser_pids:
            end_pid(pid)
        if service is not None and service.process is not None and service.process.poll() is None:
            os.kill(service.process.pid, signal.SIGKILL)
            service.process.wait(timeout=5)
        for p in reversed(procs):
            p.end()
        if not ok:
            for p in procs:
                say("--- %s (pid %d):\n%s" % (" ".join(p.args[:2]), p.pid, tail(p.output(), 30)))
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quorvane", required=True)
    ap.add_argument("--qf-initiator", required=True)
    ap.add_argument("--out-dir", default=".")
    args = ap.parse_args()
    # The programs run in a temporary directory: their paths must not be relative.
    args.quorvane, args.qf_initiator, args.out_dir = (
        os.path.abspath(p) for p in (args.quorvane, args.qf_initiator, args.out_dir))
    try:
        run(args)
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 1
    print("PASS: the control page filled the order and asked before dropping", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
