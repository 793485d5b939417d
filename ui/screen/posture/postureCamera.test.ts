import { describe, expect, it } from "vitest";
import { createPostureCamera, detectionIntervalMs, type PostureCameraDeps } from "./postureCamera";
import { fakeCameraKit, fakeStream, fakeVideo, flush, type FakeCameraKit } from "./testing/fakeCamera";

/** A camera that has been switched on, with its preview playing a fake stream. */
async function openedCamera(
  kit: FakeCameraKit = fakeCameraKit(),
  options: { video?: ReturnType<typeof fakeVideo>; deps?: Partial<PostureCameraDeps> } = {},
) {
  const camera = createPostureCamera({ ...kit.deps, ...options.deps });
  const video = options.video ?? fakeVideo();
  camera.attachPreview(video);
  const started = camera.start();
  await flush();
  const stream = fakeStream();
  kit.requests[0]!.answer.resolve(stream);
  await started;
  return { camera, video, stream, kit };
}

describe("switching the camera on", () => {
  it("asks for the user-facing camera without sound, shows it in the preview and starts as centred", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const video = fakeVideo();
    camera.attachPreview(video);
    const started = camera.start();
    expect(camera.getSnapshot()).toMatchObject({ status: "requesting", label: "请求权限", enabled: false });
    await flush();
    expect(kit.requests.map((r) => r.constraints)).toEqual([
      { audio: false, video: { facingMode: "user", width: { ideal: 640 }, height: { ideal: 480 } } },
    ]);
    const stream = fakeStream();
    kit.requests[0]!.answer.resolve(stream);
    await started;
    expect(video).toMatchObject({ srcObject: stream, muted: true, playsInline: true, plays: 1 });
    expect(camera.getSnapshot()).toEqual({
      status: "active",
      label: "坐姿居中",
      detail: "检测到脸部大致居中，继续保持轻松坐姿。",
      enabled: true,
      localOnly: true,
    });
    expect([...kit.intervals.values()].map((i) => i.ms)).toEqual([detectionIntervalMs]);
    expect(kit.detections).toEqual([]);
  });

  it("without a camera interface says unavailable and makes no detector", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera({ ...kit.deps, mediaDevices: null });
    await camera.start();
    expect(camera.getSnapshot()).toMatchObject({ status: "unsupported", label: "当前不可用", enabled: false });
    expect(kit.detectorsMade).toBe(0);
  });

  it("without any face detector says unavailable and never asks for the camera", async () => {
    const kit = fakeCameraKit({ detector: "none" });
    const camera = createPostureCamera(kit.deps);
    await camera.start();
    expect(camera.getSnapshot()).toMatchObject({
      status: "unsupported",
      label: "当前不可用",
      detail: "当前浏览器或 WebView 不支持本地脸部检测。",
      enabled: false,
    });
    expect(kit.requests).toEqual([]);
  });

  it("a detector that fails to load counts as none", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera({ ...kit.deps, createDetector: () => Promise.reject(new Error("chunk failed")) });
    await camera.start();
    expect(camera.getSnapshot().status).toBe("unsupported");
    expect(kit.requests).toEqual([]);
  });

  it("a refused permission or a missing camera shows the failure and leaves the camera off", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const started = camera.start();
    await flush();
    kit.requests[0]!.answer.reject(new DOMException("Requested device not found", "NotFoundError"));
    await started;
    expect(camera.getSnapshot()).toMatchObject({ status: "error", label: "检测失败", detail: "摄像头不可用或权限被系统拒绝。", enabled: false });
    expect(kit.intervals.size).toBe(0);
  });

  it("a preview that cannot play releases the camera and shows the failure", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const video = fakeVideo({ play: () => Promise.reject(new DOMException("no playback", "NotAllowedError")) });
    camera.attachPreview(video);
    const started = camera.start();
    await flush();
    const stream = fakeStream();
    kit.requests[0]!.answer.resolve(stream);
    await started;
    expect(camera.getSnapshot()).toMatchObject({ status: "error", enabled: false });
    expect(stream.tracks.every((t) => t.stopped)).toBe(true);
    expect(video.srcObject).toBeNull();
    expect(kit.intervals.size).toBe(0);
  });

  it("a second press while the first is still opening opens one camera only", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const first = camera.start();
    const second = camera.start();
    await flush();
    expect(kit.requests).toHaveLength(1);
    kit.requests[0]!.answer.resolve(fakeStream());
    await Promise.all([first, second]);
    expect(camera.getSnapshot().status).toBe("active");
    await camera.start();
    expect(kit.requests).toHaveLength(1);
  });

  it("a camera stream that arrives after stop is released at once", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const video = fakeVideo();
    camera.attachPreview(video);
    const started = camera.start();
    await flush();
    camera.stop();
    const late = fakeStream();
    kit.requests[0]!.answer.resolve(late);
    await started;
    expect(late.tracks.every((t) => t.stopped)).toBe(true);
    expect(camera.getSnapshot()).toMatchObject({ status: "disabled", enabled: false });
    expect(video.srcObject).toBeNull();
    expect(kit.intervals.size).toBe(0);
  });

  it("can be switched on again after a stop during the request", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const abandoned = camera.start();
    await flush();
    camera.stop();
    const again = camera.start();
    await flush();
    expect(kit.requests).toHaveLength(2);
    kit.requests[0]!.answer.resolve(fakeStream());
    kit.requests[1]!.answer.resolve(fakeStream());
    await Promise.all([abandoned, again]);
    expect(camera.getSnapshot()).toMatchObject({ status: "active", enabled: true });
    expect(kit.intervals.size).toBe(1);
  });
});

