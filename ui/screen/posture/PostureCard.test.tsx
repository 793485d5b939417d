// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PostureCard } from "./PostureCard";
import { createPostureCamera } from "./postureCamera";
import { fakeCameraKit, fakeStream, flush } from "./testing/fakeCamera";

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  // jsdom plays no media; a real browser resolves once the stream plays.
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  Object.defineProperty(HTMLVideoElement.prototype, "videoWidth", { configurable: true, get: () => 640 });
  Object.defineProperty(HTMLVideoElement.prototype, "videoHeight", { configurable: true, get: () => 480 });
});

afterEach(() => {
  act(() => {
    render(null, root);
  });
  root.remove();
  vi.restoreAllMocks();
});

/** Renders inside act, so the card's effects have run when it returns. */
function show(camera: ReturnType<typeof createPostureCamera>) {
  act(() => {
    render(<PostureCard camera={camera} />, root);
  });
}

function card() {
  const q = (selector: string) => root.querySelector(selector);
  return {
    heading: () => q(".posture-card .wallet-header h3")?.textContent,
    preview: () => q(".posture-card .camera-preview") as HTMLElement,
    video: () => q(".posture-card .camera-preview video") as HTMLVideoElement,
    placeholder: () => q(".camera-preview .camera-placeholder")?.textContent ?? null,
    detail: () => q(".posture-card > p")?.textContent,
    button: () => q(".camera-actions button.secondary-button") as HTMLButtonElement,
  };
}

describe("the posture card", () => {
  it("shows, top to bottom, the header, the preview box, the advice and the actions row", () => {
    const camera = createPostureCamera(fakeCameraKit().deps);
    show(camera);
    const cardElement = root.querySelector(".posture-card")!;
    expect([...cardElement.children].map((child) => child.className)).toEqual(["wallet-header", "camera-preview", "", "camera-actions"]);
    const icon = cardElement.querySelector(".wallet-header > svg")!;
    expect(icon.getAttribute("class")).toContain("lucide-eye");
    expect(icon.getAttribute("width")).toBe("18");
    expect(cardElement.querySelector(".wallet-header .eyebrow")?.textContent).toBe("姿态相机");
    expect(card().heading()).toBe("未启用");
    expect(card().placeholder()).toBe("Local camera");
    expect(card().video().muted).toBe(true);
    expect(card().video().hasAttribute("playsinline")).toBe(true);
    expect(card().detail()).toBe("需要手动授权摄像头，视频只在本机处理。");
    expect(card().button().textContent).toBe("启用本地检测");
    expect(cardElement.querySelector(".camera-actions")?.textContent).toBe("启用本地检测不上传视频");
  });

  it("switches the camera on and off with its button", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    show(camera);

    await act(async () => {
      card().button().click();
      await flush();
    });
    expect(card().heading()).toBe("请求权限");
    expect(card().button().textContent).toBe("启用本地检测");
    expect(card().preview().classList.contains("active")).toBe(false);

    const stream = fakeStream();
    await act(async () => {
      kit.requests[0]!.answer.resolve(stream);
      await flush();
    });
    expect(card().heading()).toBe("坐姿居中");
    expect(root.querySelector(".posture-card")?.getAttribute("data-status")).toBe("active");
    expect(card().preview().className).toBe("camera-preview active");
    expect(card().placeholder()).toBeNull();
    expect(card().video().srcObject).toBe(stream);
    expect(card().button().textContent).toBe("关闭摄像头");

    await act(async () => {
      kit.tick();
      kit.detections[0]!.answer.resolve([{ x: 100, y: 100, width: 200, height: 200 }]);
      await flush();
    });
    expect(card().heading()).toBe("可能左偏");
    expect(card().detail()).toBe("脸部位置偏左，可以轻轻调整屏幕或坐姿。");

    await act(async () => {
      card().button().click();
    });
    expect(card().heading()).toBe("未启用");
    expect(card().preview().className).toBe("camera-preview");
    expect(card().placeholder()).toBe("Local camera");
    expect(card().video().srcObject).toBeNull();
    expect(stream.tracks[0]!.stopped).toBe(true);
    expect(card().button().textContent).toBe("启用本地检测");
  });

  it("where no face detector can run, the button shows the check as unavailable without asking for the camera", async () => {
    const kit = fakeCameraKit({ detector: "none" });
    show(createPostureCamera(kit.deps));
    await act(async () => {
      card().button().click();
      await flush();
    });
    expect(card().heading()).toBe("当前不可用");
    expect(card().detail()).toBe("当前浏览器或 WebView 不支持本地脸部检测。");
    expect(kit.requests).toEqual([]);
  });

  it("hands its video to the camera and takes it back when it goes away", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    show(camera);
    const video = card().video();
    await act(async () => {
      card().button().click();
      await flush();
      kit.requests[0]!.answer.resolve(fakeStream());
      await flush();
    });
    expect(video.srcObject).not.toBeNull();
    act(() => {
      render(null, root);
    });
    expect(video.srcObject).toBeNull();
    // The camera itself stays with its owner, who stops it when the dashboard goes.
    expect(camera.getSnapshot().enabled).toBe(true);
  });
});
