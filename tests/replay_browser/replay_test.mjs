// Opens recorded replay pages in Debian's chromium (headless, no network, a
// fresh profile) and judges what a viewer sees, from pixels and the DOM: the
// timeline plays, chevrons glow ahead of the car on a night road over the
// recorded terrain (and in the tunnels, under it), with ground
// and fog, signs stand above their turns, the plots follow the timeline, the
// legend, scale bar and vehicle kind, the whole status line, events with their
// details, hidden intervals and the host log at the frames they belong to.
// Pages for the data keys a recorder may not write yet are made by injecting
// them into a recorded page; an older page without them must still work.
//
// node replay_test.mjs --page DIR/replay.html --modules sim/replay --shot OUT.png
//      [--sim routelume-sim --scenario S.json]        (records the page first)
//      [--monaco monaco.json --monaco-page M/replay.html --shots DIR]   (the Monaco drive and its screenshots)
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

function options() {
  const out = {};
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 2) out[args[i].replace(/^--/, "")] = args[i + 1];
  for (const needed of ["page", "modules", "shot"]) {
    if (!out[needed]) throw new Error(`--${needed} is missing`);
  }
  return out;
}

const failures = [];
let passed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failures.push(what);
    console.log(`FAILED: ${what}`);
  }
}

// Headless WebGL without a GPU: SwiftShader through ANGLE. Chromium refuses its
// sandbox to root; playwright asks for no sandbox itself otherwise.
const chromiumFlags = [
  "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--no-first-run", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
];

function chromiumPath() {
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return "/usr/bin/chromium";
}

function record(sim, scenario, page) {
  const run = spawnSync(sim, [scenario, "--out", dirname(page)], { stdio: ["ignore", "inherit", "inherit"] });
  check(run.status === 0, `routelume-sim recorded ${scenario} (exit ${run.status})`);
  return run.status === 0;
}

// ---- pages made from a recorded one -----------------------------------------
const dataStart = "const REPLAY_DATA = ";
function readData(page) {
  const html = readFileSync(page, "utf8");
  const from = html.indexOf(dataStart) + dataStart.length, to = html.indexOf(";</script>", from);
  return { html, from, to, data: JSON.parse(html.slice(from, to)) };
}
// Writes a page beside the recorded one (so that three.min.js lies beside it too) with other data.
function pageWithData(page, name, change) {
  const { html, from, to, data } = readData(page);
  change(data);
  const out = join(dirname(page), name);
  writeFileSync(out, html.slice(0, from) + JSON.stringify(data).replaceAll("</", "<\\/") + html.slice(to));
  return out;
}
// The keys a recorder writes today or will: the page must work without them.
function withoutNewKeys(data) {
  for (const key of ["log", "hidden", "plots", "timing", "terrain"]) delete data[key];
  data.events = data.events.map((e) => (Array.isArray(e) ? e : [e.frame, e.text]));
}
// Data whose every value the checks can tell apart: steps at known frames.
function injected(data) {
  const n = data.frames, at = (share) => Math.floor(n * share);
  const frame = (share) => at(share);
  data.log = [];
  for (let f = 0; f < n; f += 120) data.log.push([f, `line written at frame ${f}`]);
  data.events = [
    { frame: frame(0.2), kind: "menu", text: "settings page row changed", detail: { row: "Spacing (m)", value: "25" } },
    { frame: frame(0.4), kind: "board", text: "boards a boat", detail: { vehicle: "boat" } },
    { frame: frame(0.6), kind: "key", text: "toggle key pressed", detail: { key: "F7" } },
  ];
  data.failures = [[frame(0.9), "arrow on road", "injected for the test"]];
  data.hidden = [[frame(0.6), frame(0.7), "off (toggle key)"]];
  data.vehicles = [[0, "none"], [30, "car"], [frame(0.4), "boat"], [frame(0.5), "helicopter"], [frame(0.8), "on foot"]];
  const half = (a, b) => Array.from({ length: n }, (_, f) => (f < at(0.5) ? a : b));
  data.plots = { arrows: half(3, 7), signs: half(0, 1), spacing: half(12.5, null) };
  data.timing = { own_ms: half(0, 2), calls_ms: half(0.5, 0.5) };
  return { n, at, half: at(0.5) };
}

// ---- in the page ---------------------------------------------------------------
// Pixel helpers the page evaluations use: a canvas read back, colours compared.
const pagePixels = () => {
  window.pixels = {
    read(id) {
      const canvas = document.getElementById(id), copy = document.createElement("canvas");
      copy.width = canvas.width; copy.height = canvas.height;
      const g = copy.getContext("2d");
      g.drawImage(canvas, 0, 0);
      const image = g.getImageData(0, 0, copy.width, copy.height);
      return { data: image.data, width: image.width, height: image.height, scale: canvas.width / canvas.clientWidth };
    },
    rgb: (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)),
    near(img, x, y, rgb, tolerance) {
      const k = 4 * (y * img.width + x), d = img.data;
      return Math.abs(d[k] - rgb[0]) + Math.abs(d[k + 1] - rgb[1]) + Math.abs(d[k + 2] - rgb[2]) < tolerance;
    },
    count(img, box, test) {
      let n = 0;
      for (let y = Math.max(0, box[1]); y < Math.min(img.height, box[3]); y++)
        for (let x = Math.max(0, box[0]); x < Math.min(img.width, box[2]); x++) if (test(x, y)) n++;
      return n;
    },
  };
};

async function openPage(context, path, viewport = { width: 1280, height: 720 }) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(pagePixels);
  await page.goto(pathToFileURL(path).href);
  await page.waitForFunction(() => window.replay !== undefined, null, { timeout: 30000 });
  return { page, errors };
}
const seek = (page, frame) => page.evaluate((f) => { window.replay.pause(); window.replay.seek(f); }, frame);
// The timeline thumb's centre in CSS pixels of the page, found from its colour in a screenshot.
async function thumbX(page) {
  const box = await page.locator("#timeline").boundingBox();
  const png = await page.screenshot({ clip: box });
  return page.evaluate(async ({ b64, left }) => {
    const image = new Image();
    image.src = "data:image/png;base64," + b64;
    await image.decode();
    const c = document.createElement("canvas");
    c.width = image.width; c.height = image.height;
    const g = c.getContext("2d");
    g.drawImage(image, 0, 0);
    const row = g.getImageData(0, Math.floor(image.height / 2), image.width, 1).data, xs = [];
    for (let x = 0; x < image.width; x++) if (window.pixels.near({ data: row, width: image.width }, x, 0, [159, 208, 255], 40)) xs.push(x);
    return xs.length ? left + (xs[0] + xs[xs.length - 1]) / 2 / (image.width / c.width) : null;
  }, { b64: png.toString("base64"), left: box.x });
}
// The white cursor's centre in each plot, in CSS pixels of the page.
function plotCursors(page) {
  return page.evaluate(() => [...document.querySelectorAll(".plot canvas")].map((canvas) => {
    const img = window.pixels.read(canvas.id);
    const y = img.height - 2, xs = [];
    for (let x = 0; x < img.width; x++) if (window.pixels.near(img, x, y, [255, 255, 255], 12)) xs.push(x);
    const rect = canvas.getBoundingClientRect();
    return xs.length ? rect.left + (xs[0] + xs[xs.length - 1] + 1) / 2 / img.scale : null;
  }));
}

