// The web console: the job list, a job's page with its live log, and the
// Run and Stop buttons, over the JSON API of the same server.
"use strict";

const tokenKey = "vemoserver.token";
const shownRows = 500;
const $ = (id) => document.getElementById(id);
let pollTimer = null;
let logStream = null;
let currentJob = null;

class Unauthorized extends Error {}

function token() { return sessionStorage.getItem(tokenKey) || ""; }

async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers);
  if (token()) headers["Authorization"] = "Bearer " + token();
  const resp = await fetch(path, Object.assign({}, options, { headers }));
  if (resp.status === 401) { showLogin(token() ? "The token was refused." : ""); throw new Unauthorized(); }
  return resp;
}

async function getJSON(path) {
  const resp = await api(path);
  if (!resp.ok) throw new Error((await resp.json().catch(() => ({}))).error || resp.statusText);
  return resp.json();
}

async function post(path) {
  const resp = await api(path, { method: "POST" });
  if (!resp.ok) alert((await resp.json().catch(() => ({}))).error || resp.statusText);
}

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = text;
  if (cls) e.className = cls;
  return e;
}

function cell(text, label, cls) {
  const td = el("td", text, cls);
  if (label) td.dataset.label = label;
  return td;
}

function when(iso) {
  if (!iso) return "";
  const d = new Date(iso);
  const p = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

function stateOf(job) {
  if (!job.loaded) return ["not loaded", "state failed"];
  if (job.running) return ["running", "state running"];
  return ["stopped", job.lastError ? "state failed" : "state"];
}

function taskText(job) { return job.task ? `${job.task.index + 1}. ${job.task.name}` : ""; }

// "start – end", the end's date left out when it is the start's.
function passText(job) {
  if (!job.lastPassStart) return "";
  const start = when(job.lastPassStart);
  if (!job.lastPassEnd || job.lastPassEnd < job.lastPassStart) return `${start} – …`;
  const end = when(job.lastPassEnd);
  return `${start} – ${end.slice(0, 10) === start.slice(0, 10) ? end.slice(11) : end}`;
}

function show(section) {
  for (const id of ["login", "list", "job"]) $(id).hidden = id !== section;
}

function showLogin(message) {
  stopPolling();
  show("login");
  $("login-error").textContent = message || "";
  $("token").focus();
}

function stopPolling() {
  clearTimeout(pollTimer);
  pollTimer = null;
  if (logStream) { logStream.abort(); logStream = null; }
}

function poll(fn) {
  const tick = async () => {
    try { await fn(); } catch (e) { if (e instanceof Unauthorized) return; }
    pollTimer = setTimeout(tick, 2000);
  };
  tick();
}

function jobButtons(job) {
  const td = cell(null, null, "actions");
  const run = el("button", "Run");
  run.disabled = job.running || !job.loaded;
  run.onclick = () => runJob(job.name);
  const stop = el("button", "Stop", "stop");
  stop.disabled = !job.running;
  stop.onclick = () => stopJob(job.name);
  td.append(run, " ", stop);
  return td;
}

async function runJob(name) { await post(`/api/jobs/${encodeURIComponent(name)}/run`); refresh(); }

async function stopJob(name) {
  if (!confirm(`Stop the job ${name}?`)) return;
  await post(`/api/jobs/${encodeURIComponent(name)}/stop`);
  refresh();
}

let refresh = () => {};

async function loadList() {
  const { jobs } = await getJSON("/api/jobs");
  const running = jobs.filter((j) => j.running).length;
  $("summary").textContent = `${jobs.length} jobs, ${running} running`;
  const needle = $("filter").value.trim().toLowerCase();
  const rows = document.createDocumentFragment();
  for (const job of jobs) {
    if (needle && !job.name.toLowerCase().includes(needle)) continue;
    const tr = el("tr");
    tr.dataset.job = job.name;
    const name = cell(null, null);
    const link = el("a", job.name);
    link.href = "#/job/" + encodeURIComponent(job.name);
    name.append(link);
    const [stateText, stateClass] = stateOf(job);
    const state = cell(null, "State");
    state.append(el("span", stateText, stateClass));
    tr.append(name, state, cell(taskText(job), "Task"), cell(passText(job), "Last pass"),
              cell(job.lastError, "Last error", "error"), jobButtons(job));
    rows.append(tr);
  }
  $("jobs").replaceChildren(rows);
}

function showList() {
  currentJob = null;
  show("list");
  refresh = loadList;
  poll(loadList);
}

function fact(dl, name, value) { dl.append(el("dt", name), el("dd", value)); }

async function loadJob(name) {
  const job = await getJSON(`/api/jobs/${encodeURIComponent(name)}`);
  if (currentJob !== name) return;
  $("job-name").textContent = job.name;
  const [stateText, stateClass] = stateOf(job);
  $("job-state").textContent = stateText;
  $("job-state").className = stateClass;
  $("job-run").disabled = job.running || !job.loaded;
  $("job-stop").disabled = !job.running;
  const facts = document.createDocumentFragment();
  fact(facts, "Task in progress", taskText(job) || "none");
  fact(facts, "Last pass", passText(job) || "none yet");
  fact(facts, "Last successful pass", when(job.lastSuccess) || "none yet");
  fact(facts, "Passes, failures", `${job.passes}, ${job.failures}`);
  fact(facts, "Last error", job.lastError || "none");
  $("job-facts").replaceChildren(facts);
  const tasks = document.createDocumentFragment();
  for (const t of job.tasks) {
    const tr = el("tr", null, job.task && job.task.index === t.index ? "current" : "");
    tr.append(cell(String(t.index + 1), "#"), cell(t.name, "Task"), cell(t.details, "Details"));
    tasks.append(tr);
  }
  $("tasks").replaceChildren(tasks);
}

function logRow(r, fresh) {
  const tr = el("tr", null, fresh ? "new" : "");
  tr.append(cell(r.time, "Time"), cell(r.message, "Message"), cell(r.file, null), cell(r.newFile, null));
  return tr;
}

function applyEvent(type, data) {
  const body = $("log");
  const { rows } = JSON.parse(data);
  if (type === "reset") {
    const all = document.createDocumentFragment();
    for (const r of rows) all.append(logRow(r, false));
    body.replaceChildren(all);
  } else if (type === "rows") {
    for (const r of rows) body.prepend(logRow(r, true));
    while (body.rows.length > shownRows) body.deleteRow(-1);
  }
}

// Server-sent events read through fetch, which can carry the token.
async function followLog(name) {
  const ctrl = new AbortController();
  logStream = ctrl;
  $("log-live").textContent = "(connecting)";
  try {
    const resp = await api(`/api/jobs/${encodeURIComponent(name)}/events`, { signal: ctrl.signal });
    if (!resp.ok) throw new Error(resp.statusText);
    $("log-live").textContent = "(live)";
    const reader = resp.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        let type = "message", data = "";
        for (const line of block.split("\n")) {
          if (line.startsWith("event: ")) type = line.slice(7);
          else if (line.startsWith("data: ")) data += line.slice(6);
        }
        if (data) applyEvent(type, data);
      }
    }
  } catch (e) {
    if (ctrl.signal.aborted || e instanceof Unauthorized) return;
  }
  if (logStream === ctrl && currentJob === name) {
    $("log-live").textContent = "(reconnecting)";
    setTimeout(() => { if (logStream === ctrl) followLog(name); }, 2000);
  }
}

function showJob(name) {
  currentJob = name;
  show("job");
  $("job-name").textContent = name;
  $("log").replaceChildren();
  $("tasks").replaceChildren();
  $("job-run").onclick = () => runJob(name);
  $("job-stop").onclick = () => stopJob(name);
  refresh = () => loadJob(name);
  poll(() => loadJob(name));
  followLog(name);
}

function route() {
  stopPolling();
  const m = location.hash.match(/^#\/job\/(.+)$/);
  if (m) showJob(decodeURIComponent(m[1]));
  else showList();
}

$("login-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  sessionStorage.setItem(tokenKey, $("token").value.trim());
  $("token").value = "";
  route();
});
$("filter").addEventListener("input", () => loadList().catch(() => {}));
$("run-all").addEventListener("click", async () => { await post("/api/run-all"); refresh(); });
$("stop-all").addEventListener("click", async () => {
  if (!confirm("Stop all running jobs?")) return;
  await post("/api/stop-all");
  refresh();
});
window.addEventListener("hashchange", route);
route();
