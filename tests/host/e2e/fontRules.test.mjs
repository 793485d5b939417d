// The web process starts with the host's font rules (a fontconfig file in the cache
// folder that includes the configuration fontconfig would read otherwise), whether
// or not the user chose a fontconfig file of their own.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { environmentOf, makeProfile, startHost, waitUntil, webProcessOf } from "./support.mjs";

describe("the web process's font rules", () => {
  const cases = [
    { name: "with the system's configuration", own: null, included: "/etc/fonts/fonts.conf" },
    { name: "with the user's own fontconfig file", own: "own-fonts.conf", included: "own-fonts.conf" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const profile = makeProfile("font-rules");
      const extra = {};
      if (c.own) {
        const own = join(profile.root, c.own);
        writeFileSync(own, '<?xml version="1.0"?>\n<fontconfig><include ignore_missing="yes">/etc/fonts/fonts.conf</include></fontconfig>\n');
        extra.FONTCONFIG_FILE = own;
      }
      const host = startHost(profile, extra);
      try {
        await host.waitForWindow();
        const web = await waitUntil("the web process", () => webProcessOf(host.pid));
        const rules = join(profile.env.XDG_CACHE_HOME, "vessamo", "fonts.conf");
        assert.equal(environmentOf(web).FONTCONFIG_FILE, rules);
        const text = readFileSync(rules, "utf8");
        const included = c.own ? join(profile.root, c.included) : c.included;
        assert.match(text, new RegExp(`<include ignore_missing="yes">${included.replace(/[.]/g, "\\.")}</include>`));
        for (const family of ["Inter", "Segoe UI", "-apple-system"]) {
          assert.ok(text.includes(`<test qual="first" name="family"><string>${family}</string></test>`), family);
        }
      } finally {
        await host.stop();
        profile.remove();
      }
    });
  }
});
