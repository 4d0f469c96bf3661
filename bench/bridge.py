#!/usr/bin/env python3
"""Bridge round trips in the real engine: the application against a bare
WebKitGTK program, measured in the same run.

Serves one page on a loopback port. Loaded by bridge_bench_host (the
application with command modules that answer at once) it calls through
window.__NUVEL_INTERNALS__.invoke; loaded by bare_ipc_webview (a web view
whose "ipc" scheme handler and message handler answer at once) it sends the
same requests and messages by hand. Either way it measures

  - a trivial command, serially and with 1,000 calls in flight, over the
    custom scheme and then over the message channel (the page forbids itself
    non-http fetches, which moves the bridge to the channel);
  - a 10 MiB byte payload sent and answered back over the custom scheme,

and posts the figures back. The two programs run in alternation, several
short rounds each, taking turns at going first, so that load from other
work on the machine falls on both alike; the medians and their ratios are
printed, and the exit status is 1 when a ratio misses its target.

    tools/with-display bench/bridge.py [--rounds N] [--build build/default]
"""
import argparse
import http.server
import json
import os
import queue
import statistics
import subprocess
import threading

SERIAL_CALLS = 200
BATCHES = 5
IN_FLIGHT = 1000
BYTES = 10 << 20
BYTES_REPS = 5

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bridge bench</title></head>
<body><script>
const post = (value) => fetch('/result', { method: 'POST', body: JSON.stringify(value) })
const now = () => performance.now()
const N = window.__NUVEL_INTERNALS__

// The application's bridge, or the same requests and messages by hand.
function makeClient() {
  if (N) {
    return {
      name: 'nuvel',
      invoke: (cmd, payload) => N.invoke(cmd, payload),
      toChannel: () => {
        const meta = document.createElement('meta')
        meta.httpEquiv = 'Content-Security-Policy'
        meta.content = 'connect-src http:'
        document.head.appendChild(meta)
      },
    }
  }
  const waiting = new Map()
  let nextId = 1
  window.__bareRunCallback = (id, value) => {
    const resolve = waiting.get(id)
    waiting.delete(id)
    resolve(value)
  }
  let channel = false
  return {
    name: 'bare',
    invoke: (cmd, payload) => {
      if (channel) {
        return new Promise((resolve) => {
          const id = nextId++
          waiting.set(id, resolve)
          window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, callback: id, error: id + 1,
            payload, options: { customProtocolIpcBlocked: true }, __NUVEL_INVOKE_KEY__: 'k'.repeat(20) }))
        })
      }
      const bytes = payload instanceof Uint8Array
      return fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST',
        body: bytes ? payload : JSON.stringify(payload),
        headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
          'Nuvel-Callback': '1', 'Nuvel-Error': '2', 'Nuvel-Invoke-Key': 'k'.repeat(20) },
      }).then((r) => r.headers.get('Nuvel-Response') !== 'ok' ? Promise.reject(r.status)
        : r.headers.get('Content-Type') === 'application/json' ? r.json() : r.arrayBuffer())
    },
    toChannel: () => { channel = true },
  }
}

const title = (client) => client.invoke('plugin:window|title', {}).then((v) => {
  if (v !== 'Virlo') throw new Error('unexpected answer ' + v)
})

// The median of `batches` timed runs of `run`, after untimed runs for a
// second: a fresh page settles (compiles its hot code, finishes loading)
// before it is measured.
async function medianOf(batches, run) {
  const warm = now()
  do await run(); while (now() - warm < 1000)
  const times = []
  for (let b = 0; b < batches; ++b) {
    const start = now()
    await run()
    times.push(now() - start)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(batches / 2)]
}

// Microseconds per call.
async function serial(client, batches, size) {
  const batch = async () => { for (let i = 0; i < size; ++i) await title(client) }
  return (await medianOf(batches, batch)) * 1000 / size
}

async function inFlight(client, batches, size) {
  const batch = () => Promise.all(Array.from({ length: size }, () => title(client)))
  return (await medianOf(batches, batch)) * 1000 / size
}

// Milliseconds per round trip of `size` bytes each way.
async function bytesEachWay(client, reps, size) {
  const payload = new Uint8Array(size).fill(7)
  const once = async () => {
    const back = await client.invoke('plugin:image|from_bytes', payload)
    if (!(back instanceof ArrayBuffer) || back.byteLength !== size) throw new Error('bad echo')
  }
  return medianOf(reps, once)
}

;(async () => {
  const client = makeClient()
  const result = { client: client.name }
  result.schemeSerial = await serial(client, %(batches)d, %(serial)d)
  result.schemeInFlight = await inFlight(client, %(batches)d, %(in_flight)d)
  result.bytes = await bytesEachWay(client, %(bytes_reps)d, %(bytes)d)
  client.toChannel()
  await title(client)
  result.channelSerial = await serial(client, %(batches)d, %(serial)d)
  result.channelInFlight = await inFlight(client, %(batches)d, %(in_flight)d)
  post(result)
})().catch((e) => post({ error: String(e) }))
</script></body></html>
""" % {"serial": SERIAL_CALLS, "batches": BATCHES, "in_flight": IN_FLIGHT, "bytes": BYTES, "bytes_reps": BYTES_REPS}

results = queue.Queue()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        results.put(json.loads(self.rfile.read(length)))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def measure(argv, timeout=300.0):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        result = results.get(timeout=timeout)
    except queue.Empty:
        raise SystemExit(f"{argv[0]} reported nothing within {timeout:.0f} s")
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if "error" in result:
        raise SystemExit(f"{argv[0]}: {result['error']}")
    return result


ROWS = [
    ("schemeSerial", "custom scheme, serial        (us/call)", 1.25),
    ("schemeInFlight", "custom scheme, 1000 in flight (us/call)", 1.25),
    ("channelSerial", "message channel, serial      (us/call)", 1.25),
    ("channelInFlight", "message channel, 1000 in flight (us/call)", 1.25),
    ("bytes", "10 MiB each way, scheme      (ms/trip)", 1.5),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--only", choices=["nuvel", "bare"], help="run one program only (for profiling)")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    programs = {
        "nuvel": [os.path.join(args.build, "bench", "bridge_bench_host"), url],
        "bare": [os.path.join(args.build, "bench", "bare_ipc_webview"), url],
    }
    if args.only:
        programs = {args.only: programs[args.only]}
    runs = {"nuvel": [], "bare": []}
    for round in range(args.rounds):
        order = list(programs.items())
        if round % 2:
            order.reverse()
        for name, argv in order:
            runs[name].append(measure(argv))
    server.shutdown()
    if args.only:
        for key, label, _ in ROWS:
            print(f"{label:44} {statistics.median(r[key] for r in runs[args.only]):10.1f}")
        return 0

    print(f"{'':44} {'nuvel':>10} {'bare':>10} {'ratio':>7}  target")
    failed = False
    for key, label, target in ROWS:
        v = statistics.median(r[key] for r in runs["nuvel"])
        b = statistics.median(r[key] for r in runs["bare"])
        ratio = v / b
        failed |= ratio > target
        print(f"{label:44} {v:10.1f} {b:10.1f} {ratio:7.3f}  <= {target}{'' if ratio <= target else '  MISSED'}")
    print(f"medians of {args.rounds} rounds, each the median of its batches; serial: {BATCHES} x {SERIAL_CALLS} calls,"
          f" in flight: {BATCHES} x {IN_FLIGHT}, bytes: {BYTES_REPS} x {BYTES >> 20} MiB")
    return 1 if failed else 0


if __name__ == "__main__":
    raise SystemExit(main())
