import { describe, expect, it } from "vitest";
import { chooseFaceDetector, standardFaceDetector, type FrameDetector } from "./faceDetector";

type Behaviour = "missing" | "throws on construction" | "rejects every detection" | "works";

/** A window whose standard `FaceDetector` behaves as asked; records how it was made and used. */
function windowWith(behaviour: Behaviour) {
  const made: unknown[] = [];
  const detected: unknown[] = [];
  class FakeFaceDetector {
    constructor(options: unknown) {
      if (behaviour === "throws on construction") throw new TypeError("Illegal constructor");
      made.push(options);
    }
    async detect(image: unknown) {
      detected.push(image);
      if (behaviour === "rejects every detection") throw new DOMException("Face detection service unavailable.", "NotSupportedError");
      return [{ boundingBox: { x: 10, y: 20, width: 30, height: 40, top: 20, left: 10, right: 40, bottom: 60 }, landmarks: [] }];
    }
  }
  const win = {
    document: { createElement: (tag: string) => ({ tag, width: 0, height: 0 }) },
    ...(behaviour === "missing" ? {} : { FaceDetector: FakeFaceDetector }),
  } as unknown as Window;
  return { win, made, detected };
}

const fallbackDetector: FrameDetector = { detect: async () => [{ x: 1, y: 2, width: 3, height: 4 }] };

describe("choosing the face detector", () => {
  const cases: [Behaviour, "standard" | "fallback"][] = [
    ["missing", "fallback"],
    ["throws on construction", "fallback"],
    ["rejects every detection", "fallback"],
    ["works", "standard"],
  ];
  it.each(cases)("a standard detector that is %s gives the %s one", async (behaviour, expected) => {
    const { win } = windowWith(behaviour);
    let fallbackLoads = 0;
    const detector = await chooseFaceDetector(win, async () => {
      fallbackLoads += 1;
      return fallbackDetector;
    })();
    expect(fallbackLoads).toBe(expected === "fallback" ? 1 : 0);
    const faces = await detector!.detect({} as HTMLVideoElement);
    expect(faces).toEqual(expected === "fallback" ? [{ x: 1, y: 2, width: 3, height: 4 }] : [{ x: 10, y: 20, width: 30, height: 40 }]);
  });

  it("makes the standard detector in fast mode for one face and tries it on a small canvas first", async () => {
    const { win, made, detected } = windowWith("works");
    const frame = {} as HTMLVideoElement;
    const detector = await standardFaceDetector(win);
    await detector!.detect(frame);
    expect(made).toEqual([{ fastMode: true, maxDetectedFaces: 1 }]);
    expect(detected).toEqual([{ tag: "canvas", width: 32, height: 32 }, frame]);
  });

  it("answers none where neither the standard nor the fallback detector can run", async () => {
    const { win } = windowWith("rejects every detection");
    expect(await chooseFaceDetector(win, async () => null)()).toBeNull();
  });
});
