// The posture card on the dashboard as a person uses it, with Chromium's fake
// camera playing a picture that the test makes (tests/e2e/posture/): a face in
// the middle, a face on the left of the camera frame, a small face, an empty
// room, and no camera at all. The detector is the real offline one, loaded
// from the built site, also where Chromium offers a standard FaceDetector
// that cannot detect. Every request is logged to show that nothing leaves
// this machine while the camera runs.

import { join } from "node:path";
import { chromium, type Page, type Request } from "@playwright/test";
import { cameraScenes, writeCameraFiles, type CameraSceneName } from "../posture/cameraFrames.ts";
import { e2eBaseUrl } from "../support/e2eBuild.ts";
import { expect, test as base } from "../support/fixtures.ts";
import { useStandInService } from "../support/standInService.ts";

type CameraChoice = CameraSceneName | "no camera";

const test = base.extend<{ cameraScene: CameraChoice; extraChromiumArgs: string[] }, { cameraFiles: Record<CameraSceneName, string> }>({
  cameraScene: ["no camera", { option: true }],
  extraChromiumArgs: [[], { option: true }],
  cameraFiles: [
    async ({ launchOptions }, use) => {
      const executable = launchOptions.executablePath ?? "/usr/bin/chromium";
      await use(await writeCameraFiles(chromium, executable, join("test-results", "posture-camera")));
    },
    // Starts a browser of its own to draw the pictures, which takes a while on a busy machine.
    { scope: "worker", timeout: 120_000 },
  ],
  // A browser of its own per test: the fake camera's picture is fixed when Chromium starts.
  context: async ({ playwright, launchOptions, cameraScene, extraChromiumArgs, cameraFiles, baseURL, viewport, locale }, use) => {
    const camera =
      cameraScene === "no camera"
        ? // Permission is granted, but there is no device to open.
          ["--use-fake-ui-for-media-stream"]
        : [
            "--use-fake-device-for-media-stream",
            "--use-fake-ui-for-media-stream",
            `--use-file-for-fake-video-capture=${cameraFiles[cameraScene]}`,
          ];
    const browser = await playwright.chromium.launch({ ...launchOptions, args: [...(launchOptions.args ?? []), ...camera, ...extraChromiumArgs] });
    const context = await browser.newContext({ baseURL, viewport, locale });
    await use(context);
    await context.close();
    await browser.close();
  },
});

// The first detection also compiles the network for this machine's graphics
// stack, which takes seconds on a software renderer.
const detectionWait = { timeout: 90_000 };
test.describe.configure({ timeout: 240_000 });

/** Records every camera stream the page opens, so a test can see whether its tracks still run. */
async function watchCameraStreams(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const opened: MediaStream[] = [];
    (window as unknown as { __openedStreams: MediaStream[] }).__openedStreams = opened;
    const devices = navigator.mediaDevices;
    if (!devices) return;
    const original = devices.getUserMedia.bind(devices);
    devices.getUserMedia = async (constraints) => {
      const stream = await original(constraints);
      opened.push(stream);
      return stream;
    };
  });
}

function liveCameraTracks(page: Page): Promise<{ opened: number; live: number }> {
  return page.evaluate(() => {
    const streams = (window as unknown as { __openedStreams: MediaStream[] }).__openedStreams;
    const tracks = streams.flatMap((stream) => stream.getTracks());
    return { opened: streams.length, live: tracks.filter((track) => track.readyState === "live").length };
  });
}

interface LoggedRequest {
  method: string;
  url: string;
  bodyBytes: number;
  whileCameraOn: boolean;
  /** The answer's Content-Type, once it has come. */
  contentType?: string;
}

/** Logs every request of the page, and whether it was made after the camera was asked for. */
function logRequests(page: Page) {
  const log: LoggedRequest[] = [];
  let cameraOn = false;
  const entries = new Map<Request, LoggedRequest>();
  page.on("request", (request: Request) => {
    const entry = { method: request.method(), url: request.url(), bodyBytes: request.postDataBuffer()?.length ?? 0, whileCameraOn: cameraOn };
    entries.set(request, entry);
    log.push(entry);
  });
  page.on("response", (response) => {
    const entry = entries.get(response.request());
    if (entry) entry.contentType = response.headers()["content-type"];
  });
  page.on("websocket", (socket) => log.push({ method: "WEBSOCKET", url: socket.url(), bodyBytes: 0, whileCameraOn: cameraOn }));
  return {
    log,
    cameraSwitchedOn() {
      cameraOn = true;
    },
  };
}

