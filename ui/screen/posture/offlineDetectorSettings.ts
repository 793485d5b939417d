// How the offline detector runs, kept apart from the detector itself so that
// the main bundle and the benchmarks can name them without loading the network.

export type NetworkBackend = "wasm" | "webgl" | "cpu";

/**
 * WebAssembly first: with SIMD it runs the network on a fraction of the CPU
 * time that WebGL takes on a software renderer (measured: a tenth in Chromium,
 * three fifths in WebKitGTK), and its first frame compiles no shaders, which
 * there takes tens of seconds. WebGL and then plain JavaScript only where WebAssembly cannot start.
 * The network scales each frame to a square of 320: it still finds a face
 * that covers less than the 3.5 % "too far" share of a 640×480 frame, which
 * 224 misses.
 */
export const defaultDetectorOptions: { backends: NetworkBackend[]; inputSize: number } = { backends: ["wasm", "webgl", "cpu"], inputSize: 320 };
