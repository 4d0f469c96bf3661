#!/usr/bin/env python3
"""Start-up time: from process start to the first finished page load.

Serves one page on 127.0.0.1:47811 whose load handler reports back, then
starts Virlo (built to show that address) and the bare WebKitGTK program in
alternation, several runs each, and prints the medians and their ratio.

    bench/startup.py [--runs N] [--build build/default]
"""
import argparse
import http.server
import os
import statistics
import subprocess
import threading
import time

PORT = 47811
PAGE = b"""<!doctype html><html><head><title>bench</title></head>
<body><h1>Start-up benchmark</h1>
<script>addEventListener('load', () => fetch('/loaded', {method: 'POST'}));</script>
</body></html>"""

loaded = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        loaded.set()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def measure(argv, timeout=30.0):
    loaded.clear()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = loaded.wait(timeout)
    elapsed = time.perf_counter() - start
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if not ok:
        raise SystemExit(f"{argv[0]} never finished loading the page")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default="build/default")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{PORT}/"
    virlo = [os.path.join(args.build, "bench", "virlo_bench")]
    bare = [os.path.join(args.build, "bench", "bare_webview"), url]

    # One warm-up each: the first start pays for cold caches.
    measure(virlo)
    measure(bare)
    times = {"virlo": [], "bare": []}
    for _ in range(args.runs):
        times["virlo"].append(measure(virlo))
        times["bare"].append(measure(bare))
    server.shutdown()

    v = statistics.median(times["virlo"])
    b = statistics.median(times["bare"])
    print(f"virlo  median {v * 1000:7.1f} ms  runs {', '.join(f'{t * 1000:.0f}' for t in times['virlo'])}")
    print(f"bare   median {b * 1000:7.1f} ms  runs {', '.join(f'{t * 1000:.0f}' for t in times['bare'])}")
    print(f"ratio  {v / b:.3f} (target <= 1.15)")


if __name__ == "__main__":
    main()