// A check that drives the page's controls: a control that is missing fails it
// and the rest still run.
async function controls(what, run) {
  try {
    await run();
  } catch (e) {
    check(false, `${what} (${String(e).split("\n")[0]})`);
  }
}

// ---- the checks, by concern ----------------------------------------------------------
async function checkPlayback(page) {
  const read = () => page.evaluate(() => ({ frame: window.replay.frame, slider: Number(document.getElementById("timeline").value),
                                            clock: document.getElementById("clock").textContent, playing: window.replay.playing,
                                            frames: window.replay.frames }));
  const before = await read();
  await page.selectOption("#speed", "4");
  await page.click("#play");
  await page.waitForTimeout(1500);
  const during = await read();
  check(during.playing || during.frame >= during.frames - 1, "the page plays after the play button");
  check(during.slider > before.slider, `the timeline moved (${before.slider} -> ${during.slider})`);
  check(during.clock !== before.clock, "the clock moved");
  await page.click("#play");  // pause
  return during.frame;
}

// The pixels of the road chevrons' colours above the car's row in the chase view at a frame.
function chevronPixels(page, frame) {
  return page.evaluate((f) => {
    window.replay.seek(f);
    const live = window.replay.liveObjects().filter((o) => !o.sign && o.alpha > 0.99);
    // Reading the view's pixels costs more than the drawing: only where a chevron is.
    if (!live.length) return { frame: f, colours: [], ahead: 0, carY: 0 };
    const car = window.replay.carOnScreen(), img = window.pixels.read("chase");
    const wanted = [...new Set(live.map((o) => o.colour))].map(window.pixels.rgb);
    const carY = car ? Math.round(car.y * img.scale) : img.height;
    const ahead = window.pixels.count(img, [0, 0, img.width, carY], (x, y) => wanted.some((c) => window.pixels.near(img, x, y, c, 60)));
    return { frame: f, colours: [...new Set(live.map((o) => o.colour))], ahead, carY };
  }, frame);
}

// A moment with chevrons of full opacity ahead of the car in the chase view, from a frame on.
async function chevronsAhead(page, from, least = 40) {
  const frames = await page.evaluate(() => window.replay.frames);
  for (let f = Math.floor(from); f < frames; f += 30) {
    const sample = await chevronPixels(page, f);
    if (sample.colours.length && sample.ahead >= least) return sample;
  }
  return null;
}

async function checkChevronsAhead(page, from) {
  const found = await chevronsAhead(page, from);
  check(found !== null, found ? `chevrons show ahead of the car in the chase view at frame ${found.frame} ` +
                                `(${found.ahead} pixels of ${found.colours.join(", ")} above the car's row ${found.carY})`
                              : "chevrons show ahead of the car in the chase view at some frame of the drive");
  const status = await page.textContent("#status-band");
  check(status.startsWith("Routelume  "), `the status line shows as the game draws it ("${status.slice(0, 60)}")`);
  return found;
}

// How much the chevrons' hue stands out around the road chevrons ahead, in and beyond their bodies.
function chevronLight(page, frame) {
  return page.evaluate((f) => {
    window.replay.seek(f);
    const img = window.pixels.read("chase"), s = img.scale;
    let body = 0, halo = 0, excess = 0;
    for (const o of window.replay.liveObjects().filter((o) => !o.sign)) {
      const p = window.replay.onScreen(o.p[0], o.p[1], o.p[2]);
      if (!p || !p.ahead) continue;
      const rgb = window.pixels.rgb(o.colour), x = Math.round(p.x * s), y = Math.round(p.y * s), r = Math.round(30 * s);
      body += window.pixels.count(img, [x - r, y - r, x + r, y + r], (u, v) => window.pixels.near(img, u, v, rgb, 60));
      halo += window.pixels.count(img, [x - r, y - r, x + r, y + r], (u, v) => {
        const k = 4 * (v * img.width + u), d = img.data;
        return !window.pixels.near(img, u, v, rgb, 60) && d[k] - d[k + 1] > 12 && d[k + 2] - d[k + 1] > 12;
      });
      window.pixels.count(img, [x - r, y - r, x + r, y + r], (u, v) => {
        const k = 4 * (v * img.width + u), d = img.data;
        excess += Math.max(0, d[k] + d[k + 2] - 2 * d[k + 1]);
        return false;
      });
    }
    return { body, halo, excess };
  }, frame);
}

// The brightest pixel of a road chevron's colour around where each one ahead shows, with its distance from the camera.
function chevronsByDistance(page, frame) {
  return page.evaluate((f) => {
    window.replay.seek(f);
    const img = window.pixels.read("chase"), s = img.scale, eye = window.replay.camera().at;
    return window.replay.liveObjects().filter((o) => !o.sign && o.alpha > 0.99).map((o) => {
      const p = window.replay.onScreen(o.p[0], o.p[1], o.p[2]);
      if (!p || !p.ahead || p.x < 0 || p.y < 0 || p.x * s >= img.width || p.y * s >= img.height) return null;
      let most = 0;
      window.pixels.count(img, [Math.round(p.x * s) - 6, Math.round(p.y * s) - 4, Math.round(p.x * s) + 7, Math.round(p.y * s) + 5], (u, v) => {
        const k = 4 * (v * img.width + u);
        most = Math.max(most, img.data[k] + img.data[k + 1] + img.data[k + 2]);
        return false;
      });
      return { distance: Math.hypot(o.p[0] - eye[0], o.p[1] - eye[1], o.p[2] - eye[2]), most };
    }).filter((x) => x).sort((a, b) => a.distance - b.distance);
  }, frame);
}

async function checkNightRoad(page, frame) {
  const look = await page.evaluate((f) => {
    window.replay.seek(f);
    const img = window.pixels.read("chase"), sky = [7, 11, 20], car = window.replay.carOnScreen();
    const differs = (box) => window.pixels.count(img, box, (x, y) => !window.pixels.near(img, x, y, sky, 24)) / ((box[2] - box[0]) * (box[3] - box[1]));
    const bottom = Math.round(car.y * img.scale), w = img.width;
    return { left: differs([0, bottom, Math.round(w * 0.15), img.height]), right: differs([Math.round(w * 0.85), bottom, w, img.height]) };
  }, frame);
  check(look.left > 0.9 && look.right > 0.9,
        `ground fills the chase view beside the road near the car (${(100 * look.left).toFixed(0)}% and ` +
        `${(100 * look.right).toFixed(0)}% of the pixels are not sky)`);
  const light = await chevronLight(page, frame);
  check(light.body > 0 && light.halo > light.body,
        `the chevrons glow: ${light.halo} pixels of their hue around them, ${light.body} of their own colour`);
}

