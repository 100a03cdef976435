// @vitest-environment jsdom
/// <reference types="node" />
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../i18n';
import { ConfirmDialog } from './ConfirmDialog';
import { ContextMenu, type ContextMenuItem } from './ContextMenu';
import { InputDialog } from './InputDialog';
import { OverwriteDialog } from './OverwriteDialog';
import { PopupLayer } from './popupLayer';

beforeAll(() => {
  initI18n('en');
});
afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

// A focused element outside the dialog, standing for a terminal.
function focusedTerminal() {
  const area = document.createElement('textarea');
  document.body.appendChild(area);
  const seen: string[] = [];
  area.addEventListener('keydown', (e) => seen.push(e.key));
  area.focus();
  return { area, seen };
}

describe('ConfirmDialog', () => {
  it('confirms on Enter and cancels on Escape before the focused element sees the key', () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog isOpen title="T" message="M" onConfirm={onConfirm} onCancel={onCancel} />);
    const term = focusedTerminal();
    fireEvent.keyDown(term.area, { key: 'Enter' });
    fireEvent.keyDown(term.area, { key: 'Escape' });
    fireEvent.keyDown(term.area, { key: 'a' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(term.seen).toEqual(['a']);
    term.area.remove();
  });

  it('confirms on Enter even when the cancel button has the focus', () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<ConfirmDialog isOpen title="T" message="M" onConfirm={onConfirm} onCancel={onCancel} />);
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    cancel.focus();
    fireEvent.keyDown(cancel, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it('takes no second confirmation while the first still runs', async () => {
    const gate = deferred();
    const onConfirm = vi.fn(() => gate.promise);
    render(<ConfirmDialog isOpen title="T" message="M" onConfirm={onConfirm} onCancel={() => {}} />);
    fireEvent.keyDown(document.body, { key: 'Enter' });
    fireEvent.keyDown(document.body, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await act(async () => gate.resolve());
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(2);
  });

  it('is a labelled modal dialog and listens to nothing when closed', () => {
    const onConfirm = vi.fn();
    const { rerender } = render(<ConfirmDialog isOpen title="Delete host" message="M" onConfirm={onConfirm} onCancel={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Delete host' }).getAttribute('aria-modal')).toBe('true');
    rerender(<ConfirmDialog isOpen={false} title="Delete host" message="M" onConfirm={onConfirm} onCancel={() => {}} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('keeps Tab inside the dialog', () => {
    render(<ConfirmDialog isOpen title="T" message="M" onConfirm={() => {}} onCancel={() => {}} />);
    const term = focusedTerminal();
    fireEvent.keyDown(term.area, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'OK' }));
    term.area.remove();
  });
});

describe('ConfirmDialog with Cancel as the default', () => {
  const props = () => ({ onConfirm: vi.fn(), onCancel: vi.fn() });

  it('focuses Cancel, lets no Enter confirm or pass on, and still cancels on Escape', () => {
    const p = props();
    const term = focusedTerminal();
    render(<ConfirmDialog isOpen title="T" message="M" confirmText="Trust" defaultButton="cancel" {...p} />);
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    const trust = screen.getByRole('button', { name: 'Trust' });
    expect(document.activeElement).toBe(cancel);
    expect(cancel.className).toContain('btnDefault');
    expect(trust.className).not.toContain('btnDefault');
    for (const target of [term.area, cancel, trust, document.body]) {
      expect(fireEvent.keyDown(target, { key: 'Enter' })).toBe(false);
    }
    expect(term.seen).toEqual([]);
    expect(p.onConfirm).not.toHaveBeenCalled();
    expect(p.onCancel).not.toHaveBeenCalled();
    fireEvent.click(trust);
    expect(p.onConfirm).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(term.area, { key: 'Escape' });
    expect(p.onCancel).toHaveBeenCalledTimes(1);
    term.area.remove();
  });

  it('leaves keys aimed at another open dialog to that dialog', () => {
    const p = props();
    const field = { confirm: vi.fn(), cancel: vi.fn() };
    render(
      <>
        <ConfirmDialog isOpen title="T" message="M" defaultButton="cancel" {...p} />
        <InputDialog isOpen title="Other" onConfirm={field.confirm} onCancel={field.cancel} />
      </>,
    );
    const input = screen.getByRole('textbox', { name: 'Other' });
    fireEvent.keyDown(input, { key: 'Escape' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(field.cancel).toHaveBeenCalledTimes(1);
    expect(field.confirm).toHaveBeenCalledTimes(1);
    expect(p.onCancel).not.toHaveBeenCalled();
    expect(p.onConfirm).not.toHaveBeenCalled();
  });
});

describe('InputDialog', () => {
  it('takes the focus, confirms on Enter and empties a confirmed password', async () => {
    const onConfirm = vi.fn();
    const props = { title: 'Password', inputType: 'password' as const, onConfirm, onCancel: () => {} };
    const { rerender } = render(<InputDialog isOpen {...props} />);
    const field = screen.getByLabelText('Password', { selector: 'input' }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 's3cret' } });
    await act(async () => void fireEvent.keyDown(field, { key: 'Enter' }));
    expect(onConfirm).toHaveBeenCalledWith('s3cret');
    expect(field.value).toBe('');
    rerender(<InputDialog isOpen={false} {...props} />);
    rerender(<InputDialog isOpen {...props} />);
    expect((screen.getByLabelText('Password', { selector: 'input' }) as HTMLInputElement).value).toBe('');
  });

  it('does not confirm on the Enter that ends an input-method composition', () => {
    const onConfirm = vi.fn();
    render(<InputDialog isOpen title="Name" onConfirm={onConfirm} onCancel={() => {}} />);
    const field = screen.getByLabelText('Name', { selector: 'input' });
    fireEvent.compositionStart(field);
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.compositionEnd(field);
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('takes no second confirmation while the first runs, and keeps the value when it fails', async () => {
    const gate = deferred();
    const onConfirm = vi.fn(() => gate.promise.then(() => Promise.reject(new Error('taken'))));
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<InputDialog isOpen title="Name" defaultValue="a" onConfirm={onConfirm} onCancel={() => {}} />);
    const field = screen.getByLabelText('Name', { selector: 'input' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'web' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await act(async () => gate.resolve());
    expect(field.value).toBe('web');
    err.mockRestore();
  });

  it('cancels on Escape and resets the field to the default', () => {
    const onCancel = vi.fn();
    render(<InputDialog isOpen title="Name" defaultValue="x" onConfirm={() => {}} onCancel={onCancel} />);
    const field = screen.getByLabelText('Name', { selector: 'input' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'typed' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(field.value).toBe('x');
  });
});

describe('OverwriteDialog', () => {
  it('overwrites once for two quick Enters and disables both buttons meanwhile', async () => {
    const gate = deferred();
    const onOverwrite = vi.fn(() => gate.promise);
    render(<OverwriteDialog isOpen fileName="a.txt" onOverwrite={onOverwrite} onCancel={() => {}} />);
    expect(screen.getByText('a.txt').tagName).toBe('STRONG');
    fireEvent.keyDown(document.body, { key: 'Enter' });
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(onOverwrite).toHaveBeenCalledTimes(1);
    expect((screen.getByRole('button', { name: 'Yes' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'No' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => gate.resolve());
    expect((screen.getByRole('button', { name: 'Yes' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('ContextMenu', () => {
  const make = (log: string[]): ContextMenuItem[] => [
    { type: 'action', id: 'copy', label: 'Copy', onClick: () => log.push('copy') },
    { type: 'action', id: 'off', label: 'Off', disabled: true, onClick: () => log.push('off') },
    { type: 'separator' },
    { type: 'submenu', id: 'more', label: 'More', items: [{ type: 'action', id: 'deep', label: 'Deep', onClick: () => log.push('deep') }] },
  ];

  it('runs an enabled action and then asks to close; a disabled one does nothing', () => {
    const log: string[] = [];
    const onClose = vi.fn(() => log.push('close'));
    render(<ContextMenu items={make(log)} position={{ x: 10, y: 10 }} onClose={onClose} />);
    fireEvent.click(screen.getByText('Off'));
    expect(log).toEqual([]);
    fireEvent.click(screen.getByText('Copy'));
    expect(log).toEqual(['copy', 'close']);
  });

  it('asks to close on Escape and on a press outside, not on a press inside', () => {
    const onClose = vi.fn();
    render(<ContextMenu items={make([])} position={{ x: 10, y: 10 }} onClose={onClose} />);
    fireEvent.mouseDown(screen.getByText('Copy'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  // The menu is the innermost thing: a dialog under it keeps its Escape handler on the document, and a
  // terminal with the focus keeps the keys it handles to itself; neither may stop the menu closing,
  // and neither sees the Escape that closed it.
  it.each([
    ['a dialog under it listens on the document', (seen: string[]) => {
      const dialog = (e: KeyboardEvent) => seen.push(`dialog ${e.key}`);
      document.addEventListener('keydown', dialog, true);
      return () => document.removeEventListener('keydown', dialog, true);
    }],
    ['the focused terminal keeps the key', (seen: string[]) => {
      const term = focusedTerminal();
      term.area.addEventListener('keydown', (e) => {
        seen.push(`terminal ${e.key}`);
        e.stopPropagation();
      });
      return () => term.area.remove();
    }],
  ])('closes on Escape, and only itself, when %s', (_name, setup) => {
    const seen: string[] = [];
    const undo = setup(seen);
    const onClose = vi.fn();
    render(<ContextMenu items={make([])} position={{ x: 10, y: 10 }} onClose={onClose} />);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
    undo();
  });

  // A page keeps its menus mounted while hidden; a hidden menu leaves Escape to the dialog open beside it.
  it('leaves Escape to an open dialog while it is hidden', () => {
    const onClose = vi.fn();
    const onCancel = vi.fn();
    render(
      <>
        <ContextMenu items={make([])} position={null} onClose={onClose} />
        <ConfirmDialog isOpen title="Confirm" message="Proceed?" onConfirm={() => {}} onCancel={onCancel} />
      </>,
    );
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('opens the submenu on hover and keeps it for a press inside it', () => {
    const log: string[] = [];
    const onClose = vi.fn();
    render(<ContextMenu items={make(log)} position={{ x: 10, y: 10 }} onClose={onClose} />);
    fireEvent.mouseEnter(screen.getByText('More').closest('[data-submenu-id]')!);
    fireEvent.mouseDown(screen.getByText('Deep'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Deep'));
    expect(log).toEqual(['deep']);
  });

  it('is drawn inside the window near its bottom right corner from the first drawing', () => {
    Object.assign(window, { innerWidth: 1280, innerHeight: 768 });
    render(<ContextMenu items={make([])} position={{ x: 1200, y: 740 }} onClose={() => {}} />);
    const menu = screen.getAllByRole('menu')[0];
    expect(menu.style.left).toBe('1080px');
    expect(menu.style.top).toBe(`${768 - (3 * 24 + 9 + 8)}px`);
  });

  it('draws nothing without a position or without items', () => {
    const { rerender } = render(<ContextMenu items={make([])} position={null} onClose={() => {}} />);
    expect(screen.queryByRole('menu')).toBeNull();
    rerender(<ContextMenu items={[]} position={{ x: 1, y: 1 }} onClose={() => {}} />);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('moves through enabled actions with the arrow keys and runs one with Enter', () => {
    const log: string[] = [];
    render(<ContextMenu items={make(log)} position={{ x: 10, y: 10 }} onClose={() => log.push('close')} />);
    const menu = screen.getAllByRole('menu')[0];
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Copy');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toContain('More');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(log).toEqual(['copy', 'close']);
  });
});

// A pane's cell is a stacking context of its own: a menu or dialog drawn inside it was covered by
// the next pane. Opened from inside a pane, they are drawn in the page's layer; the button a menu
// came from shows no tooltip (which would cover the menu) until the menu closes.
describe('popups opened inside a pane', () => {
  function Page({ menuAt, dialog, opener }: { menuAt: { x: number; y: number } | null; dialog: boolean; opener?: HTMLElement | null }) {
    return (
      <div className="bq-app">
        <PopupLayer>
          <div data-testid="pane">
            <button type="button" title="Upload" data-testid="opener">
              U
            </button>
            {menuAt && <ContextMenu items={[{ type: 'action', id: 'file', label: 'File', onClick: () => {} }]} position={menuAt} onClose={() => {}} opener={opener} />}
            <ConfirmDialog isOpen={dialog} title="Q" message="M" onConfirm={() => {}} onCancel={() => {}} />
          </div>
        </PopupLayer>
      </div>
    );
  }

  it.each([
    ['a menu', { menuAt: { x: 5, y: 5 }, dialog: false }, 'menu'],
    ['a dialog', { menuAt: null, dialog: true }, 'dialog'],
  ] as const)('draws %s in the layer after every pane, inside the themed root', (_what, props, role) => {
    render(<Page {...props} />);
    const popup = screen.getByRole(role);
    expect(screen.getByTestId('pane').contains(popup)).toBe(false);
    expect(screen.getByTestId('popup-layer').contains(popup)).toBe(true);
    expect(popup.closest('.bq-app')).not.toBeNull();
  });

  it("holds the opener's tooltip back while its menu is shown and gives it back after", () => {
    const view = render(<Page menuAt={null} dialog={false} />);
    const opener = screen.getByTestId('opener');
    view.rerender(<Page menuAt={{ x: 5, y: 5 }} dialog={false} opener={opener} />);
    expect(opener.hasAttribute('title')).toBe(false);
    expect(opener.getAttribute('aria-expanded')).toBe('true');
    view.rerender(<Page menuAt={null} dialog={false} opener={opener} />);
    expect(opener.getAttribute('title')).toBe('Upload');
    expect(opener.getAttribute('aria-expanded')).toBe('false');
  });
});

// A blurred backdrop makes a software-rendered web view composite the whole window on every frame
// (several cores while a dialog merely stands open): overlays only darken what is behind them.
describe('stylesheets', () => {
  it('blur nothing', () => {
    // The glob only names the files: the test runner hands stylesheets to modules empty.
    const paths = Object.keys(import.meta.glob('../**/*.css'));
    expect(paths).toContain('./controls.css');
    const text = (path: string) => readFileSync(new URL(path, import.meta.url), 'utf8');
    const blurring = paths.filter((path) => /backdrop-filter|filter\s*:[^;]*blur\(/.test(text(path)));
    expect(blurring).toEqual([]);
  });
});
