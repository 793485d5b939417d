import "./theme.css";
import { Fragment, type ComponentChildren } from "preact";
import type { AgentController } from "../agent/controller";
import { buildSettings } from "../settings";
import { AgentContext } from "./agentContext";
import { CoachStage } from "./CoachStage";
import { BrandBlock } from "./BrandBlock";
import { ShieldCheck } from "./icons";
import { InsightPanel } from "./InsightPanel";
import { SidePanel } from "./SidePanel";

function TopBar() {
  return (
    <section class="topbar" aria-label="Vessamo 控制台">
      <BrandBlock subtitle="本地优先的久坐健康助手" />
      <span class="privacy-pill">
        <ShieldCheck size={18} aria-hidden="true" />
        本地优先
      </span>
    </section>
  );
}

/** Footer links; a filing link whose text is not set is left out. */
export function footerLinks(settings = buildSettings): { text: string; href: string }[] {
  const links = [
    { text: "支持中心", href: "/support.html" },
    { text: "隐私政策", href: "/privacy.html" },
    { text: "服务条款", href: "/terms.html" },
    { text: "订单与退款", href: "/billing.html" },
    { text: settings.icpFilingText, href: settings.icpRegistryUrl },
    { text: settings.securityFilingText, href: settings.securityRegistryUrl },
  ];
  return links.filter((link) => link.text !== "");
}

function Footer() {
  return (
    <footer class="site-footer">
      {footerLinks().map((link, index) => (
        <Fragment key={link.href}>
          {index > 0 && <span aria-hidden="true">|</span>}
          <a href={link.href} target="_blank" rel="noreferrer">
            {link.text}
          </a>
        </Fragment>
      ))}
    </footer>
  );
}

export function Dashboard({ controller, postureCard }: { controller: AgentController; postureCard?: ComponentChildren }) {
  return (
    <AgentContext.Provider value={controller}>
      <main class="app-shell">
        <TopBar />
        <section class="workspace">
          <SidePanel />
          <CoachStage />
          <InsightPanel postureCard={postureCard} />
        </section>
        <Footer />
      </main>
    </AgentContext.Provider>
  );
}
