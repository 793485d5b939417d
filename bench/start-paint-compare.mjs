// Start to first contentful paint of the host beside a bare GTK + WebKitGTK window
// (bench/bare-webview.cpp), phase by phase, in one private X session, a fresh home
// for every start, the programs taking turns so that a busy machine slows each alike.
// Prints figures; asserts nothing. Runs inside scripts/xsession-run.sh:
//
//   node bench/start-paint-compare.mjs [--starts 5] [--variants host,bare,...]
//                                      [--hosts build/host-base,build/host] [--warm]
//                                      [--font-matches]
//
// Variants: host (the host of each --hosts build directory, default
// VESSAMO_HOST_BUILD_DIR or build/host), bare (a one-line page), bare-page (the
// built interface, dist/, through a custom scheme), bare-page-host (the same with
// every setting the host applies), bare-host (the one-line page with them);
// "host+VAR=VALUE" adds environment variables to a variant. --warm keeps one home
// per variant and drops its first start, as a user's later starts find their caches
// (Mesa's shader cache, WebKit's) filled. --font-matches adds one start per variant
// with fontconfig's match log on (FC_DEBUG=1) and counts the font matches made up to
// the first paint.
// Each phase is milliseconds after the program was spawned; "web process spawned"
// comes from /proc (10 ms steps), the rest from the programs' start traces.
import { join, resolve } from "node:path";
import { loadavg } from "node:os";
import { median } from "./processes.mjs";
import { phaseOrder, startToFirstPaint } from "./startPaint.mjs";
import { buildDir, makeProfile, repo } from "../tests/host/e2e/support.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
};
const starts = Number(option("--starts", "5"));
const warm = process.argv.includes("--warm");
const countMatches = process.argv.includes("--font-matches");
const hosts = option("--hosts", buildDir)
  .split(",")
  .map((dir) => resolve(repo, dir));
const wanted = option("--variants", "host,bare,bare-page,bare-page-host").split(",");
const bare = join(buildDir, "vessamo-bench-bare-webview");
const dist = join(repo, "dist");

const variants = [];
for (const spec of wanted) {
  // "NAME+VAR=VALUE+…" runs variant NAME with those variables in its environment.
  const [name, ...assignments] = spec.split("+");
  const env = Object.fromEntries(assignments.map((a) => [a.slice(0, a.indexOf("=")), a.slice(a.indexOf("=") + 1)]));
  const suffix = assignments.length ? ` +${assignments.join(" +")}` : "";
  if (name === "host") {
    for (const dir of hosts) variants.push({ name: (hosts.length > 1 ? `host ${dir.slice(repo.length + 1) || dir}` : "host") + suffix, command: join(dir, "vessamo"), args: [], env });
  } else {
    const args = {
      bare: [],
      "bare-host": ["--host-settings"],
      "bare-page": ["--dist", dist],
      "bare-page-host": ["--dist", dist, "--host-settings"],
    }[name];
    if (!args) throw new Error(`unknown variant ${name}`);
    variants.push({ name: name + suffix, command: bare, args, env });
  }
}

/** One start: a fresh home, or with --warm the variant's own home, kept from start to start. */
async function startOnce(variant) {
  const profile = warm ? variant.home : makeProfile("start-paint");
  try {
    return await startToFirstPaint(variant.command, variant.args, profile, variant.env);
  } finally {
    if (!warm) profile.remove();
  }
}

console.log(`start → first contentful paint, ${starts} starts each, ${warm ? "one home per program, its first start dropped" : "fresh home each"}, programs in turn; load average before: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
const runs = new Map(variants.map((v) => [v.name, []]));
if (warm) {
  for (const variant of variants) {
    variant.home = makeProfile("start-paint-warm");
    await startToFirstPaint(variant.command, variant.args, variant.home, variant.env);
  }
}
for (let i = 0; i < starts; i++) {
  // Rotate the order so that none always follows the same neighbour.
  for (let k = 0; k < variants.length; k++) {
    const variant = variants[(i + k) % variants.length];
    runs.get(variant.name).push(await startOnce(variant));
  }
}
const order = phaseOrder;
const names = variants.map((v) => v.name);
const width = Math.max(10, ...names.map((n) => n.length));
console.log(`median ms after spawn`.padEnd(26) + names.map((n) => n.padStart(width)).join(" "));
for (const phase of order) {
  const cells = names.map((n) => {
    const values = runs.get(n).map((r) => r[phase]).filter((v) => v !== undefined);
    return (values.length ? median(values).toFixed(0) : "–").padStart(width);
  });
  if (cells.every((c) => c.trim() === "–")) continue;
  console.log(phase.padEnd(26) + cells.join(" "));
}
for (const n of names) {
  const paints = runs.get(n).map((r) => r["first-contentful-paint"]);
  console.log(`first contentful paint, ${n}: median ${median(paints).toFixed(0)} ms (each: ${paints.map((p) => p.toFixed(0)).join(", ")})`);
}
console.log(`load average after: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
if (countMatches) {
  for (const variant of variants) {
    const profile = makeProfile("start-paint-fc");
    let matches = 0;
    let sorts = 0;
    let rest = "";
    try {
      await startToFirstPaint(variant.command, variant.args, profile, { ...variant.env, FC_DEBUG: "1" }, {
        onOutput: (chunk) => {
          const lines = (rest + chunk).split("\n");
          rest = lines.pop();
          for (const line of lines) {
            if (line.startsWith("Match Pattern")) matches++;
            if (line.startsWith("Sort Pattern")) sorts++;
          }
        },
      });
    } finally {
      profile.remove();
    }
    console.log(`fontconfig up to the first paint, ${variant.name}: ${matches} matches, ${sorts} sorts`);
  }
}
for (const variant of variants) variant.home?.remove();
