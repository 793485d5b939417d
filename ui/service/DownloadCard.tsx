import { useAgentView } from "../screen/agentContext";
import { Download } from "../screen/cardIcons";
import { buildSettings } from "../settings";
import { pageIsInsideHost } from "../host/hostWindow";
import { downloadHref, downloadTarget, releaseMetaLine } from "./release";
import "../screen/lowerCards.css";
import "./DownloadCard.css";

export function DownloadCard() {
  const release = useAgentView((v) => v.release);
  const meta = releaseMetaLine(release);
  return (
    <section class="download-card">
      <div class="wallet-header">
        <Download size={18} aria-hidden="true" />
        <div>
          <p class="eyebrow">桌面版</p>
          <h3>Windows 安装器</h3>
        </div>
      </div>
      <p>支持空闲、托盘、通知、开机启动和本地姿态检测。</p>
      {meta && (
        <div class="release-meta" aria-label="Desktop release metadata">
          <span>{meta.versionLine}</span>
          <code>{meta.digest}</code>
        </div>
      )}
      <a
        class="download-button"
        href={downloadHref(downloadTarget(release), pageIsInsideHost(window), buildSettings.siteBaseUrl)}
        download=""
      >
        <Download size={18} aria-hidden="true" />
        下载 Windows 版
      </a>
    </section>
  );
}
