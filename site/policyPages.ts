// The four policy pages share one document shell: head, inline style sheet,
// heading, date line and footer. Each page's body lives in site/pages/ as an
// HTML fragment so the Chinese text can be edited as text.

import { settingVariables, type BuildSettings } from "../ui/settings/buildSettings.ts";
import { escapeMarkup } from "./escapeMarkup.ts";

export interface SiteLink {
  text: string;
  href: string;
}

export interface PolicyPage {
  /** File name under the site root, also the page's path without the leading "/". */
  fileName: string;
  /** The page name: used in the title and the main heading. */
  name: string;
  /** The date shown after "更新日期：". */
  updated: string;
  /** Whether the body shows code-styled terms (order states, order numbers). */
  codeTerms: boolean;
  /** Links within the site shown in the footer, before the filing links. */
  footerLinks: readonly SiteLink[];
}

const home: SiteLink = { text: "返回首页", href: "/" };
const support: SiteLink = { text: "支持中心", href: "/support.html" };
const billing: SiteLink = { text: "订单与退款", href: "/billing.html" };
const privacy: SiteLink = { text: "隐私政策", href: "/privacy.html" };
const terms: SiteLink = { text: "服务条款", href: "/terms.html" };

export const policyPages: readonly PolicyPage[] = [
  { fileName: "privacy.html", name: "隐私政策", updated: "2026年6月16日", codeTerms: false, footerLinks: [home, support, billing] },
  { fileName: "terms.html", name: "服务条款", updated: "2026年6月14日", codeTerms: false, footerLinks: [home, support, billing] },
  { fileName: "billing.html", name: "订单与退款政策", updated: "2026年6月14日", codeTerms: true, footerLinks: [home, support, privacy, terms] },
  { fileName: "support.html", name: "支持中心", updated: "2026年6月14日", codeTerms: true, footerLinks: [home, privacy, terms] },
];


type FilingSettings = Pick<BuildSettings, "icpFilingText" | "icpRegistryUrl" | "securityFilingText" | "securityRegistryUrl">;

/**
 * The filing links that the operator configured. A filing whose text is empty
 * is left out: a link without a number would say nothing and point visitors at
 * a registry search page for no record.
 */
export function filingLinks(settings: FilingSettings): SiteLink[] {
  const filings: [text: string, href: string, variable: string][] = [
    [settings.icpFilingText, settings.icpRegistryUrl, settingVariables.icpRegistryUrl],
    [settings.securityFilingText, settings.securityRegistryUrl, settingVariables.securityRegistryUrl],
  ];
  const links: SiteLink[] = [];
  for (const [text, href, variable] of filings) {
    if (text === "") continue;
    // A registry address without its scheme would turn into a broken link within the site.
    if (!/^https?:\/\/[^/]/i.test(href)) {
      throw new Error(`${variable} must be an absolute http(s) address, got "${href}"`);
    }
    links.push({ text, href });
  }
  return links;
}

function footerHtml(page: PolicyPage, settings: FilingSettings): string {
  const site = page.footerLinks.map((link) => `<a href="${escapeMarkup(link.href)}">${escapeMarkup(link.text)}</a>`);
  // Filing registries are outside the site: a new tab, and no referrer for them.
  const filings = filingLinks(settings).map(
    (link) => `<a href="${escapeMarkup(link.href)}" target="_blank" rel="noreferrer">${escapeMarkup(link.text)}</a>`,
  );
  const separator = '\n        <span aria-hidden="true">|</span>\n        ';
  return `<footer>\n        ${[...site, ...filings].join(separator)}\n      </footer>`;
}

const baseStyle = `
      body {
        margin: 0;
        font-family: ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif;
        color: #15211f;
        background: #f5f7f8;
        line-height: 1.7;
      }
      .page {
        width: min(880px, 100% - 32px);
        margin: 0 auto;
        padding: 44px 0 32px;
      }
      h1 {
        font-size: 2rem;
        margin: 0 0 12px;
      }
      h2 {
        font-size: 1.1rem;
        margin: 28px 0 8px;
      }
      p,
      li {
        color: #40504d;
      }
      a {
        color: #0f766e;
        text-decoration: none;
      }`;

const codeStyle = `
      code {
        overflow-wrap: anywhere;
        border-radius: 6px;
        background: #edf3f2;
        padding: 2px 5px;
      }`;

const footerStyle = `
      footer {
        display: flex;
        flex-wrap: wrap;
        gap: 8px;
        margin-top: 36px;
        padding-top: 18px;
        border-top: 1px solid #dfe7e5;
        color: #73817e;
        font-size: 0.9rem;
      }`;

function indent(fragment: string, spaces: number): string {
  const pad = " ".repeat(spaces);
  return fragment
    .trim()
    .split("\n")
    .map((line) => (line === "" ? line : pad + line))
    .join("\n");
}

/** The whole document of a policy page around its body fragment. */
export function renderPolicyPage(page: PolicyPage, body: string, settings: FilingSettings): string {
  const style = baseStyle + (page.codeTerms ? codeStyle : "") + footerStyle;
  return `<!doctype html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <meta name="robots" content="index,follow" />
    <title>${escapeMarkup(page.name)} - Vessamo</title>
    <style>${style}
    </style>
  </head>
  <body>
    <div class="page">
      <main>
        <h1>Vessamo ${escapeMarkup(page.name)}</h1>
        <p>更新日期：${escapeMarkup(page.updated)}</p>
${indent(body, 8)}
      </main>
      ${footerHtml(page, settings)}
    </div>
  </body>
</html>
`;
}
