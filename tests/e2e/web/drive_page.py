#!/usr/bin/python3
"""Opens examples/web/sign.html in headless Chromium, presses Sign (having
ticked "Keep the pen strokes" if asked) and waits for the signature to show. Serves the page itself on 127.0.0.1 so that its
origin is the one the agent allows.

Prints one JSON line of what the page showed; writes the PNG the page got, if
any, and a screenshot. Exit status 0 once the page told the outcome, 1 when
it did not in time."""

import argparse
import base64
import functools
import http.server
import json
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(chromium, chromedriver, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=860,1440", f"--user-data-dir={profile}",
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


def shown(driver):
    return {
        "inkml": inkml_offered(driver),
        "agent": text_of(driver, "agent"),
        "status": text_of(driver, "status"),
        "signatureShown": driver.find_element(By.ID, "signature").is_displayed(),
        # Dark pixels the live strokes left on the canvas.
        "inkedPixels": driver.execute_script("""
            const canvas = document.getElementById("live");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            let dark = 0;
            for (let i = 0; i < data.length; i += 4)
                if (data[i] < 128) ++dark;
            return dark;"""),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--folder", required=True, help="the folder with sign.html")
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--agent-port", type=int, required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--png", required=True, help="where the PNG the page got is written")
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--ink", action="store_true", help="tick \"Keep the pen strokes\" before signing")
    args = parser.parse_args()

    started = time.monotonic()
    timings = {}
    server = serve(args.folder, args.http_port)
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(args.chromium, args.chromedriver, profile)
        try:
            timings["browserStarted"] = round(time.monotonic() - started, 2)
            driver.set_page_load_timeout(args.timeout)
            driver.get(f"http://127.0.0.1:{args.http_port}/sign.html?port={args.agent_port}")
            wait = WebDriverWait(driver, args.timeout)
            wait.until(lambda d: "pad connected" in text_of(d, "agent"))
            if args.ink:
                driver.find_element(By.ID, "keep-ink").click()
            driver.find_element(By.ID, "sign").click()
            timings["signPressed"] = round(time.monotonic() - started, 2)
            print("sign pressed", file=sys.stderr, flush=True)
            # Done once the status line tells the outcome, good or bad.
            wait.until(lambda d: d.find_element(By.ID, "status").get_attribute("class") in ("good", "bad"))
            timings["outcomeShown"] = round(time.monotonic() - started, 2)
            signature = driver.find_element(By.ID, "signature")
            if signature.is_displayed():
                wait.until(lambda d: d.execute_script("return document.getElementById('signature').complete"))
                with open(args.png, "wb") as png:
                    png.write(base64.b64decode(signature.get_attribute("src").split(",", 1)[1]))
            ok = True
        except TimeoutException:
            ok = False
        except WebDriverException as problem:
            print(f"browser: {problem.msg}", file=sys.stderr)
            ok = False
        try:
            page = shown(driver)
            driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()
            server.shutdown()
    page["timings"] = timings
    print(json.dumps(page), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
