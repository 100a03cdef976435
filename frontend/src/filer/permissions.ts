// Permission bits as the properties dialog shows them, read from a listing's attribute text such as
// "drwsr-xr-t". The set-user-id, set-group-id and sticky bits are not shown but kept, so a change of
// the nine bits never clears them.

export type PermissionFlags = boolean[]; // owner r w x, group r w x, others r w x

// The nine flags. "s" and "t" carry execute; "S" and "T" mark a special bit without it.
export function flagsFromAttributes(attributes: string): PermissionFlags {
  const text = attributes.length >= 10 ? attributes.slice(1) : attributes;
  return Array.from({ length: 9 }, (_, i) => {
    const c = text[i] ?? '-';
    if (i % 3 === 0) return c === 'r';
    if (i % 3 === 1) return c === 'w';
    return c !== '-' && c !== 'S' && c !== 'T' && c !== '';
  });
}

// The special digit: 4 set-user-id, 2 set-group-id, 1 sticky.
export function specialDigit(attributes: string): number {
  const text = attributes.length >= 10 ? attributes.slice(1) : attributes;
  const at = (i: number, set: string) => set.includes(text[i] ?? '-');
  return (at(2, 'sS') ? 4 : 0) + (at(5, 'sS') ? 2 : 0) + (at(8, 'tT') ? 1 : 0);
}

export function octalFromFlags(flags: PermissionFlags): string {
  let out = '';
  for (let c = 0; c < 3; c++) out += String((flags[c * 3] ? 4 : 0) + (flags[c * 3 + 1] ? 2 : 0) + (flags[c * 3 + 2] ? 1 : 0));
  return out;
}

// Flags from up to three octal digits; a class without a digit has none.
export function flagsFromOctal(octal: string): PermissionFlags {
  const flags: PermissionFlags = [];
  for (let c = 0; c < 3; c++) {
    const d = /^[0-9]$/.test(octal[c] ?? '') ? Number(octal[c]) : 0;
    flags.push((d & 4) !== 0, (d & 2) !== 0, (d & 1) !== 0);
  }
  return flags;
}

// The octal text filled up to three characters with "0" on the right ("7" gives "700").
export function paddedOctal(octal: string): string {
  return octal.padEnd(3, '0');
}

// Whether a listing's attribute text shows a mode at all: a type letter and the nine bits, as `ls -l`
// writes them (an ACL or security-context mark may follow). Anything else is a mode nobody read.
export function isKnownMode(attributes: string | null | undefined): attributes is string {
  return typeof attributes === 'string' && /^[-dlcbpsD][-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT][.+@]?$/.test(attributes);
}

// The four-digit mode of an entry as its attributes show it.
export function modeOfAttributes(attributes: string): string {
  return `${specialDigit(attributes)}${octalFromFlags(flagsFromAttributes(attributes))}`;
}

// "owner", "owner:group" or ":group"; null when both are empty.
export function ownershipText(owner: string, group: string): string | null {
  if (owner === '' && group === '') return null;
  return group === '' ? owner : `${owner}:${group}`;
}
