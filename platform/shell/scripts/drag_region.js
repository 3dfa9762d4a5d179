// Elements marked data-drag-region move the window: a press of the left button asks the host to
// start dragging, a double click to toggle maximizing. The host decides; a refusal changes nothing.
(() => {
  "use strict";
  const bridge = window.shellBridge;
  if (bridge === undefined) return;
  const invoke = bridge.invoke;
  const ignore = () => {};
  document.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (target === null || typeof target.hasAttribute !== "function") return;
      if (!target.hasAttribute("data-drag-region")) return;
      const command =
        event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
      invoke(command).then(ignore, ignore);
    },
    true,
  );
})();
