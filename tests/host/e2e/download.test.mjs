// The download card's link in the real host: the installer lives on the website, so
// the click hands the site's http(s) address to the user's browser; the private origin
// would answer the interface document, saved under the installer's name.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";

import { hostSession, sleep, waitUntil } from "./support.mjs";

describe("download card", () => {
  const host = hostSession("download");
  let session;
  before(() => (session = host.session));

  test("the download link opens the site's installer address in the user's browser", async () => {
    await waitUntil("the download card", () => session.execute(() => document.querySelector(".download-button") !== null));
    const page = await session.execute(() => ({
      site: document.querySelector('link[rel="canonical"]')?.getAttribute("href") ?? "",
      href: document.querySelector(".download-button").href,
    }));
    const site = page.site.replace(/\/$/, "");
    assert.match(site, /^https?:\/\//, "the build names its site");
    const expected = `${site}/downloads/vessamo-windows-0.1.0-setup.exe`;
    assert.equal(page.href, expected);

    const found = await session.cmd("POST", "/element", { using: "css selector", value: ".download-button" });
    await session.execute(() => document.querySelector(".download-button").scrollIntoView({ block: "center" }));
    await session.cmd("POST", `/element/${Object.values(found)[0]}/click`, {});
    await waitUntil("the user's browser to get the address", () => host.profile.openedUrls().length > 0);
    await sleep(500);

    const opened = host.profile.openedUrls();
    assert.deepEqual(opened, [expected]);
    assert.ok(opened.every((url) => /^https?:\/\//.test(url) && !url.startsWith("vessamo:")));
    assert.equal(await session.url(), "vessamo://localhost/", "the window stays on the dashboard");
    // Nothing was saved in the host's place: no page under the installer's name.
    const downloads = join(host.profile.env.HOME, "Downloads");
    assert.deepEqual(existsSync(downloads) ? readdirSync(downloads) : [], []);
  });
});
