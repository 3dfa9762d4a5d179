// The storage page: keeps cookies, localStorage keys and IndexedDB records as the test tells it
// to, and reports what it wrote and what it finds, so the test can tell what a restart kept.
"use strict";

const post = (path, body) =>
  fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

const openDatabase = () =>
  new Promise((done, fail) => {
    const request = indexedDB.open("e2e", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("records");
    request.onsuccess = () => done(request.result);
    request.onerror = () => fail(request.error);
  });

// One record per transaction: a record counts as committed only once its transaction completes.
const putRecord = (db, key, value) =>
  new Promise((done) => {
    let tx;
    try {
      tx = db.transaction("records", "readwrite");
      tx.objectStore("records").put(value, key);
    } catch (error) {
      done(String(error));
      return;
    }
    tx.oncomplete = () => done(null);
    tx.onabort = () => done(String(tx.error || "aborted"));
  });

const allRecordKeys = (db) =>
  new Promise((done, fail) => {
    const request = db.transaction("records", "readonly").objectStore("records").getAllKeys();
    request.onsuccess = () => done(request.result);
    request.onerror = () => fail(request.error);
  });

function setCookies(token) {
  document.cookie = `kept=${token}; expires=Thu, 01 Jan 2037 00:00:00 GMT; Secure; SameSite=Lax; path=/`;
  document.cookie = `session=${token}; Secure; SameSite=Lax; path=/`;
  return post("/event", { kind: "cookies", cookie: document.cookie });
}

// Writes for `seconds`, one localStorage key and one IndexedDB record at a time, and reports
// every key that setItem accepted and every record whose transaction completed.
async function write(prefix, seconds) {
  const db = await openDatabase();
  const accepted = [];
  const committed = [];
  const refused = [];
  const aborted = [];
  const pad = "x".repeat(200);
  const end = performance.now() + seconds * 1000;
  for (let i = 0; performance.now() < end; i++) {
    const key = `${prefix}-${i}`;
    try {
      localStorage.setItem(key, pad);
      accepted.push(key);
    } catch (error) {
      refused.push(String(error));
    }
    const failure = await putRecord(db, key, { key, pad });
    if (failure === null) committed.push(key);
    else aborted.push(failure);
  }
  db.close();
  return post("/event", { kind: "written", prefix, accepted, committed, refused, aborted });
}

async function read() {
  const db = await openDatabase();
  const records = await allRecordKeys(db);
  db.close();
  return post("/event", { kind: "read", keys: Object.keys(localStorage), records, cookie: document.cookie });
}

async function poll() {
  // A page that has written once leaves the next copy's instruction alone: it is there for a
  // second copy of the program, should one ever show this page.
  let wrote = false;
  for (;;) {
    const { action } = await (await fetch("/control")).json();
    if (action.cookies) await setCookies(action.cookies);
    if (action.write || (action.write_if_fresh && !wrote)) {
      wrote = true;
      await write(action.write || action.write_if_fresh, action.seconds);
    }
    if (action === "read") await read();
    await new Promise((resume) => setTimeout(resume, 100));
  }
}

window.addEventListener("load", async () => {
  await post("/report", { cookie: document.cookie, location: String(location.href) });
  document.getElementById("status").textContent = "ready";
  poll();
});
