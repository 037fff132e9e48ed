// Opens a recorded replay.html in Debian's chromium (headless, no network, a
// fresh profile), plays it, and judges from the chase view's pixels that
// chevrons show ahead of the car, and from the timeline that time moves on.
//
// node replay_test.mjs --page DIR/replay.html --modules sim/replay --shot OUT.png
//      [--sim routelume-sim --scenario S.json]   (records the page first)
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync } from "node:fs";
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

// Headless WebGL without a GPU: SwiftShader through ANGLE.
const chromiumFlags = [
  "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--no-first-run", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox",
];

async function main() {
  const opt = options();
  const page_path = resolve(opt.page);
  if (opt.sim) {
    const out = dirname(page_path);
    const run = spawnSync(opt.sim, [opt.scenario, "--out", out], { stdio: "inherit" });
    check(run.status === 0, `routelume-sim recorded ${opt.scenario} (exit ${run.status})`);
    if (run.status !== 0) return;
  }
  check(existsSync(page_path), `${page_path} exists`);
  check(existsSync(join(dirname(page_path), "three.min.js")), "three.min.js lies beside the page");

  const require = createRequire(join(resolve(opt.modules), "package.json"));
  const { chromium } = require("playwright-core");
  const profile = mkdtempSync(join(tmpdir(), "routelume-replay-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium", headless: true, args: chromiumFlags,
    viewport: { width: 1280, height: 720 }, offline: true,
  });
  try {
    const requests = [];
    await context.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith("file:")) return route.continue();
      requests.push(url);
      return route.abort();
    });
    const page = context.pages()[0] || (await context.newPage());
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(pathToFileURL(page_path).href);
    await page.waitForFunction(() => window.replay !== undefined, null, { timeout: 20000 });
    check(await page.evaluate(() => window.replay.chaseReady()), "the chase view has WebGL and three.js");

    // Play at 4x and watch the timeline move.
    const before = await page.evaluate(() => ({ frame: window.replay.frame, slider: Number(document.getElementById("timeline").value),
                                                 clock: document.getElementById("clock").textContent }));
    await page.selectOption("#speed", "4");
    await page.click("#play");
    await page.waitForTimeout(1500);
    const during = await page.evaluate(() => ({ frame: window.replay.frame, slider: Number(document.getElementById("timeline").value),
                                                 clock: document.getElementById("clock").textContent, playing: window.replay.playing }));
    check(during.playing || during.frame >= (await page.evaluate(() => window.replay.frames)) - 1, "the page plays after the play button");
    check(during.slider > before.slider, `the timeline moved (${before.slider} -> ${during.slider})`);
    check(during.clock !== before.clock, "the clock moved");
    await page.click("#play");  // pause

    // Find a moment of the drive with visible chevrons ahead: from where
    // playing stopped, then further on.
    const frames = await page.evaluate(() => window.replay.frames);
    let found = null;
    for (let f = Math.floor(during.frame); f < frames && !found; f += 30) {
      const sample = await page.evaluate((frame) => {
        window.replay.seek(frame);
        const colours = window.replay.liveColours();
        const car = window.replay.carOnScreen();
        const canvas = document.getElementById("chase");
        const copy = document.createElement("canvas");
        copy.width = canvas.width;
        copy.height = canvas.height;
        const g = copy.getContext("2d");
        g.drawImage(canvas, 0, 0);
        const { data, width, height } = g.getImageData(0, 0, copy.width, copy.height);
        const scale = canvas.width / canvas.clientWidth;
        const carY = car ? Math.round(car.y * scale) : height;
        const wanted = colours.map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));
        let ahead = 0, behind = 0;
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const k = 4 * (y * width + x);
            const near = wanted.some(([r, gr, b]) =>
              Math.abs(data[k] - r) + Math.abs(data[k + 1] - gr) + Math.abs(data[k + 2] - b) < 60);
            if (!near) continue;
            if (y < carY) ahead++; else behind++;
          }
        }
        return { frame, colours, ahead, behind, carY, height };
      }, f);
      if (sample.colours.length && sample.ahead >= 40) found = sample;
    }
    check(found !== null, found ? `chevrons show ahead of the car in the chase view at frame ${found.frame} ` +
                                  `(${found.ahead} pixels of ${found.colours.join(", ")} above the car's row ${found.carY})`
                                : "chevrons show ahead of the car in the chase view at some frame of the drive");
    const status = await page.textContent("#status-band");
    check(status.startsWith("Routelume  "), `the status line shows as the game draws it ("${status.slice(0, 60)}")`);
    mkdirSync(dirname(resolve(opt.shot)), { recursive: true });
    await page.screenshot({ path: resolve(opt.shot) });
    console.log(`screenshot: ${resolve(opt.shot)}`);
    check(errors.length === 0, `no script errors on the page${errors.length ? ": " + errors.join("; ") : ""}`);
    check(requests.length === 0, `the page asked for nothing beyond its folder${requests.length ? ": " + requests.join(", ") : ""}`);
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
