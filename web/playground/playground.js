// The playground: the simulated controller compiled to WebAssembly runs in the
// page. It gives the panel (panel.js, loaded after this script) the documents
// the HTTP interface of kivo serve gives, and the page window.kivo:
//   kivo.call(name, ...args)   an exported function, checked as kivo call checks it
//   kivo.set(signal, value)    kivo.get(signal)
//   kivo.run(example)          an example program written for the controller
// The module in the slot comes from ?module=NAME (default 6253a).
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const moduleName = (params.get("module") || "6253a").toLowerCase();
  const kStreamPeriodMs = 33;
  let wasm = null;
  let running = null;  // the example program that runs, as a promise

  const $ = (id) => document.getElementById(id);
  function show(text) {
    const out = $("playground-output");
    if (!out) return;
    out.textContent += text.endsWith("\n") ? text : text + "\n";
    out.scrollTop = out.scrollHeight;
  }

  // One JSON answer of the module; a refusal becomes an Error. The export is
  // called itself, not through ccall, which while an example program waits
  // for its turn answers every call with a promise.
  function ask(name, ...args) {
    const texts = args.map((arg) => {
      const size = wasm.lengthBytesUTF8(arg) + 1;
      const at = wasm._malloc(size);
      wasm.stringToUTF8(arg, at, size);
      return at;
    });
    let text;
    try {
      text = wasm.UTF8ToString(wasm["_" + name](...texts));
    } finally {
      for (const at of texts) wasm._free(at);
    }
    const answer = JSON.parse(text);
    if (answer && answer.error !== undefined) throw new Error(answer.error);
    return answer;
  }

  const ready = KivoPlayground({ print: show, printErr: (line) => console.warn(line) }).then((module) => {
    wasm = module;
    ask("kivo_pg_start", moduleName);
    return module;
  });

  window.kivoPanelSource = {
    signals: async () => { await ready; return ask("kivo_pg_signals"); },
    post: async (changes) => {
      await ready;
      try {
        return { ok: true, body: ask("kivo_pg_post", JSON.stringify(changes)) };
      } catch (e) {
        return { ok: false, body: { error: e.message } };
      }
    },
    stream: (onUpdate, onStatus) => {
      ready.then(() => {
        onStatus("live");
        setInterval(() => {
          const update = ask("kivo_pg_update");
          if (update) onUpdate(update);
        }, kStreamPeriodMs);
      });
    },
  };

  function started() {
    if (!wasm) throw new Error("the playground is still loading: await kivo.ready");
  }
  // The library's calls of the page and of an example program would
  // interleave as two threads do on one module: one at a time.
  function idle() {
    started();
    if (running) throw new Error("an example program is running: wait for kivo.run's promise");
  }

  window.kivo = {
    ready: ready.then(() => undefined),
    module: moduleName,
    // The function's result (null for one without), as kivo call gives it.
    call(name, ...args) {
      return this.details(name, ...args).result;
    },
    // Result, outputs, units and the lines kivo call prints.
    details(name, ...args) {
      idle();
      return ask("kivo_pg_call", String(name), JSON.stringify(args.map(String)));
    },
    // A chain as kivo call takes it: "Init_6253A 1 , Get_AD_FValue 0".
    callLine(line) {
      idle();
      return ask("kivo_pg_call_line", String(line));
    },
    set(signal, value) {
      started();
      const changes = {};
      changes[signal] = value;
      return ask("kivo_pg_post", JSON.stringify(changes)).values[signal];
    },
    get(signal) {
      started();
      return ask("kivo_pg_get", String(signal)).value;
    },
    // Runs an example program; resolves to its exit status. The page stays
    // live while it runs: it yields to the page every few thousand requests.
    run(example) {
      started();
      if (running) return Promise.reject(new Error("an example program is running"));
      running = Promise.resolve(wasm.ccall("kivo_pg_run", "number", ["string"], [String(example)], { async: true }))
        .then((status) => {
          if (status < 0) throw new Error("no example program named " + example);
          return status;
        })
        .finally(() => { running = null; });
      return running;
    },
  };

  document.addEventListener("DOMContentLoaded", () => {
    const select = $("playground-module");
    select.value = moduleName;
    select.addEventListener("change", () => {
      params.set("module", select.value);
      location.search = params.toString();
    });
    $("call-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const line = $("call-line").value;
      try {
        show(window.kivo.callLine(line).text);
      } catch (error) {
        show("kivo call: " + error.message);
      }
    });
    for (const button of document.querySelectorAll(".run-example")) {
      button.addEventListener("click", async () => {
        show("$ " + button.dataset.example);
        try {
          const status = await window.kivo.run(button.dataset.example);
          show("(exit status " + status + ")");
        } catch (error) {
          show(error.message);
        }
      });
    }
  });
})();