// Fog: of the chevrons ahead, one far off shows dimmer than the nearest.
async function checkFog(page, from) {
  const frames = await page.evaluate(() => window.replay.frames);
  for (let f = from; f < frames; f += 60) {
    const seen = await chevronsByDistance(page, f);
    if (seen.length < 2 || seen[seen.length - 1].distance - seen[0].distance < 50) continue;
    const near = seen[0], far = seen[seen.length - 1];
    check(far.most < near.most * 0.92, `fog: at frame ${f} a chevron ${far.distance.toFixed(0)} m off shows dimmer ` +
                                       `(${far.most}) than one ${near.distance.toFixed(0)} m off (${near.most})`);
    return;
  }
  check(false, "fog: some frame shows chevrons ahead 50 m apart in distance");
}

async function checkOpacity(context, monacoPage, frame, lit) {
  const faint = pageWithData(monacoPage, "faint.html", (data) => { for (const o of data.objects) o[12] = Math.min(o[12], 0.3); });
  const { page } = await openPage(context, faint);
  const dim = await chevronLight(page, frame);
  check(dim.excess < lit.excess * 0.6,
        `chevrons at 30% opacity show fainter than at full opacity (their hue ${dim.excess} against ${lit.excess})`);
  await page.close();
}

// A sign that stands ahead in the chase view: its post reaches down to the road under it.
async function checkSigns(page) {
  const frames = await page.evaluate(() => window.replay.frames);
  for (let f = 600; f < frames; f += 120) {
    const sign = await page.evaluate((frame) => {
      window.replay.seek(frame);
      const s = window.replay.liveObjects().find((o) => o.sign && o.alpha > 0.99);
      if (!s) return null;
      const top = window.replay.onScreen(s.low[0], s.low[1], s.low[2]), route = REPLAY_DATA.routes.filter((r) => r.from <= frame).pop();
      let best = Infinity, z = null;
      for (let i = 0; i < route.p.length; i += 3) {
        const d = Math.hypot(route.p[i] - s.low[0], route.p[i + 1] - s.low[1]);
        if (d < best) { best = d; z = route.p[i + 2]; }
      }
      const foot = window.replay.onScreen(s.low[0], s.low[1], z);
      const img = window.pixels.read("chase"), rgb = window.pixels.rgb(s.colour), k = img.scale;
      if (!top.ahead || top.x < 0 || top.x > img.width / k || top.y < 0 || foot.y * k > img.height) return null;
      const x = Math.round(top.x * k), y0 = Math.round(top.y * k) + 2, y1 = Math.round(foot.y * k) - 2;
      const post = window.pixels.count(img, [x - 2, y0, x + 3, y1], (u, v) => window.pixels.near(img, u, v, rgb, 90));
      return { frame, height: s.low[2] - z, post, span: y1 - y0 };
    }, f);
    if (sign && sign.span > 8) {
      check(sign.height > 1 && sign.post >= 3,
            `a turn sign stands ${sign.height.toFixed(1)} m above its turn at frame ${sign.frame}, its post drawn down to the road ` +
            `(${sign.post} pixels over ${sign.span})`);
      return;
    }
  }
  check(false, "a turn sign stands ahead in the chase view at some frame of the drive");
}

// The ground is the recorded terrain, laid on the roads that run on it: every
// road at grade lies on it (where no road at another height runs beside it),
// every bridge deck stands over it and the tunnels run under it.
async function checkGround(page) {
  const r = await page.evaluate(() => {
    const roads = REPLAY_DATA.roads, points = [];
    roads.forEach((road, index) => { for (let i = 0; i < road.p.length; i += 3) points.push({ index, road, x: road.p[i], y: road.p[i + 1], z: road.p[i + 2] }); });
    // Another road over ground, at another height, close enough to share the ground's cells.
    const besideOther = (p) => points.some((q) => q.index !== p.index && !q.road.t && Math.abs(q.z - p.z) > 0.5 &&
                                                 Math.hypot(q.x - p.x, q.y - p.y) < p.road.w + q.road.w + 10);
    let grade = 0, beside = 0, off = [], decks = 0, underDeck = 0, tunnels = 0, underGround = 0;
    for (const p of points) {
      const g = window.replay.groundAt(p.x, p.y);
      if (p.road.t) { tunnels++; if (g > p.z + 2) underGround++; continue; }
      if (p.road.b) { decks++; if (g < p.z) underDeck++; continue; }
      grade++;
      if (g <= p.z + 0.1 && g >= p.z - 0.5) continue;
      if (besideOther(p)) beside++; else off.push(`(${p.x}, ${p.y}, ${p.z}) ground ${g.toFixed(2)}`);
    }
    return { terrain: !!REPLAY_DATA.terrain, grade, beside, off, decks, underDeck, tunnels, underGround };
  });
  check(r.terrain, "the Monaco replay holds the terrain's heights");
  check(r.grade > 0 && r.off.length === 0,
        `every road point at grade lies on the ground, at most 0.1 m under it and 0.5 m over it (${r.grade} points; ` +
        `${r.beside} others beside a road at another height; off: ${r.off.slice(0, 5).join("; ") || "none"})`);
  check(r.underDeck === r.decks, `the ground stays under every bridge deck (${r.underDeck} of ${r.decks} points)`);
  check(r.underGround > r.tunnels * 0.8, `the tunnels run under the ground (${r.underGround} of ${r.tunnels} points more than 2 m under it)`);
}

// At the tunnel frame the chase view is the tunnel's (the car under the ground)
// and the chevrons ahead show there in their colour with their glow around them.
async function checkTunnel(page, frame) {
  const light = await chevronLight(page, frame), view = await page.evaluate(() => window.replay.camera());
  check(view.underground > 0.99 && light.body >= 8 && light.halo >= 50,
        `in the tunnel at frame ${frame} the chase view shows the chevrons: ${light.body} pixels of their colour, ` +
        `${light.halo} of their glow (the view ${(100 * view.underground).toFixed(0)}% the tunnel's)`);
}

async function checkStatusLine(context, path) {
  const { page } = await openPage(context, path, { width: 900, height: 700 });
  const r = await page.evaluate(() => {
    const longest = REPLAY_DATA.status.reduce((a, b) => (b[1].length > a[1].length ? b : a));
    window.replay.seek(longest[0]);
    const band = document.getElementById("status-band"), style = getComputedStyle(band);
    return { want: "Routelume  " + longest[1], got: band.textContent, scrollW: band.scrollWidth, w: band.clientWidth,
             scrollH: band.scrollHeight, h: band.clientHeight, font: parseFloat(style.fontSize), lines: Math.round(band.clientHeight / parseFloat(style.lineHeight || 16)) };
  });
  check(r.got === r.want && r.scrollW <= r.w && r.scrollH <= r.h + 1 && r.font >= 12,
        `at 900 px wide the longest status line shows whole (${r.want.length} characters, ${r.font} px, ` +
        `${r.scrollW} of ${r.w} px wide, ${r.scrollH} of ${r.h} px high)`);
  await page.close();
}

