// The text that goes with an assistant request: a terminal's recent lines, a file pane's description,
// and the earlier turns of a conversation. Pure functions of their inputs.

import type { FilerLlmContext, FilerLlmNode } from '../workspace';

export interface LlmConversationMessage {
  role: 'user' | 'assistant';
  content: string;
}

export interface LlmAttachment {
  id: string;
  kind: 'active-pane' | 'preview-file' | 'file';
  name: string;
  content: string;
}

// ESC [ digits/semicolons letter, then any other ESC with the character after it.
const CSI = /\x1b\[[0-9;]*[A-Za-z]/g;
const OTHER_ESC = /\x1b[\s\S]?/g;

const clean = (raw: string) => raw.trimEnd().replace(CSI, '').replace(OTHER_ESC, '').trimEnd();

// The last `n` lines of a buffer (given as its right-trimmed texts), counted back from the last row
// that holds text or from the cursor's row, whichever is further down; cleaned of escape sequences,
// blank ones dropped. The blank rows below them are screen not yet used: counted, they would crowd
// out the pane's text.
export function collectTerminalHistory(lines: readonly string[], n = 80, cursorRow = -1): string {
  const texts = lines.map(clean);
  let last = texts.length - 1;
  while (last > cursorRow && texts[last]!.trim() === '') last--;
  const end = Math.min(texts.length, last + 1);
  return texts
    .slice(Math.max(0, end - n), end)
    .filter((text) => text.trim() !== '')
    .join('\n');
}

function nodeLine(n: FilerLlmNode): string {
  const parts = [`name=${n.name}`, n.kind, `is_dir=${n.isDir}`, `is_symlink=${n.isSymlink}`];
  if (n.size >= 0) parts.push(`${n.size} bytes`);
  if (n.created) parts.push(`created=${n.created}`);
  if (n.modified) parts.push(`modified=${n.modified}`);
  if (n.owner) parts.push(`owner=${n.owner}`);
  if (n.group) parts.push(`group=${n.group}`);
  if (n.attributes) parts.push(`attr=${n.attributes}`);
  if (n.isDir) parts.push(`expanded=${n.expanded}`, `loaded=${n.loaded}`);
  return `${'  '.repeat(n.depth)}- ${n.path} (${parts.join(', ')})`;
}

function nodeLines(nodes: readonly FilerLlmNode[]): string[] {
  return nodes.length === 0 ? ['なし'] : nodes.map(nodeLine);
}

export function formatFilerContext(c: FilerLlmContext): string {
  return [
    'ファイラー文脈:',
    `ペイン種別: ${c.paneType}`,
    `シェル種別: ${c.shellType ?? ''}`,
    `接続先: ${c.host ?? ''}`,
    `開いているディレクトリ: ${c.currentPath}`,
    '',
    '選択中のノード:',
    ...nodeLines(c.selectedNodes),
    '',
    '開いているディレクトリ直下のディレクトリ一覧:',
    ...nodeLines(c.entries.filter((e) => e.isDir)),
    '',
    '開いているディレクトリ直下のファイル一覧:',
    ...nodeLines(c.entries.filter((e) => !e.isDir)),
    '',
    '現在描画済みのノード一覧:',
    ...nodeLines(c.visibleNodes),
  ].join('\n');
}

export interface ConversationSource {
  conversation: LlmConversationMessage[];
  userInput: string;
  content: string;
}

// The turns a follow-up carries: the exchange's own, its request, and its answer when not blank.
export function buildConversation(e: ConversationSource): LlmConversationMessage[] {
  const out: LlmConversationMessage[] = [...e.conversation, { role: 'user', content: e.userInput }];
  if (e.content.trim() !== '') out.push({ role: 'assistant', content: e.content });
  return out;
}

export function randomId(prefix: string, ...middle: Array<string | number>): string {
  return [prefix, Date.now(), ...middle, Math.random().toString(36).slice(2, 10)].join('-');
}

// The Local badge: loopback and private addresses; anything unparsable is remote.
export function isLocalEndpoint(url: string): boolean {
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host.startsWith('[') && host.endsWith(']')) host = host.slice(1, -1);
  if (host === 'localhost' || host === '::1') return true;
  const parts = host.split('.');
  if (parts.length === 4 && parts.every((p) => /^\d+$/.test(p) && Number(p) <= 255)) {
    const [a, b] = parts.map(Number) as [number, number];
    return a === 10 || a === 127 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);
  }
  if (!host.includes(':')) return false;
  return host.startsWith('fc') || host.startsWith('fd') || /^fe[89ab]/.test(host);
}
