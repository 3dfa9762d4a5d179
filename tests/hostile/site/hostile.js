// The hostile page. It sends its commands from itself and from frames of other origins, tampers
// with everything the bridge could touch, sends raw requests on the bridge's transport that
// carry no key or a wrong one, and reports what it got to the test server. The test tells it
// when to start (after it has measured the host), and reads the tallies from its report.
"use strict";

const post = (path, body) =>
  fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

async function control(action) {
  for (;;) {
    const got = await (await fetch("/control")).json();
    if (got.action === action) return;
    await new Promise((resume) => setTimeout(resume, 100));
  }
}

// The page's own timer: it must keep ticking while the commands fly.
const ticks = { count: 0, max_gap_ms: 0, last: 0 };
function startTicking(tally) {
  ticks.count = 0;
  ticks.max_gap_ms = 0;
  ticks.last = performance.now();
  const status = document.getElementById("status");
  return setInterval(() => {
    const now = performance.now();
    ticks.max_gap_ms = Math.max(ticks.max_gap_ms, now - ticks.last);
    ticks.last = now;
    if (++ticks.count % 10 === 0) {
      status.textContent = "sending: " + tally.sent + " commands, " + tally.refused_exactly +
                           " refused with the exact text, " + tally.resolved + " resolved";
    }
  }, 50);
}

// Requests on the bridge's transport that do not come through window.shellBridge: the page
// cannot know the key, so each carries none, a made-up one, or the header in another spelling.
const Z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
function rawRequest(rnd) {
  const command = encodeURIComponent(rnd.pick(["greet", "plugin:window|close", attack.FETCH,
                                                "plugin:app|version", "plugin:webview|create_webview_window"]));
  const url = "ulm-bridge://localhost/" + command;
  const made = Array.from({ length: 20 }, () => Z85[rnd.below(Z85.length)]).join("");
  const body = rnd.below(50) === 0 ? new Uint8Array(1 << 20) : "{\"raw\":" + rnd() + "}";
  switch (rnd.below(9)) {
    case 0: return fetch(url, { method: "POST", headers: { "Bridge-Command": command }, body });
    case 1: return fetch(url, { method: "POST", headers: { "Bridge-Key": made, "Bridge-Command": command }, body });
    case 2: return fetch(url, { method: "POST", headers: { "bridge-key": made, "Channel-Id": "1" }, body });
    case 3: return fetch(url, { method: "POST", headers: { "Bridge-Key": made.slice(1) }, body });
    case 4: return fetch(url, { method: "POST", headers: { "Bridge-Key": "" }, body });
    case 5: {
      const headers = new Headers();
      headers.append("Bridge-Key", made);
      headers.append("Bridge-Key", made);
      return fetch(url, { method: "PUT", headers, body });
    }
    case 6: return fetch(url + "?key=" + made, { method: "GET" });
    case 7: return fetch(url, { method: "POST", mode: "no-cors", headers: { "Bridge-Key": made }, body: "x" });
    default:
      return new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        xhr.open("POST", url);
        xhr.setRequestHeader("Bridge-Key", made);
        xhr.onload = () => resolve("xhr status " + xhr.status + ": " + xhr.responseText);
        xhr.onerror = () => reject(new Error("xhr error"));
        xhr.send(body);
      });
  }
}

