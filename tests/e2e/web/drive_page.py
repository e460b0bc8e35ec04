#!/usr/bin/python3
"""Opens examples/web/sign.html in headless Chromium, served on 127.0.0.1 (so
that its origin is one the agent may allow) or opened from a file, and plays
one of its states:

  sign   presses Sign (having ticked "Keep the pen strokes" if asked) and waits
         for the outcome; the signer meanwhile signs on the virtual pad
  look   waits until the page has told what it found of the agent
  watch  waits until the agent line shows --first, says "seen" on stderr, then
         waits until it shows --then

Prints one JSON line of what the page showed, with the history of its agent
and status lines, and writes a screenshot (and in sign mode the PNG the page
got, if any). Exit status 0 once the page showed what was waited for, 1 when
it did not in time."""

import argparse
import base64
import functools
import http.server
import json
import pathlib
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# A browser window on a laptop's 1366x768 screen: about 650 px of page in
# view, so the live view and the signature do not fit at once.
WINDOW_HEIGHT = 800

# Every change of the agent and status lines, with the page's clock in ms and
# whether the signature was shown then.
RECORDER = """
    const agent = document.getElementById("agent"), status = document.getElementById("status");
    const result = document.getElementById("result");
    window.padHistory = [];
    const note = () => {
        const now = {t: Math.round(performance.now()), agent: agent.textContent, status: status.textContent,
                     signature: !result.hidden};
        const last = window.padHistory[window.padHistory.length - 1];
        if (!last || last.agent !== now.agent || last.status !== now.status || last.signature !== now.signature)
            window.padHistory.push(now);
    };
    const watch = {childList: true, characterData: true, subtree: true, attributes: true};
    for (const element of [agent, status, result])
        new MutationObserver(note).observe(element, watch);
    note();"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(chromium, chromedriver, profile, window_height):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--window-size=860,{window_height}", f"--user-data-dir={profile}",
                 # Only the loopback: nothing the browser might want reaches outside.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--proxy-server=direct://"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def inkml_offered(driver):
    """The text behind the page's InkML link, or None while the link is hidden."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const link = document.getElementById("inkml");
        if (link.hidden || !link.href)
            return done(null);
        fetch(link.href).then(answer => answer.text()).then(done, () => done(null));""")


def signature_in_view(driver):
    """Whether the whole signature is on screen, below the page's sticky controls."""
    return driver.execute_script("""
        const picture = document.getElementById("signature").getBoundingClientRect();
        const controls = document.getElementById("controls").getBoundingClientRect();
        return picture.height > 0 && picture.top >= controls.bottom - 0.5 && picture.bottom <= innerHeight + 0.5;""")


def shown(driver):
    return {
        "inkml": inkml_offered(driver),
        "agent": text_of(driver, "agent"),
        "status": text_of(driver, "status"),
        "signEnabled": driver.find_element(By.ID, "sign").is_enabled(),
        "signatureShown": driver.find_element(By.ID, "signature").is_displayed(),
        "signatureInView": signature_in_view(driver),
        "statusInView": driver.execute_script("""
            const status = document.getElementById("status").getBoundingClientRect();
            return status.top >= 0 && status.bottom <= innerHeight;"""),
        # Dark pixels the live strokes left on the canvas.
        "inkedPixels": driver.execute_script("""
            const canvas = document.getElementById("live");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            let dark = 0;
            for (let i = 0; i < data.length; i += 4)
                if (data[i] < 128) ++dark;
            return dark;"""),
        "history": driver.execute_script("return window.padHistory || []"),
    }


def settle(wait_for, seconds):
    """Waits up to seconds for a state the page reaches on its own; the caller judges what it found."""
    try:
        wait_for(seconds)
    except TimeoutException:
        pass


