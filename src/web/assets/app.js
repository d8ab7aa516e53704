// The station's live page: each channel's dopplergram grows column by column from the server's
// event stream, with its trace, its peak readout and a chart of the last hours' valid peaks.
"use strict";

const kColumns = 632;     // the dopplergram's width
const kTraceHeight = 128;
const kChartWidth = 632;
const kChartHeight = 160;
const kChartHours = 6;

const channels = new Map();

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function showStation(station) {
  const name = [station.callsign, station.grid].filter(Boolean).join(" ");
  document.getElementById("title").textContent = name ? "Quenmark station " + name : "Quenmark station";
  document.title = document.getElementById("title").textContent;
  const rows = [
    ["Call sign", station.callsign], ["Grid square", station.grid],
    ["Latitude", station.latitude], ["Longitude", station.longitude],
    ["Elevation [m]", station.elevation], ["Receiver", station.receiver],
    ["Antenna", station.antenna], ["Frequency standard", station.frequency_standard],
  ].filter(([, v]) => v !== null && v !== undefined && v !== "");
  if (station.simulated) rows.push(["Port", "the simulated board (no receiver)"]);
  const table = element("table");
  for (const [k, v] of rows) {
    const tr = element("tr");
    tr.append(element("td", {}, k), element("td", {}, String(v)));
    table.append(tr);
  }
  document.getElementById("station").replaceChildren(table);
}

function addChannel(info) {
  const section = element("section", { class: "channel", id: "channel-" + info.name });
  const carrier = info.carrier > 0 ? " — " + (info.carrier / 1e6).toFixed(6) + " MHz" : "";
  section.append(element("h2", {}, info.name + carrier));
  const pictures = element("div", { class: "pictures" });
  const gram = element("canvas", { class: "dopplergram", width: kColumns, height: 220 });
  const trace = element("canvas", { class: "trace", width: 256, height: kTraceHeight });
  pictures.append(gram, trace);
  const readout = element("p", { class: "readout" }, "Waiting for the first tick…");
  const chart = element("canvas", { class: "chart", width: kChartWidth, height: kChartHeight });
  chart.dataset.points = "0";
  section.append(pictures, readout, element("h3", {}, "Peak of the last hours"), chart);
  document.getElementById("channels").append(section);
  const ch = { info, gram, trace, readout, chart, columns: 0, points: [], ticks: 0 };
  channels.set(info.name, ch);
  const image = new Image();
  image.onload = () => {
    gram.height = image.height;
    gram.getContext("2d").drawImage(image, 0, 0);
    ch.columns = Math.min(info.columns || 0, kColumns);
  };
  fetch("/" + encodeURIComponent(info.name) + "/live.png")
    .then((r) => (r.ok ? r.blob() : Promise.reject(r.status)))
    .then((blob) => {
      image.src = URL.createObjectURL(blob);
    })
    .catch(() => {});
  fetch("/" + encodeURIComponent(info.name) + "/peaks.json")
    .then((r) => r.json())
    .then((peaks) => {
      ch.points = peaks.points.concat(ch.points);
      drawChart(ch);
    })
    .catch(() => {});
  if (info.last) showReadout(ch, info.last);
  return ch;
}

function greyColumn(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function drawColumn(ch, grey) {
  const ctx = ch.gram.getContext("2d");
  if (grey.length !== ch.gram.height) {
    const old = ctx.getImageData(0, 0, ch.gram.width, ch.gram.height);
    ch.gram.height = grey.length;
    ctx.putImageData(old, 0, 0);
  }
  let x = ch.columns;
  if (x >= kColumns) {
    // Full: the picture scrolls one column to the left, as the window's does.
    ctx.drawImage(ch.gram, 1, 0, kColumns - 1, ch.gram.height, 0, 0, kColumns - 1, ch.gram.height);
    x = kColumns - 1;
  }
  const column = ctx.createImageData(1, grey.length);
  for (let y = 0; y < grey.length; ++y) {
    column.data.set([grey[y], grey[y], grey[y], 255], y * 4);
  }
  ctx.putImageData(column, x, 0);
  ch.columns = Math.min(ch.columns + 1, kColumns);
}

function drawTrace(ch, trace) {
  const ctx = ch.trace.getContext("2d");
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, ch.trace.width, ch.trace.height);
  if (!trace.length) return;
  // The floor of an empty bin (−999 B) would flatten the rest: 12 B (120 dB) below the top at most.
  const top = Math.max(...trace), bottom = Math.max(Math.min(...trace), top - 12);
  const range = Math.max(top - bottom, 1);
  ctx.strokeStyle = "#036";
  ctx.beginPath();
  trace.forEach((v, i) => {
    const x = (i * ch.trace.width) / trace.length;
    const y = ch.trace.height - 4 - ((Math.max(v, bottom) - bottom) / range) * (ch.trace.height - 8);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  });
  ctx.stroke();
}