async function openDashboard(page: Page) {
  // The static build has no service behind it; the stand-in answers for it on this machine.
  await useStandInService(page);
  await watchCameraStreams(page);
  await page.goto("/");
  const card = page.locator("aside.insight-panel .posture-card");
  await expect(card).toBeVisible();
  return {
    card,
    heading: card.locator(".wallet-header h3"),
    preview: card.locator(".camera-preview"),
    video: card.locator(".camera-preview video"),
    placeholder: card.getByText("Local camera", { exact: true }),
    button: card.locator(".camera-actions button.secondary-button"),
  };
}

test.describe("a face in the middle of the picture", () => {
  test.use({ cameraScene: "centre" });

  test("reads as centred in a mirrored preview, and switching off releases the camera; nothing leaves this machine", async ({ page }, testInfo) => {
    const requests = logRequests(page);
    const { card, heading, preview, video, placeholder, button } = await openDashboard(page);
    await page.screenshot({ path: testInfo.outputPath("dashboard-camera-off.png"), fullPage: true, animations: "disabled" });
    await expect(card.locator(".eyebrow")).toHaveText("姿态相机");
    await expect(heading).toHaveText("未启用");
    await expect(placeholder).toBeVisible();
    await expect(video).toBeHidden();
    await expect(card.locator(".camera-actions")).toContainText("不上传视频");

    requests.cameraSwitchedOn();
    await button.click();
    await expect(button).toHaveText("关闭摄像头", detectionWait);
    // Before the first detection the open camera already reads as centred.
    await expect(heading).toHaveText("坐姿居中");
    await expect(preview).toHaveClass("camera-preview active");
    await expect(placeholder).toHaveCount(0);
    await expect(video).toBeVisible();
    const look = await video.evaluate((element) => {
      const style = getComputedStyle(element);
      const box = element.parentElement!.getBoundingClientRect();
      return { transform: style.transform, fit: style.objectFit, ratio: box.width / box.height, playing: !(element as HTMLVideoElement).paused };
    });
    expect(look.transform).toBe("matrix(-1, 0, 0, 1, 0, 0)");
    expect(look.fit).toBe("cover");
    expect(look.ratio).toBeCloseTo(4 / 3, 1);
    expect(look.playing).toBe(true);

    await expect(card).toHaveAttribute("data-status", "centered", detectionWait);
    await expect(heading).toHaveText("坐姿居中");
    await expect(card.locator("> p")).toHaveText("检测到脸部大致居中，继续保持轻松坐姿。");
    await card.screenshot({ path: testInfo.outputPath("posture-card-centred.png"), animations: "disabled" });
    expect(await liveCameraTracks(page)).toEqual({ opened: 1, live: 1 });

    await button.click();
    await expect(heading).toHaveText("未启用");
    await expect(card.locator("> p")).toHaveText("需要手动授权摄像头，视频只在本机处理。");
    await expect(button).toHaveText("启用本地检测");
    await expect(placeholder).toBeVisible();
    await expect(video).toBeHidden();
    await expect(preview).toHaveClass("camera-preview");
    expect(await liveCameraTracks(page)).toEqual({ opened: 1, live: 0 });

    await testInfo.attach("requests.json", { body: JSON.stringify(requests.log, null, 2), contentType: "application/json" });
    const origin = new URL(e2eBaseUrl).origin;
    expect(requests.log.filter((request) => new URL(request.url).origin !== origin)).toEqual([]);
    const duringCamera = requests.log.filter((request) => request.whileCameraOn);
    // The detector's code, model and WebAssembly runtime come from our own origin, and only once the camera is asked for.
    expect(duringCamera.some((request) => /\.bin$/.test(request.url))).toBe(true);
    const detectorFiles = (request: LoggedRequest) => /\/offlineFaceDetector-[^/]*\.js$|\.wasm$|\.bin$/.test(new URL(request.url).pathname);
    expect(requests.log.filter((request) => detectorFiles(request) && !request.whileCameraOn)).toEqual([]);
    const wasm = duringCamera.filter((request) => /\.wasm$/.test(request.url));
    expect(wasm.map((request) => new URL(request.url).pathname)).toEqual([expect.stringMatching(/^\/assets\/tfjs-backend-wasm-simd-[\w-]+\.wasm$/)]);
    expect(wasm[0]!.contentType).toBe("application/wasm");
    // A frame is hundreds of kilobytes; nothing sent while the camera ran carries more than a small JSON body.
    expect(duringCamera.filter((request) => request.method === "WEBSOCKET" || request.bodyBytes > 4096)).toEqual([]);
  });
});