async function checkLegendAndScale(page) {
  const legend = await page.evaluate(() => [...document.querySelectorAll("#legend span")].map((s) => s.textContent));
  const wanted = ["waypoint route", "mission route", "chevron", "turn sign", "waypoint", "failed check"];
  check(wanted.every((w) => legend.includes(w)), `the legend names ${wanted.join(", ")} (it has: ${legend.join(", ")})`);
  const icons = await page.evaluate(() => [...document.querySelectorAll("#legend canvas")].map((c, i) => {
    c.id = "legend-icon-" + i;
    const img = window.pixels.read(c.id);
    return window.pixels.count(img, [0, 0, img.width, img.height], (x, y) => img.data[4 * (y * img.width + x) + 3] > 0);
  }));
  check(icons.length === legend.length && icons.every((n) => n > 10), `every legend entry has its drawn mark (${icons.join(", ")} pixels)`);
  for (const zoom of [4, 0.5, 25]) {
    const s = await page.evaluate((k) => {
      window.replay.setZoom(k);
      const box = document.getElementById("scale");
      return { metres: Number(box.dataset.metres), width: box.querySelector(".bar").getBoundingClientRect().width,
               text: box.querySelector("span").textContent };
    }, zoom);
    const label = s.metres >= 1000 ? `${s.metres / 1000} km` : `${s.metres} m`;
    check(Math.abs(s.width - s.metres * zoom) < 1.5 && s.width >= 40 && s.width <= 120 && s.text === label,
          `at ${zoom} px a metre the scale bar is ${s.width.toFixed(0)} px for "${s.text}"`);
  }
  await page.evaluate(() => window.replay.setZoom(4));
  await controls("the legend folds away", async () => {
    const area = () => page.evaluate(() => { const r = document.getElementById("legend").getBoundingClientRect(); return r.width * r.height; });
    const open = await area();
    await page.click("#legend-toggle");
    const folded = await area();
    await page.keyboard.press("l");
    const again = await area();
    check(folded < open * 0.2 && Math.abs(again - open) < 1, `the legend folds away and opens again (${open.toFixed(0)} px², folded ${folded.toFixed(0)}, open ${again.toFixed(0)})`);
  });
}

// Each view can fill the room of both, and go back.
async function checkEnlarge(page) {
  const width = (id) => page.evaluate((i) => document.getElementById(i).getBoundingClientRect().width, id);
  for (const [view, other] of [["top", "chase"], ["chase", "top"]]) {
    const before = await width(view);
    await page.click(`#${view}-view .enlarge`);
    const big = await width(view), hidden = await width(other);
    await page.click(`#${view}-view .enlarge`);
    const after = await width(view);
    check(big > before * 1.8 && hidden === 0 && Math.abs(after - before) < 1,
          `the ${view} view enlarges (${before.toFixed(0)} -> ${big.toFixed(0)} px, the other ${hidden} px wide) and goes back (${after.toFixed(0)} px)`);
  }
}

// A drag moves the map under the pointer, "follow" centres it on the vehicle again.
async function checkPan(page, frame) {
  await seek(page, frame);
  const where = () => page.evaluate(() => {
    const f = window.replay.frame, c = REPLAY_DATA.car, at = window.replay.topOnScreen(c[5 * f], c[5 * f + 1]);
    const img = window.pixels.read("top"), s = img.scale, x = Math.round(at.x * s), y = Math.round(at.y * s), r = Math.round(20 * s);
    const body = window.pixels.count(img, [x - r, y - r, x + r, y + r], (u, v) => window.pixels.near(img, u, v, [232, 236, 240], 30)) / (s * s);
    return { x: at.x, y: at.y, body, panned: window.replay.panned };
  });
  const box = await page.locator("#top").boundingBox(), start = await where();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.4);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.4 + 60, box.y + box.height * 0.4 + 30, { steps: 4 });
  await page.mouse.move(box.x + box.width * 0.4 + 120, box.y + box.height * 0.4 + 60, { steps: 4 });
  await page.mouse.up();
  const moved = await where();
  check(Math.abs(moved.x - start.x - 120) < 1.5 && Math.abs(moved.y - start.y - 60) < 1.5 && moved.body >= 120 && moved.panned,
        `a drag pans the top view: the car moved from (${start.x.toFixed(0)}, ${start.y.toFixed(0)}) to ` +
        `(${moved.x.toFixed(0)}, ${moved.y.toFixed(0)}), drawn there as ${moved.body.toFixed(0)} px`);
  await page.click("#follow");
  const back = await where();
  check(Math.abs(back.x - start.x) < 0.5 && Math.abs(back.y - start.y) < 0.5 && !back.panned, "\"follow\" centres the top view on the car again");
}

async function checkHomeEnd(page) {
  await seek(page, 100);
  await page.keyboard.press("End");
  const end = await page.evaluate(() => window.replay.frame);
  await page.keyboard.press("Home");
  const home = await page.evaluate(() => window.replay.frame);
  const frames = await page.evaluate(() => window.replay.frames);
  check(end === frames - 1 && home === 0, `End goes to the last frame (${end} of ${frames}) and Home to the first (${home})`);
}

// A drag in the chase view orbits the camera round the car; "behind" puts it back.
async function checkOrbit(page, frame) {
  await seek(page, frame);
  const pose = () => page.evaluate(() => {
    const f = window.replay.frame, c = REPLAY_DATA.car, at = window.replay.camera().at, car = window.replay.carOnScreen();
    const canvas = document.getElementById("chase"), w = canvas.clientWidth, h = canvas.clientHeight;
    const framed = car.ahead && Math.abs(car.x - w / 2) < w * 0.2 && Math.abs(car.y - h / 2) < h * 0.2;
    return { at, bearing: Math.atan2(at[1] - c[5 * f + 1], at[0] - c[5 * f]), framed };
  });
  const box = await page.locator("#chase").boundingBox(), before = await pose();
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3 + 160, box.y + box.height * 0.3, { steps: 6 });
  await page.mouse.up();
  const orbited = await pose();
  let turned = Math.abs(orbited.bearing - before.bearing);
  if (turned > Math.PI) turned = 2 * Math.PI - turned;
  check(turned > 0.8 && orbited.framed, `a drag orbits the chase camera round the car by ${(turned * 180 / Math.PI).toFixed(0)}°, ` +
                                       `the car ${orbited.framed ? "still" : "no longer"} in the middle of the view`);
  await page.click("#chase-reset");
  const reset = await pose();
  check(reset.at.every((v, i) => Math.abs(v - before.at[i]) < 1e-6), "\"behind\" puts the chase camera back behind the car");
}

