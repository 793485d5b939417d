// The four policy pages as a visitor meets them: title, heading, date line,
// sections, footer, the filing links and how they open, at desktop and phone
// widths.

import { e2eSettings } from "../support/e2eBuild.ts";
import { axeViolations } from "../support/axe.ts";
import { expect, test } from "../support/fixtures.ts";
import { screenshotAtWidths } from "../support/screenshots.ts";

const home = ["返回首页", "/"];
const support = ["支持中心", "/support.html"];
const billing = ["订单与退款", "/billing.html"];
const privacy = ["隐私政策", "/privacy.html"];
const terms = ["服务条款", "/terms.html"];

const pages = [
  {
    path: "/privacy.html",
    name: "隐私政策",
    date: "更新日期：2026年6月16日",
    sections: [
      "我们处理的数据",
      "我们不默认收集的数据",
      "可选本地摄像头检测",
      "数据用途",
      "用户控制",
      "服务端数据导出与删除",
      "支付与安全",
      "联系我们",
    ],
    footer: [home, support, billing],
  },
  {
    path: "/terms.html",
    name: "服务条款",
    date: "更新日期：2026年6月14日",
    sections: ["服务定位", "使用要求", "付费与订单", "服务变更", "责任限制"],
    footer: [home, support, billing],
  },
  {
    path: "/billing.html",
    name: "订单与退款政策",
    date: "更新日期：2026年6月14日",
    sections: ["订单状态", "重复扣款或未到账", "退款原则", "提交订单问题"],
    footer: [home, support, privacy, terms],
  },
  {
    path: "/support.html",
    name: "支持中心",
    date: "更新日期：2026年6月14日",
    sections: ["安装与启动", "提醒与动作", "隐私与摄像头", "订单支持", "联系入口"],
    footer: [home, privacy, terms],
  },
];

const filings = [
  [e2eSettings.icpFilingText, e2eSettings.icpRegistryUrl],
  [e2eSettings.securityFilingText, e2eSettings.securityRegistryUrl],
];

for (const expected of pages) {
  test.describe(expected.path, () => {
    test.beforeEach(async ({ page }) => {
      await page.goto(expected.path);
    });

    test("shows its title, heading, date line and sections in order", async ({ page }) => {
      await expect(page).toHaveTitle(`${expected.name} - Vessamo`);
      await expect(page.locator("h1")).toHaveText(`Vessamo ${expected.name}`);
      // The date line comes straight after the main heading.
      await expect(page.locator("h1 + p")).toHaveText(expected.date);
      await expect(page.locator("main h2")).toHaveText(expected.sections);
    });

    test("lists the footer links in order, never itself, filing links last", async ({ page }) => {
      const links = page.locator("footer a");
      await expect(links).toHaveText([...expected.footer.map(([text]) => text!), ...filings.map(([text]) => text!)]);
      const hrefs = await links.evaluateAll((anchors) => anchors.map((anchor) => anchor.getAttribute("href")));
      expect(hrefs).toEqual([...expected.footer.map(([, href]) => href), ...filings.map(([, href]) => href)]);
      expect(hrefs).not.toContain(expected.path);
      // Neighbouring links are parted by a plain "|", with none before the first or after the last.
      const footerText = await page.locator("footer").evaluate((footer) => footer.textContent!.replace(/\s+/g, ""));
      expect(footerText).toBe([...expected.footer.map(([text]) => text), ...filings.map(([text]) => text)].join("|"));
    });

    test("opens site links in the same tab", async ({ page }) => {
      const [text, href] = expected.footer[1]!;
      await page.locator("footer").getByRole("link", { name: text, exact: true }).click();
      await expect(page).toHaveURL(href!);
      expect(page.context().pages()).toHaveLength(1);
    });

    test("opens the filing links in a new tab without a referrer (registry faked)", async ({ page, context }) => {
      const referers: (string | undefined)[] = [];
      await context.route(/^https:\/\/beian\.(miit|mps)\.gov\.cn\//, async (route) => {
        referers.push(route.request().headers()["referer"]);
        await route.fulfill({ contentType: "text/html; charset=utf-8", body: "<title>registry</title>" });
      });
      for (const [text, href] of filings) {
        const link = page.locator("footer").getByRole("link", { name: text, exact: true });
        await expect(link).toHaveAttribute("target", "_blank");
        await expect(link).toHaveAttribute("rel", "noreferrer");
        const [popup] = await Promise.all([page.waitForEvent("popup"), link.click()]);
        await popup.waitForLoadState();
        expect(popup.url()).toBe(href);
        expect(await popup.evaluate(() => [window.opener, document.referrer])).toEqual([null, ""]);
        await popup.close();
      }
      expect(referers).toEqual([undefined, undefined]);
      expect(page.url()).toContain(expected.path);
    });

    test("passes the accessibility rules and fits a phone", async ({ page }, testInfo) => {
      // Links are coloured and not underlined, by the site's fixed style; the
      // rule that wants links inside prose marked by more than colour is off.
      expect(await axeViolations(page, { disableRules: ["link-in-text-block"] })).toEqual([]);
      const name = expected.path.slice(1).replace(/\.html$/, "");
      const scrollWidths = await screenshotAtWidths(page, testInfo, `site-${name}`);
      expect(scrollWidths.get(390)).toBeLessThanOrEqual(390);
      expect(scrollWidths.get(1280)).toBeLessThanOrEqual(1280);
    });
  });
}

test("links from the terms and support pages to the orders and refunds policy", async ({ page }) => {
  for (const path of ["/terms.html", "/support.html"]) {
    await page.goto(path);
    await page.locator("main").getByRole("link", { name: "订单与退款政策", exact: true }).click();
    await expect(page).toHaveURL("/billing.html");
  }
});

test("offers the Windows installer on the support page", async ({ page }) => {
  await page.goto("/support.html");
  await expect(page.getByRole("link", { name: "下载桌面版", exact: true })).toHaveAttribute(
    "href",
    "/downloads/vessamo-windows-0.1.0-setup.exe",
  );
});

test("shows the favicon as a picture named Vessamo", async ({ page }) => {
  await page.goto("/favicon.svg");
  await expect(page.getByRole("img", { name: "Vessamo" })).toBeVisible();
});
