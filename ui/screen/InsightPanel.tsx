import type { ComponentChildren } from "preact";
import { getActionText } from "../content/actionTexts";
import { actionLibrary } from "../content/actions";
import { motionLibrary } from "../content/motions";
import { useAgentView } from "./agentContext";
import { UserCheck } from "./icons";
import { LazyDownloadCard, LazyPrivacyCard, LazyWalletCard } from "./lazyCards";
import { ValueTiles } from "./ValueTiles";
import "./InsightPanel.css";

function AgentCard() {
  const decision = useAgentView((v) => v.currentDecision);
  return (
    <section class="agent-card">
      <p class="eyebrow">Agent 决策</p>
      <h3>{String(decision.headline ?? "")}</h3>
      <p>{String(decision.reason ?? "")}</p>
    </section>
  );
}

function SensingCard() {
  const snapshot = useAgentView((v) => v.snapshot);
  return (
    <section class="sensing-card">
      <p class="eyebrow">采集 Agent</p>
      <h3>浏览器活动采集</h3>
      <p>{snapshot.summary}</p>
      <div class="sensing-signals">
        {snapshot.signals.map((signal) => (
          <div class={`sensing-signal ${signal.status}`} key={signal.id}>
            <small>{signal.label}</small>
            <strong>{signal.value}</strong>
          </div>
        ))}
      </div>
    </section>
  );
}

function Figures() {
  const { sinceStand, nextStand } = useAgentView((v) => ({
    sinceStand: v.snapshot.minutesSinceStand,
    nextStand: v.currentDecision.nextStandMinutes,
  }));
  const tiles: [string, string][] = [
    [String(motionLibrary.length), "动画动作"],
    [String(actionLibrary.length), "动作库"],
    [`${sinceStand}m`, "站立间隔"],
    [`${String(nextStand)}m`, "下次站立"],
  ];
  return <ValueTiles gridClass="signal-grid" tileClass="signal" tiles={tiles} />;
}

function ActionStack() {
  const playerView = useAgentView((v) => v.playerView);
  return (
    <section class="action-stack">
      <p class="eyebrow">动作队列</p>
      {playerView.actions.map((action, index) => (
        <div class={index === playerView.currentIndex ? "stack-item active" : "stack-item"} key={`${action.id}-${index}`}>
          <UserCheck size={17} aria-hidden="true" />
          <span>{getActionText(action).title}</span>
        </div>
      ))}
    </section>
  );
}

/** The right-hand column; the posture card comes from its owner, with the camera it controls. */
export function InsightPanel({ postureCard }: { postureCard: ComponentChildren }) {
  return (
    <aside class="insight-panel">
      <AgentCard />
      <SensingCard />
      <LazyDownloadCard />
      <Figures />
      <LazyWalletCard />
      <LazyPrivacyCard />
      {postureCard}
      <ActionStack />
    </aside>
  );
}