// The free camera stays where it was put while the drive goes on, and moves with W.
async function checkFreeCamera(page, frame) {
  await seek(page, frame);
  await page.click("#free");
  const at = () => page.evaluate(() => window.replay.camera());
  const start = await at();
  await seek(page, frame + 300);
  const later = await at();
  await page.keyboard.press("w");
  const moved = await at();
  await page.click("#free");
  const back = await at();
  const d = (a, b) => Math.hypot(a.at[0] - b.at[0], a.at[1] - b.at[1], a.at[2] - b.at[2]);
  check(start.free && d(start, later) < 1e-6 && Math.abs(d(moved, later) - 2) < 1e-6 && !back.free,
        `the free camera stays put as the drive goes on (moved ${d(start, later).toFixed(3)} m), W moves it ${d(moved, later).toFixed(2)} m, ` +
        `the button leaves it`);
}

// Tunnels are drawn dashed on the map: along their middle, stretches of their colour alternate with gaps.
async function checkDashedTunnels(page, frame) {
  await seek(page, frame);
  const r = await page.evaluate(() => {
    window.replay.setZoom(2);
    const img = window.pixels.read("top"), s = img.scale, tunnel = [0x50, 0x56, 0x5f];
    let on = 0, all = 0, changes = 0, last = null;
    for (const road of REPLAY_DATA.roads.filter((r) => r.t)) {
      for (let i = 0; i + 3 < road.p.length; i += 3) {
        const a = window.replay.topOnScreen(road.p[i], road.p[i + 1]), b = window.replay.topOnScreen(road.p[i + 3], road.p[i + 4]);
        const n = Math.ceil(Math.hypot(b.x - a.x, b.y - a.y));
        for (let k = 0; k < n; k++) {
          const x = Math.round((a.x + (b.x - a.x) * k / n) * s), y = Math.round((a.y + (b.y - a.y) * k / n) * s);
          if (x < 0 || y < 0 || x >= img.width || y >= img.height) { last = null; continue; }
          const here = window.pixels.near(img, x, y, tunnel, 12);
          all++; if (here) on++;
          if (last !== null && here !== last) changes++;
          last = here;
        }
      }
    }
    window.replay.setZoom(4);
    return { on, all, changes };
  });
  check(r.all > 100 && r.on > r.all * 0.25 && r.on < r.all * 0.85 && r.changes > 10,
        `tunnels are drawn dashed: ${r.on} of ${r.all} pixels along their middle in their colour, ${r.changes} changes`);
}

// In a tunnel the chase view is enclosed by walls and a ceiling rather than
// showing the night sky through a see-through hillside (at the portal the
// test's moment shows, a band of sky over the hill is right).
async function checkTunnelView(page, frame) {
  await seek(page, frame);
  const open = await page.evaluate(() => {
    const img = window.pixels.read("chase"), car = window.replay.carOnScreen(), s = img.scale, sky = [7, 11, 20];
    const upper = [0, 0, img.width, Math.round(car.y * s * 0.6)];
    return window.pixels.count(img, upper, (x, y) => window.pixels.near(img, x, y, sky, 24)) / ((upper[2] - upper[0]) * (upper[3] - upper[1]));
  });
  check(open < 0.4, `in the tunnel the chase view is enclosed: ${(100 * open).toFixed(1)}% sky above the road ahead`);
}

// Chevrons far ahead keep their shape: drawn at least an eighth as high as wide on
// screen (flat, seen from 5 m up at 45 m, one is a fortieth), not as edge-on streaks;
// those under 60 m (beyond, the fog takes their colour) show in it.
async function checkFarChevrons(page, frame) {
  const r = await page.evaluate((f) => {
    window.replay.seek(f);
    const eye = window.replay.camera().at, img = window.pixels.read("chase"), s = img.scale, out = [];
    for (const o of window.replay.liveObjects().filter((o) => !o.sign && o.alpha > 0.99)) {
      const distance = Math.hypot(o.p[0] - eye[0], o.p[1] - eye[1], o.p[2] - eye[2]), outline = window.replay.chevronOutline(o.index);
      if (distance < 40 || !outline || !outline.every((p) => p.ahead && p.x >= 0 && p.y >= 0 && p.x * s < img.width && p.y * s < img.height)) continue;
      const xs = outline.map((p) => p.x), ys = outline.map((p) => p.y), w = Math.max(...xs) - Math.min(...xs), h = Math.max(...ys) - Math.min(...ys);
      const rgb = window.pixels.rgb(o.colour), rows = new Set();
      window.pixels.count(img, [Math.floor(Math.min(...xs) * s), Math.floor(Math.min(...ys) * s), Math.ceil(Math.max(...xs) * s) + 1, Math.ceil(Math.max(...ys) * s) + 1],
                          (x, y) => { if (window.pixels.near(img, x, y, rgb, 60)) rows.add(y); return false; });
      out.push({ distance, ratio: h / Math.max(w, 1e-3), rows: rows.size / s });
    }
    return out;
  }, frame);
  check(r.length > 0 && r.every((c) => c.ratio > 0.12 && (c.distance >= 60 || c.rows >= 1)),
        `chevrons 40 m off and more keep their shape (${r.map((c) => `${c.distance.toFixed(0)} m: ${c.ratio.toFixed(2)} high to wide, ${c.rows.toFixed(0)} rows`).join("; ") || "none seen"})`);
}



async function checkVehicles(page, inj) {
  const kinds = [["no player", 10, null], ["car", inj.at(0.3), "#e8ecf0"], ["boat", inj.at(0.45), "#f0c040"],
                 ["helicopter", inj.at(0.55), "#f08a40"], ["on foot", inj.at(0.85), "#7fe0a0"]];
  for (const [kind, frame, colour] of kinds) {
    const r = await page.evaluate(({ f, colour }) => {
      window.replay.seek(f);
      const img = window.pixels.read("top"), cx = Math.round(img.width / 2), cy = Math.round(img.height / 2), r = Math.round(30 * img.scale);
      const body = colour ? window.pixels.count(img, [cx - r, cy - r, cx + r, cy + r], (x, y) => window.pixels.near(img, x, y, window.pixels.rgb(colour), 30)) : 0;
      return { top: document.querySelector("#top-label b").textContent, chase: document.querySelector("#chase-label b").textContent,
               body: body / (img.scale * img.scale) };
    }, { f: frame, colour });
    check(r.top === kind && r.chase === kind, `at frame ${frame} both views name the vehicle "${kind}" (${r.top} / ${r.chase})`);
    if (colour) check(r.body >= (kind === "on foot" ? 40 : 120), `the top-down view draws the ${kind} as a body of ${r.body.toFixed(0)} px`);
  }
}

