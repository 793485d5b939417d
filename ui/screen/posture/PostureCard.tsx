import { Eye } from "../cardIcons";
import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import type { PostureCamera } from "./postureCamera";
import "../lowerCards.css";
import "./postureCard.css";

function usePostureSnapshot(camera: PostureCamera) {
  const [snapshot, setSnapshot] = useState(() => camera.getSnapshot());
  useEffect(() => {
    const update = () => setSnapshot(camera.getSnapshot());
    update();
    return camera.subscribe(update);
  }, [camera]);
  return snapshot;
}

/** The posture card of the insight panel: header, mirrored preview, advice, the on/off button. */
export function PostureCard({ camera }: { camera: PostureCamera }): JSX.Element {
  const snapshot = usePostureSnapshot(camera);
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    camera.attachPreview(video.current);
    return () => camera.attachPreview(null);
  }, [camera]);
  return (
    // The status itself, for styles and tests that must tell "active" from "centered".
    <div class="posture-card" data-status={snapshot.status}>
      <div class="wallet-header">
        <Eye size={18} aria-hidden="true" />
        <div>
          <p class="eyebrow">姿态相机</p>
          <h3>{snapshot.label}</h3>
        </div>
      </div>
      <div class={snapshot.enabled ? "camera-preview active" : "camera-preview"}>
        <video ref={video} muted playsInline />
        {!snapshot.enabled && <span class="camera-placeholder">Local camera</span>}
      </div>
      <p>{snapshot.detail}</p>
      <div class="camera-actions">
        {snapshot.enabled ? (
          <button type="button" class="secondary-button" onClick={() => camera.stop()}>
            关闭摄像头
          </button>
        ) : (
          <button type="button" class="secondary-button" onClick={() => void camera.start()}>
            启用本地检测
          </button>
        )}
        <span class="camera-note">不上传视频</span>
      </div>
    </div>
  );
}
