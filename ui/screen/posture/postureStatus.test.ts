import { describe, expect, it } from "vitest";
import { classifyFacePosition, describePostureStatus, postureSnapshot, type PostureStatus } from "./postureStatus";

describe("classifyFacePosition", () => {
  // [case, box, frame width, frame height, expected]
  const cases: [string, { x: number; y: number; width: number; height: number }, number, number, string][] = [
    ["200×200 at x 100 in 640×480: share 0.130, centre 0.3125", { x: 100, y: 100, width: 200, height: 200 }, 640, 480, "leaning_left"],
    ["share exactly 0.28 is not too close", { x: 152, y: 112, width: 336, height: 256 }, 640, 480, "centered"],
    ["share just above 0.28 is too close", { x: 152, y: 112, width: 337, height: 256 }, 640, 480, "too_close"],
    ["share exactly 0.035 is not too far", { x: 264, y: 192, width: 112, height: 96 }, 640, 480, "centered"],
    ["share just below 0.035 is too far", { x: 264, y: 192, width: 111, height: 96 }, 640, 480, "too_far"],
    ["centre exactly 0.38 is centred", { x: 280, y: 400, width: 200, height: 200 }, 1000, 1000, "centered"],
    ["centre just left of 0.38 leans left", { x: 279, y: 400, width: 200, height: 200 }, 1000, 1000, "leaning_left"],
    ["centre exactly 0.62 is centred", { x: 520, y: 400, width: 200, height: 200 }, 1000, 1000, "centered"],
    ["centre just right of 0.62 leans right", { x: 521, y: 400, width: 200, height: 200 }, 1000, 1000, "leaning_right"],
    ["a third of the frame at the left edge is too close", { x: 0, y: 0, width: 320, height: 320 }, 640, 480, "too_close"],
    ["a third of the frame at the right edge is too close", { x: 320, y: 160, width: 320, height: 320 }, 640, 480, "too_close"],
    ["a tiny face far to the right is too far", { x: 600, y: 10, width: 30, height: 30 }, 640, 480, "too_far"],
  ];
  it.each(cases)("%s", (_name, box, width, height, expected) => {
    expect(classifyFacePosition(box, width, height)).toBe(expected);
  });
});

describe("describePostureStatus", () => {
  const cases: [PostureStatus, string, string][] = [
    ["disabled", "未启用", "需要手动授权摄像头，视频只在本机处理。"],
    ["requesting", "请求权限", "正在等待摄像头授权。"],
    ["unsupported", "当前不可用", "当前浏览器或 WebView 不支持本地脸部检测。"],
    ["active", "坐姿居中", "检测到脸部大致居中，继续保持轻松坐姿。"],
    ["centered", "坐姿居中", "检测到脸部大致居中，继续保持轻松坐姿。"],
    ["leaning_left", "可能左偏", "脸部位置偏左，可以轻轻调整屏幕或坐姿。"],
    ["leaning_right", "可能右偏", "脸部位置偏右，可以轻轻调整屏幕或坐姿。"],
    ["too_close", "距离偏近", "脸部占画面较大，可以稍微后移。"],
    ["too_far", "距离偏远", "脸部占画面较小，可能无法稳定判断。"],
    ["no_face", "未检测到人脸", "摄像头没有稳定看到脸部，暂不做姿态判断。"],
    ["error", "检测失败", "摄像头不可用或权限被系统拒绝。"],
    ["something_else" as PostureStatus, "未启用", "需要手动授权摄像头，视频只在本机处理。"],
  ];
  it.each(cases)("%s", (status, label, detail) => {
    expect(describePostureStatus(status)).toEqual({ label, detail });
  });

  it("a snapshot is always local only", () => {
    expect(postureSnapshot("centered", true)).toEqual({
      status: "centered",
      label: "坐姿居中",
      detail: "检测到脸部大致居中，继续保持轻松坐姿。",
      enabled: true,
      localOnly: true,
    });
  });
});
