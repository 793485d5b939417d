/** A grid of tiles, each a large value over a small label (today's counters, the figures). */
export function ValueTiles({ gridClass, tileClass, tiles }: { gridClass: string; tileClass: string; tiles: [value: string, label: string][] }) {
  return (
    <div class={gridClass}>
      {tiles.map(([value, label]) => (
        <div class={tileClass} key={label}>
          <strong>{value}</strong>
          <span>{label}</span>
        </div>
      ))}
    </div>
  );
}
