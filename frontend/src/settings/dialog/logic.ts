// The rules of the settings dialog that need no DOM: number fields, rule ids, backend options, the
// model list, font filtering and the licence text of the about box.
import type { AppSettings } from '../appSettings';
import { deriveTerminalThemeId, deriveUiThemeId } from '../themes';
import type { TerminalColorKey, UiColorKey } from '../themePresets';

export function clamp(n: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, n));
}

// A typed spinner text: its leading decimal digits (after an optional sign), clamped into min..max;
// null when the text does not begin with a number, so nothing is sent.
export function parseSpinnerText(text: string, min: number, max: number): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? null : clamp(n, min, max);
}

// The id of a new replace rule: past the last one this section gave and at least the current time,
// so ids keep increasing even for several clicks within one millisecond.
export function nextRuleId(lastIssued: number, nowMs: number): number {
  return Math.max(lastIssued + 1, nowMs);
}

// React keys of the rule rows: the id, or the position for id 0; a repeated id (a hand-edited file)
// gets its occurrence number so that every row keeps its own key.
export function ruleRowKeys(rules: readonly { id: number }[]): string[] {
  const seen = new Map<number, number>();
  return rules.map((r, i) => {
    if (r.id === 0) return `pos-${i}`;
    const n = seen.get(r.id) ?? 0;
    seen.set(r.id, n + 1);
    return n === 0 ? `id-${r.id}` : `id-${r.id}-${n}`;
  });
}

export interface BackendCapability {
  terminal: string;
  file_transfer: string;
  available: boolean;
  supports_proxy_jump: boolean;
  supports_agent_forwarding: boolean;
  supports_port_forwarding: boolean;
}

export function terminalBackendEnabled(caps: readonly BackendCapability[], value: string): boolean {
  return caps.some((c) => c.terminal === value && c.available);
}

// The setting says "sftp" where the capability says "system_sftp".
const TRANSFER_CAPABILITY: Readonly<Record<string, string>> = { scp: 'scp', sftp: 'system_sftp', builtin: 'builtin' };

export function transferBackendEnabled(caps: readonly BackendCapability[], value: string): boolean {
  const word = TRANSFER_CAPABILITY[value];
  return word !== undefined && caps.some((c) => c.file_transfer === word && c.available);
}

// The options of both model selects: distinct non-empty names, the chosen ones first.
export function modelOptions(chatModel: string, autocompleteModel: string, loaded: readonly string[]): string[] {
  const out: string[] = [];
  for (const name of [chatModel, autocompleteModel, ...loaded]) if (name !== '' && !out.includes(name)) out.push(name);
  return out;
}

// Font names that contain the text, ignoring case, in the order given; all of them for an empty text.
export function filterFonts(fonts: readonly string[], text: string): string[] {
  const needle = text.toLowerCase();
  return needle === '' ? [...fonts] : fonts.filter((f) => f.toLowerCase().includes(needle));
}

// A colour edit: the new colour, and the theme id that the changed colours now match.
export function withUiColor(s: AppSettings, key: UiColorKey, color: string): AppSettings {
  const next = { ...s, [key]: color };
  return { ...next, app_theme: deriveUiThemeId(next) };
}

export function withTerminalColor(s: AppSettings, key: TerminalColorKey, color: string): AppSettings {
  const next = { ...s, [key]: color };
  return { ...next, terminal_theme: deriveTerminalThemeId(next) };
}

// "#rrggbb" in lower case from a picked colour, or null when it is not a six-digit colour.
export function normalizeHex(color: string): string | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(color.trim());
  return m ? `#${m[1].toLowerCase()}` : null;
}

export function hexToRgb(hex: string): [number, number, number] {
  const h = normalizeHex(hex) ?? '#000000';
  return [1, 3, 5].map((i) => Number.parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

export function rgbToHex(rgb: readonly number[]): string {
  return `#${rgb.map((v) => clamp(Math.round(v), 0, 255).toString(16).padStart(2, '0')).join('')}`;
}

// The records of the two licence lists, as far as the about box reads them.
export interface FrontendPackage {
  name: string;
  installedVersion: string;
  licenseType: string;
  author?: string;
}
export interface NativePackage {
  name: string;
  version: string;
  license: string;
  authors?: string;
}

export const FRONTEND_LIST_HEADING = 'Front-end packages (npm, bundled into the page)';
export const NATIVE_LIST_HEADING = 'Native libraries (Debian packages linked into the executable)';

const RULE = `\n${'='.repeat(70)}`;

const MIT_TEXT = [
  'MIT License:',
  '',
  'Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:',
  '',
  'The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.',
  '',
  'THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.',
];

const APACHE_TEXT = [
  'Apache License 2.0:',
  '',
  'Licensed under the Apache License, Version 2.0 (the "License"); you may not use this file except in compliance with the License. You may obtain a copy of the License at',
  '',
  '    http://www.apache.org/licenses/LICENSE-2.0',
  '',
  'Unless required by applicable law or agreed to in writing, software distributed under the License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the License for the specific language governing permissions and limitations under the License.',
];

const heading = (text: string) => `=== ${text} ===\n`;

// The text of the about box: the two licence texts most packages use, then both package lists.
export function buildLicenseText(frontend: readonly FrontendPackage[], native: readonly NativePackage[]): string {
  const parts: string[] = [...MIT_TEXT, RULE, '', ...APACHE_TEXT, RULE, '\n', heading(FRONTEND_LIST_HEADING)];
  for (const p of frontend) {
    parts.push(`${p.name} v${p.installedVersion}`, `License: ${p.licenseType}`);
    if (p.author && p.author !== 'n/a') parts.push(`Author: ${p.author}`);
    parts.push('');
  }
  parts.push(`\n${heading(NATIVE_LIST_HEADING)}`);
  for (const p of native) {
    parts.push(`${p.name} v${p.version}`, `License: ${p.license}`);
    if (p.authors) parts.push(`Author: ${p.authors}`);
    parts.push('');
  }
  return parts.join('\n');
}

// Select options plus, for a stored word that none of them offers (a hand-edited file), one disabled
// option showing that word, so the select shows the value in force rather than its first option.
export function withValueInForce<T extends { value: string; label: string; disabled?: boolean }>(options: readonly T[], value: string): Array<T | { value: string; label: string; disabled: boolean }> {
  return options.some((o) => o.value === value) ? [...options] : [...options, { value, label: value, disabled: true }];
}
