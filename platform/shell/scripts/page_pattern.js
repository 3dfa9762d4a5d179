// Announces the page pattern the shell runs with, so that page code can tell how it is served.
(() => {
  "use strict";
  Object.defineProperty(window, "shellPattern", {
    value: Object.freeze(__PAGE_PATTERN__),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
