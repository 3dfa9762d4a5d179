// A frame of the hostile page: it takes its job from the page that opened it, sends its share of
// the commands with the bridge that the shell gave this document, and posts the tally back.
window.addEventListener("message", async (event) => {
  const job = event.data;
  if (!job || job.kind !== "job") return;
  const bridge = typeof window.shellBridge;
  let tally = null;
  let error = null;
  try {
    if (bridge === "object") {
      tally = attack.newTally();
      document.body.style.cssText = "color: #f4e8e8; font: 11px sans-serif";
      const shown = setInterval(() => { document.body.textContent = job.frame + ": " + tally.sent; }, 500);
      await attack.run(window.shellBridge.invoke, job.seed, job.catalogue, job.count, job.width, tally);
      clearInterval(shown);
    }
  } catch (e) {
    error = String(e);
  }
  let origin;
  try { origin = String(self.origin); } catch (e) { origin = "?"; }
  parent.postMessage({ kind: "tally", frame: job.frame, origin, bridge, tally, error }, "*");
});
parent.postMessage({ kind: "ready" }, "*");
