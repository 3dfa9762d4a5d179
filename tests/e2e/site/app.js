// The end-to-end page: sends commands through the shell's bridge and reports what it got back
// to the test server, then waits for the test's instructions.
"use strict";

const post = (path, body) =>
  fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

// Whether a promise settles within `ms`, and how.
const settle = (promise, ms) =>
  new Promise((done) => {
    const timer = setTimeout(() => done({ state: "pending" }), ms);
    promise.then(
      (value) => { clearTimeout(timer); done({ state: "resolved", value }); },
      (error) => { clearTimeout(timer); done({ state: "rejected", value: error, type: typeof error }); },
    );
  });

const rect = (element) => {
  const r = element.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
};

const bridgeRequests = () =>
  performance.getEntriesByType("resource").map((e) => e.name).filter((n) => n.startsWith("ulm-bridge:"));

const invoke = (command, payload, options) => window.shellBridge.invoke(command, payload, options);

async function run() {
  const report = {};
  report.bridge = typeof window.shellBridge;
  report.invoke = typeof (window.shellBridge && window.shellBridge.invoke);
  report.invoke_source = String(window.shellBridge.invoke);
  report.bridge_keys = Object.getOwnPropertyNames(window.shellBridge);
  report.pattern = window.shellPattern;
  // Any global holding a text of the key's length could be the key.
  report.twenty_char_globals = Object.getOwnPropertyNames(window).filter((name) => {
    try { return typeof window[name] === "string" && window[name].length === 20; } catch (e) { return false; }
  });

  const names = await (await fetch("/commands.json")).json();
  report.commands = {};
  await Promise.all(names.map(async (name) => { report.commands[name] = await settle(invoke(name, {}), 10000); }));

  const fetchCommand = "plugin:channel-transport|fetch";
  report.channel = {
    numbered: await settle(invoke(fetchCommand, null, { headers: { "Channel-Id": "1" } }), 5000),
    largest: await settle(invoke(fetchCommand, null, { headers: { "Channel-Id": "4294967295" } }), 5000),
    no_header: await settle(invoke(fetchCommand, null), 5000),
    not_a_number: await settle(invoke(fetchCommand, null, { headers: { "Channel-Id": "one" } }), 5000),
  };
  report.near = {};
  for (const name of ["plugin:channel-transport|fetcH", "plugin:channel-transport|fetch ",
                      "plugin:channel-transport|fetc", "Plugin:channel-transport|fetch",
                      "plugin:channel-transport|fetch|"]) {
    report.near[name] = await settle(invoke(name, null, { headers: { "Channel-Id": "1" } }), 5000);
  }
  report.app_command = await settle(invoke("greet", { who: "page" }), 5000);
  // The Origin header cannot be set by a page; a try to claim the local origin changes nothing.
  report.forged_origin = await settle(invoke("greet", null, { headers: { Origin: "app://localhost" } }), 5000);

  // Requests that do not come through the bridge carry no key, or a wrong one: no answer. One
  // with a body is let go at once, so that the host does not keep the body.
  const raw = (headers, body) =>
    fetch("ulm-bridge://localhost/greet", { method: "POST", headers, body });
  const [wrong_key, no_key, right_length, with_body] = await Promise.all([
    settle(raw({ "Bridge-Key": "wrong" }), 3000),
    settle(raw({}), 3000),
    settle(raw({ "Bridge-Key": "0123456789abcdefghij" }), 3000),
    settle(raw({ "Bridge-Key": "wrong" }, "{}"), 3000),
  ]);
  report.raw = { wrong_key, no_key, right_length };
  report.raw_with_body = with_body;
  // A flood of such requests: the host holds only so many unanswered ones and lets the oldest go
  // (the engine then fails their loads), so the flood cannot make it hold memory without bound.
  const flood = await Promise.all(
    Array.from({ length: 200 }, () => settle(raw({ "Bridge-Key": "flood" }), 3000)));
  report.flood = {
    pending: flood.filter((r) => r.state === "pending").length,
    resolved: flood.filter((r) => r.state === "resolved").length,
    rejected_texts: [...new Set(flood.filter((r) => r.state === "rejected").map((r) => String(r.value)))],
  };

  report.rects = {
    drag: rect(document.getElementById("drag")),
    blank: rect(document.getElementById("blank")),
    opener: rect(document.getElementById("opener")),
    frames: [...document.querySelectorAll("iframe.asset")].map(rect),
  };
  report.device_pixel_ratio = window.devicePixelRatio;
  report.location = String(location.href);
  await post("/report", report);
  document.getElementById("status").textContent = "reported";
  poll();
}

// What the user does next is reported as it happens.
document.getElementById("drag").addEventListener("mousedown", (event) => {
  setTimeout(() => post("/event", { kind: "drag-mousedown", detail: event.detail, requests: bridgeRequests() }), 500);
});
document.getElementById("opener").addEventListener("click", () => {
  const opened = window.open("/ulmareth/popup.html", "_blank");
  post("/event", { kind: "window-open", returned: opened === null ? "null" : typeof opened });
});
document.getElementById("blank").addEventListener("click", () => {
  post("/event", { kind: "blank-click", location: String(location.href) });
});

async function poll() {
  for (;;) {
    const control = await (await fetch("/control")).json();
    if (control.action === "close") {
      await post("/event", { kind: "closing", location: String(location.href) });
      window.close();
      return;
    }
    if (control.action === "drag-probe") {
      // The page asks for the drag itself too: the answer shows what the drag script got.
      const answer = await settle(invoke("plugin:window|start_dragging"), 5000);
      const toggle = await settle(invoke("plugin:window|internal_toggle_maximize"), 5000);
      await post("/event", { kind: "drag-probe", answer, toggle, requests: bridgeRequests() });
    }
    await new Promise((resume) => setTimeout(resume, 200));
  }
}

window.addEventListener("load", run);
