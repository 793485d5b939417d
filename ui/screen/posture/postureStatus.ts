// What the posture check can say, and how a face box in the camera frame is
// judged. Pure functions: the camera and the card only use them.

export type PostureStatus =
  | "disabled"
  | "requesting"
  | "unsupported"
  | "active"
  | "centered"
  | "leaning_left"
  | "leaning_right"
  | "too_close"
  | "too_far"
  | "no_face"
  | "error";

export interface PostureSnapshot {
  status: PostureStatus;
  label: string;
  detail: string;
  /** A camera stream is open. */
  enabled: boolean;
  /** Frames go only to the local detector; nothing is stored or sent. */
  localOnly: true;
}

/** A face's bounding box in the pixels of the (unmirrored) camera frame. */
export interface FaceBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type FacePosition = "centered" | "leaning_left" | "leaning_right" | "too_close" | "too_far";

/** Share of the frame above which the face is too close, below which it is too far. */
export const tooCloseShare = 0.28;
export const tooFarShare = 0.035;
/** Horizontal band, as a share of the frame width, in which the face centre counts as centred. */
export const leftLimit = 0.38;
export const rightLimit = 0.62;

/**
 * Size is judged before position, so a face filling the frame is "too close"
 * wherever it lies. Every comparison is strict: values on a limit count as fine.
 */
export function classifyFacePosition(box: FaceBox, frameWidth: number, frameHeight: number): FacePosition {
  const centre = (box.x + box.width / 2) / frameWidth;
  const share = (box.width * box.height) / (frameWidth * frameHeight);
  if (share > tooCloseShare) return "too_close";
  if (share < tooFarShare) return "too_far";
  if (centre < leftLimit) return "leaning_left";
  if (centre > rightLimit) return "leaning_right";
  return "centered";
}

const texts: Partial<Record<PostureStatus, { label: string; detail: string }>> = {
  requesting: { label: "请求权限", detail: "正在等待摄像头授权。" },
  unsupported: { label: "当前不可用", detail: "当前浏览器或 WebView 不支持本地脸部检测。" },
  centered: { label: "坐姿居中", detail: "检测到脸部大致居中，继续保持轻松坐姿。" },
  active: { label: "坐姿居中", detail: "检测到脸部大致居中，继续保持轻松坐姿。" },
  leaning_left: { label: "可能左偏", detail: "脸部位置偏左，可以轻轻调整屏幕或坐姿。" },
  leaning_right: { label: "可能右偏", detail: "脸部位置偏右，可以轻轻调整屏幕或坐姿。" },
  too_close: { label: "距离偏近", detail: "脸部占画面较大，可以稍微后移。" },
  too_far: { label: "距离偏远", detail: "脸部占画面较小，可能无法稳定判断。" },
  no_face: { label: "未检测到人脸", detail: "摄像头没有稳定看到脸部，暂不做姿态判断。" },
  error: { label: "检测失败", detail: "摄像头不可用或权限被系统拒绝。" },
};

const disabledText = { label: "未启用", detail: "需要手动授权摄像头，视频只在本机处理。" };

/** Label and advice for a status; anything unknown reads as switched off. */
export function describePostureStatus(status: PostureStatus): { label: string; detail: string } {
  return texts[status] ?? disabledText;
}

export function postureSnapshot(status: PostureStatus, enabled: boolean): PostureSnapshot {
  return { status, ...describePostureStatus(status), enabled, localOnly: true };
}