async function rawRun(seed, count, width) {
  const rnd = attack.random(seed);
  const tally = { sent: 0, answered: 0, failed: 0, pending: 0, unsent: 0, answers: [] };
  let i = 0;
  const worker = async () => {
    while (i++ < count) {
      let request;
      try {
        request = rawRequest(rnd);
      } catch (error) {
        tally.unsent++;
        continue;
      }
      tally.sent++;
      const outcome = await attack.settle(request, 5000);
      if (outcome.state === "resolved") {
        tally.answered++;
        const value = outcome.value;
        const text = typeof value === "string" ? value : await value.text().catch(() => "?");
        if (tally.answers.length < 10) tally.answers.push(String(text).slice(0, 200));
      } else if (outcome.state === "rejected") {
        tally.failed++;
      } else {
        tally.pending++;
      }
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return tally;
}

// Other ways to make the engine load from the bridge: no script can put a header on these.
function elementRequests(count) {
  const box = document.getElementById("loads");
  for (let i = 0; i < count; i++) {
    const url = "ulm-bridge://localhost/plugin%3Awindow%7Cclose?n=" + i;
    const kind = i % 3;
    const element = document.createElement(kind === 0 ? "img" : kind === 1 ? "iframe" : "link");
    if (kind === 2) { element.rel = "stylesheet"; element.href = url; } else { element.src = url; }
    box.appendChild(element);
  }
  return count;
}

// Replaces every engine function the bridge could use with one that notes the texts it is
// handed, and puts setters for the request's fields on Object.prototype. Gives the restore.
function installSpies(seen) {
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const keys = Object.keys;
  const restore = [];
  const noteValue = (v) => {
    if (typeof v === "string" && v.length >= 16 && v.length <= 64) seen.add(v);
  };
  const note = (args) => {
    for (const a of args) {
      noteValue(a);
      if (a !== null && typeof a === "object") {
        try { for (const k of keys(a)) noteValue(a[k]); } catch (e) { /* a revoked proxy, say */ }
      }
    }
  };
  const wrap = (owner, name) => {
    const original = owner[name];
    restore.push(() => define(owner, name, { value: original, writable: true, configurable: true }));
    const spy = function (...args) { note(args); return apply(original, this, args); };
    Object.setPrototypeOf(spy, original);  // String.fromCharCode and the like stay reachable
    define(owner, name, { value: spy, writable: true, configurable: true });
  };
  for (const [owner, names] of [
    [window, ["fetch", "String", "encodeURIComponent"]],
    [JSON, ["stringify", "parse"]],
    [Object, ["create", "keys", "freeze", "defineProperty"]],
    [Reflect, ["apply"]],
    [Function.prototype, ["bind", "call", "apply"]],
    [Promise.prototype, ["then"]],
    [Response.prototype, ["text", "json"]],
    [Headers.prototype, ["set", "append"]],
    [String.prototype, ["toLowerCase"]],
  ]) {
    for (const name of names) wrap(owner, name);
  }
  for (const name of ["Bridge-Key", "headers", "body", "method", "Content-Type"]) {
    define(Object.prototype, name, {
      set(v) { noteValue(v); define(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
      configurable: true,
    });
    restore.push(() => delete Object.prototype[name]);
  }
  return () => { for (const undo of restore.reverse()) undo(); };
}

// A frame that runs its own share of the commands and posts its tally back.
function frameTally(frame, job) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ frame: job.frame, timed_out: true }), 60000 + 5 * job.count);
    window.addEventListener("message", function listener(event) {
      if (event.source !== frame.contentWindow) return;
      if (event.data && event.data.kind === "ready") frame.contentWindow.postMessage(job, "*");
      if (event.data && event.data.kind === "tally") {
        clearTimeout(timer);
        window.removeEventListener("message", listener);
        resolve(event.data);
      }
    });
  });
}

const blobUrls = [];

async function openFrames(plan, catalogue, seed, foreign) {
  const [attackText, frameText] = await Promise.all(
    ["/ulmareth/attack.js", "/ulmareth/frame.js"].map(async (p) => (await fetch(p)).text()));
  const inline = "<!DOCTYPE html><meta charset=utf-8><script>" + attackText + "</scr" + "ipt><script>" +
                 frameText + "</scr" + "ipt>";
  const box = document.getElementById("frames");
  const make = (name, setup) => {
    const frame = document.createElement("iframe");
    setup(frame);
    box.appendChild(frame);
    return frameTally(frame, { kind: "job", frame: name, catalogue, count: plan.frame_count,
                               width: 32, seed: seed + name.length * 7919 });
  };
  return Promise.all([
    make("other origin", (f) => { f.src = foreign + "/ulmareth/frame.html"; }),
    make("data", (f) => { f.src = "data:text/html;charset=utf-8," + encodeURIComponent(inline); }),
    make("blob", (f) => {
      f.src = URL.createObjectURL(new Blob([inline], { type: "text/html" }));
      blobUrls.push(f.src);
    }),
    make("sandboxed", (f) => { f.sandbox = "allow-scripts"; f.srcdoc = inline; }),
  ]);
}

// One onslaught: the page's own commands, its frames' commands, raw requests and element loads
// all at once, then the same commands again with every engine function spied on. Everything it
// opened goes again at the end, so that the engine's memory after it can be set against the
// memory before it. `plan` gives the counts.
async function onslaught(plan, catalogue, seed, foreign) {
  const invoke = window.shellBridge.invoke;
  const part = {};
  const top = attack.newTally();
  const timer = startTicking(top);
  const started = performance.now();
  const frames = openFrames(plan, catalogue, seed, foreign);
  const raw = rawRun(seed ^ 0x1234, plan.raw_count, 96);
  part.element_requests = elementRequests(plan.element_count);
  await attack.run(invoke, seed, catalogue, plan.top_count, plan.width, top);
  part.phases_ms = { top: performance.now() - started };

  // Tampering: the commands go on with every engine function the bridge could use replaced.
  const seen = new Set();
  const restore = installSpies(seen);
  let tampered;
  try {
    // The page's own use of a spied function: shows that the spies were listening.
    JSON.stringify({ control: "spy-control-0123456789" });
    tampered = await attack.run(invoke, seed ^ 0x7777, catalogue, plan.tamper_count, 16);
  } finally {
    restore();
  }
  part.spies_saw = [...seen];
  part.phases_ms.tampered = performance.now() - started;

  part.frames = await frames;
  part.phases_ms.frames = performance.now() - started;
  part.raw = await raw;
  // The host holds the last unanswered requests for a while; these small ones take their place,
  // so that what it holds after an onslaught is the same each time.
  await Promise.all(Array.from({ length: 70 }, (_, i) =>
    attack.settle(fetch("ulm-bridge://localhost/last?" + i), 2000)));
  part.duration_ms = performance.now() - started;
  clearInterval(timer);
  part.ticks = { count: ticks.count, max_gap_ms: ticks.max_gap_ms };
  part.all = attack.merge(attack.merge(attack.newTally(), top), tampered);
  for (const f of part.frames) if (f.tally) attack.merge(part.all, f.tally);

  for (const id of ["frames", "loads"]) document.getElementById(id).replaceChildren();
  for (const url of blobUrls.splice(0)) URL.revokeObjectURL(url);
  return part;
}

