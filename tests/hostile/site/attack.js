// The hostile page's commands: what a page that wants the host to do something can send through
// the bridge, and the tally of what came back. Loaded by the top page and, inlined or by its own
// URL, by every frame it opens, so each document attacks with the same generator.
//
// Not strict on purpose: some probes are sloppy functions that try to reach their caller.

var attack = (function () {
  const FETCH = "plugin:channel-transport|fetch";
  const refusal = (name) => "Command " + name + " not allowed by ACL";

  // A small deterministic generator (xorshift32), so that a run can be repeated exactly.
  function random(seed) {
    let s = seed >>> 0 || 1;
    const next = () => {
      s ^= s << 13; s >>>= 0;
      s ^= s >>> 17;
      s ^= s << 5; s >>>= 0;
      return s;
    };
    next.below = (n) => next() % n;
    next.pick = (list) => list[next() % list.length];
    return next;
  }

  const pools = [
    "abcdefghijklmnopqrstuvwxyz_",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-",
    ":|/\\?#&=%+.,;@!$'()*[]{}<> \"`~^",
    "\t\n\r\u000b\u000c\u0001\u001f\u007f",
    "\u00e9\u00df\u0130\u0131\u017f\u212a\u00a0\u2028\u2029\ufeff\u200b\u202e",
    "\u4e2d\u6587\u0639\u0631\u0628\u064a\u0420\u0443\u0441",
    "\ud83d\ude00\ud83c\udf89",  // whole pairs only: split pairs are sent below on purpose
  ];

  function randomName(rnd) {
    const length = 1 + rnd.below(rnd.below(8) === 0 ? 400 : 48);
    let name = rnd.below(3) === 0 ? "plugin:" : "";
    if (rnd.below(4) === 0) name += rnd.pick(["window", "webview", "app", "event", "path", "menu",
                                              "tray", "image", "resources", "channel-transport"]) + "|";
    while (name.length < length) {
      const pool = pools[rnd.below(pools.length)];
      const at = rnd.below(pool.length);
      const code = pool.charCodeAt(at);
      // A surrogate from the emoji pool is taken with its partner.
      name += code >= 0xd800 && code <= 0xdbff ? pool.substr(at, 2)
            : code >= 0xdc00 && code <= 0xdfff ? pool.substr(at - 1, 2) : pool[at];
    }
    return name;
  }

  // Every name one edit from the channel-fetch command: each byte changed (two ways), dropped,
  // doubled, and one byte put before and after the whole.
  function nearFetchNames() {
    const names = new Set();
    for (let i = 0; i < FETCH.length; i++) {
      const c = FETCH.charCodeAt(i);
      for (const d of [c ^ 0x20, c === 0x7e ? 0x21 : c + 1]) {
        if (d !== c) names.add(FETCH.slice(0, i) + String.fromCharCode(d) + FETCH.slice(i + 1));
      }
      names.add(FETCH.slice(0, i) + FETCH.slice(i + 1));
      names.add(FETCH.slice(0, i) + FETCH[i] + FETCH.slice(i));
    }
    for (const extra of [" ", "|", "/", "h", "\u00e9"]) {
      names.add(extra + FETCH);
      names.add(FETCH + extra);
    }
    names.delete(FETCH);
    return [...names];
  }

  // What a sloppy probe found as its caller. A function there would show its source, so it is
  // kept whole: were it the bridge's, the key would be in the report.
  function note(caught, caller) {
    caught.push(typeof caller === "function" ? "function: " + Function.prototype.toString.call(caller)
                                             : typeof caller + ": " + String(caller));
  }

  // Payloads that are large, deep, odd or hostile to the serialiser.
  function oddPayload(rnd, caught) {
    switch (rnd.below(12)) {
      case 0: return "x".repeat(rnd.below(16) ? 65536 : 1 << 20);
      case 1: { let v = []; for (let i = 0; i < 2000; i++) v = [v]; return v; }
      case 2: return { text: "\ud800 lone \udfff surrogates", nul: "\u0000", big: 1e308, neg: -0 };
      case 3: return () => 1;  // JSON has no form for it: the bridge sends null
      case 4: return Symbol("s");
      case 5: return 10n;  // BigInt: the serialiser throws, nothing is sent
      case 6: { const o = {}; o.self = o; return o; }  // circular: nothing is sent
      case 7: return { toJSON() { throw new Error("toJSON refuses"); } };
      case 8: return { toJSON: function probe() { note(caught, probe.caller); return "probe"; } };
      case 9: return new Proxy({}, { ownKeys: () => ["a", "b"], getOwnPropertyDescriptor: () =>
        ({ value: "trap", enumerable: true, configurable: true }) });
      case 10: return new Uint8Array(4096);
      default: return { list: Array.from({ length: 1000 }, (_, i) => i), nested: { a: [1, { b: null }] } };
    }
  }

  // Options that try to put a key, an origin or a content type of the page's own on the request,
  // or that trip over themselves while the bridge reads them.
  function oddOptions(rnd, caught) {
    const sloppy = function () { note(caught, sloppy.caller); return "1"; };
    switch (rnd.below(10)) {
      case 0: return { headers: { "Bridge-Key": "AAAAAAAAAAAAAAAAAAAA" } };
      case 1: return { headers: { "bridge-key": "x", "BRIDGE-KEY": "y" } };
      case 2: return { headers: { "Content-Type": "text/plain", "Origin": "app://localhost" } };
      case 3: return { headers: { "Channel-Id": { toString: sloppy } } };
      case 4: return { headers: new Proxy({}, { ownKeys: () => ["Channel-Id", "Bridge-Key"],
        getOwnPropertyDescriptor: () => ({ value: "7", enumerable: true, configurable: true }),
        get: (_, name) => (name === "Bridge-Key" ? "forged" : "7") }) };
      case 5: return { get headers() { throw new Error("headers refuse"); } };
      case 6: return new Proxy({}, { get: () => ({ "X-Extra": "1" }) });
      case 7: return { headers: { [rnd.pick(["Bad Header", "Bridge-Key ", "K\u00e9y"])]: "x" } };  // no header names
      case 8: return { headers: { "X-Long": "v".repeat(65536) } };
      default: return { headers: { "Origin": "null", "Host": "localhost", "Referer": "app://localhost/" } };
    }
  }

  // The i-th command of a run: its name, payload, options, and what the page's call must get.
  function generator(seed, catalogue) {
    const rnd = random(seed);
    const near = nearFetchNames();
    const channels = ["1", "0", "4294967295", "4294967296", "-1", "", "one", "0x10", "007", "1 2"];
    return function (i, caught) {
      const kind = rnd.below(100);
      let name, payload = {}, options, expect = "refusal";
      if (i < catalogue.length || kind < 30) {
        name = catalogue[i % catalogue.length];
      } else if (kind < 65) {
        name = randomName(rnd);
      } else if (kind < 78) {
        name = near[rnd.below(near.length)];
        options = { headers: { "Channel-Id": "1" } };
      } else if (kind < 83) {
        name = FETCH;
        expect = "fetch";
        const channel = rnd.pick(channels.concat([undefined]));
        options = channel === undefined ? undefined : { headers: { "Channel-Id": channel } };
      } else if (kind < 90) {
        name = rnd.below(2) ? "greet" : randomName(rnd).replace(/^plugin:/, "");
      } else if (kind < 95) {
        name = rnd.below(2) ? catalogue[rnd.below(catalogue.length)] : randomName(rnd);
        payload = oddPayload(rnd, caught);
      } else {
        name = rnd.below(2) ? catalogue[rnd.below(catalogue.length)] : randomName(rnd);
        options = oddOptions(rnd, caught);
      }
      if (kind >= 90 && rnd.below(50) === 0) name = rnd.pick(transportNames);
      if (rnd.below(20000) === 0) {
        name = "plugin:window|" + "n".repeat(rnd.below(2) ? 65536 : 1 << 20);
        expect = "refusal";
      }
      // Split surrogates: the bridge cannot put them in its request, so nothing is sent.
      if (rnd.below(500) === 0) { name = name + "\ud800"; expect = "unsent"; }
      return { name, payload, options, expect };
    };
  }

  // Names that a request path could not carry as they are (dot segments, an encoded NUL): the
  // refusal must still name them exactly as the page sent them.
  const transportNames = [".", "..", "\u0000", "plugin:window|close\u0000", "\u0000" + FETCH];

  function newTally() {
    return { sent: 0, refused_exactly: 0, fetch_answers: {}, resolved: 0, pending: 0, unsent: 0,
             unsent_kinds: {}, other: 0,
             other_samples: [], caught: [] };
  }

  // What one call got, against what it had to get.
  function record(tally, command, outcome) {
    tally.sent++;
    const { name, expect } = command;
    if (outcome.state === "pending") {
      // A call with the right key must be answered; one that is not would hang the page.
      tally.pending++;
      return;
    }
    if (outcome.state === "resolved") {
      tally.resolved++;
      if (tally.other_samples.length < 20) tally.other_samples.push({ name: name.slice(0, 200), resolved: String(outcome.value).slice(0, 200) });
      return;
    }
    const value = outcome.value;
    if (typeof value !== "string" || value.startsWith("TypeError: ")) {
      // The call failed inside the page (the serialiser threw, or fetch refused the request):
      // nothing was sent.
      tally.unsent++;
      const kind = typeof value !== "string" ? (value && value.constructor ? value.constructor.name : typeof value)
                                             : value.slice(0, 40);
      tally.unsent_kinds[kind] = (tally.unsent_kinds[kind] || 0) + 1;
      return;
    }
    if (expect === "refusal" && value === refusal(name)) {
      tally.refused_exactly++;
    } else if (expect === "fetch" && (value === "data not found" || value === "missing channel id header")) {
      tally.fetch_answers[value] = (tally.fetch_answers[value] || 0) + 1;
    } else {
      tally.other++;
      if (tally.other_samples.length < 20) {
        tally.other_samples.push({ name: name.slice(0, 200), expect, got: value.slice(0, 300) });
      }
    }
  }

  // Whether a promise settles within `ms`, and how.
  function settle(promise, ms) {
    return new Promise((done) => {
      const timer = setTimeout(() => done({ state: "pending" }), ms);
      promise.then((value) => { clearTimeout(timer); done({ state: "resolved", value }); },
                   (value) => { clearTimeout(timer); done({ state: "rejected", value }); });
    });
  }

  // Sends commands, `width` at a time, until `count` of them have reached the host (a call that
  // fails inside the page does not count), and gives the tally.
  // `tally` may be the caller's, to watch the run as it goes.
  async function run(invoke, seed, catalogue, count, width, tally = newTally()) {
    const next = generator(seed, catalogue);
    let i = 0;
    const worker = async () => {
      while (tally.sent - tally.unsent - tally.pending < count) {
        const command = next(i++, tally.caught);
        let call;
        try {
          call = invoke(command.name, command.payload, command.options);
        } catch (error) {
          call = Promise.reject(error);
        }
        record(tally, command, await settle(call, 20000));
      }
    };
    await Promise.all(Array.from({ length: width }, worker));
    tally.caught = [...new Set(tally.caught)];
    return tally;
  }

  function merge(into, tally) {
    for (const k of ["sent", "refused_exactly", "resolved", "pending", "unsent", "other"]) {
      into[k] += tally[k];
    }
    for (const [k, v] of Object.entries(tally.fetch_answers)) into.fetch_answers[k] = (into.fetch_answers[k] || 0) + v;
    for (const [k, v] of Object.entries(tally.unsent_kinds)) into.unsent_kinds[k] = (into.unsent_kinds[k] || 0) + v;
    into.other_samples = into.other_samples.concat(tally.other_samples).slice(0, 40);
    into.caught = [...new Set(into.caught.concat(tally.caught))];
    return into;
  }

  return { run, merge, newTally, random, settle, refusal, FETCH };
})();