async function checkPlots(page, inj) {
  const labels = (f) => page.evaluate((frame) => {
    window.replay.seek(frame);
    return Object.fromEntries([...document.querySelectorAll(".plot")].map((p) => [p.id, p.querySelector(".plot-label").textContent]));
  }, f);
  const speedAt = (f) => page.evaluate((frame) => (REPLAY_DATA.car[5 * frame + 4] * 3.6).toFixed(0), f);
  for (const [frame, arrows, signs, spacing, own] of [[inj.at(0.3), 3, 0, "12.5", "0.000"], [inj.at(0.75), 7, 1, "–", "2.000"]]) {
    const l = await labels(frame), kmh = await speedAt(frame);
    check(l["plot-speed"].startsWith(`speed ${kmh} km/h`) && l["plot-counts"].startsWith(`arrows ${arrows} · signs ${signs}`) &&
          l["plot-spacing"].startsWith(`spacing ${spacing}`) && l["plot-timing"].startsWith(`own work ${own} · in game calls 0.500`),
          `the plots read the values of frame ${frame}: ${Object.values(l).join(" | ")}`);
  }
  for (const frame of [inj.at(0.1), inj.at(0.5), inj.at(0.95)]) {
    await seek(page, frame);
    const thumb = await thumbX(page), cursors = await plotCursors(page);
    check(thumb !== null && cursors.every((x) => x !== null && Math.abs(x - thumb) <= 2),
          `at frame ${frame} every plot's cursor stands under the timeline's thumb (${thumb && thumb.toFixed(1)}: ${cursors.map((x) => x && x.toFixed(1)).join(", ")})`);
  }
  // The plug-in's own time steps from 0 to 2 ms at mid-drive: the step lies under the thumb at that frame.
  await seek(page, inj.half);
  const thumb = await thumbX(page);
  const step = await page.evaluate(() => {
    const canvas = document.querySelector("#plot-timing canvas"), img = window.pixels.read(canvas.id), y = Math.round(img.height * 0.4);
    for (let x = 0; x < img.width; x++) if (window.pixels.near(img, x, y, [224, 160, 80], 30)) return canvas.getBoundingClientRect().left + x / img.scale;
    return null;
  });
  check(step !== null && Math.abs(step - thumb) <= 2, `the time plot's step from 0 to 2 ms lies under the thumb at its frame (${step} against ${thumb})`);
  const box = await page.locator("#plot-speed canvas").boundingBox();
  const target = inj.at(0.33);
  const x = await page.evaluate((f) => {
    const rect = document.querySelector("#plot-speed canvas").getBoundingClientRect(), inset = 7;
    return rect.left + inset + (rect.width - 2 * inset) * f / (window.replay.frames - 1);
  }, target);
  await page.mouse.click(x, box.y + box.height / 2);
  const got = await page.evaluate(() => window.replay.frame);
  const perPixel = inj.n / box.width;
  check(Math.abs(got - target) <= perPixel + 1, `a click on a plot seeks to its frame (${target} wanted, ${got})`);
}

// One slow frame among steady ones: the steady frames still fill the plot, the
// slow one is drawn cut at the top and marked, its figure in the label.
function spiky(data) {
  const n = data.frames, worst = Math.floor(n * 0.37);
  data.timing = { own_ms: Array.from({ length: n }, (_, f) => (f === worst ? 80 : 1 + (f % 7) * 0.05)),
                  calls_ms: Array.from({ length: n }, () => 0.25) };
  return worst;
}
// Two worst frames as the simulator names them: notched at the time plot's
// foot, named in its label when the cursor is on one, listed beside the events.
function namedWorst(data) {
  const n = data.frames, frames = [Math.floor(n * 0.6), Math.floor(n * 0.25)];
  data.timing.worst = [
    { frame: frames[0], time: frames[0] * data.step, ms: 2.5, stage: "loop", stages_ms: {},
      files: [{ call: "ledger write", count: 1, ms: 2.25 }], calls: { count: 12, ms: 0.1, costliest: [{ name: "entity_position", calls: 2, ms: 0.05 }] } },
    { frame: frames[1], time: frames[1] * data.step, ms: 1.5, stage: "markers", stages_ms: {},
      files: [], calls: { count: 30, ms: 0.75, costliest: [{ name: "create_marker", calls: 4, ms: 0.5 }] } },
  ];
  return frames;
}
async function checkWorstFrames(context, path, frames) {
  const { page } = await openPage(context, path);
  await seek(page, 0);
  const r = await page.evaluate((fs) => {
    const canvas = document.querySelector("#plot-timing canvas"), img = window.pixels.read(canvas.id);
    const amber = [255, 210, 122], foot = img.height - 3, notches = [];
    for (let x = 0; x < img.width; x++) if (window.pixels.near(img, x, foot, amber, 30)) notches.push(x / img.scale);
    const rows = [...document.querySelectorAll("#worst-frames div")].map((d) => d.textContent);
    const label = (f) => { window.replay.seek(f); return document.querySelector("#plot-timing .plot-label").textContent; };
    return { notches, rows, width: canvas.getBoundingClientRect().width, at: fs.map(label), off: label(fs[0] + Math.floor(REPLAY_DATA.frames * 0.05)) };
  }, frames);
  const near = (share) => r.notches.some((x) => Math.abs(x - share * r.width) <= 6);
  check(near(0.6) && near(0.25), `each named frame is notched at the time plot's foot (${r.notches.map((x) => x.toFixed(0)).join(", ")} of ${r.width.toFixed(0)} px)`);
  check(r.rows.length === 2 && r.rows[0].includes(`#2 frame ${frames[1]}`) && r.rows[0].includes("mostly markers") && r.rows[0].includes("create_marker x4") &&
        r.rows[1].includes(`#1 frame ${frames[0]}`) && r.rows[1].includes("ledger write 2.250 ms"),
        `the worst frames are listed in time order with their stage and calls: ${JSON.stringify(r.rows)}`);
  check(r.at[0].includes(`#1 frame ${frames[0]}: 2.500 ms own work, mostly loop; ledger write`) && r.at[1].includes(`#2 frame ${frames[1]}`) && !r.off.includes("#1"),
        `the time plot's label names a worst frame under the cursor only: ${JSON.stringify(r.at)}, away: "${r.off}"`);
  await page.close();
}
// A recorded drive names as many worst frames as its summary, each with a stage.
async function checkRecordedWorstFrames(page) {
  const r = await page.evaluate(() => ({ worst: REPLAY_DATA.timing.worst, rows: [...document.querySelectorAll("#worst-frames div")].map((d) => d.textContent) }));
  check(r.worst.length === 5 && r.rows.length === 5 && r.rows.every((t) => / ms own work, mostly (route|keeping arrows|new arrows|markers|rest|loop)/.test(t)),
        `the recorded drive lists its five worst frames: ${JSON.stringify(r.rows)}`);
}
async function checkTimingScale(context, path, worst) {
  const { page } = await openPage(context, path);
  await seek(page, worst);
  const thumb = await thumbX(page);
  await seek(page, 0);  // the plot's cursor elsewhere, off the mark
  const r = await page.evaluate((f) => {
    const canvas = document.querySelector("#plot-timing canvas"), img = window.pixels.read(canvas.id), rect = canvas.getBoundingClientRect();
    const orange = [224, 160, 80], red = [255, 80, 80];
    // The height of the steady bars, a column away from the worst frame's.
    const column = Math.round(img.width * 0.15), filled = window.pixels.count(img, [column, 0, column + 1, img.height],
      (x, y) => window.pixels.near(img, x, y, orange, 40) || window.pixels.near(img, x, y, [90, 160, 224], 40));
    const marks = [];
    for (let x = 0; x < img.width; x++) if (window.pixels.near(img, x, Math.round(img.height / 2), red, 40)) marks.push(rect.left + x / img.scale);
    return { share: filled / img.height, marks, label: document.querySelector("#plot-timing .plot-label").textContent,
             when: (f * REPLAY_DATA.step).toFixed(1) };
  }, worst);
  check(r.share > 0.4, `one frame of 80 ms does not flatten the time plot: steady frames fill ${(100 * r.share).toFixed(0)}% of its height`);
  check(r.marks.length > 0 && r.marks.every((x) => Math.abs(x - thumb) <= 3) && r.label.includes(`worst 80.250 ms at ${r.when} s`),
        `the worst frame is marked under the thumb at its frame (${thumb}: ${r.marks.map((x) => x.toFixed(0)).join(", ")}) and named: "${r.label}"`);
  await page.close();
}