def sign(driver, wait, args, timings, started):
    wait.until(lambda d: "pad connected" in text_of(d, "agent"))
    if args.ink:
        driver.find_element(By.ID, "keep-ink").click()
    driver.find_element(By.ID, "sign").click()
    timings["signPressed"] = round(time.monotonic() - started, 2)
    print("sign pressed", file=sys.stderr, flush=True)

    def told(d):
        return d.find_element(By.ID, "status").get_attribute("class") in ("good", "bad")

    if args.fetching_screenshot:
        fetching = WebDriverWait(driver, args.timeout, poll_frequency=0.05)
        fetching.until(lambda d: "fetching the signature" in text_of(d, "status") or told(d))
        if not told(driver):
            driver.save_screenshot(args.fetching_screenshot)
    # Done once the status line tells the outcome, good or bad.
    wait.until(told)
    timings["outcomeShown"] = round(time.monotonic() - started, 2)
    settle(lambda s: WebDriverWait(driver, s).until(lambda d: "busy" not in text_of(d, "agent")), 3)
    signature = driver.find_element(By.ID, "signature")
    if signature.is_displayed():
        wait.until(lambda d: d.execute_script("return document.getElementById('signature').complete"))
        settle(lambda s: WebDriverWait(driver, s).until(signature_in_view), 3)
        with open(args.png, "wb") as png:
            png.write(base64.b64decode(signature.get_attribute("src").split(",", 1)[1]))


def look(driver, wait):
    wait.until(lambda d: d.find_element(By.ID, "agent").get_attribute("class") in ("ready", "absent", "unreachable"))


def watch(driver, wait, args, timings, started):
    wait.until(lambda d: args.first in text_of(d, "agent"))
    print("seen", file=sys.stderr, flush=True)
    timings["firstSeen"] = round(time.monotonic() - started, 2)
    wait.until(lambda d: args.then in text_of(d, "agent"))
    timings["thenSeen"] = round(time.monotonic() - started, 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mode", choices=("sign", "look", "watch"), default="sign")
    parser.add_argument("--folder", required=True, help="the folder with sign.html")
    parser.add_argument("--from-file", action="store_true", help="open the page as a file, not from a server")
    parser.add_argument("--http-port", type=int, help="the port the page is served on")
    parser.add_argument("--agent-port", type=int, required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--png", help="sign: where the PNG the page got is written")
    parser.add_argument("--fetching-screenshot", help="sign: a screenshot while the page fetches the signature")
    parser.add_argument("--first", help="watch: the agent line's first text")
    parser.add_argument("--then", help="watch: the agent line's text after it")
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--window-height", type=int, default=WINDOW_HEIGHT)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--ink", action="store_true", help="tick \"Keep the pen strokes\" before signing")
    args = parser.parse_args()
    if args.from_file == (args.http_port is not None):
        parser.error("either --from-file or --http-port")

    started = time.monotonic()
    timings = {}
    page = pathlib.Path(args.folder, "sign.html").resolve().as_uri() if args.from_file \
        else f"http://127.0.0.1:{args.http_port}/sign.html"
    server = None if args.from_file else serve(args.folder, args.http_port)
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(args.chromium, args.chromedriver, profile, args.window_height)
        try:
            timings["browserStarted"] = round(time.monotonic() - started, 2)
            driver.set_page_load_timeout(args.timeout)
            driver.get(f"{page}?port={args.agent_port}")
            driver.execute_script(RECORDER)
            wait = WebDriverWait(driver, args.timeout)
            if args.mode == "sign":
                sign(driver, wait, args, timings, started)
            elif args.mode == "look":
                look(driver, wait)
            else:
                watch(driver, wait, args, timings, started)
            ok = True
        except TimeoutException:
            ok = False
        except WebDriverException as problem:
            print(f"browser: {problem.msg}", file=sys.stderr)
            ok = False
        try:
            shown_now = shown(driver)
            driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()
            if server:
                server.shutdown()
    shown_now["timings"] = timings
    print(json.dumps(shown_now), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
