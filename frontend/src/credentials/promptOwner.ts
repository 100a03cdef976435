import type { TFunction } from 'i18next';

// Whose question this is, as its first lines: the connection's alias, with the pane's name where the
// two differ (two aliases may share an address, and a background file pane asks too), then the jump
// host it is for on the way. A question without an alias names nothing.
export function promptOwnerLines(p: { alias: string; hop: string }, paneName: string, t: TFunction): string[] {
  const lines: string[] = [];
  if (p.alias) lines.push(paneName === p.alias ? p.alias : t('builtinSsh.promptFor', { alias: p.alias, pane: paneName }));
  if (p.hop) lines.push(t('builtinSsh.promptViaHop', { hop: p.hop }));
  return lines;
}