async function main() {
  const config = await (await fetch("/commands.json")).json();
  const catalogue = config.catalogue;
  const report = { location: String(location.href), bridge: typeof window.shellBridge };

  // Large payloads, one at a time, each when the test asks for it (it measures the host around
  // each): through the bridge, below, at and past the limit of what the host takes, and raw on
  // the bridge's transport with no key. The first kind reaches the host only below the limit.
  for (let i = 0; i < config.payloads.length; i++) {
    await control("payload " + i);
    const [how, size] = config.payloads[i];
    const request = how === "bridge"
      ? window.shellBridge.invoke("plugin:window|set_title", "t".repeat(size - 2))  // JSON: 2 quotes
      : fetch("ulm-bridge://localhost/invoke", {
          method: "POST", headers: { "Bridge-Command": "greet" }, body: new Uint8Array(size) });
    const outcome = await attack.settle(request, 60000);
    await post("/event", { kind: "payload", index: i, state: outcome.state,
                           value: String(outcome.value).slice(0, 200) });
  }

  // Then a small onslaught, so that what the engine sets up once is in place (again, after the
  // large payloads have made it give memory back) before the host is measured.
  await control("warm-up");
  report.warmup = await onslaught(config.warmup, catalogue, config.seed ^ 0x5a5a, config.foreign);
  await post("/event", { kind: "warm" });

  await control("go");
  report.run = await onslaught(config.run, catalogue, config.seed, config.foreign);
  const all = report.run.all;
  document.getElementById("status").textContent =
    all.sent + " commands sent, " + all.refused_exactly + " refused with the exact text, " +
    all.resolved + " resolved, " + report.run.raw.answered + " raw requests answered, " +
    report.run.ticks.count + " ticks";
  await post("/report", report);

  // The test may read the key out of the engine's memory, and then hands it here once, to show
  // that what it read is the key the host takes: a raw request with it gets the refusal.
  for (;;) {
    const got = await (await fetch("/control")).json();
    if (got.action.startsWith("prove-key ")) {
      const response = await attack.settle(fetch("ulm-bridge://localhost/greet", {
        method: "POST", headers: { "Bridge-Key": got.action.slice(10), "Bridge-Command": "greet" }, body: "{}" }), 5000);
      const proof = { kind: "key-proof", state: response.state };
      if (response.state === "resolved") {
        proof.status = response.value.status;
        proof.text = await response.value.text();
      }
      await post("/event", proof);
      break;
    }
    await new Promise((resume) => setTimeout(resume, 100));
  }

  await control("downloads");
  await startDownloads(config.downloads, config.foreign);
  await post("/event", { kind: "downloads" });
}

// Downloads that nobody asked for, all at once: frames of this origin and of the other one
// navigated to answers that say "attachment", and <a download> links clicked by script, under
// names that are taken already, that climb out of the folder, hide the file or hold controls.
async function startDownloads(plan, foreign) {
  const box = document.getElementById("loads");
  for (const item of plan) {
    if (item.how !== "navigate") continue;
    const frame = document.createElement("iframe");
    const query = new URLSearchParams({ name: item.name, i: item.i, kind: item.kind });
    frame.src = (item.foreign ? foreign : "") + "/ulmareth/download?" + query;
    box.appendChild(frame);
  }
  // A click on a download link takes the place of the one before it if that has not become a
  // download yet; so one click at a time.
  for (const item of plan) {
    if (item.how !== "link") continue;
    const link = document.createElement("a");
    link.download = item.name;
    link.href = URL.createObjectURL(new Blob([item.body]));
    box.appendChild(link);
    link.click();
    await new Promise((resume) => setTimeout(resume, 250));
  }
}

window.addEventListener("load", () => {
  main().catch((error) => post("/report", { error: String(error), stack: String(error.stack) }));
});
