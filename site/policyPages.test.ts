import { describe, expect, it } from "vitest";
import { defaultBuildSettings } from "../ui/settings/buildSettings";
import { policyPages, renderPolicyPage } from "./policyPages";

const page = policyPages.find((candidate) => candidate.fileName === "support.html")!;
const body = "<section>\n  <h2>联系入口</h2>\n  <p>正文</p>\n</section>";

function footerOf(html: string): string {
  return html.slice(html.indexOf("<footer>"), html.indexOf("</footer>") + "</footer>".length);
}

function linkTexts(footer: string): string[] {
  return [...footer.matchAll(/<a [^>]*>([^<]*)<\/a>/g)].map((match) => match[1]!);
}

describe("policy page footer", () => {
  const icp = { icpFilingText: "京ICP备00000000号-1", icpRegistryUrl: "https://icp.registry.example/" };
  const security = { securityFilingText: "京公网安备00000000000000号", securityRegistryUrl: "https://security.registry.example/" };

  it.each([
    ["no filing configured", {}, ["返回首页", "隐私政策", "服务条款"]],
    ["only the ICP filing", icp, ["返回首页", "隐私政策", "服务条款", icp.icpFilingText]],
    ["only the security filing", security, ["返回首页", "隐私政策", "服务条款", security.securityFilingText]],
    ["both filings", { ...icp, ...security }, ["返回首页", "隐私政策", "服务条款", icp.icpFilingText, security.securityFilingText]],
  ])("with %s shows exactly the configured links, one separator between each two", (_case, filings, expected) => {
    const footer = footerOf(renderPolicyPage(page, body, { ...defaultBuildSettings, ...filings }));
    expect(linkTexts(footer)).toEqual(expected);
    expect(footer.match(/\|/g)).toHaveLength(expected.length - 1);
  });

  it("opens the filing links in a new tab without a referrer and keeps site links in the same tab", () => {
    const footer = footerOf(renderPolicyPage(page, body, { ...defaultBuildSettings, ...icp, ...security }));
    expect(footer).toContain(`<a href="${icp.icpRegistryUrl}" target="_blank" rel="noreferrer">${icp.icpFilingText}</a>`);
    expect(footer).toContain(
      `<a href="${security.securityRegistryUrl}" target="_blank" rel="noreferrer">${security.securityFilingText}</a>`,
    );
    expect(footer).toContain('<a href="/">返回首页</a>');
  });

  it("escapes markup in the configured texts and addresses", () => {
    const html = renderPolicyPage(page, body, {
      ...defaultBuildSettings,
      icpFilingText: '<b>"ICP" & 备案</b>',
      icpRegistryUrl: 'https://icp.registry.example/?a=1&b="2"',
    });
    expect(footerOf(html)).toContain(
      '<a href="https://icp.registry.example/?a=1&amp;b=&quot;2&quot;" target="_blank" rel="noreferrer">&lt;b&gt;&quot;ICP&quot; &amp; 备案&lt;/b&gt;</a>',
    );
  });

  it.each(["beian.miit.gov.cn", "javascript:alert(1)", "/registry", ""])(
    "refuses the registry address %j for a configured filing",
    (address) => {
      expect(() =>
        renderPolicyPage(page, body, { ...defaultBuildSettings, icpFilingText: "京ICP备00000000号-1", icpRegistryUrl: address }),
      ).toThrow(/VESSAMO_ICP_REGISTRY_URL/);
    },
  );

  it("never links a page to itself", () => {
    for (const candidate of policyPages) {
      expect(candidate.footerLinks.map((link) => link.href)).not.toContain("/" + candidate.fileName);
    }
  });
});

describe("policy page document", () => {
  it("carries the body below the heading and the date line", () => {
    const html = renderPolicyPage(page, body, defaultBuildSettings);
    const heading = html.indexOf("<h1>Vessamo 支持中心</h1>");
    const date = html.indexOf("<p>更新日期：2026年6月14日</p>");
    expect(heading).toBeGreaterThan(0);
    expect(date).toBeGreaterThan(heading);
    expect(html.indexOf("<h2>联系入口</h2>")).toBeGreaterThan(date);
    expect(html).toContain("<title>支持中心 - Vessamo</title>");
  });

  it("styles code terms only on the pages that show them", () => {
    const withCode = policyPages.filter((candidate) => renderPolicyPage(candidate, "", defaultBuildSettings).includes("code {"));
    expect(withCode.map((candidate) => candidate.fileName)).toEqual(["billing.html", "support.html"]);
  });
});