const detectionCases: { scene: CameraSceneName; status: string; label: string; detail: string }[] = [
  { scene: "left", status: "leaning_left", label: "可能左偏", detail: "脸部位置偏左，可以轻轻调整屏幕或坐姿。" },
  { scene: "far", status: "too_far", label: "距离偏远", detail: "脸部占画面较小，可能无法稳定判断。" },
  { scene: "empty", status: "no_face", label: "未检测到人脸", detail: "摄像头没有稳定看到脸部，暂不做姿态判断。" },
];

for (const { scene, status, label, detail } of detectionCases) {
  test.describe(`the camera shows ${scene === "empty" ? "an empty room" : `a face (${scene})`}`, () => {
    test.use({ cameraScene: scene });

    test(`the card reads "${label}"`, async ({ page }) => {
      expect(cameraScenes[scene]).toBeDefined();
      const { card, heading, button } = await openDashboard(page);
      await button.click();
      await expect(card).toHaveAttribute("data-status", status, detectionWait);
      await expect(heading).toHaveText(label);
      await expect(card.locator("> p")).toHaveText(detail);
      await expect(button).toHaveText("关闭摄像头");
    });
  });
}

test.describe("a standard face detector that exists but cannot detect", () => {
  // With these features Chromium defines FaceDetector, yet rejects every detection here.
  test.use({ cameraScene: "left", extraChromiumArgs: ["--enable-experimental-web-platform-features"] });

  test("gives way to the offline detector", async ({ page }) => {
    const { card, heading, button } = await openDashboard(page);
    expect(await page.evaluate(() => typeof (window as unknown as { FaceDetector?: unknown }).FaceDetector)).toBe("function");
    await button.click();
    await expect(card).toHaveAttribute("data-status", "leaning_left", detectionWait);
    await expect(heading).toHaveText("可能左偏");
  });
});

test.describe("a browser without WebAssembly or WebGL", () => {
  test.use({ cameraScene: "centre" });

  test("the offline detector falls back to the CPU and still reads the face", async ({ page }) => {
    await page.addInitScript(() => {
      Object.defineProperty(window, "WebAssembly", { value: undefined, configurable: true });
      // WebGL goes too: on a software renderer its first frames take longer than the test may wait.
      for (const Canvas of [HTMLCanvasElement, OffscreenCanvas]) {
        const original = Canvas.prototype.getContext as (this: unknown, kind: string, ...rest: unknown[]) => unknown;
        Object.defineProperty(Canvas.prototype, "getContext", {
          configurable: true,
          value(this: unknown, kind: string, ...rest: unknown[]) {
            return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
          },
        });
      }
    });
    const requests = logRequests(page);
    const { card, heading, button } = await openDashboard(page);
    await button.click();
    await expect(card).toHaveAttribute("data-status", "centered", detectionWait);
    await expect(heading).toHaveText("坐姿居中");
    expect(requests.log.filter((request) => /\.wasm$/.test(request.url))).toEqual([]);
  });
});

test.describe("the offline detector's model cannot be fetched", () => {
  test.use({ cameraScene: "centre", allowedConsoleErrors: [/Failed to load resource/] });

  test("the check reads as unavailable without asking for the camera, and a later press tries again", async ({ page }) => {
    let refuse = true;
    await page.route(/\.bin$/, (route) => (refuse ? route.abort("connectionrefused") : route.fallback()));
    const { card, heading, button } = await openDashboard(page);
    await button.click();
    await expect(heading).toHaveText("当前不可用", detectionWait);
    await expect(card.locator("> p")).toHaveText("当前浏览器或 WebView 不支持本地脸部检测。");
    await expect(button).toHaveText("启用本地检测");
    expect(await liveCameraTracks(page)).toEqual({ opened: 0, live: 0 });

    refuse = false;
    await button.click();
    await expect(button).toHaveText("关闭摄像头", detectionWait);
    await expect(card).toHaveAttribute("data-status", "centered", detectionWait);
    expect(await liveCameraTracks(page)).toEqual({ opened: 1, live: 1 });
  });
});

test.describe("no camera", () => {
  test.use({ cameraScene: "no camera" });

  test("the check fails, the camera is released and the button offers to try again", async ({ page }) => {
    const { card, heading, preview, placeholder, button } = await openDashboard(page);
    await button.click();
    await expect(heading).toHaveText("检测失败", detectionWait);
    await expect(card).toHaveAttribute("data-status", "error");
    await expect(card.locator("> p")).toHaveText("摄像头不可用或权限被系统拒绝。");
    await expect(button).toHaveText("启用本地检测");
    await expect(preview).toHaveClass("camera-preview");
    await expect(placeholder).toBeVisible();
    expect(await liveCameraTracks(page)).toEqual({ opened: 0, live: 0 });
  });
});
