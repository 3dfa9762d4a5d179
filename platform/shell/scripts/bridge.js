// The page-to-host bridge: window.shellBridge.invoke(command, payload, options) sends one command
// to the host and returns a promise that resolves with the host's answer or rejects with its
// error text. The invoke key is added here and nowhere else: it lives in this closure only, and
// every engine function the bridge needs is taken now, before any page script can replace it, so
// that no page code ever sees the request that carries the key.
(() => {
  "use strict";
  const key = "__INVOKE_KEY__";
  const endpoint = "ulm-bridge://localhost/invoke";
  // The host refuses a payload of more bytes than this. The engine copies a request's whole body
  // into the host before the host can look at it, so such a payload is not sent at all.
  const payloadLimit = __PAYLOAD_LIMIT__;

  const global = window;
  const fetchRequest = global.fetch;
  const apply = Reflect.apply;
  const createObject = Object.create;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const ownKeys = Object.keys;
  const toJson = JSON.stringify;
  const fromJson = JSON.parse;
  const encodeName = encodeURIComponent;
  const toText = String;
  const toLower = String.prototype.toLowerCase;
  const PromiseType = Promise;
  const then = PromiseType.prototype.then;
  const responseText = Response.prototype.text;
  const responseOk = Object.getOwnPropertyDescriptor(Response.prototype, "ok").get;
  const encoder = new TextEncoder();
  const encode = TextEncoder.prototype.encode;
  const byteLength = Object.getOwnPropertyDescriptor(
    Object.getPrototypeOf(Uint8Array.prototype), "byteLength").get;

  // The body's size in UTF-8: a UTF-16 unit takes one to three bytes, so only a body near the
  // limit is encoded to count them.
  const tooLarge = (body) =>
    body.length > payloadLimit ||
    (body.length * 3 > payloadLimit &&
      apply(byteLength, apply(encode, encoder, [body]), []) > payloadLimit);

  const invoke = (command, payload, options) =>
    new PromiseType((resolve, reject) => {
      // Objects without a prototype: the engine reads them without touching anything a page
      // could have put on Object.prototype.
      const headers = createObject(null);
      const extra = options != null ? options.headers : undefined;
      if (extra != null && typeof extra === "object") {
        const names = ownKeys(extra);
        for (let i = 0; i < names.length; i++) {
          const name = toText(names[i]);
          // The bridge sets these itself; a caller's copy would only spoil the request.
          const lower = apply(toLower, name, []);
          if (lower === "bridge-key" || lower === "bridge-command" || lower === "content-type") {
            continue;
          }
          headers[name] = toText(extra[name]);
        }
      }
      headers["Content-Type"] = "application/json";
      headers["Bridge-Key"] = key;
      // The name travels in a header: a path would lose "." and ".." to dot-segment removal.
      const name = toText(command);
      headers["Bridge-Command"] = encodeName(name);
      const body = toJson(payload === undefined ? null : payload);
      const init = createObject(null);
      init.method = "POST";
      init.headers = headers;
      init.body = body === undefined ? "null" : body;
      if (tooLarge(init.body)) {
        reject("Command " + name + " payload is larger than " + payloadLimit + " bytes");
        return;
      }
      const answer = (response) => {
        const ok = apply(responseOk, response, []);
        apply(then, apply(responseText, response, []), [
          (text) => {
            if (!ok) {
              reject(text);
              return;
            }
            try {
              resolve(text === "" ? null : fromJson(text));
            } catch (error) {
              reject(toText(error));
            }
          },
          (error) => reject(toText(error)),
        ]);
      };
      const request = apply(fetchRequest, global, [endpoint, init]);
      apply(then, request, [answer, (error) => reject(toText(error))]);
    });

  // A bound function shows no source text, so Function.prototype.toString gives nothing away.
  const bridge = freeze({ invoke: apply(Function.prototype.bind, invoke, [null]) });
  defineProperty(global, "shellBridge", {
    value: bridge,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
