// Joins the tables of the areas into one; groups that several areas fill are merged key by key.
export type Table = { [key: string]: unknown };

function isTable(v: unknown): v is Table {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

export function mergeTables(...tables: Table[]): Table {
  const out: Table = {};
  for (const t of tables) {
    for (const [k, v] of Object.entries(t)) {
      out[k] = isTable(out[k]) && isTable(v) ? mergeTables(out[k] as Table, v) : v;
    }
  }
  return out;
}
