// Tests of native-licenses.mjs: the reading of copyright files, and (when the build hands over its
// executables) that the embedded list is the one the real executable gives.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { compactHolder, nativeLicenses, neededLibraries, readCopyright, upstreamVersion } from './native-licenses.mjs';

describe('readCopyright', () => {
  it('reads the upstream name and the "Files: *" paragraph of a machine-readable file', () => {
    const text = [
      'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
      'Upstream-Name: zlib',
      'Source: https://zlib.net/',
      '',
      'Files: debian/*',
      'Copyright: 2000 Packager',
      'License: GPL-2+',
      '',
      'Files: *',
      'Copyright: 1995-2013 Jean-loup Gailly',
      '           1995-2013  Mark Adler',
      '           2001, 2004, 2011 Third',
      '           2012 Fourth',
      'License: Zlib',
      ' This software is provided as-is.',
      ' .',
      ' More text.',
    ].join('\n');
    assert.deepEqual(readCopyright(text), { name: 'zlib', license: 'Zlib', authors: '1995-2013 Jean-loup Gailly; 1995-2013 Mark Adler; 2001-2011 Third; and others' });
  });

  it('falls back to the first Files paragraph and to the header licence', () => {
    const text = ['Format: x', 'License: MIT', '', 'Files: src/*', 'Copyright: © 2020 Someone,'].join('\n');
    assert.deepEqual(readCopyright(text), { name: '', license: 'MIT', authors: '2020 Someone' });
  });

  it('reads a free-form file: the licence it points to and its first copyright statement', () => {
    const text = [
      'This is the Debian prepackaged version of the GNU C Library.',
      '',
      '    Copyright (C) 1991-2015 Free Software Foundation, Inc.',
      '',
      "  can be found in `/usr/share/common-licenses/LGPL-2.1'.",
      "  and `/usr/share/common-licenses/GPL-2'.",
    ].join('\n');
    assert.deepEqual(readCopyright(text), { name: '', license: 'LGPL-2.1', authors: '1991-2015 Free Software Foundation, Inc.' });
  });

  it('prefers the versioned licence a bare name stands for, and notes the runtime exception', () => {
    const text = [
      'GCC is Copyright (C) 1986, 1987, 1988,',
      '2019 Free Software Foundation, Inc. GCC is free software.',
      '',
      "Public License is in `/usr/share/common-licenses/GPL', version 3 of this",
      "license in `/usr/share/common-licenses/GPL-3'.",
      'GCC RUNTIME LIBRARY EXCEPTION',
    ].join('\n');
    assert.deepEqual(readCopyright(text), { name: '', license: 'GPL-3 with GCC Runtime Library Exception', authors: '1986-2019 Free Software Foundation, Inc.' });
  });

  it('names a permissive licence text that points nowhere', () => {
    const text = 'Copyright © 2001,2003 Keith Packard\nCopyright 2009 Other\n\nPermission to use, copy, modify, distribute, and sell this software';
    assert.deepEqual(readCopyright(text), { name: '', license: 'MIT-style permissive licence', authors: '2001-2003 Keith Packard' });
  });
});

describe('helpers', () => {
  it('shorten Debian versions to the upstream version', () => {
    assert.equal(upstreamVersion('1:1.2.13.dfsg-1'), '1.2.13');
    assert.equal(upstreamVersion('2.50.6-1~deb12u2'), '2.50.6');
    assert.equal(upstreamVersion('9.1.0+ds1-2'), '9.1.0');
    assert.equal(upstreamVersion('20220601+dfsg-1'), '20220601');
    assert.equal(upstreamVersion('3.0.19-1~deb12u2'), '3.0.19');
  });

  it('compact year lists', () => {
    assert.equal(compactHolder('2019      Paul Dreik'), '2019 Paul Dreik');
    assert.equal(compactHolder('2002-2020, Google Inc.,'), '2002-2020 Google Inc.');
    assert.equal(compactHolder('Collabora Ltd'), 'Collabora Ltd');
  });

  it('read the NEEDED entries of readelf', () => {
    const out = ' 0x0000000000000001 (NEEDED)             Shared library: [libz.so.1]\n 0x000000000000000e (SONAME) Library soname: [x]\n 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]\n';
    assert.deepEqual(neededLibraries(out), ['libz.so.1', 'libc.so.6']);
  });
});

const { BQ_EXE, BQ_WEBVIEW, BQ_PROBE, BQ_NATIVE_LICENSES, BQ_HEADER_ONLY_CONFIGS } = process.env;
const needed = (exe) => neededLibraries(execFileSync('readelf', ['--dynamic', '--wide', exe], { encoding: 'utf8' }));

describe('the built list', { skip: !BQ_EXE && 'run by ctest, which names the executables' }, () => {
  it('comes from a probe that needs exactly the libraries brisquel needs', () => {
    assert.deepEqual(needed(BQ_PROBE), needed(BQ_EXE));
  });

  it('is what the real executable and its web view module give, and names the package of every library they need', () => {
    const configs = BQ_HEADER_ONLY_CONFIGS ? BQ_HEADER_ONLY_CONFIGS.split(':') : [];
    const embedded = JSON.parse(fs.readFileSync(BQ_NATIVE_LICENSES, 'utf8'));
    assert.deepEqual(nativeLicenses([BQ_EXE, BQ_WEBVIEW], configs), embedded);
    // WebKit is loaded by the module alone, and listed all the same.
    assert.ok(!needed(BQ_EXE).some((l) => l.startsWith('libwebkit2gtk')));
    assert.ok(needed(BQ_WEBVIEW).some((l) => l.startsWith('libwebkit2gtk')));
    assert.ok(embedded.some((p) => p.packages?.some((name) => name.startsWith('libwebkit2gtk'))), 'WebKit is listed');
    const libraries = needed(BQ_EXE);
    assert.ok(libraries.includes('libz.so.1'));
    const zlib = embedded.find((p) => p.packages?.includes('zlib1g'));
    assert.equal(zlib?.license, 'Zlib');
    for (const p of embedded) assert.ok(p.name && p.version && p.license, JSON.stringify(p));
    assert.ok(embedded.some((p) => p.packages?.includes('nlohmann-json3-dev')), 'the header-only JSON library is listed');
  });
});