function showReadout(ch, tick) {
  const time = new Date(tick.utc).toISOString().replace("T", " ").slice(0, 19) + " UTC";
  ch.readout.replaceChildren();
  if (tick.valid) {
    ch.readout.textContent = time + "  peak " + tick.frequency.toFixed(3) + " Hz  " +
      tick.level.toFixed(1) + " dB";
  } else {
    ch.readout.append(element("span", { class: "invalid" }, time + "  no measurement (window not full)"));
  }
  drawTrace(ch, tick.trace || []);
}

function utcMinutes(ms) {
  return new Date(ms).toISOString().slice(11, 16) + " UTC";
}

function drawChart(ch) {
  const ctx = ch.chart.getContext("2d");
  const w = ch.chart.width, h = ch.chart.height;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, w, h);
  const end = Date.now();
  ch.points = ch.points.filter((p) => p[0] >= end - kChartHours * 3600 * 1000);
  ch.chart.dataset.points = String(ch.points.length);
  if (!ch.points.length) return;
  // From the first point kept (six hours at most), ten minutes at least.
  const start = Math.min(ch.points[0][0], end - 10 * 60 * 1000);
  let low = Math.min(...ch.points.map((p) => p[1]));
  let high = Math.max(...ch.points.map((p) => p[1]));
  if (high - low < 0.01) {
    low -= 0.005;
    high += 0.005;
  }
  const top = 16, bottom = h - 16;
  ctx.fillStyle = "#036";
  for (const [t, f] of ch.points) {
    const x = ((t - start) / (end - start)) * (w - 1);
    const y = bottom - ((f - low) / (high - low)) * (bottom - top);
    ctx.fillRect(x - 1, y - 1, 2, 2);
  }
  ctx.fillStyle = "#555";
  ctx.font = "11px sans-serif";
  ctx.fillText(high.toFixed(3) + " Hz", 4, 12);
  ctx.fillText(low.toFixed(3) + " Hz", 4, h - 3);
  ctx.textAlign = "right";
  ctx.fillText(utcMinutes(start) + " – " + utcMinutes(end), w - 4, h - 3);
  ctx.textAlign = "left";
}

function onTick(event) {
  const tick = JSON.parse(event.data);
  const ch = channels.get(tick.channel);
  if (!ch) return;
  if (tick.grey) drawColumn(ch, greyColumn(tick.grey));
  showReadout(ch, tick);
  if (tick.valid) {
    ch.points.push([tick.utc, tick.frequency, tick.level]);
    drawChart(ch);
  }
  ch.ticks += 1;
  ch.gram.dataset.ticks = String(ch.ticks);
  setStatus("Live", false);
}

function setStatus(text, lost) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.className = lost ? "status lost" : "status";
}

function start() {
  fetch("/api/station.json")
    .then((r) => r.json())
    .then((station) => {
      showStation(station);
      for (const info of station.channels) addChannel(info);
      const events = new EventSource("/events");
      events.addEventListener("tick", onTick);
      events.addEventListener("status", (e) => setStatus(JSON.parse(e.data).text, true));
      events.onerror = () => setStatus("Connection to the station lost; trying again…", true);
    })
    .catch(() => setStatus("The station does not answer.", true));
}

document.addEventListener("DOMContentLoaded", start);
