// The front panel of the simulated controller. It reads the signal table from
// GET /api/signals, builds one view per part of the hardware, follows
// /api/stream (Server-Sent Events) and sends changes with POST /api/signals;
// in the playground the same documents come from the simulator in the page.
// Every control and value carries data-signal="NAME" with its signal's name.
"use strict";

(function () {
  const signals = new Map();   // name -> {meta, value}
  const bound = new Map();     // name -> [update(value)]
  const strips = [];           // strip charts, fed with every update
  let readOnly = false;
  let token = "";
  let xyPlot = null;
  const path = { xs: [], ys: [] };
  let tracePaused = false;
  const kStripSamples = 600;
  const kTraceLines = 200;

  const $ = (id) => document.getElementById(id);

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === "class") node.className = value;
      else if (key === "text") node.textContent = value;
      else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value === true ? "" : value);
    }
    for (const child of children) if (child) node.append(child);
    return node;
  }

  function has(name) {
    const s = signals.get(name);
    return s !== undefined && s.value !== null;
  }

  function value(name) {
    const s = signals.get(name);
    return s ? s.value : null;
  }

  function format(name, v) {
    if (v === null || v === undefined) return "–";
    const meta = signals.get(name)?.meta;
    if (!meta) return String(v);
    let text;
    if (meta.type === "float") text = Number(v).toFixed(Math.abs(v) >= 1000 ? 1 : 3);
    else text = String(Math.round(v));
    return meta.unit ? text + " " + meta.unit : text;
  }

  // Registers an update for every later value of `name`.
  function bind(name, update) {
    if (!bound.has(name)) bound.set(name, []);
    bound.get(name).push(update);
    if (signals.has(name)) update(value(name));
  }

  function textOf(name, attrs, show) {
    const node = el("span", Object.assign({ class: "value", "data-signal": name }, attrs || {}));
    bind(name, (v) => { node.textContent = (show || format.bind(null, name))(v); });
    return node;
  }

  // A register's value in hex, `digits` wide (0x5a as 0x5A).
  function hex(digits) {
    return (v) => v === null || v === undefined ? "–" : "0x" + (v >>> 0).toString(16).toUpperCase().padStart(digits, "0");
  }

  function lamp(name, label) {
    const node = el("span", { class: "lamp", "data-signal": name, title: name, role: "img" },
      el("span", { class: "lamp-label", text: label }));
    bind(name, (v) => {
      node.classList.toggle("on", v !== null && v !== 0);
      node.setAttribute("aria-label", name + (v ? " on" : " off"));
    });
    return node;
  }

  // A switch that the user clicks: it sets its signal to 1 or 0.
  function toggle(name, label) {
    const node = el("button", {
      type: "button", class: "switch", "data-signal": name, title: name, "aria-pressed": "false",
      disabled: readOnly, onclick: () => sendChanges({ [name]: value(name) ? 0 : 1 }),
    }, label);
    bind(name, (v) => {
      node.classList.toggle("on", !!v);
      node.setAttribute("aria-pressed", v ? "true" : "false");
    });
    return node;
  }

  // A number field: Enter or leaving the field sends the value.
  function field(name) {
    const meta = signals.get(name).meta;
    const node = el("input", {
      type: "text", inputmode: "decimal", class: "field", "data-signal": name, title: name,
      "aria-label": name, readonly: readOnly || meta.read_only,
    });
    const text = (v) => (v === null ? "" : meta.type === "float" ? String(Number(v.toPrecision(6))) : String(v));
    const over = el("span", { class: "over-range", text: "over range", hidden: true,
      title: name + " is outside " + meta.minimum + "…" + meta.maximum + " " + meta.unit });
    const show = (v) => {
      if (document.activeElement !== node) node.value = text(v);
      // A value the input cannot take (a voltage beyond what its current range reads) is marked.
      const outside = v !== null && (v < meta.minimum || v > meta.maximum);
      node.classList.toggle("outside", outside);
      node.dataset.overRange = String(outside);
      over.hidden = !outside;
    };
    node.addEventListener("change", () => {
      const typed = node.value.trim();
      const number = Number(typed);
      if (typed === "") {  // emptied: nothing asked for
        node.value = text(value(name));
        return;
      }
      if (!Number.isFinite(number)) {
        showMessage(name + ": '" + typed + "' is not a number; nothing was changed", true);
        node.value = text(value(name));
        return;
      }
      sendChanges({ [name]: number }).then((ok) => { if (!ok) node.value = text(value(name)); });
    });
    node.addEventListener("keydown", (e) => { if (e.key === "Enter") node.blur(); });
    bind(name, show);
    return el("span", { class: "field-unit" }, node, meta.unit ? el("span", { class: "unit", text: meta.unit }) : null, over);
  }

  // A slider over the signal's range; while it is dragged the newest position
  // is sent as soon as the previous change was answered.
  function slider(name) {
    const meta = signals.get(name).meta;
    const node = el("input", {
      type: "range", class: "slider", "data-signal": name, title: name, "aria-label": name,
      min: meta.minimum, max: meta.maximum, step: meta.type === "float" ? "0.01" : "1", disabled: readOnly,
    });
    let dragging = false;
    let inFlight = false;
    let queued = null;
    const push = () => {
      if (inFlight || queued === null) return;
      const v = queued;
      queued = null;
      inFlight = true;
      sendChanges({ [name]: v }).then((ok) => {
        inFlight = false;
        if (!ok && queued === null) node.value = value(name);
        push();
      });
    };
    node.addEventListener("input", () => { queued = Number(node.value); push(); });
    node.addEventListener("pointerdown", () => { dragging = true; });
    window.addEventListener("pointerup", () => { dragging = false; });
    bind(name, (v) => { if (!dragging && queued === null && !inFlight && v !== null) node.value = v; });
    return node;
  }

  // A strip chart of some signals over virtual time.
  function stripChart(title, names, unit) {
    const meta = signals.get(names[0])?.meta;
    const box = el("div", { class: "chart", "data-chart": title });
    const rate = el("p", { class: "hint sample-rate", text: "" });
    const data = [[], ...names.map(() => [])];
    const colours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"];
    const plot = new uPlot({
      width: 560, height: 200, title,
      scales: { x: { time: false }, y: { range: meta ? [meta.minimum, meta.maximum] : undefined } },
      axes: [{ label: "virtual time (s)" }, { label: unit }],
      series: [{ label: "t (s)" }, ...names.map((n, i) => ({ label: n, stroke: colours[i % colours.length], width: 1.5, points: { show: false } }))],
      legend: { live: false },
    }, data, box);
    box.append(rate);
    strips.push({
      rate,
      sample(timeUs) {
        data[0].push(timeUs / 1e6);
        names.forEach((n, i) => data[i + 1].push(value(n)));
        if (data[0].length > kStripSamples) data.forEach((d) => d.shift());
        plot.setData(data);
      },
    });
    return box;
  }

  function card(id, title, ...children) {
    return el("section", { id, class: "card" }, el("h2", { text: title }), ...children);
  }

  function indices(pattern) {
    // Channel numbers of the signals named like "ai.{n}" + suffix.
    const [prefix, suffix] = pattern.split("{n}");
    const found = [];
    for (const name of signals.keys()) {
      if (!name.startsWith(prefix) || !name.endsWith(suffix)) continue;
      const middle = name.slice(prefix.length, name.length - suffix.length);
      if (/^\d+$/.test(middle) && has(name)) found.push(Number(middle));
    }
    return found.sort((a, b) => a - b);
  }

  const shown = new Set();  // names that have a view of their own
  function claim(...names) { for (const n of names) shown.add(n); }

  function digitalView() {
    const inputs = indices("di.{n}");
    const outputs = indices("do.{n}");
    if (!inputs.length && !outputs.length) return null;
    claim(...inputs.map((i) => "di." + i), ...outputs.map((i) => "do." + i));
    return card("digital", "Digital I/O module",
      el("h3", { text: "Inputs (click to switch)" }),
      el("div", { class: "switches" }, ...inputs.map((i) => toggle("di." + i, String(i)))),
      el("h3", { text: "Outputs" }),
      el("div", { class: "lamps" }, ...outputs.map((i) => lamp("do." + i, String(i)))));
  }

  function analogInputView() {
    const channels = indices("ai.{n}");
    if (!channels.length) return null;
    const withCode = has("ai." + channels[0] + ".code");
    const withCurrent = has("ai." + channels[0] + ".ma");
    const rows = channels.map((i) => {
      const name = "ai." + i;
      claim(name, name + ".ma", name + ".code");
      return el("tr", {},
        el("th", { text: "input " + i }),
        el("td", {}, slider(name)),
        el("td", {}, field(name)),
        withCurrent ? el("td", {}, field(name + ".ma")) : null,
        withCode ? el("td", {}, textOf(name + ".code")) : null);
    });
    if (has("ai.led")) claim("ai.led");
    return card("analog-input", "Analog input module 6253A",
      el("table", { class: "channels" },
        el("thead", {}, el("tr", {}, el("th", {}), el("th", { text: "volts applied (drag)" }), el("th", { text: "volts (type, Enter)" }),
          withCurrent ? el("th", { text: "or current through the shunt" }) : null, withCode ? el("th", { text: "last code" }) : null)),
        el("tbody", {}, ...rows)),
      has("ai.led") ? el("p", {}, "module LEDs: ", textOf("ai.led")) : null,
      stripChart("Analog inputs", channels.map((i) => "ai." + i), "V"));
  }

  function analogOutputView() {
    const channels = indices("ao.{n}.volts");
    if (!channels.length) return null;
    const rows = channels.map((i) => {
      claim("ao." + i + ".volts", "ao." + i + ".ma", "ao." + i + ".code");
      return el("tr", {}, el("th", { text: "output " + i }),
        el("td", {}, textOf("ao." + i + ".volts")), el("td", {}, textOf("ao." + i + ".ma")),
        el("td", {}, has("ao." + i + ".code") ? textOf("ao." + i + ".code") : null));
    });
    return card("analog-output", "Analog output module 6361",
      el("table", { class: "channels" },
        el("thead", {}, el("tr", {}, el("th", {}), el("th", { text: "volts" }), el("th", { text: "current" }),
          el("th", { text: "code" }))),
        el("tbody", {}, ...rows)),
      stripChart("Analog outputs (V)", channels.map((i) => "ao." + i + ".volts"), "V"),
      stripChart("Analog outputs (mA)", channels.map((i) => "ao." + i + ".ma"), "mA"));
  }

  // Counting edges per second of virtual time over the last half second or more.
  function measuredRate(edgesName) {
    const node = el("span", { class: "value", "data-measures": edgesName, text: "–" });
    const history = [];
    strips.push({
      sample(timeUs) {
        const edges = value(edgesName);
        if (edges === null) return;
        history.push([timeUs, edges]);
        while (history.length > 2 && timeUs - history[1][0] >= 500000) history.shift();
        const [t0, e0] = history[0];
        if (timeUs - t0 >= 100000) node.textContent = ((edges - e0) * 1e6 / (timeUs - t0)).toFixed(1) + " Hz";
      },
    });
    return node;
  }

  function counterView() {
    const channels = indices("cnt.{n}.hz");
    if (!channels.length) return null;
    const cell = (name, make) => { claim(name); return el("td", {}, has(name) ? make(name) : null); };
    const rows = channels.map((i) => el("tr", {}, el("th", { text: "channel " + i }),
      cell("cnt." + i + ".hz", field), cell("cnt." + i + ".count", textOf), cell("cnt." + i + ".edges", textOf),
      el("td", {}, measuredRate("cnt." + i + ".edges")), cell("cnt." + i + ".input", (n) => toggle(n, "input"))));
    const extra = [];
    if (has("cnt.xor")) { claim("cnt.xor"); extra.push(el("p", {}, "XOR register: ", textOf("cnt.xor", {}, hex(2)))); }
    return card("counter", "Counter/frequency module 6472",
      el("table", { class: "channels" },
        el("thead", {}, el("tr", {}, el("th", {}), el("th", { text: "pulse source" }), el("th", { text: "count" }),
          el("th", { text: "edges" }), el("th", { text: "edges per second" }), el("th", { text: "input level" }))),
        el("tbody", {}, ...rows)), ...extra);
  }

  function encoderView() {
    const axes = indices("enc.{n}.position");
    if (!axes.length) return null;
    const cell = (name, make) => { claim(name); return el("td", {}, has(name) ? make(name) : null); };
    const rows = axes.map((i) => el("tr", {}, el("th", { text: "axis " + i }),
      cell("enc." + i + ".position", field), cell("enc." + i + ".speed", field),
      cell("enc." + i + ".count", textOf), cell("enc." + i + ".index", (n) => toggle(n, "index"))));
    return card("encoder", "Encoder module 6535",
      el("table", { class: "channels" },
        el("thead", {}, el("tr", {}, el("th", {}), el("th", { text: "position" }), el("th", { text: "speed" }),
          el("th", { text: "counter" }), el("th", { text: "index" }))),
        el("tbody", {}, ...rows)));
  }

  // Draws the path as one polyline, in the order the card went.
  function polyline(u, seriesIdx) {
    const [xs, ys] = u.data[seriesIdx];
    const stroke = new Path2D();
    for (let i = 0; i < xs.length; i++) {
      const px = u.valToPos(xs[i], "x", true), py = u.valToPos(ys[i], "y", true);
      if (i === 0) stroke.moveTo(px, py); else stroke.lineTo(px, py);
    }
    return { stroke, fill: null, clip: null, band: null, gaps: null, flags: 0 };
  }

  function motionView() {
    if (!has("motion.x.position")) return null;
    const axis = (a) => {
      const p = "motion." + a + ".";
      claim(p + "position", p + "moving", p + "limit_plus", p + "limit_minus", p + "origin");
      return el("tr", {}, el("th", { text: a.toUpperCase() }), el("td", {}, textOf(p + "position")),
        el("td", {}, has(p + "moving") ? lamp(p + "moving", "") : null),
        el("td", {}, toggle(p + "limit_plus", "limit +"), toggle(p + "limit_minus", "limit −"), toggle(p + "origin", "origin")));
    };
    const box = el("div", { class: "chart xy", id: "motion-path", "data-chart": "path" });
    const end = el("p", { id: "path-end", class: "hint", text: "no path yet" });
    const clear = el("button", { id: "path-clear", type: "button", text: "Clear path",
      title: "forget the path drawn so far; the next points start a new one" });
    clear.addEventListener("click", () => { path.xs = []; path.ys = []; redrawPath(); });
    const legend = el("p", { class: "hint path-legend" },
      el("span", { class: "marker start" }), " start ", el("span", { class: "marker end" }), " end of the path ",
      el("span", { class: "marker now" }), " the card now");
    const frames = ["good", "bad", "repeated", "overflowed", "rejected"].filter((f) => has("motion.frames." + f));
    frames.forEach((f) => claim("motion.frames." + f));
    claim("motion.queued");
    const view = card("motion", "Motion control module 6546",
      el("div", { class: "motion-grid" },
        el("div", {}, box, legend, end, clear),
        el("div", {},
          el("table", { class: "channels" },
            el("thead", {}, el("tr", {}, el("th", { text: "axis" }), el("th", { text: "position" }), el("th", { text: "moving" }),
              el("th", { text: "switches (click)" }))),
            el("tbody", {}, axis("x"), axis("y"))),
          el("dl", { class: "values" },
            el("div", {}, el("dt", { text: "queue depth" }), el("dd", {}, textOf("motion.queued"))),
            ...frames.map((f) => el("div", {}, el("dt", { text: "frames " + f }), el("dd", {}, textOf("motion.frames." + f))))))));
    requestAnimationFrame(() => {
      xyPlot = new uPlot({
        mode: 2, width: 440, height: 440, title: "X/Y path of the card",
        scales: { x: { time: false, range: () => squareRange(path.xs, path.ys) },
          y: { range: () => squareRange(path.ys, path.xs) } },
        axes: [{ label: "X (pulses)" }, { label: "Y (pulses)" }],
        legend: { show: false },
        cursor: { show: false },
        series: [{}, { label: "path", stroke: "#1f77b4", width: 2, paths: polyline, points: { show: false } }],
        hooks: { draw: [drawMarkers] },
      }, [null, [[], []]], box);
      redrawPath();
    });
    return view;
  }

  // The path's start (filled green), its end (open blue ring) and where the
  // card is now (red), drawn over the path.
  function drawMarkers(u) {
    const n = path.xs.length;
    const x = value("motion.x.position"), y = value("motion.y.position");
    const marks = [];
    if (n) marks.push([path.xs[0], path.ys[0], "#2ca02c", true, 6], [path.xs[n - 1], path.ys[n - 1], "#1f77b4", false, 7]);
    if (x !== null && y !== null) marks.push([x, y, "#d62728", true, 4]);
    const ctx = u.ctx;
    ctx.save();
    ctx.lineWidth = 2 * devicePixelRatio;
    for (const [mx, my, colour, filled, radius] of marks) {
      ctx.beginPath();
      ctx.arc(u.valToPos(mx, "x", true), u.valToPos(my, "y", true), radius * devicePixelRatio, 0, 2 * Math.PI);
      if (filled) { ctx.fillStyle = colour; ctx.fill(); } else { ctx.strokeStyle = colour; ctx.stroke(); }
    }
    ctx.restore();
  }

  // Both axes get the same span, so that a circle looks round.
  function squareRange(own, other) {
    const span = (v) => {
      let lo = Infinity, hi = -Infinity;
      for (const x of v) { if (x < lo) lo = x; if (x > hi) hi = x; }
      return v.length ? [lo, hi] : [0, 0];
    };
    const [lo, hi] = span(own);
    const [olo, ohi] = span(other);
    const half = Math.max(hi - lo, ohi - olo, 100) * 0.55;
    const mid = (lo + hi) / 2;
    return [mid - half, mid + half];
  }

  let pathDirty = false;
  function redrawPath() {
    const n = path.xs.length;
    const endNode = $("path-end");
    if (endNode) {
      endNode.textContent = n ? "end point X " + path.xs[n - 1] + ", Y " + path.ys[n - 1] + " (" + n + " points)" : "no path yet";
      endNode.dataset.points = String(n);
      if (n) { endNode.dataset.x = String(path.xs[n - 1]); endNode.dataset.y = String(path.ys[n - 1]); }
    }
    if (!xyPlot) return;
    xyPlot.setData([null, [path.xs, path.ys]]);
  }

  function boardView() {
    claim("led", "board.serial", "board.kernel_version", "clock.us");
    // The watchdogs' states in words; a signal the board does not have shows a dash.
    const words = {
      "board.watchdog.event": ["clear", "set"],
      "board.watchdog.board.armed": ["off", "armed"],
      "board.watchdog.os.armed": ["off", "armed"],
    };
    for (const node of document.querySelectorAll("#board dd[data-signal]")) {
      const name = node.dataset.signal;
      claim(name);
      bind(name, (v) => { node.textContent = words[name] && v !== null ? words[name][v ? 1 : 0] : format(name, v); });
    }
    bind("clock.us", (v) => { $("virtual-time").textContent = v === null ? "–" : (v / 1e6).toFixed(6) + " s"; });
  }

  function showLed(pattern, width) {
    const box = $("led-lamps");
    const count = width === 32 ? 32 : 16;
    if (box.children.length !== count) {
      box.replaceChildren();
      for (let i = count - 1; i >= 0; i--) box.append(el("span", { class: "lamp small", "data-signal": "led", "data-bit": i, title: "led bit " + i }));
    }
    for (const node of box.children) node.classList.toggle("on", pattern !== null && ((pattern >>> Number(node.dataset.bit)) & 1) === 1);
    $("led-pattern").textContent = width ? count + " lamps, pattern 0x" + (pattern >>> 0).toString(16) : "nothing shown yet";
  }

  function otherView() {
    const rows = [];
    for (const [name, s] of signals) {
      if (shown.has(name) || s.value === null || name.startsWith("board.eeprom.")) continue;
      const m = s.meta;
      rows.push(el("tr", {}, el("td", { text: name }),
        el("td", {}, m.read_only ? textOf(name) : field(name)), el("td", { text: m.unit }),
        el("td", { text: m.minimum + " … " + m.maximum }), el("td", { text: m.description })));
    }
    if (!rows.length) return;
    $("other-signal-rows").replaceChildren(...rows);
    $("other-signals").hidden = false;
  }

  function showBoard(board) {
    const id = board.identification;
    $("slot-module").textContent = board.module === "empty" ? "empty" :
      (board.display_name || board.module) + (id !== undefined && id !== null ? " (identification byte " + id + ")" : "");
    $("board-mac").textContent = board.mac || "–";
    ledWidth = board.led_width;
    showLed(value("led"), ledWidth);
  }
  let ledWidth = 0;

  let messageTimer = null;
  function showMessage(text, refused) {
    const box = $("message");
    box.textContent = text;
    box.className = refused ? "refused" : "done";
    box.hidden = false;
    clearTimeout(messageTimer);
    if (!refused) messageTimer = setTimeout(() => { box.hidden = true; }, 2000);
  }

  // Where the panel's documents come from: the HTTP interface of kivo serve,
  // or a simulator in the page itself, which sets window.kivoPanelSource
  // before this script runs. Either gives the same documents: the signal
  // list, a change's answer and the stream's updates.
  function httpSource() {
    return {
      signals: async () => (await fetch("/api/signals")).json(),
      post: async (changes) => {
        const headers = { "Content-Type": "application/json" };
        if (token) headers.Authorization = "Bearer " + token;
        const reply = await fetch("/api/signals", { method: "POST", headers, body: JSON.stringify(changes) });
        return { ok: reply.ok, body: await reply.json() };
      },
      stream: (onUpdate, onStatus) => {
        const events = new EventSource("/api/stream");
        events.addEventListener("open", () => onStatus("live"));
        events.addEventListener("error", () => onStatus("lost"));
        events.addEventListener("update", (e) => onUpdate(JSON.parse(e.data)));
      },
    };
  }
  const source = window.kivoPanelSource || httpSource();

  // Sends changes; resolves to true when the simulator took them.
  async function sendChanges(changes) {
    try {
      const { ok, body } = await source.post(changes);
      if (!ok) {
        showMessage("Refused: " + body.error, true);
        return false;
      }
      for (const [name, v] of Object.entries(body.values || {})) setValue(name, v);
      $("message").hidden = true;
      return true;
    } catch (e) {
      showMessage("The panel's server does not answer: " + e.message, true);
      return false;
    }
  }

  function setValue(name, v) {
    const s = signals.get(name);
    if (!s) return;
    s.value = v;
    for (const update of bound.get(name) || []) update(v);
    if (name === "led") showLed(v, ledWidth);
  }

  function addTrace(lines) {
    if (tracePaused) return;
    const list = $("trace-lines");
    for (const [timeUs, text] of lines) {
      list.append(el("li", {}, el("span", { class: "time", text: (timeUs / 1e6).toFixed(6) }), " ", text));
    }
    while (list.children.length > kTraceLines) list.firstChild.remove();
    list.scrollTop = list.scrollHeight;
  }

  let updates = 0;
  function applyUpdate(update) {
    updates++;
    document.body.dataset.updates = String(updates);
    if (update.board) showBoard(update.board);
    for (const [name, v] of Object.entries(update.values || {})) setValue(name, v);
    $("requests-per-second").textContent = update.requests_per_second + " /s";
    if (update.path) {
      if (update.path.reset) { path.xs = []; path.ys = []; }
      for (const [x, y] of update.path.points || []) { path.xs.push(x); path.ys.push(y); }
      pathDirty = true;
    }
    if (update.values && ("motion.x.position" in update.values || "motion.y.position" in update.values)) pathDirty = true;
    if (update.trace) addTrace(update.trace);
    for (const strip of strips) strip.sample(update.time_us);
    sampleTimes.push(performance.now());
    while (sampleTimes.length > 1 && sampleTimes[sampleTimes.length - 1] - sampleTimes[0] > 2000) sampleTimes.shift();
  }

  // The charts show what the page sampled: a wave faster than half this rate
  // is drawn aliased, and the note says so.
  const sampleTimes = [];
  function showSampleRate() {
    const n = sampleTimes.length;
    const perSecond = n > 1 ? Math.round(((n - 1) * 1000) / (sampleTimes[n - 1] - sampleTimes[0])) : 0;
    const text = perSecond ? "sampled about " + perSecond + " times a second (real time): waves above " +
      Math.floor(perSecond / 2) + " Hz show aliased" : "";
    for (const { rate } of strips) {
      if (!rate) continue;
      rate.textContent = text;
      rate.dataset.perSecond = String(perSecond);
    }
  }

  function frame() {
    if (pathDirty) { pathDirty = false; redrawPath(); }
    requestAnimationFrame(frame);
  }

  function openStream() {
    const status = $("connection");
    source.stream(applyUpdate, (state) => {
      status.textContent = state === "live" ? "live" : "reconnecting";
      status.className = state;
    });
  }

  async function start() {
    const hash = new URLSearchParams(location.hash.slice(1));
    token = hash.get("token") || "";
    const doc = await source.signals();
    readOnly = doc.read_only;
    $("read-only-note").hidden = !readOnly;
    for (const s of doc.signals) signals.set(s.name, { meta: s, value: s.value });
    boardView();
    const views = $("module-views");
    for (const make of [digitalView, analogInputView, analogOutputView, counterView, encoderView, motionView]) {
      const view = make();
      if (view) views.append(view);
    }
    otherView();
    showBoard(doc.board);
    $("trace-pause").addEventListener("click", (e) => {
      tracePaused = !tracePaused;
      e.target.textContent = tracePaused ? "Resume" : "Pause";
      e.target.setAttribute("aria-pressed", String(tracePaused));
    });
    document.body.dataset.ready = "true";
    openStream();
    requestAnimationFrame(frame);
    setInterval(showSampleRate, 1000);
  }

  window.kivoPanel = { path, signals: () => new Map([...signals].map(([n, s]) => [n, s.value])) };
  start().catch((e) => showMessage("The panel could not start: " + e.message, true));
})();
