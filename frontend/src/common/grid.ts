// The grid record that pane commands answer with: {rows, cols, pane_ids}.
export interface GridShape {
  rows: number;
  cols: number;
  pane_ids: number[];
}

// Throws when a command's answer is not a grid record.
export function asGrid(v: unknown): GridShape {
  const g = v as Partial<GridShape> | null;
  if (
    g === null ||
    typeof g !== 'object' ||
    typeof g.rows !== 'number' ||
    typeof g.cols !== 'number' ||
    !Array.isArray(g.pane_ids) ||
    !g.pane_ids.every((n) => typeof n === 'number')
  ) {
    throw new Error(`not a grid configuration: ${JSON.stringify(v)}`);
  }
  return { rows: g.rows, cols: g.cols, pane_ids: g.pane_ids };
}

// The backend's grid rule: rows is the largest divisor of the count not above its square root.
export function gridShape(count: number): { rows: number; cols: number } {
  if (count <= 0) return { rows: 0, cols: 0 };
  for (let r = Math.floor(Math.sqrt(count)); r > 1; r--) if (count % r === 0) return { rows: r, cols: count / r };
  return { rows: 1, cols: count };
}