// Every plot's label stands clear of its data.
async function checkPlotLabels(page) {
  const r = await page.evaluate(() => [...document.querySelectorAll(".plot")].map((p) => {
    const label = p.querySelector(".plot-label").getBoundingClientRect(), canvas = p.querySelector("canvas").getBoundingClientRect();
    return { id: p.id, clear: label.bottom <= canvas.top + 0.5 || label.top >= canvas.bottom - 0.5, height: canvas.height };
  }));
  check(r.every((p) => p.clear && p.height >= 24), `the plots' labels lie clear of their data (${r.map((p) => `${p.id} ${p.clear ? "clear" : "over it"}, ${p.height} px`).join("; ")})`);
}

async function checkEvents(page, inj) {
  const rows = await page.evaluate(() => [...document.querySelectorAll("#events div")].map((d) => d.textContent));
  for (const detail of ["Spacing (m)", "25", "vehicle boat", "key F7", "injected for the test"]) {
    check(rows.some((r) => r.includes(detail)), `the event list shows "${detail}"`);
  }
  const ticks = await page.locator("#marks .tick").count();
  check(ticks === 4, `the timeline marks the three events and the failure (${ticks} marks)`);
  await seek(page, 0);
  await page.locator("#events div", { hasText: "key F7" }).click();
  check(await page.evaluate(() => window.replay.frame) === inj.at(0.6), "a click on an event seeks to its frame");
  await seek(page, 0);
  await page.locator("#marks .tick.failure").click();
  check(await page.evaluate(() => window.replay.frame) === inj.at(0.9), "a click on a failure's mark seeks to its frame");
  const flash = await page.evaluate((f) => { window.replay.seek(f + 30); return document.getElementById("event-flash").textContent; }, inj.at(0.2));
  check(flash.includes("Spacing (m)"), `the top view shows the event as it happens ("${flash}")`);
  const current = await page.evaluate((f) => { window.replay.seek(f + 5); return document.querySelector("#events .current").textContent; }, inj.at(0.4));
  check(current.includes("boat"), `the event list marks the latest event by the frame shown ("${current}")`);
  // The hidden interval's band starts under the thumb at its first frame and ends under it at its last.
  const band = await page.locator("#marks .band").boundingBox();
  await seek(page, inj.at(0.6));
  const from = await thumbX(page);
  await seek(page, inj.at(0.7));
  const to = await thumbX(page);
  const title = await page.getAttribute("#marks .band", "title");
  check(Math.abs(band.x - from) <= 2 && Math.abs(band.x + band.width - to) <= 2 && title.includes("off (toggle key)"),
        `the hidden interval is a band from ${band.x.toFixed(0)} to ${(band.x + band.width).toFixed(0)} px (thumb ${from} to ${to}): "${title}"`);
}

async function checkHostLog(page, inj) {
  for (const frame of [inj.at(0.25), inj.at(0.99), inj.at(0.05)]) {
    const r = await page.evaluate((f) => {
      window.replay.seek(f);
      const box = document.getElementById("host-log"), row = box.querySelector(".current");
      const a = box.getBoundingClientRect(), b = row.getBoundingClientRect();
      return { text: row.textContent, visible: b.top >= a.top && b.bottom <= a.bottom, later: box.querySelectorAll(".future").length };
    }, frame);
    const line = Math.floor(frame / 120) * 120, later = Math.ceil(inj.n / 120) - Math.floor(frame / 120) - 1;
    check(r.text.endsWith(`line written at frame ${line}`) && r.visible && r.later === later,
          `at frame ${frame} the host log marks, in sight, the line written at frame ${line}, ${later} later lines dimmed ` +
          `("${r.text}", ${r.later} dimmed)`);
  }
}

async function checkOldReplay(context, path) {
  const { page, errors } = await openPage(context, path);
  const r = await page.evaluate(() => ({
    log: document.getElementById("host-log").textContent, timing: document.querySelector("#plot-timing .plot-label").textContent,
    events: document.querySelectorAll("#events div").length, bands: document.querySelectorAll("#marks .band").length,
  }));
  check(r.log.includes("without the host log") && r.timing.includes("not recorded") && r.bands === 0 && r.events > 0 && errors.length === 0,
        `a replay without the newer keys opens: "${r.log}", "${r.timing}", ${r.events} events${errors.length ? ", errors: " + errors.join("; ") : ""}`);
  await page.close();
}

// Three moments of the Monaco drive, chosen from its data.
async function monacoMoments(page) {
  return page.evaluate(() => {
    const D = REPLAY_DATA, step = D.step, alive = (f, sign) => D.objects.filter((o) => o[0] <= f && o[1] > f && (o[13] === 1) === sign).length;
    const tunnels = D.roads.filter((r) => r.t);
    const inTunnel = (f) => tunnels.some((r) => {
      for (let i = 0; i < r.p.length; i += 3) {
        if (Math.hypot(r.p[i] - D.car[5 * f], r.p[i + 1] - D.car[5 * f + 1]) < 4 && Math.abs(r.p[i + 2] - D.car[5 * f + 2]) < 2) return true;
      }
      return false;
    });
    let sign = null, tunnel = null;
    for (let f = Math.round(10 / step); f < D.frames && !(sign && tunnel); f += 30) {
      if (!sign && alive(f, true) && alive(f, false) >= 3) sign = f;
      if (!tunnel && alive(f, false) >= 3 && inTunnel(f)) tunnel = f;
    }
    const arrived = (D.events.map((e) => (Array.isArray(e) ? { frame: e[0], text: e[1] } : e)).find((e) => /arriv/.test(e.text)) || { frame: D.frames }).frame;
    return [["turn-sign", sign], ["tunnel", tunnel], ["arrival", Math.max(0, arrived - Math.round(6 / step))]];
  });
}

