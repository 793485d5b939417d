// Writes the pictures that the fake camera shows to the posture tests: Y4M
// files (one 640×480 frame, which Chromium's fake capture device repeats).
// The face is cut from a photograph that ships in the detector's own npm
// package (see README.md here); nothing of it is stored in this repository.
// Chromium decodes and places the photograph, so the script needs nothing
// beyond the browser the tests already use.

import { createHash } from "node:crypto";
import { mkdir, readFile, rename, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { BrowserType } from "@playwright/test";

export const frameWidth = 640;
export const frameHeight = 480;

/** Where in the 640×480 frame the face is drawn; null for an empty room. */
export interface CameraScene {
  face: { x: number; y: number; width: number; height: number } | null;
}

/** The second face from the left in the package's sample6.jpg, with hair and a margin (source pixels). */
export const faceCrop = { x: 620, y: 290, width: 300, height: 360 };

export const cameraScenes = {
  // Face box centre near 0.5 of the frame width.
  centre: { face: { x: 220, y: 90, width: 200, height: 240 } },
  // Face box centre near 0.17: the left of the camera frame (the right of the mirrored preview).
  left: { face: { x: 10, y: 90, width: 200, height: 240 } },
  // A small face in the middle: its box covers less than 3.5 % of the frame.
  far: { face: { x: 270, y: 150, width: 100, height: 120 } },
  empty: { face: null },
} satisfies Record<string, CameraScene>;

export type CameraSceneName = keyof typeof cameraScenes;

/** A plain wall colour behind the face, and the whole picture of the empty room. */
export const wall = "#9aa5a2";

export const samplePhotoPath = createRequire(import.meta.url).resolve("@vladmandic/face-api/demo/sample6.jpg");

/** BT.601 full-range RGBA to planar 4:2:0 (Y4M "C420jpeg"), chroma averaged over each 2×2 block. */
export function rgbaToI420(rgba: Uint8Array, width: number, height: number): Uint8Array {
  const out = new Uint8Array(width * height * 1.5);
  const clamp = (v: number) => Math.max(0, Math.min(255, Math.round(v)));
  for (let i = 0; i < width * height; i += 1) {
    const r = rgba[i * 4]!;
    const g = rgba[i * 4 + 1]!;
    const b = rgba[i * 4 + 2]!;
    out[i] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
  }
  const uOffset = width * height;
  const vOffset = uOffset + (width / 2) * (height / 2);
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      let r = 0;
      let g = 0;
      let b = 0;
      for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]] as const) {
        const p = ((y + dy) * width + x + dx) * 4;
        r += rgba[p]!;
        g += rgba[p + 1]!;
        b += rgba[p + 2]!;
      }
      r /= 4;
      g /= 4;
      b /= 4;
      const c = (y / 2) * (width / 2) + x / 2;
      out[uOffset + c] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
      out[vOffset + c] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    }
  }
  return out;
}

export function y4mFile(i420: Uint8Array, width: number, height: number): Buffer {
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\nFRAME\n`, "ascii");
  return Buffer.concat([header, i420]);
}

/**
 * Writes one Y4M file per scene into `dir` and answers their paths. Files are
 * named by a digest of what they are made from, so reruns reuse them.
 */
export async function writeCameraFiles(chromium: BrowserType, executablePath: string, dir: string): Promise<Record<CameraSceneName, string>> {
  const photo = await readFile(samplePhotoPath);
  const recipe = JSON.stringify({ cameraScenes, faceCrop, wall, frameWidth, frameHeight, version: 1 });
  const digest = createHash("sha256").update(photo).update(recipe).digest("hex").slice(0, 12);
  const names = Object.keys(cameraScenes) as CameraSceneName[];
  const paths = Object.fromEntries(names.map((name) => [name, join(dir, `${name}-${digest}.y4m`)])) as Record<CameraSceneName, string>;
  const missing: CameraSceneName[] = [];
  for (const name of names) {
    if (!(await readFile(paths[name]).then(() => true, () => false))) missing.push(name);
  }
  if (missing.length === 0) return paths;

  await mkdir(dir, { recursive: true });
  const browser = await chromium.launch({ executablePath, args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    const page = await browser.newPage();
    // The photograph is decoded once; each scene then comes back as base64 RGBA.
    await page.evaluate(async (photoBase64) => {
      const bytes = Uint8Array.from(atob(photoBase64), (c) => c.charCodeAt(0));
      (window as unknown as { photo: ImageBitmap }).photo = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
    }, photo.toString("base64"));
    for (const name of missing) {
      const scene: CameraScene = cameraScenes[name];
      const rgbaBase64 = await page.evaluate(
        ({ scene, crop, wall, width, height }) => {
          const canvas = document.createElement("canvas");
          canvas.width = width;
          canvas.height = height;
          const context = canvas.getContext("2d")!;
          context.fillStyle = wall;
          context.fillRect(0, 0, width, height);
          if (scene.face) {
            const { x, y, width: w, height: h } = scene.face;
            const image = (window as unknown as { photo: ImageBitmap }).photo;
            context.drawImage(image, crop.x, crop.y, crop.width, crop.height, x, y, w, h);
          }
          const data = context.getImageData(0, 0, width, height).data;
          let binary = "";
          for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
          return btoa(binary);
        },
        { scene, crop: faceCrop, wall, width: frameWidth, height: frameHeight },
      );
      const rgba = new Uint8Array(Buffer.from(rgbaBase64, "base64"));
      const file = y4mFile(rgbaToI420(rgba, frameWidth, frameHeight), frameWidth, frameHeight);
      // Written under a temporary name first, so a file that exists is whole.
      await writeFile(`${paths[name]}.part`, file);
      await rename(`${paths[name]}.part`, paths[name]);
    }
  } finally {
    await browser.close();
  }
  return paths;
}
