// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addCopyButtons, COPIED_MS, interceptLinkClick, markdownNesting, MAX_MARKDOWN_NESTING, renderMarkdown } from './markdown';

const TEXTS = { copy: 'Copy', copied: 'Copied', copyFailed: 'Copy failed' };

function rendered(md: string): HTMLElement {
  const el = document.createElement('article');
  el.innerHTML = renderMarkdown(md) ?? 'not rendered';
  document.body.appendChild(el);
  return el;
}

afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('markdown', () => {
  it('renders GFM without turning single line breaks into breaks, and removes scripts', () => {
    const el = rendered('a\nb\n\n| x |\n|---|\n| 1 |\n\n<script>alert(1)</script><img src=x onerror="alert(2)">');
    expect(el.querySelector('br')).toBeNull();
    expect(el.querySelector('table')).not.toBeNull();
    expect(el.querySelector('script')).toBeNull();
    expect(el.innerHTML).not.toContain('onerror');
  });

  it.each([
    ['plain text', 'one\ntwo', 0],
    ['a quote', '> a', 1],
    ['quotes without blanks', '>>> a', 3],
    ['a list in a quote', '> - a\n> 1. b', 2],
    ['ordered markers', '1. 2) 3. a', 3],
    ['indentation before a nested item', 'a\n      - b', 4],
    ['emphasis and rules are no levels', '**b** *i*\n***\n---', 0],
    ['numbers that are no markers', '1.5 and 1234567890. x', 0],
    ['the deepest line counts', '> a\n> > > b\n> c', 3],
  ])('the nesting of %s is %i', (_name, text, depth) => {
    expect(markdownNesting(text)).toBe(depth);
  });

  it('renders nesting up to the bound and refuses deeper text, which the renderer could not take', () => {
    const atBound = rendered('> '.repeat(MAX_MARKDOWN_NESTING) + 'deep');
    expect(atBound.querySelectorAll('blockquote')).toHaveLength(MAX_MARKDOWN_NESTING);
    const deep = [
      '> '.repeat(10_000) + 'deep\n\nEND-x',
      '- '.repeat(10_000) + 'deep\n\nEND-x',
      '> '.repeat(MAX_MARKDOWN_NESTING + 1) + 'deep',
      Array.from({ length: 1000 }, (_, i) => '  '.repeat(i) + '- a').join('\n'),
    ];
    for (const text of deep) expect(renderMarkdown(text)).toBeNull();
  });

  it('a text the renderer throws on is refused, not thrown', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const emphasis = '*'.repeat(5000) + 'x' + '*'.repeat(5000);
    expect(markdownNesting(emphasis)).toBe(0);
    expect(renderMarkdown(emphasis)).toBeNull();
    expect(warn).toHaveBeenCalled();
  });

  it.each([
    ['https://example.com/x', 'https://example.com/x'],
    ['http://example.com/', 'http://example.com/'],
    ['mailto:a@example.com', null],
    ['javascript:alert(1)', null],
  ])('a click on %s opens %s and never navigates', (href, opened) => {
    const el = rendered(`[link](${href})`);
    const open = vi.fn(() => Promise.resolve());
    const a = el.querySelector('a');
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    el.addEventListener('click', (e) => interceptLinkClick(e, open, 'Test'));
    (a ?? el).dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(a !== null);
    if (opened) expect(open).toHaveBeenCalledWith(opened);
    else expect(open).not.toHaveBeenCalled();
  });

  it('an unparsable address is ignored with a warning', () => {
    const el = rendered('<a href="not a url">x</a>');
    const open = vi.fn(() => Promise.resolve());
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    el.addEventListener('click', (e) => interceptLinkClick(e, open, 'FilePreviewPanel'));
    el.querySelector('a')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(open).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[FilePreviewPanel] ignored invalid URL:', 'not a url');
  });
});

describe('copy buttons', () => {
  it('copies a code block without its caption, shows Copied for 1200 ms, then Copy again', async () => {
    vi.useFakeTimers();
    const el = rendered('```sh\nls -la\n```\n\n> quoted\n\nuse `pwd` here');
    const write = vi.fn((_t: string) => Promise.resolve());
    addCopyButtons(el, TEXTS, write);
    const buttons = [...el.querySelectorAll('button')];
    expect(buttons.map((b) => b.textContent)).toEqual(['Copy', 'Copy', '⧉']);
    expect(buttons.every((b) => b.title === 'Copy' && b.getAttribute('aria-label') === 'Copy')).toBe(true);

    buttons[0]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenLastCalledWith('ls -la\n');
    expect(buttons[0]!.textContent).toBe('Copied');
    await vi.advanceTimersByTimeAsync(COPIED_MS - 1);
    expect(buttons[0]!.textContent).toBe('Copied');
    await vi.advanceTimersByTimeAsync(1);
    expect(buttons[0]!.textContent).toBe('Copy');
    expect(el.querySelector('pre')!.contains(buttons[0]!)).toBe(true);

    buttons[1]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenLastCalledWith('\nquoted\n');

    buttons[2]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(write).toHaveBeenLastCalledWith('pwd');
    expect(buttons[2]!.textContent).toBe('✓');
  });

  it('a failed copy says so and keeps saying so', async () => {
    vi.useFakeTimers();
    const el = rendered('```\nx\n```\n\nand `y`');
    addCopyButtons(el, TEXTS, () => Promise.reject(new Error('denied')));
    const [block, inline] = [...el.querySelectorAll('button')];
    block!.click();
    inline!.click();
    await vi.advanceTimersByTimeAsync(5000);
    expect(block!.textContent).toBe('Copy failed');
    expect(inline!.textContent).toBe('!');
  });
});