describe("detection ticks", () => {
  const leftBox = { x: 100, y: 100, width: 200, height: 200 };
  const cases = [
    { name: "no face", faces: [], status: "no_face", label: "未检测到人脸" },
    { name: "a face on the left of the frame", faces: [leftBox], status: "leaning_left", label: "可能左偏" },
    { name: "a centred face", faces: [{ x: 220, y: 140, width: 200, height: 200 }], status: "centered", label: "坐姿居中" },
    { name: "only the first face counts", faces: [{ x: 500, y: 100, width: 100, height: 120 }, leftBox], status: "leaning_right", label: "可能右偏" },
    { name: "a face filling the frame", faces: [{ x: 0, y: 0, width: 640, height: 480 }], status: "too_close", label: "距离偏近" },
  ];
  it.each(cases)("$name gives $status", async ({ faces, status, label }) => {
    const { camera, video, kit } = await openedCamera();
    kit.tick();
    expect(kit.detections.map((d) => d.frame)).toEqual([video]);
    kit.detections[0]!.answer.resolve(faces);
    await flush();
    expect(camera.getSnapshot()).toMatchObject({ status, label, enabled: true });
  });

  it("judges the box against the frame's own size", async () => {
    const { camera, kit } = await openedCamera(fakeCameraKit(), { video: fakeVideo({ width: 1280, height: 720 }) });
    kit.tick();
    // At 640×480 this box would lean left; at 1280 wide it sits in the middle.
    kit.detections[0]!.answer.resolve([{ x: 540, y: 200, width: 200, height: 200 }]);
    await flush();
    expect(camera.getSnapshot().status).toBe("centered");
  });

  it("a failed detection shows the failure for that tick only and keeps the camera on", async () => {
    const { camera, stream, kit } = await openedCamera();
    kit.tick();
    kit.detections[0]!.answer.reject(new Error("detector crashed"));
    await flush();
    expect(camera.getSnapshot()).toMatchObject({ status: "error", label: "检测失败", enabled: true });
    expect(stream.tracks[0]!.stopped).toBe(false);
    kit.tick();
    kit.detections[1]!.answer.resolve([]);
    await flush();
    expect(camera.getSnapshot()).toMatchObject({ status: "no_face", enabled: true });
  });

  it("a detector that throws instead of answering counts as a failed detection", async () => {
    const throwing = {
      detect(): never {
        throw new Error("not a promise");
      },
    };
    const { camera, kit } = await openedCamera(fakeCameraKit(), { deps: { createDetector: async () => throwing } });
    kit.tick();
    await flush();
    expect(camera.getSnapshot()).toMatchObject({ status: "error", enabled: true });
  });

  it("skips a tick while the video has no frame size yet, or there is no preview", async () => {
    const { camera, kit } = await openedCamera(fakeCameraKit(), { video: fakeVideo({ width: 0, height: 0 }) });
    kit.tick();
    camera.attachPreview(null);
    kit.tick();
    expect(kit.detections).toEqual([]);
    expect(camera.getSnapshot().status).toBe("active");
  });

  it("overlapping detections apply in the order they finish", async () => {
    const { camera, kit } = await openedCamera();
    kit.tick();
    kit.tick();
    kit.detections[1]!.answer.resolve([]);
    await flush();
    expect(camera.getSnapshot().status).toBe("no_face");
    kit.detections[0]!.answer.resolve([leftBox]);
    await flush();
    expect(camera.getSnapshot().status).toBe("leaning_left");
  });

  it("answers that arrive after stop are dropped, failures too", async () => {
    const { camera, kit } = await openedCamera();
    kit.tick();
    kit.tick();
    camera.stop();
    kit.detections[0]!.answer.resolve([leftBox]);
    kit.detections[1]!.answer.reject(new Error("late failure"));
    await flush();
    expect(camera.getSnapshot()).toMatchObject({ status: "disabled", label: "未启用", enabled: false });
  });
});

