// Writes licenses/frontend.json into the built page: one record for every npm package that has code
// in the bundle, found from the modules the bundler actually put into the output chunks (so a
// package that is installed but tree-shaken away, or only used by the tests, is not listed).
import fs from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';

export interface FrontendLicense {
  name: string;
  installedVersion: string;
  licenseType: string;
  author: string;
  repository: string;
  licenseText: string;
}

type PackageJson = {
  name?: string;
  version?: string;
  license?: unknown;
  licenses?: unknown;
  author?: unknown;
  repository?: unknown;
};

export const FRONTEND_LICENSES_FILE = 'licenses/frontend.json';

// The package directory a bundled module belongs to: the innermost node_modules/<name> or
// node_modules/@scope/<name> on its path; null for the page's own sources and virtual modules.
export function packageDirOf(moduleId: string): string | null {
  const file = moduleId.replace(/^\0/, '').split('?')[0];
  const parts = file.split(/[\\/]/);
  const at = parts.lastIndexOf('node_modules');
  if (at < 0 || at + 1 >= parts.length) return null;
  const depth = parts[at + 1].startsWith('@') ? 2 : 1;
  if (at + depth >= parts.length) return null;
  return parts.slice(0, at + 1 + depth).join('/');
}

function text(v: unknown): string {
  if (typeof v === 'string') return v;
  if (v && typeof v === 'object') {
    const o = v as Record<string, unknown>;
    if (typeof o.type === 'string') return o.type;
    if (typeof o.name === 'string') return typeof o.email === 'string' ? `${o.name} <${o.email}>` : o.name;
    if (typeof o.url === 'string') return o.url;
  }
  return '';
}

function licenseTypeOf(pkg: PackageJson): string {
  if (pkg.license !== undefined) return text(pkg.license) || 'UNKNOWN';
  if (Array.isArray(pkg.licenses)) return pkg.licenses.map(text).filter(Boolean).join(' OR ') || 'UNKNOWN';
  return 'UNKNOWN';
}

function licenseTextOf(dir: string): string {
  const file = fs.readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return file ? fs.readFileSync(path.join(dir, file), 'utf8').trim() : '';
}

export function describePackage(dir: string): FrontendLicense | null {
  let pkg: PackageJson;
  try {
    pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')) as PackageJson;
  } catch {
    return null;
  }
  if (!pkg.name) return null;
  return {
    name: pkg.name,
    installedVersion: pkg.version ?? '',
    licenseType: licenseTypeOf(pkg),
    author: text(pkg.author) || 'n/a',
    repository: text(pkg.repository),
    licenseText: licenseTextOf(dir),
  };
}

// The records of the packages with code in the given chunks' modules, by name; one record per name
// and version.
export function collectLicenses(moduleIds: Iterable<string>): FrontendLicense[] {
  const dirs = new Set<string>();
  for (const id of moduleIds) {
    const dir = packageDirOf(id);
    if (dir) dirs.add(dir);
  }
  const byKey = new Map<string, FrontendLicense>();
  for (const dir of dirs) {
    const rec = describePackage(dir);
    if (rec) byKey.set(`${rec.name}@${rec.installedVersion}`, rec);
  }
  return [...byKey.values()].sort((a, b) => a.name.localeCompare(b.name) || a.installedVersion.localeCompare(b.installedVersion));
}

export function frontendLicenses(): Plugin {
  return {
    name: 'brisquel-frontend-licenses',
    apply: 'build',
    generateBundle(_options, bundle) {
      const ids: string[] = [];
      for (const out of Object.values(bundle)) {
        if (out.type !== 'chunk') continue;
        for (const [id, mod] of Object.entries(out.modules)) {
          // Style sheets leave no code in the chunk but are shipped all the same.
          if (mod.renderedLength > 0 || /\.css($|\?)/.test(id)) ids.push(id);
        }
      }
      const list = collectLicenses(ids);
      const unknown = list.filter((p) => p.licenseType === 'UNKNOWN').map((p) => p.name);
      if (unknown.length > 0) this.warn(`bundled packages without a licence field: ${unknown.join(', ')}`);
      this.emitFile({ type: 'asset', fileName: FRONTEND_LICENSES_FILE, source: `${JSON.stringify(list, null, 1)}\n` });
    },
  };
}
