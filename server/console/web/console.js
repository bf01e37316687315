// The game master's console: one page over /gm/api/. Every text from the game goes in through
// textContent, never as markup.
"use strict";

const state = { csrf: "", types: [], character: 0, player: 0, tab: "players", lastLog: 0 };
const $ = (id) => document.getElementById(id);

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function row(cells) {
  const tr = document.createElement("tr");
  for (const c of cells) {
    const td = document.createElement("td");
    if (c instanceof Node) td.appendChild(c); else td.textContent = c === null ? "" : String(c);
    tr.appendChild(td);
  }
  return tr;
}

function say(text, bad) {
  $("status").textContent = text;
  $("status").classList.toggle("bad", !!bad);
}

async function call(path, body) {
  const init = { credentials: "same-origin", headers: {} };
  if (body !== undefined) {
    init.method = "POST";
    init.headers["Content-Type"] = "application/json";
    init.headers["X-CSRF-Token"] = state.csrf;
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const text = await res.text();
  if (res.status === 401 && path !== "/gm/api/signin") showSignIn();
  if (!res.ok) throw new Error(text || ("HTTP " + res.status));
  return JSON.parse(text);
}

function showSignIn() {
  $("main-view").hidden = true;
  $("signin-view").hidden = false;
}

async function showMain(session) {
  state.csrf = session.csrf;
  $("who").textContent = session.login;
  $("signin-view").hidden = true;
  $("main-view").hidden = false;
  state.types = await call("/gm/api/feature-types");
  fillTypeSelects();
  openTab(state.tab);
}

function fillTypeSelects() {
  const amount = $("amount-type"), add = $("add-type");
  amount.replaceChildren();
  add.replaceChildren();
  for (const t of state.types) {
    const o = el("option", t.name);
    o.value = t.pk;
    (t.integer ? amount : add).appendChild(o);
  }
}

function openTab(name) {
  state.tab = name;
  for (const b of document.querySelectorAll(".tab")) b.classList.toggle("on", b.dataset.tab === name);
  for (const p of document.querySelectorAll(".tab-page")) p.hidden = p.id !== "tab-" + name;
  refresh();
}

async function refresh() {
  try {
    if (state.tab === "players") {
      await loadPlayers();
      if (state.character) await loadSheet(state.character);
    } else if (state.tab === "deals") await loadDeals();
    else if (state.tab === "hacks") await loadHacks();
    else if (state.tab === "log") await loadLog();
    else if (state.tab === "kit") await loadKit();
  } catch (e) {
    say(e.message, true);
  }
}

async function loadPlayers() {
  const q = encodeURIComponent($("search").value);
  const players = await call("/gm/api/players?q=" + q);
  const body = $("players");
  body.replaceChildren();
  for (const p of players) {
    const online = el("span", p.locked ? "заблокирован" : p.online ? "в сети" : "нет",
                      p.locked ? "locked" : p.online ? "online" : "");
    const tr = row([p.player, p.name, p.nickname, online]);
    tr.dataset.player = p.player;
    tr.dataset.character = p.character;
    if (p.character === state.character) tr.classList.add("sel");
    tr.addEventListener("click", () => { state.character = p.character; state.player = p.player; refresh(); });
    body.appendChild(tr);
  }
}

function featureValue(f) {
  if (!f.document) return f.value;
  const box = el("div");
  box.appendChild(el("div", Object.entries(f.document).map(([k, v]) => k + ": " + v).join(", "), "doc"));
  box.appendChild(el("div", f.value.slice(f.value.indexOf("}") + 1)));
  return box;
}

async function loadSheet(character) {
  const s = await call("/gm/api/characters/" + character);
  state.player = s.player;
  $("sheet").hidden = false;
  $("sheet-title").textContent = s.name + " (№ " + s.character + ")";
  $("sheet-sub").textContent = "Игрок " + s.player + ": " + s.nickname + " · " + s.status +
    (s.locked ? " · вход заблокирован" : "") + (s.last_seen ? " · был " + s.last_seen : "");
  const body = $("features");
  body.replaceChildren();
  for (const f of s.features) {
    const del = el("button", "Убрать", "link");
    del.addEventListener("click", () => change({ op: "remove_feature", character, feature: f.pk }));
    const tr = row([f.type_name, featureValue(f), f.flags.integer ? "" : del]);
    tr.dataset.typeName = f.type_name;
    body.appendChild(tr);
  }
  const list = $("transitions");
  list.replaceChildren();
  for (const t of s.transitions) {
    const box = el("div", null, "trans");
    box.appendChild(el("strong", t.title || t.key));
    for (const c of t.components)
      box.appendChild(el("div", (c.condition_passed ? "✓ " : "✗ ") + (c.title || c.feature_type_name) +
                                 (c.feature_value ? " " + c.feature_value : ""),
                         c.condition_passed ? "pass" : "fail"));
    list.appendChild(box);
  }
}

async function change(body) {
  body.reason = $("reason").value;
  try {
    const out = await call("/gm/api/change", body);
    say("Сделано" + (out.after !== undefined ? ": " + out.before + " → " + out.after : ""));
  } catch (e) {
    say(e.message, true);
  }
  refresh();
}

function dealStatus(s) { return ["открыта", "не состоялась", "заключена"][s] || String(s); }

function who(name, pk) { return name ? name + " (" + pk + ")" : String(pk); }

// Each operation on a line: who receives what.
function dealOperations(d) {
  const list = el("ul", null, "ops");
  for (const o of d.operations || []) {
    const to = o.buyer === d.initiator ? who(d.initiator_name, d.initiator)
                                       : who(d.acceptor_name, d.acceptor);
    list.appendChild(el("li", "→ " + to + ": " + o.what + (o.operation === "Copy" ? " · копия" : "")));
  }
  if (!list.childElementCount) list.appendChild(el("li", "нет", "muted"));
  return list;
}

async function loadDeals() {
  const deals = await call("/gm/api/deals");
  const body = $("deals");
  body.replaceChildren();
  for (const d of deals) {
    body.appendChild(row([d.pk, dealStatus(d.status),
      who(d.initiator_name, d.initiator) + (d.initiator_accepted ? " ✓" : "") + " ↔ " +
        who(d.acceptor_name, d.acceptor) + (d.acceptor_accepted ? " ✓" : ""),
      d.price, dealOperations(d)]));
  }
}

// A log time as a game master reads it: day, month and the local time of day; the full stamp
// shows on hover.
function when(e) {
  const t = new Date(e.at_us / 1000);
  const two = (n) => String(n).padStart(2, "0");
  const cell = el("span", two(t.getDate()) + "." + two(t.getMonth() + 1) + " " + two(t.getHours()) +
                          ":" + two(t.getMinutes()) + ":" + two(t.getSeconds()), "when");
  cell.title = e.at;
  return cell;
}

// A row's text with what it changed under it: before → after.
function logEntry(e) {
  const box = el("div");
  box.appendChild(el("div", e.what));
  if (e.before || e.after) box.appendChild(el("div", (e.before || "—") + " → " + (e.after || "—"), "change"));
  return box;
}

async function loadHacks() {
  const rows = await call("/gm/api/hacks");
  const body = $("hacks");
  body.replaceChildren();
  for (const e of rows) body.appendChild(row([when(e), e.name + " (" + e.character + ")", logEntry(e)]));
}

function logQuery() {
  const p = new URLSearchParams();
  if ($("log-character").value) p.set("character", $("log-character").value);
  if ($("log-kind").value) p.set("kind", $("log-kind").value);
  if ($("log-since").value) p.set("since", String(new Date($("log-since").value).getTime() * 1000));
  return p.toString();
}

async function loadLog() {
  const q = logQuery();
  $("log-csv").href = "/gm/api/events.csv?" + q;
  const rows = await call("/gm/api/events?" + q);
  const body = $("log");
  body.replaceChildren();
  for (const e of rows) {
    const tr = row([when(e), e.name + " (" + e.character + ")", logEntry(e)]);
    tr.dataset.kind = e.kind;
    body.appendChild(tr);
  }
}

async function loadKit() {
  const kit = await call("/gm/api/kit/check");
  const list = $("kit-report");
  list.replaceChildren();
  if (!kit.problems.length) list.appendChild(el("li", "Мир без замечаний", "pass"));
  for (const p of kit.problems) list.appendChild(el("li", p.text, p.error ? "fail" : ""));
  $("kit-codes").hidden = !kit.code_sheet;
  $("kit-codes-note").textContent = kit.code_sheet ? "" :
    "Этот сервер не делает лист кодов: его печатает команда fieldbook-server codes --world МИР --out ЛИСТ.pdf";
}

// The sheet is made on the first request, which may take a while; a refusal is shown, not saved.
async function downloadCodes() {
  const button = $("kit-codes");
  button.disabled = true;
  say("Лист кодов готовится…");
  try {
    const res = await fetch("/gm/api/kit/codes.pdf", { credentials: "same-origin" });
    if (!res.ok) throw new Error(await res.text() || ("HTTP " + res.status));
    const url = URL.createObjectURL(await res.blob());
    const a = el("a");
    a.href = url;
    a.download = "codes.pdf";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    say("Лист кодов готов");
  } catch (e) {
    say(e.message, true);
  } finally {
    button.disabled = false;
  }
}

function wire() {
  $("signin-form").addEventListener("submit", async (ev) => {
    ev.preventDefault();
    $("signin-error").textContent = "";
    try {
      const s = await call("/gm/api/signin", { login: $("login").value, password: $("password").value });
      $("password").value = "";
      await showMain(s);
    } catch (e) {
      $("signin-error").textContent = e.message;
    }
  });
  $("signout").addEventListener("click", async () => {
    try { await call("/gm/api/signout", {}); } catch (e) { /* signed out either way */ }
    showSignIn();
  });
  for (const b of document.querySelectorAll(".tab")) b.addEventListener("click", () => openTab(b.dataset.tab));
  let timer = 0;
  $("search").addEventListener("input", () => { clearTimeout(timer); timer = setTimeout(refresh, 250); });
  $("apply-amount").addEventListener("click", () => change({
    op: $("amount-mode").value, character: state.character,
    type: Number($("amount-type").value), value: Number($("amount-value").value) }));
  $("apply-add").addEventListener("click", () => change({
    op: "add_feature", character: state.character, type: Number($("add-type").value),
    value: $("add-value").value }));
  $("lock-player").addEventListener("click", () => change({ op: "lock", player: state.player }));
  $("unlock-player").addEventListener("click", () => change({ op: "unlock", player: state.player }));
  $("apply-pin").addEventListener("click", () => change({ op: "set_pin", player: state.player, pin: $("new-pin").value }));
  for (const id of ["log-character", "log-kind", "log-since"]) $(id).addEventListener("change", refresh);
  $("kit-codes").addEventListener("click", downloadCodes);
  // The log and the lists follow the game while the page is open.
  setInterval(() => { if (!$("main-view").hidden && state.tab !== "kit") refresh(); }, 3000);
}

wire();
call("/gm/api/session").then(showMain, showSignIn);
