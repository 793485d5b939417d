import { encode } from "uqr";

/** The dark modules of a QR symbol as one path, one unit square per module. */
export function qrPath(text: string): { size: number; path: string } {
  // Level L, raised where the same version still holds the data; a quiet zone of two modules.
  const symbol = encode(text, { ecc: "L", boostEcc: true, border: 2 });
  let path = "";
  symbol.data.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) path += `M${x} ${y}h1v1h-1z`;
    }),
  );
  return { size: symbol.size, path };
}

export function QrCode({ text }: { text: string }) {
  const { size, path } = qrPath(text);
  return (
    <svg width="128" height="128" viewBox={`0 0 ${size} ${size}`} shape-rendering="crispEdges" aria-hidden="true">
      <rect width={size} height={size} fill="#FFFFFF" />
      <path d={path} fill="#000000" />
    </svg>
  );
}