describe("switching the camera off", () => {
  it("stops every track, empties the preview, ends the ticks and reads as not enabled", async () => {
    const { camera, video, stream, kit } = await openedCamera();
    camera.stop();
    expect(stream.tracks.every((t) => t.stopped)).toBe(true);
    expect(video.srcObject).toBeNull();
    expect(kit.intervals.size).toBe(0);
    expect(camera.getSnapshot()).toEqual({
      status: "disabled",
      label: "未启用",
      detail: "需要手动授权摄像头，视频只在本机处理。",
      enabled: false,
      localOnly: true,
    });
  });

  it("while off only resets the status", () => {
    const kit = fakeCameraKit({ detector: "none" });
    const camera = createPostureCamera(kit.deps);
    return camera.start().then(() => {
      expect(camera.getSnapshot().status).toBe("unsupported");
      camera.stop();
      expect(camera.getSnapshot().status).toBe("disabled");
    });
  });
});

describe("preview and listeners", () => {
  it("a preview attached while the camera runs shows the stream; one taken away is emptied", async () => {
    const { camera, video, stream } = await openedCamera();
    const replacement = fakeVideo();
    camera.attachPreview(replacement);
    await flush();
    expect(video.srcObject).toBeNull();
    expect(replacement).toMatchObject({ srcObject: stream, muted: true, plays: 1 });
    camera.attachPreview(null);
    expect(replacement.srcObject).toBeNull();
    expect(camera.getSnapshot().enabled).toBe(true);
  });

  it("tells listeners of each change once and keeps the same snapshot between changes", async () => {
    const kit = fakeCameraKit();
    const camera = createPostureCamera(kit.deps);
    const seen: string[] = [];
    const unsubscribe = camera.subscribe(() => seen.push(camera.getSnapshot().status));
    const before = camera.getSnapshot();
    camera.stop();
    expect(camera.getSnapshot()).toBe(before);
    camera.attachPreview(fakeVideo());
    const started = camera.start();
    await flush();
    kit.requests[0]!.answer.resolve(fakeStream());
    await started;
    kit.tick();
    kit.detections[0]!.answer.resolve([]);
    await flush();
    kit.tick();
    kit.detections[1]!.answer.resolve([]);
    await flush();
    unsubscribe();
    camera.stop();
    expect(seen).toEqual(["requesting", "active", "no_face"]);
  });

  it("outside a browser the default environment offers no camera", async () => {
    const camera = createPostureCamera();
    await camera.start();
    expect(camera.getSnapshot().status).toBe("unsupported");
  });
});
