import { describe, expect, it } from 'vitest';
import { closeTab, extensionOf, openPicked, type PickedFile, type PreviewState } from './previewFiles';

const file = (name: string, text = `text of ${name}`): PickedFile => ({ name, text: () => Promise.resolve(text) });
const broken = (name: string): PickedFile => ({ name, text: () => Promise.reject(new Error('EIO')) });
const EMPTY: PreviewState = { files: [], activeId: null, error: null };

describe('preview tabs', () => {
  it.each([
    ['a.md', 'md'],
    ['README.MD', 'md'],
    ['notes.TXT', 'txt'],
    ['archive.tar.gz', 'gz'],
    ['Makefile', 'makefile'],
  ])('%s has extension %s', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });

  it('opens the supported files of a mixed selection, the last active, with the unsupported message', async () => {
    const s = await openPicked(EMPTY, [file('a.md'), file('b.pdf'), file('c.txt')], 1000);
    expect(s.files.map((f) => f.name)).toEqual(['a.md', 'c.txt']);
    expect(s.files.map((f) => f.id)).toEqual(['1000-0-a.md', '1000-1-c.txt']);
    expect(s.activeId).toBe('1000-1-c.txt');
    expect(s.error).toBe('unsupported');
  });

  it('only unsupported files open nothing; an empty pick changes nothing', async () => {
    const s = await openPicked(EMPTY, [file('b.pdf')]);
    expect(s).toEqual({ files: [], activeId: null, error: 'unsupported' });
    expect(await openPicked(s, [])).toBe(s);
  });

  it('an unreadable file is dropped and says so, above an unsupported one', async () => {
    const s = await openPicked(EMPTY, [broken('x.md'), file('y.pdf'), file('z.txt')]);
    expect(s.files.map((f) => f.name)).toEqual(['z.txt']);
    expect(s.error).toBe('readError');
  });

  it('the same file twice gives two tabs, and a later good pick clears the error', async () => {
    const one = await openPicked(EMPTY, [file('b.pdf')], 1);
    const two = await openPicked(one, [file('a.md')], 2);
    const three = await openPicked(two, [file('a.md')], 3);
    expect(three.files.map((f) => f.name)).toEqual(['a.md', 'a.md']);
    expect(three.error).toBeNull();
  });

  it('closing the active middle tab activates its right neighbour; the last tab leaves none', async () => {
    let s = await openPicked(EMPTY, [file('1.md'), file('2.md'), file('3.md')], 5);
    s = { ...s, activeId: '5-1-2.md' };
    s = closeTab(s, '5-1-2.md');
    expect(s.activeId).toBe('5-2-3.md');
    s = closeTab(s, '5-2-3.md');
    expect(s.activeId).toBe('5-0-1.md');
    const inactive = closeTab({ ...s, files: [...s.files, { id: 'x', name: 'x.md', extension: 'md', content: '' }] }, 'x');
    expect(inactive.activeId).toBe('5-0-1.md');
    s = closeTab(s, '5-0-1.md');
    expect(s).toEqual({ files: [], activeId: null, error: null });
  });
});
