#!/usr/bin/env node
// Usage: native-licenses.mjs ELF[:ELF...] OUT.json [FILE...]
//
// Writes the licence list of the native side: one record for every Debian package whose shared
// library one of the ELF files (the executable and the modules it loads) names as NEEDED (what the
// linker really kept), plus the packages that own the
// given FILEs (the config files of header-only libraries compiled into it). Packages built from one
// source package make one record. Each record is read from the package's
// /usr/share/doc/<package>/copyright. OUT is rewritten only when its content changes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// The NEEDED entries of an ELF file's dynamic section, in their order.
export function neededLibraries(readelfOutput) {
  return [...readelfOutput.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
}

// soname => path, from ldd's "name => /path (0x...)" lines.
export function lddPaths(lddOutput) {
  const out = new Map();
  for (const m of lddOutput.matchAll(/^\s*(\S+) => (\/\S+) \(0x[0-9a-f]+\)$/gm)) out.set(m[1], m[2]);
  return out;
}

// The binary package that owns a file; with merged /usr a library is known to dpkg by either of its
// two paths, so both are asked.
function owningPackage(file) {
  const candidates = [file, fs.realpathSync(file)];
  for (const c of [...candidates]) {
    if (c.startsWith('/usr/lib/')) candidates.push(c.slice(4));
    else if (c.startsWith('/lib/')) candidates.push(`/usr${c}`);
  }
  for (const c of candidates) {
    try {
      const line = run('dpkg-query', ['--search', c]).split('\n')[0];
      const pkg = line.slice(0, line.indexOf(': ')).split(', ')[0];
      if (pkg) return pkg.replace(/:.*$/, '');
    } catch {
      // not this spelling of the path
    }
  }
  return null;
}

// "1:2.3.4+dfsg-5~deb12u1" => "2.3.4": no epoch, no Debian revision, no repack suffix.
export function upstreamVersion(debianVersion) {
  return debianVersion
    .replace(/^\d+:/, '')
    .replace(/-[^-]*$/, '')
    .replace(/[.+~](dfsg|ds|repack)\d*.*$/i, '');
}

// The paragraphs of a machine-readable copyright file, each as field => value (continuation lines
// joined with "\n", a lone "." standing for an empty line).
function paragraphs(text) {
  return text
    .split(/\n[ \t]*\n/)
    .map((block) => {
      const fields = new Map();
      let key = null;
      for (const line of block.split('\n')) {
        if (/^[ \t]/.test(line) && key) {
          const cont = line.trim();
          fields.set(key, `${fields.get(key)}\n${cont === '.' ? '' : cont}`);
        } else {
          const m = /^([A-Za-z][\w-]*):\s*(.*)$/.exec(line);
          if (m) {
            key = m[1].toLowerCase();
            fields.set(key, m[2]);
          }
        }
      }
      return fields;
    })
    .filter((f) => f.size > 0);
}

const firstLine = (v) => (v ?? '').split('\n').find((l) => l.trim() !== '')?.trim() ?? '';

// "2001, 2003, 2005-2009  Keith Packard" => "2001-2009 Keith Packard".
export function compactHolder(line) {
  const text = line.replace(/\s+/g, ' ').replace(/[,;\s]+$/, '').trim();
  const m = /^((?:\d{4}(?:\s*[-–]\s*\d{4})?\s*,?\s*)+)(.*)$/.exec(text);
  if (!m) return text;
  const years = m[1].match(/\d{4}/g);
  const span = years.length > 1 ? `${years[0]}-${years[years.length - 1]}` : years[0];
  return m[2] ? `${span} ${m[2].trim()}` : span;
}

// At most three copyright holders, without their "Copyright (C)" prefixes.
function holders(lines) {
  const list = lines.map((l) => compactHolder(l.replace(/^\s*(copyright)?\s*(\(c\)|©)?\s*/i, ''))).filter((l) => l !== '');
  return list.length > 3 ? `${list.slice(0, 3).join('; ')}; and others` : list.join('; ');
}

// The first "Copyright (C) <years> <holder>" statement of a free-form file, up to the end of its
// first sentence (it may run over several lines).
function firstCopyright(text) {
  const lines = text.split('\n');
  const at = lines.findIndex((l) => /copyright\s*(\(c\)|©)?\s*\d{4}/i.test(l));
  if (at < 0) return '';
  const end = lines.findIndex((l, i) => i > at && l.trim() === '');
  const statement = lines.slice(at, end < 0 ? undefined : end).join(' ').replace(/\s+/g, ' ');
  const m = /copyright\s*(?:\(c\)|©)?\s*(\d{4}.*?)(?:\s+copyright\b.*)?$/i.exec(statement);
  return m ? compactHolder(m[1].replace(/\.\s.*$/, '.')) : '';
}

// What the about box shows of a copyright file: {name, license, authors}. A machine-readable file
// gives its upstream name and the licence and holders of the "Files: *" paragraph. A free-form one
// gives the first licence it points to under /usr/share/common-licenses (the one of the main part;
// the others cover parts such as documentation), or the permissive licence its text is, and its first
// copyright statement.
export function readCopyright(text) {
  if (/^Format:/.test(text)) {
    const paras = paragraphs(text);
    const header = paras[0];
    const files = paras.find((p) => (p.get('files') ?? '').split(/\s+/).includes('*')) ?? paras.find((p) => p.has('files'));
    return {
      name: firstLine(header.get('upstream-name')),
      license: firstLine(files?.get('license')) || firstLine(header.get('license')),
      authors: holders((files?.get('copyright') ?? header.get('copyright') ?? '').split('\n')),
    };
  }
  const named = [...text.matchAll(/\/usr\/share\/common-licenses\/([A-Za-z0-9.+-]*[A-Za-z0-9+])/g)].map((m) => m[1]);
  // "GPL" is often followed by the versioned name it means ("GPL', version 3 ... GPL-3").
  let license = named.length > 0 ? (named.find((n) => n.startsWith(`${named[0]}-`)) ?? named[0]) : '';
  if (license && /GCC RUNTIME LIBRARY EXCEPTION/i.test(text)) license += ' with GCC Runtime Library Exception';
  if (!license && /Permission is hereby granted, free of charge|Permission to use, copy, modify,? (and )?distribute/i.test(text)) license = 'MIT-style permissive licence';
  return { name: '', license: license || 'see the copyright file', authors: firstCopyright(text) };
}

function describe(pkg) {
  const [version, source] = run('dpkg-query', ['--show', '--showformat=${Version}\t${source:Package}', pkg]).split('\t');
  const copyrightFile = `/usr/share/doc/${pkg}/copyright`;
  let info = { name: '', license: 'see the copyright file', authors: '' };
  try {
    info = readCopyright(fs.readFileSync(copyrightFile, 'utf8'));
  } catch {
    // A package without a readable copyright file still gets its record.
  }
  const record = { name: info.name || source || pkg, version: upstreamVersion(version), license: info.license, package: pkg, source: source || pkg, copyrightFile };
  return info.authors ? { ...record, authors: info.authors } : record;
}

export function nativeLicenses(elfFiles, extraFiles) {
  const needed = [];
  const paths = new Map();
  for (const elf of elfFiles) {
    for (const soname of neededLibraries(run('readelf', ['--dynamic', '--wide', elf]))) if (!needed.includes(soname)) needed.push(soname);
    for (const [soname, file] of lddPaths(run('ldd', [elf]))) if (!paths.has(soname)) paths.set(soname, file);
  }
  const packages = [];
  const unowned = [];
  const add = (pkg) => {
    if (pkg && !packages.includes(pkg)) packages.push(pkg);
  };
  for (const soname of needed) {
    const file = paths.get(soname);
    const pkg = file ? owningPackage(file) : null;
    if (pkg) add(pkg);
    else unowned.push({ name: soname, version: '', license: 'unknown: not from a Debian package' });
  }
  for (const file of extraFiles) add(owningPackage(file));

  const bySource = new Map();
  for (const pkg of packages) {
    const rec = describe(pkg);
    const seen = bySource.get(rec.source);
    if (seen) seen.packages.push(pkg);
    else bySource.set(rec.source, { ...rec, packages: [pkg] });
  }
  const list = [...bySource.values()].map(({ package: _first, ...rec }) => rec);
  list.sort((a, b) => a.name.localeCompare(b.name, 'en', { sensitivity: 'base' }));
  return [...list, ...unowned];
}

function main(argv) {
  const [elfFiles, out, ...extra] = argv;
  if (!elfFiles || !out) {
    console.error('usage: native-licenses.mjs ELF[:ELF...] OUT.json [FILE...]');
    process.exit(2);
  }
  const text = `${JSON.stringify(nativeLicenses(elfFiles.split(path.delimiter), extra), null, 1)}\n`;
  let old = null;
  try {
    old = fs.readFileSync(out, 'utf8');
  } catch {
    old = null;
  }
  if (old !== text) {
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(`${out}.tmp`, text);
    fs.renameSync(`${out}.tmp`, out);
  }
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