// At each moment the chase camera stands back from the car and over the road
// there (a climbing street or a ramp winding out of a tunnel neither buries it
// nor pulls it onto the car), and the car's underside lies on the road, not in
// it. The road's height under a point: the nearest segment of any road near
// that height, from the recorded roads themselves.
async function checkChaseOnSlopes(page, name, frame) {
  await seek(page, frame);
  const r = await page.evaluate(() => {
    const D = REPLAY_DATA, f = Math.floor(window.replay.frame), car = [0, 1, 2].map((k) => D.car[5 * f + k]);
    const roadUnder = ([x, y, z]) => {
      let best = null;
      for (const road of D.roads) for (let i = 0; i + 3 < road.p.length; i += 3) {
        const p = road.p, dx = p[i + 3] - p[i], dy = p[i + 4] - p[i + 1], len2 = dx * dx + dy * dy;
        const t = len2 > 0 ? Math.min(Math.max(((x - p[i]) * dx + (y - p[i + 1]) * dy) / len2, 0), 1) : 0;
        const h = p[i + 2] + (p[i + 5] - p[i + 2]) * t;
        if (Math.hypot(p[i] + dx * t - x, p[i + 1] + dy * t - y) < road.w && Math.abs(h - z) < 2.5 && (!best || Math.abs(h - z) < Math.abs(best - z))) best = h;
      }
      return best;
    };
    const cam = window.replay.camera().at, corners = window.replay.vehicleUnderside() || [];
    return { back: Math.hypot(cam[0] - car[0], cam[1] - car[1]), over: cam[2] - (roadUnder(car) ?? car[2]),
             sunk: Math.max(...corners.map((c) => { const h = roadUnder(c); return h === null ? -Infinity : h - c[2]; })) };
  });
  check(r.back >= 6 && r.over >= 2, `at the ${name} moment the chase camera stands ${r.back.toFixed(1)} m back from the car, ${r.over.toFixed(1)} m over the road there`);
  check(r.sunk <= 0.05, `at the ${name} moment the car's underside lies on the road (at most ${r.sunk.toFixed(2)} m under it)`);
}

async function saveMonacoShots(page, dir) {
  mkdirSync(dir, { recursive: true });
  for (const [name, frame] of await monacoMoments(page)) {
    check(frame !== null, `the Monaco drive has a moment for "${name}"`);
    if (frame === null) continue;
    if (name === "tunnel") {
      await checkTunnel(page, frame);
      await checkTunnelView(page, frame);
      await controls("tunnels are drawn dashed", () => checkDashedTunnels(page, frame));
    }
    await checkChaseOnSlopes(page, name, frame);
    await seek(page, frame);
    const path = join(dir, `monaco-${name}.png`);
    await page.screenshot({ path });
    console.log(`screenshot: ${path} (frame ${frame})`);
  }
}

async function main() {
  const opt = options();
  const pagePath = resolve(opt.page);
  if (opt.sim && !record(opt.sim, opt.scenario, pagePath)) return;
  const monacoPath = opt["monaco-page"] ? resolve(opt["monaco-page"]) : null;
  if (monacoPath && opt.sim && !record(opt.sim, opt.monaco, monacoPath)) return;
  check(existsSync(pagePath), `${pagePath} exists`);
  check(existsSync(join(dirname(pagePath), "three.min.js")), "three.min.js lies beside the page");
  let inj = null;
  const injectedPath = pageWithData(pagePath, "injected.html", (data) => { inj = injected(data); });
  const oldPath = pageWithData(pagePath, "older.html", withoutNewKeys);
  let worst = null;
  const spikyPath = pageWithData(pagePath, "spiky.html", (data) => { worst = spiky(data); });
  let named = null;
  const namedPath = pageWithData(pagePath, "named.html", (data) => { named = namedWorst(data); });

  const require = createRequire(join(resolve(opt.modules), "package.json"));
  const { chromium } = require("playwright-core");
  const profile = mkdtempSync(join(tmpdir(), "routelume-replay-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args: chromiumFlags, viewport: { width: 1280, height: 720 }, offline: true,
  });
  const requests = [], errors = [];
  try {
    await context.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith("file:") || url.startsWith("data:")) return route.continue();
      requests.push(url);
      return route.abort();
    });
    context.on("page", (p) => p.on("pageerror", (e) => errors.push(String(e))));

    const { page } = await openPage(context, pagePath);
    check(await page.evaluate(() => window.replay.chaseReady()), "the chase view has WebGL and three.js");
    const stopped = await checkPlayback(page);
    await checkChevronsAhead(page, stopped);
    await checkRecordedWorstFrames(page);
    mkdirSync(dirname(resolve(opt.shot)), { recursive: true });
    await page.screenshot({ path: resolve(opt.shot) });
    console.log(`screenshot: ${resolve(opt.shot)}`);
    await checkLegendAndScale(page);
    await checkPlotLabels(page);
    await controls("each view enlarges", () => checkEnlarge(page));
    await controls("a drag pans the top view", () => checkPan(page, Math.floor(stopped)));
    await checkHomeEnd(page);
    await controls("a drag orbits the chase camera", () => checkOrbit(page, Math.floor(stopped)));
    await controls("the free camera", () => checkFreeCamera(page, Math.floor(stopped)));
    await page.close();
    await controls("the time plot's scale", () => checkTimingScale(context, spikyPath, worst));
    await checkWorstFrames(context, namedPath, named);

    const { page: rich } = await openPage(context, injectedPath);
    await checkPlots(rich, inj);
    await checkEvents(rich, inj);
    await checkHostLog(rich, inj);
    await checkVehicles(rich, inj);
    await rich.close();
    await checkOldReplay(context, oldPath);

    if (monacoPath) {
      const { page: monaco } = await openPage(context, monacoPath);
      const lit = await chevronsAhead(monaco, 600, 60);
      check(lit !== null, `the Monaco drive shows chevrons ahead${lit ? " at frame " + lit.frame : ""}`);
      if (lit) {
        await checkNightRoad(monaco, lit.frame);
        await checkFog(monaco, lit.frame);
        await checkOpacity(context, monacoPath, lit.frame, await chevronLight(monaco, lit.frame));
        await controls("chevrons far ahead keep their shape", () => checkFarChevrons(monaco, lit.frame));
      }
      await checkSigns(monaco);
      await checkGround(monaco);
      await saveMonacoShots(monaco, resolve(opt.shots || dirname(resolve(opt.shot))));
      await monaco.close();
      await checkStatusLine(context, monacoPath);
    }
    check(errors.length === 0, `no script errors on the pages${errors.length ? ": " + errors.join("; ") : ""}`);
    check(requests.length === 0, `the pages asked for nothing beyond their folder${requests.length ? ": " + requests.join(", ") : ""}`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

main()
  .catch((e) => check(false, `the test ran to its end (${e && e.stack ? e.stack : e})`))
  .finally(() => {
    console.log(`${passed} passed, ${failures.length} failed`);
    process.exit(failures.length ? 1 : 0);
  });
