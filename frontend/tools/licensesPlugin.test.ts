import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { collectLicenses, packageDirOf } from './licensesPlugin';

const nodeModules = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../node_modules');

describe('packageDirOf', () => {
  it.each([
    ['/p/node_modules/react/index.js', '/p/node_modules/react'],
    ['/p/node_modules/@xterm/xterm/lib/xterm.mjs', '/p/node_modules/@xterm/xterm'],
    ['/p/node_modules/a/node_modules/b/x.js?commonjs-proxy', '/p/node_modules/a/node_modules/b'],
    ['\0/p/node_modules/scheduler/cjs/x.js?commonjs-module', '/p/node_modules/scheduler'],
    ['/p/src/main.tsx', null],
    ['\0vite/modulepreload-polyfill', null],
    ['/p/node_modules/@scope', null],
  ])('%j is in %j', (id, dir) => {
    expect(packageDirOf(id)).toBe(dir);
  });
});

describe('collectLicenses', () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'licenses-'));
  afterAll(() => fs.rmSync(scratch, { recursive: true, force: true }));

  it('describes the installed packages of the modules, once each, by name', () => {
    const list = collectLicenses([
      path.join(nodeModules, 'react-colorful/dist/index.mjs'),
      path.join(nodeModules, '@xterm/xterm/lib/xterm.mjs'),
      path.join(nodeModules, '@xterm/xterm/css/xterm.css'),
      '/work/src/main.tsx',
    ]);
    expect(list.map((p) => p.name)).toEqual(['@xterm/xterm', 'react-colorful']);
    const colorful = list[1];
    const pkg = JSON.parse(fs.readFileSync(path.join(nodeModules, 'react-colorful/package.json'), 'utf8'));
    expect(colorful).toMatchObject({ installedVersion: pkg.version, licenseType: 'MIT', author: 'Vlad Shilov <omgovich@ya.ru>' });
    expect(colorful.licenseText).toMatch(/MIT License/);
  });

  it('reads author objects, licence lists and missing fields', () => {
    const make = (name: string, pkg: object, license?: string) => {
      const dir = path.join(scratch, 'node_modules', name);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', ...pkg }));
      if (license) fs.writeFileSync(path.join(dir, 'LICENSE.md'), license);
      return path.join(dir, 'index.js');
    };
    const list = collectLicenses([
      make('a', { author: { name: 'Ann', email: 'ann@example.org' }, licenses: [{ type: 'MIT' }, { type: 'Apache-2.0' }] }, ' text \n'),
      make('b', {}),
      path.join(scratch, 'node_modules/not-installed/x.js'),
    ]);
    expect(list).toEqual([
      { name: 'a', installedVersion: '1.0.0', licenseType: 'MIT OR Apache-2.0', author: 'Ann <ann@example.org>', repository: '', licenseText: 'text' },
      { name: 'b', installedVersion: '1.0.0', licenseType: 'UNKNOWN', author: 'n/a', repository: '', licenseText: '' },
    ]);
  });
});
